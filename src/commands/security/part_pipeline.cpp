/*
 * Passes one stream through read, transform and write at the same time, over a fixed ring of
 * buffers. A stage works on its buffer without the lock, then raises its counter under mutex_,
 * which hands the part to the next stage. A refused transform sets stopped_, which releases both
 * threads so that Run can join them.
 */
#include "commands/security/part_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "config/packet/crypto/secure_wipe.h"

namespace {

struct Part {
  std::vector<uint8_t> data;
  size_t size = 0;
  bool last = false;
};

// Parts are numbered as they are read; part k lives in buffer k % count.
// read_ - written_ parts are in use; the reader waits for a free buffer,
// the transform for a read part, the writer for a transformed one.
class Pipeline {
 public:
  Pipeline(const PartStages& stages, size_t part_bytes, size_t count) : stages_(stages), parts_(count) {
    for (Part& p : parts_) p.data.resize(part_bytes);
  }
  ~Pipeline() {
    // The whole buffer is wiped, not p.size bytes, since a short last part can leave older data
    // behind it.
    for (Part& p : parts_) SecureWipe(p.data.data(), p.data.size());
  }

  bool Run() {
    std::thread reader([this] { ReadParts(); });
    std::thread writer([this] { WriteParts(); });
    const bool ok = TransformParts();
    reader.join();
    writer.join();
    return ok;
  }

 private:
  void ReadParts() {
    for (size_t k = 0;; ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // With 2 buffers, part 2 waits while written_ is 0, as 2 - 0 is not below 2; once part 0
        // is written, 2 - 1 = 1 lets it reuse buffer 0.
        changed_.wait(lock, [&] { return stopped_ || k - written_ < parts_.size(); });
        if (stopped_) return;
      }
      Part& p = parts_[k % parts_.size()];
      p.size = stages_.read(p.data.data(), p.data.size());
      // Input that ends on a part boundary gives an extra, empty last part: 32 bytes in parts of
      // 16 are read as 16, 16 and 0.
      p.last = p.size < p.data.size();
      std::lock_guard<std::mutex> lock(mutex_);
      read_ = k + 1;
      changed_.notify_all();
      if (p.last) return;
    }
  }

  bool TransformParts() {
    for (size_t k = 0;; ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // stopped_ is not tested here because only this thread sets it, and it returns at once
        // when it does.
        changed_.wait(lock, [&] { return k < read_; });
      }
      Part& p = parts_[k % parts_.size()];
      const bool ok = stages_.transform(p.data.data(), p.size, p.last);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) {
        stopped_ = true;
        changed_.notify_all();
        return false;
      }
      transformed_ = k + 1;
      changed_.notify_all();
      if (p.last) return true;
    }
  }

  void WriteParts() {
    for (size_t k = 0;; ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || k < transformed_; });
        if (stopped_) return;
      }
      Part& p = parts_[k % parts_.size()];
      stages_.write(p.data.data(), p.size);
      const bool last = p.last;
      std::lock_guard<std::mutex> lock(mutex_);
      written_ = k + 1;
      changed_.notify_all();
      if (last) return;
    }
  }

  const PartStages& stages_;
  std::vector<Part> parts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t read_ = 0, transformed_ = 0, written_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool RunPartPipeline(const PartStages& stages, size_t part_bytes, size_t parts) {
  Pipeline pipeline(stages, std::max<size_t>(part_bytes, 16), std::max<size_t>(parts, 2));
  return pipeline.Run();
}
