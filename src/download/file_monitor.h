// The file monitor of the windows' file tables: the watched files' metadata
// is polled every 200 ms on the GUI thread (one stat(2) a file, never the
// contents); changed files and deleted files are reported by signals of the
// one process-wide dl_gui::Monitor.  A deleted file is announced once with
// the "File Deleted" box (automation id "file_deleted") and leaves the
// watch list; a file found missing while that box is open is announced
// after it.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace dl_gui {

// What one stat(2) tells of a watched path (a folder also keeps its
// entries); a path that does not exist has exists false.
struct FileMetadata {
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;  // type and permission bits
  int64_t modified_ns = 0;
  int64_t size = 0;
  QStringList entries;
  bool exists = false;
  bool is_file = false;
  bool is_dir = false;
  bool operator==(const FileMetadata& o) const {
    return owner == o.owner && group == o.group && mode == o.mode && modified_ns == o.modified_ns && size == o.size &&
           exists == o.exists && is_file == o.is_file && is_dir == o.is_dir;
  }
};

class FileSystemWatcher : public QObject {
  Q_OBJECT
 public:
  explicit FileSystemWatcher(QObject* parent);
  void store(const QString& path);
  void erase(const QString& path);
  // One scan of every watched path (the result order of the monitor).
  QStringList collectChanges();
  int interval() const { return interval_; }
 signals:
  void filesChanged(QStringList);
 public slots:
  void checkForReload();
  void timeout();

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  int interval_ = 200;
  QMap<QString, FileMetadata> map_;
  QTimer* timer_;
};

class DLFileWatcher : public QObject {
  Q_OBJECT
 public:
  DLFileWatcher();
  void addPath(const QString& path);
  void removePath(const QString& path);
  bool watches(const QString& path) const;
  int count() const { return static_cast<int>(list_.size()); }
  FileSystemWatcher* scanner() const { return scanner_; }
 signals:
  void sigWatcherFileChanged(QMap<QString, bool>);
  void sigWatcherFilesChanaged(std::vector<std::string>);
  void sigWatcherFileDeleted(QMap<QString, bool>);
  void sigWatcherFileDeleted4Reload(std::string);
  void sigRereshHierarchyAndSourceViewer();
 public slots:
  void slotCheck(QStringList paths);

 private:
  std::vector<std::string> list_;
  FileSystemWatcher* scanner_;
  QStringList exclusions_;
  bool message_guard_ = false;
  QStringList missed_;  // found missing while the box was open
};

class Monitor : public QObject {
  Q_OBJECT
 public:
  static Monitor* instance();
  void addFile(const QString& path);
  void addFiles(const QStringList& paths);
  void removeFile(const QString& path);
  DLFileWatcher* watcher() const { return watcher_.get(); }
 signals:
  void sigMoniSourceChanged(QMap<QString, bool>);
  void sigMoniFileDeleted(QMap<QString, bool>);
 public slots:
  void slotOnFileChanged(QMap<QString, bool> map);
  void slotOnFileDeleted(QMap<QString, bool> map);

 private:
  Monitor();
  std::shared_ptr<DLFileWatcher> watcher_;
};

}  // namespace dl_gui
