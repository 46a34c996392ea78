/*
 * Finds changes to registered paths by comparing stored stat records with fresh ones, on a timer
 * and when the application becomes active. The scanner sends the changed paths to DLFileWatcher,
 * which separates existing files from deleted ones, announces each deletion in a box and stops
 * watching that path. Monitor is the single front that passes paths in and the results out. A path
 * must be added first, since its record at that moment is the baseline for later scans.
 */
#include "download/file_monitor.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include "gui/tcl_dialogs.h"

namespace dl_gui {

namespace {

QMutex& MonitorLock() {
  static QMutex lock;
  return lock;
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::Drives, QDir::Unsorted);
}

// One stat(2) of the path (a folder's entries only for a folder).
FileMetadata Record(const QString& path) {
  // When stat fails the record keeps its defaults, which is how a missing path is represented.
  FileMetadata m;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return m;
  m.exists = true;
  m.owner = st.st_uid;
  m.group = st.st_gid;
  m.mode = st.st_mode;
  // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
  m.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  m.size = static_cast<int64_t>(st.st_size);
  m.is_file = S_ISREG(st.st_mode);
  m.is_dir = S_ISDIR(st.st_mode);
  if (m.is_dir) m.entries = Entries(path);
  return m;
}

}  // namespace

FileSystemWatcher::FileSystemWatcher(QObject* parent) : QObject(parent) {
  if (qApp) qApp->installEventFilter(this);
  timer_ = new QTimer(this);
  timer_->setInterval(interval_);
  connect(timer_, &QTimer::timeout, this, &FileSystemWatcher::timeout);
  timer_->start();
}

void FileSystemWatcher::store(const QString& path) { map_.insert(path, Record(path)); }

void FileSystemWatcher::erase(const QString& path) {
  QMutexLocker lock(&MonitorLock());
  map_.remove(path);
}

QStringList FileSystemWatcher::collectChanges() {
  QStringList result;
  for (auto it = map_.begin(); it != map_.end(); ++it) {
    FileMetadata now = Record(it.key());
    const FileMetadata& old = it.value();
    bool changed = false;
    // This also covers a path missing in both scans, so a deletion is reported by one scan and not
    // repeated by the next.
    if (!old.is_file && !now.is_file) {
      changed = false;  // neither then nor now a file
    } else if (now.is_dir) {
      // Reached only when the old record was a regular file, because of the test above.
      changed = now.entries != old.entries;
    } else {
      changed = !(now == old);
    }
    if (!changed) continue;
    // The new record becomes the baseline, so each change is reported once.
    it.value() = std::move(now);
    // Paths ending in .ipc go to the back and others to the front: visiting a.v, b.ipc, c.v gives
    // c.v, a.v, b.ipc.
    if (it.key().endsWith(QStringLiteral(".ipc"), Qt::CaseInsensitive))
      result.append(it.key());
    else
      result.prepend(it.key());
  }
  return result;
}

void FileSystemWatcher::timeout() {
  QStringList changes;
  {
    QMutexLocker lock(&MonitorLock());
    if (map_.isEmpty()) return;
    changes = collectChanges();
  }
  // Emitted after the lock is released: slotCheck can call erase(), which takes the same
  // non-recursive mutex and would deadlock.
  if (!changes.isEmpty()) emit filesChanged(changes);
}

void FileSystemWatcher::checkForReload() {
  QStringList changes;
  {
    QMutexLocker lock(&MonitorLock());
    if (map_.isEmpty() || !QApplication::activeWindow()) return;
    // With a modal dialog open, the check is retried after 200 ms; the records stay untouched, so
    // no change is lost by waiting.
    if (QApplication::activeModalWidget()) {
      QTimer::singleShot(200, this, &FileSystemWatcher::checkForReload);
      return;
    }
    changes = collectChanges();
  }
  if (!changes.isEmpty()) emit filesChanged(changes);
}

bool FileSystemWatcher::eventFilter(QObject* object, QEvent* event) {
  if (object == qApp) {
    if (event->type() == QEvent::ApplicationActivate) {
      // The zero delay lets the activation event finish before the check runs from the event loop.
      QTimer::singleShot(0, this, &FileSystemWatcher::checkForReload);
      timer_->start();
    } else if (event->type() == QEvent::ApplicationDeactivate) {
      timer_->stop();
    }
  }
  // False lets every event go on to its receiver; the filter only observes.
  return false;
}

