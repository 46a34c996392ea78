#include "config/svf/pin_stream.h"

#include <algorithm>
#include <cstring>

// The bytes run from chunks_[first_] at head_ to tail_ in the last chunk;
// every chunk between them is full.

void PinByteStream::AddChunk() {
  chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunk));
  if (!deferred_.empty()) deferred_.emplace_back();
  tail_ = chunks_.back().get();
  tail_end_ = tail_ + kChunk;
}

uint8_t* PinByteStream::Materialize(size_t i) const {
  // A chunk taken from the front just before is usually given back by the
  // allocator here, so a deferred scan reuses a few chunks of memory.
  chunks_[i] = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  Deferred& d = deferred_[i];
  d.source->Fill(chunks_[i].get(), d.at, kChunk);
  d.source.reset();
  return chunks_[i].get();
}

void PinByteStream::append_deferred(const std::shared_ptr<const PinSource>& source, size_t n) {
  size_t at = 0;
  // The room left in the last chunk, written now.
  if (tail_ != tail_end_ && n > 0) {
    const size_t k = std::min(n, static_cast<size_t>(tail_end_ - tail_));
    source->Fill(tail_, 0, k);
    tail_ += k;
    size_ += k;
    at = k;
  }
  // Whole chunks, deferred; the last chunk of the stream is always written.
  if (n - at > kChunk) {
    if (deferred_.empty()) deferred_.resize(chunks_.size());
    while (n - at > kChunk) {
      chunks_.emplace_back();
      deferred_.push_back(Deferred{source, at});
      size_ += kChunk;
      at += kChunk;
    }
  }
  if (at < n) {
    AddChunk();
    source->Fill(tail_, at, n - at);
    tail_ += n - at;
    size_ += n - at;
  }
}

bool PinByteStream::deferred_at(size_t index, size_t& n) const {
  n = 0;
  if (index >= size_ || deferred_.empty()) return false;
  const size_t at = head_ + index;
  const size_t i = first_ + (at >> kChunkBits);
  if (chunks_[i]) return false;
  n = std::min(size_ - index, kChunk - (at & (kChunk - 1)));
  return true;
}

void PinByteStream::DropFirstChunk() {
  chunks_[first_].reset();
  if (!deferred_.empty()) deferred_[first_].source.reset();
  ++first_;
  head_ = 0;
  // The table of freed chunks is trimmed now and then, not at every chunk.
  if (first_ >= 256 && 2 * first_ >= chunks_.size()) {
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(first_));
    if (!deferred_.empty()) deferred_.erase(deferred_.begin(), deferred_.begin() + static_cast<std::ptrdiff_t>(first_));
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
    Free();
    return;
  }
  if (tail_ == chunks_.back().get()) {
    // The last chunk is empty now; the one before it is full.
    chunks_.pop_back();
    if (!deferred_.empty()) deferred_.pop_back();
    tail_ = tail_end_ = Chunk(chunks_.size() - 1) + kChunk;
  }
}

const uint8_t* PinByteStream::front_span(size_t& n) const {
  if (size_ == 0) {
    n = 0;
    return nullptr;
  }
  const uint8_t* p = Chunk(first_) + head_;
  n = std::min(size_, kChunk - head_);
  return p;
}

void PinByteStream::drop_front(size_t n) {
  n = std::min(n, size_);
  while (n > 0) {
    const size_t k = std::min(n, kChunk - head_);
    head_ += k;
    size_ -= k;
    taken_ += k;
    n -= k;
    if (size_ == 0) {
      Free();
      return;
    }
    if (head_ == kChunk) DropFirstChunk();
  }
}

void PinByteStream::clear() {
  Free();
  taken_ = 0;
  std::deque<PinMark>().swap(marks_);
  std::deque<PinLine>().swap(lines_);
  comment_bytes_ = 0;
  front_tcks_ = 0;
}

void PinByteStream::Free() {
  std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks_);
  std::vector<Deferred>().swap(deferred_);
  first_ = head_ = size_ = 0;
  tail_ = tail_end_ = nullptr;
}
