/*
 * Writes go to a uniquely named temporary file beside the target, so that rename() can replace the
 * target in one step. file_ is set while the stream is open, closed_ marks a finished file
 * awaiting its rename, and temp_ names what Discard() still has to unlink. Commit() runs Close()
 * itself; a separate Close() serves to check several outputs before the first rename.
 */
#include "bits/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& target, const std::string& input) {
  return OpenWithMode(target, input, false);
}

bool OutputFile::OpenPrivate(const std::string& target, const std::string& input) {
  return OpenWithMode(target, input, true);
}

bool OutputFile::OpenWithMode(const std::string& target, const std::string& input, bool owner_only) {
  Discard();
  error_ = 0;
  if (target.empty()) return false;
  if (IsSameFile(target, input)) return false;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  std::string pattern = target + ".partXXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  // mkstemp creates 0600; other files get the usual permissions of new files.
  if (owner_only) {
    ::fchmod(fd, 0600);
  } else {
    // umask can only be read by setting it, so it is put back at once; a mask of 022 gives the
    // file mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return false;
  }
  target_ = target;
  temp_ = pattern;
  return true;
}

bool OutputFile::Close() {
  if (file_ == nullptr) return closed_;
  const int before = errno;  // a failed buffered write left its errno
  bool ok = std::ferror(file_) == 0;
  if (!ok) error_ = before;
  if (std::fclose(file_) != 0) {
    // The errno of an earlier failed write is kept; the one from fclose counts when there was
    // none.
    if (ok || error_ == 0) error_ = errno;
    ok = false;
  }
  if (!ok && error_ == 0) error_ = EIO;
  file_ = nullptr;
  if (!ok) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  closed_ = ok;
  return ok;
}

bool OutputFile::Commit() {
  if (file_ == nullptr && !closed_) return false;
  bool ok = Close();
  closed_ = false;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    ok = false;
  }
  if (!ok && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

bool CommitAll(std::initializer_list<OutputFile*> outputs) {
  bool ok = true;
  // Close() stands before the && so that the remaining outputs are closed even after one has
  // failed.
  for (OutputFile* out : outputs) ok = out->Close() && ok;
  if (!ok) {
    for (OutputFile* out : outputs) out->Discard();
    return false;
  }
  for (OutputFile* out : outputs) ok = out->Commit() && ok;
  return ok;
}

void OutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  closed_ = false;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}