DLFileWatcher::DLFileWatcher() : scanner_(new FileSystemWatcher(this)) {
  connect(scanner_, &FileSystemWatcher::filesChanged, this, &DLFileWatcher::slotCheck, Qt::UniqueConnection);
}

bool DLFileWatcher::watches(const QString& path) const {
  const std::string p = path.toStdString();
  return std::find(list_.begin(), list_.end(), p) != list_.end();
}

void DLFileWatcher::addPath(const QString& path) {
  // Adding a watched path again does not refresh its baseline record.
  if (path.isEmpty() || watches(path)) return;
  scanner_->store(path);
  list_.push_back(path.toStdString());
}

void DLFileWatcher::removePath(const QString& path) {
  const std::string p = path.toStdString();
  auto it = std::find(list_.begin(), list_.end(), p);
  if (it != list_.end()) list_.erase(it);
  scanner_->erase(path);
}

void DLFileWatcher::slotCheck(QStringList paths) {
  // The open box runs an event loop, so a timer scan can enter here again. That scan has already
  // stored the paths as missing and will not report them again, hence missed_ keeps them.
  if (message_guard_) {
    // The box of an earlier deletion is open: these are announced after it.
    for (const QString& p : paths)
      if (!QFileInfo::exists(p) && !missed_.contains(p)) missed_.append(p);
    paths.erase(std::remove_if(paths.begin(), paths.end(), [](const QString& p) { return !QFileInfo::exists(p); }),
                paths.end());
  }
  QMap<QString, bool> changed, deleted;
  std::vector<std::string> changed_list;
  // Indexed because the body may append to paths, which would invalidate iterators.
  for (int i = 0; i < paths.size(); ++i) {
    const QString& path = paths[i];
    if (QFileInfo::exists(path)) {
      exclusions_.removeAll(path);
      changed.insert(path, true);
      changed_list.push_back(path.toStdString());
    } else if (!exclusions_.contains(path) && !message_guard_ && watches(path)) {
      message_guard_ = true;
      gui::TclMessageBox::warning(
          QStringLiteral("file_deleted"), nullptr, QStringLiteral("File Deleted"),
          QStringLiteral("The file %1 has been deleted.\nIt will be deleted from this File Monitor.").arg(path));
      removePath(path);
      deleted.insert(path, false);
      message_guard_ = false;
      // Files found missing while the box was open come next.
      for (const QString& m : missed_)
        if (!paths.mid(i + 1).contains(m)) paths.append(m);
      missed_.clear();
    }
  }
  // Signals wait until the loop ends: with x deleted and y changed, y is reported only after the
  // box for x is closed.
  if (!changed_list.empty()) emit sigWatcherFilesChanaged(changed_list);
  if (!changed.isEmpty()) emit sigWatcherFileChanged(changed);
  if (!deleted.isEmpty()) emit sigWatcherFileDeleted(deleted);
  // The guard stays with the call that set it: a scan nested in an open
  // box does not clear it.
}

Monitor* Monitor::instance() {
  // Never destroyed: it lives until the process ends, past the application.
  static Monitor* monitor = new Monitor;
  return monitor;
}

Monitor::Monitor() : watcher_(std::make_shared<DLFileWatcher>()) {
  connect(watcher_.get(), &DLFileWatcher::sigWatcherFileChanged, this, &Monitor::slotOnFileChanged);
  connect(watcher_.get(), &DLFileWatcher::sigWatcherFileDeleted, this, &Monitor::slotOnFileDeleted);
}

void Monitor::addFile(const QString& path) { watcher_->addPath(path); }

void Monitor::addFiles(const QStringList& paths) {
  for (const QString& p : paths) watcher_->addPath(p);
}

void Monitor::removeFile(const QString& path) { watcher_->removePath(path); }

void Monitor::slotOnFileChanged(QMap<QString, bool> map) { emit sigMoniSourceChanged(map); }
void Monitor::slotOnFileDeleted(QMap<QString, bool> map) { emit sigMoniFileDeleted(map); }

}  // namespace dl_gui
