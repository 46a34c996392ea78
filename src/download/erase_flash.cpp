/*
 * Builds the erase command line and poll interval for a device name, and reads the text head of a
 * bitstream to answer the OTP question. The two functions share no state.
 */
#include "download/erase_flash.h"

#include <QFile>

#include "arch/chip_type.h"
#include "gui/path_search.h"
#include "ui/command_line.h"

namespace dl_gui {

EraseFlashJob MakeEraseFlashJob(const QString& device, int cable) {
  const bool nw2 = ChipType(gui::toStdString(device)).is_nw2_group;
  CommandLine line("download");
  line.Add("-mode", "erase_spi").Add("-spd", nw2 ? 6 : 1).Add("-chip", gui::toStdString(device)).Add("-cable", cable);
  EraseFlashJob job;
  job.command = QString::fromStdString(line.Text());
  job.poll_ms = nw2 ? 50 : 65;
  return job;
}

bool FlashCodeSetsOtp(const QString& file_name) {
  if (file_name.isEmpty() || !file_name.endsWith(QStringLiteral(".bit"))) return false;
  QFile file(file_name);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  // Header lines are short; a file that never ends its first line is not
  // read to its end.
  constexpr qint64 kLineMax = 1 << 16;
  constexpr qint64 kHeaderMax = 1 << 22;
  QString value;
  qint64 read = 0;
  while (read < kHeaderMax && !file.atEnd()) {
    const QByteArray raw = file.readLine(kLineMax);
    read += raw.size();
    if (!raw.startsWith('#')) break;
    const QString line = QString::fromUtf8(raw);
    // A later "Flash code" line replaces an earlier one, and only the text after the last colon
    // counts: "# Flash code: a:b" gives "b".
    if (line.contains(QStringLiteral("Flash code"))) value = line.split(QLatin1Char(':')).last().trimmed();
  }
  // Index 110 needs at least 111 characters, so a missing or shorter value gives false.
  return value.size() > 110 && value.at(110) == QLatin1Char('1');
}

}  // namespace dl_gui
