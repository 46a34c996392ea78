// Writes the picture of every resource path of the icon tables and the
// resource collection that lists them.
//
//   qn_icon_gen <output folder> <icon theme's 32x32 folder>
//
// A path of the theme table takes the theme's standard icon (copied as a
// 32 x 32 PNG); every other path is drawn: a rounded square in a colour
// taken from its name, with the first letters of the name.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextStream>
#include <cstdio>

namespace {

const char* const kPaths[] = {
#define QN_ICON_ROW(provider, kind, path) path,
#include "gui/icon_table.inc"
#undef QN_ICON_ROW
    ":/icons/logo/ico_window.png",
    ":/ico/download.png",
    // The download window and the launcher.
    ":/img/lab.png", ":/img/ok.png", ":/img/wrong.png", ":/img/add.png", ":/img/delete.png", ":/img/setting.png",
    ":/img/debug.png", ":/img/refresh.png", ":/ico/flash_file.png", ":/ico/block_editor.png", ":/ico/efuse.png",
    ":/ico/encrypt.png", ":/ico/nw2_encrypt.png", ":/ico/merge.png", ":/ico/bram_data.png", ":/ico/eye_scan.png",
    // The code editor's gutter marks: bookmark, warning (error is wrong.png).
    ":/img/bus.png", ":/ico/warning.png",
};

struct ThemeRow {
  const char* path;
  const char* file;
};
const ThemeRow kTheme[] = {
#define QN_THEME_ROW(path, file) {path, file},
#include "gui/icon_theme.inc"
#undef QN_THEME_ROW
};

// The theme file of a resource path ("" when the path is drawn).
QString ThemeFile(const QString& relative) {
  for (const ThemeRow& r : kTheme)
    if (QString::fromUtf8(r.path).mid(2) == relative) return QString::fromUtf8(r.file);
  return QString();
}

QImage Picture(const QString& name) {
  const QByteArray h = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
  QColor colour = QColor::fromHsv(static_cast<unsigned char>(h[0]) * 359 / 255, 150, 190);
  // The result pictures of the status icon read at a glance.
  if (name.endsWith(QStringLiteral("/ok.png"))) colour = QColor(40, 160, 60);
  if (name.endsWith(QStringLiteral("/wrong.png"))) colour = QColor(200, 40, 40);
  if (name.endsWith(QStringLiteral("/lab.png"))) colour = QColor(120, 120, 120);
  if (name.endsWith(QStringLiteral("/bus.png"))) colour = QColor(40, 110, 210);
  if (name.endsWith(QStringLiteral("/warning.png"))) colour = QColor(230, 160, 0);
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(colour.darker(140));
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  QFont f = p.font();
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  QString letters = QFileInfo(name).baseName().left(2);
  if (!letters.isEmpty()) letters[0] = letters[0].toUpper();
  p.drawText(image.rect(), Qt::AlignCenter, letters);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qn_icon_gen <output folder> <icon theme's 32x32 folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QDir theme(QString::fromLocal8Bit(argv[2]));
  QSet<QString> done;
  QString qrc = "<RCC>\n  <qresource prefix=\"/\">\n";
  for (const char* path : kPaths) {
    const QString relative = QString::fromUtf8(path).mid(2);  // after ":/"
    if (done.contains(relative)) continue;
    done.insert(relative);
    const QString file = out.filePath(relative);
    QDir().mkpath(QFileInfo(file).path());
    QImage picture;
    const QString theme_file = ThemeFile(relative);
    if (theme_file.isEmpty()) {
      picture = Picture(relative);
    } else {
      picture = QImage(theme.filePath(theme_file)).convertToFormat(QImage::Format_ARGB32);
      if (picture.isNull()) {
        std::fprintf(stderr, "qn_icon_gen: cannot read the theme icon %s (scripts/setup.sh installs the theme)\n",
                     theme.filePath(theme_file).toLocal8Bit().constData());
        return 1;
      }
      if (picture.size() != QSize(32, 32))
        picture = picture.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!picture.save(file, "PNG")) {
      std::fprintf(stderr, "qn_icon_gen: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
    qrc += "    <file>" + relative + "</file>\n";
  }
  qrc += "  </qresource>\n</RCC>\n";
  QFile list(out.filePath("qn_gui_icons.qrc"));
  if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  list.write(qrc.toUtf8());
  return 0;
}
