#include "config/svf/pin_stream.h"

#include <algorithm>
#include <cstring>

// The bytes run from chunks_[first_] at head_ to tail_ in the last chunk;
// every chunk between them is full.

void PinByteStream::AddChunk() {
  chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunk));
  tail_ = chunks_.back().get();
  tail_end_ = tail_ + kChunk;
}

void PinByteStream::DropFirstChunk() {
  chunks_[first_].reset();
  ++first_;
  head_ = 0;
  // The table of freed chunks is trimmed now and then, not at every chunk.
  if (first_ >= 256 && 2 * first_ >= chunks_.size()) {
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
}

void PinByteStream::append(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (tail_ == tail_end_) AddChunk();
    const size_t k = std::min(n, static_cast<size_t>(tail_end_ - tail_));
    std::memcpy(tail_, bytes, k);
    tail_ += k;
    size_ += k;
    bytes += k;
    n -= k;
  }
}

void PinByteStream::append(size_t count, uint8_t b) {
  while (count > 0) {
    if (tail_ == tail_end_) AddChunk();
    const size_t k = std::min(count, static_cast<size_t>(tail_end_ - tail_));
    std::memset(tail_, b, k);
    tail_ += k;
    size_ += k;
    count -= k;
  }
}

void PinByteStream::pop_front() { drop_front(1); }

void PinByteStream::pop_back() {
  if (size_ == 0) return;
  --tail_;
  if (--size_ == 0) {
    clear();
    return;
  }
  if (tail_ == chunks_.back().get()) {
    // The last chunk is empty now; the one before it is full.
    chunks_.pop_back();
    tail_ = tail_end_ = chunks_.back().get() + kChunk;
  }
}

const uint8_t* PinByteStream::front_span(size_t& n) const {
  if (size_ == 0) {
    n = 0;
    return nullptr;
  }
  const uint8_t* p = chunks_[first_].get() + head_;
  n = std::min(size_, kChunk - head_);
  return p;
}

void PinByteStream::drop_front(size_t n) {
  n = std::min(n, size_);
  while (n > 0) {
    const size_t k = std::min(n, kChunk - head_);
    head_ += k;
    size_ -= k;
    n -= k;
    if (size_ == 0) {
      clear();
      return;
    }
    if (head_ == kChunk) DropFirstChunk();
  }
}

void PinByteStream::clear() {
  std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks_);
  first_ = head_ = size_ = 0;
  tail_ = tail_end_ = nullptr;
}
