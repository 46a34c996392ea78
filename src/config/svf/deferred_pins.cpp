/*
 * Keeps one slot with the path, TCK count and identity of an SVF file, and turns it back into a
 * pin producer when a play asks. Leaving a file fills the slot, dropping clears it, and taking
 * empties it, reopens the file and compares identities before it hands out an SvfReplay, which
 * then owns the open stream.
 */
#include "config/svf/deferred_pins.h"

#include <sys/stat.h>

#include <mutex>

#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "ui/message.h"

namespace {

// What identifies the file as it was read: a file replaced or written since
// differs in one of them.
struct FileMark {
  bool ok = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  // A mark that could not be taken equals nothing, not even itself, so a missing file never passes
  // as unchanged.
  bool operator==(const FileMark& o) const {
    return ok && o.ok && dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
  }
};

// Asks the open descriptor, not the path, so the mark belongs to the very file that is read even
// if the path is replaced meanwhile.
FileMark MarkOf(std::FILE* f) {
  FileMark m;
  struct stat st {};
  if (!f || fstat(fileno(f), &st) != 0) return m;
  m.ok = true;
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.size = st.st_size;
  m.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return m;
}

FileMark MarkOf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const FileMark m = MarkOf(f);
  if (f) std::fclose(f);
  return m;
}

// The one left file; one command uses the engine at a time (it holds the
// cable), the lock only keeps the slot itself sound.
struct Left {
  std::mutex lock;
  bool set = false;
  std::string path;
  uint64_t tcks = 0;
  FileMark mark;
};

Left& Slot() {
  static Left left;
  return left;
}

}  // namespace

void RegisterDeferredPinsMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    MsgInfo existing;
    // A text already registered under this number is kept.
    if (!LookupMessage(MSG_PRG, kMsgSvfChangedSincePrepared, &existing))
      RegisterMessage(MSG_PRG, kMsgSvfChangedSincePrepared, Message::MSG_LEVEL_ERROR,
                      "The SVF file %s changed after bit_to_vec read it; run bit_to_vec again before this play.");
  });
}

SvfReplay::SvfReplay(std::FILE* file, const std::string& path, uint64_t tcks)
    : file_(file), run_(std::make_unique<SvfLineRun>(cfg::Svf2Vec::Instance(), file, path, false)), tcks_(tcks) {}

SvfReplay::~SvfReplay() {
  // The run was given this stream, so it must go before the stream is closed.
  run_.reset();
  if (file_) std::fclose(file_);
}

bool SvfReplay::Step() {
  // The guard lives for one step, so messages between steps are not muted by it.
  MessageMuteGuard mute;
  return run_->Step();
}

bool SvfReplay::Done() const { return run_->Done(); }

void SvfReplay::Finish() {
  while (Step()) {
  }
}

void LeaveSvfForPlay(const std::string& path, uint64_t tcks) {
  const FileMark mark = MarkOf(path);
  Left& s = Slot();
  std::lock_guard<std::mutex> hold(s.lock);
  s.set = mark.ok;
  s.path = path;
  s.tcks = tcks;
  s.mark = mark;
}

void DropSvfForPlay() {
  Left& s = Slot();
  std::lock_guard<std::mutex> hold(s.lock);
  s.set = false;
}

bool TakeSvfForPlay(std::unique_ptr<SvfReplay>& out) {
  out.reset();
  std::string path;
  uint64_t tcks = 0;
  FileMark mark;
  {
    Left& s = Slot();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.set) return true;
    // Emptied before the check, so a file is taken at most once: after a failed check the next
    // call finds nothing left and returns true.
    s.set = false;
    path = s.path;
    tcks = s.tcks;
    mark = s.mark;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // Also catches a file that no longer opens, because a null stream gives a mark with ok false.
  if (!(MarkOf(f) == mark)) {
    if (f) std::fclose(f);
    RegisterDeferredPinsMessages();
    ReportMessage(MSG_PRG, kMsgSvfChangedSincePrepared, path.c_str());
    return false;
  }
  out = std::make_unique<SvfReplay>(f, path, tcks);
  return true;
}
