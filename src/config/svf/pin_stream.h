// The pin stream's storage: bytes in time order, appended at the back and
// taken from the front, kept in chunks of 64 KB so that a stream of
// hundreds of MB grows without copying and gives its memory back as the
// players take it.
//
//   PinByteStream s;
//   s.push_back(pins);            // one TCK
//   s.append(bytes, n);           // many, copied a chunk at a time
//   s.append(count, pins);        // the same byte count times
//   p = s.front_span(n); ...; s.drop_front(k);   // taken from the front
//   for (uint8_t b : s) ...       // time order
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

// The bytes of a deferred part of a stream: Fill writes its bytes
// [at, at + n), in time order, to out.
class PinSource {
 public:
  virtual ~PinSource() = default;
  virtual void Fill(uint8_t* out, size_t at, size_t n) const = 0;
};

// A place between two bytes of a pin stream where a repeated part (an SVF
// LOOP) begins, with the most times it is played, or ends (count 0).
struct PinMark {
  uint64_t at = 0;  // the position of the byte that follows it
  uint32_t count = 0;
};

// The text line of the statement whose pins begin at a TCK of the stream
// (TCKs counted from the stream's start, comment bytes not counted).
struct PinLine {
  uint64_t tck = 0;
  uint64_t line = 0;
};

class PinByteStream {
 public:
  static constexpr size_t kChunkBits = 16;
  static constexpr size_t kChunk = size_t{1} << kChunkBits;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = uint8_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint8_t*;
    using reference = const uint8_t&;

    const_iterator() = default;
    const_iterator(const PinByteStream* stream, size_t index) : stream_(stream), index_(index) {}
    const uint8_t& operator*() const { return (*stream_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      index_ = static_cast<size_t>(static_cast<difference_type>(index_) + n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.index_ != b.index_; }

   private:
    const PinByteStream* stream_ = nullptr;
    size_t index_ = 0;
  };

  PinByteStream() = default;
  PinByteStream(const PinByteStream&) = delete;
  PinByteStream& operator=(const PinByteStream&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes ever appended and not taken back from the end, those taken
  // from the front included: where the next byte will stand in the whole
  // stream (0 again after clear).
  uint64_t end_position() const { return taken_ + size_; }

  // Where the front byte stands in the whole stream.
  uint64_t front_position() const { return taken_; }

  // Marks at the end of the stream, in order; the player stops at each
  // (the bytes before it played first).  Taking bytes back from the end
  // must not pass a mark.
  void add_mark(uint32_t count) { marks_.push_back(PinMark{end_position(), count}); }
  // The first mark not yet passed, or null.
  const PinMark* next_mark() const { return marks_.empty() ? nullptr : &marks_.front(); }
  void pop_mark() { marks_.pop_front(); }
  // Drops the marks that stand before position `pos`.
  void drop_marks_before(uint64_t pos) {
    while (!marks_.empty() && marks_.front().at < pos) marks_.pop_front();
  }

  // TCKs taken from the front (by the engine, which skips the comments).
  void count_front_tcks(size_t n) { front_tcks_ += n; }
  uint64_t front_tck() const { return front_tcks_; }
  // Comment bytes appended (they are no TCKs).
  void count_comment_bytes(size_t n) { comment_bytes_ += n; }
  // The TCK that the next pin byte makes, counted from the stream's start.
  uint64_t end_tck() const { return end_position() - comment_bytes_; }
  // The statement of text line `line` makes the pins from end_tck() on.
  void note_line(uint64_t line) {
    const uint64_t tck = end_tck();
    while (!lines_.empty() && lines_.back().tck > tck) lines_.pop_back();  // pins taken back
    if (!lines_.empty() && lines_.back().tck == tck) {
      lines_.back().line = line;
    } else if (lines_.empty() || lines_.back().line != line) {
      lines_.push_back(PinLine{tck, line});
    }
  }
  // The text line of the statement that made TCK `tck`; false when no line
  // was noted for it (pins made without a text).
  bool line_of_tck(uint64_t tck, uint64_t& line) const {
    auto it = std::upper_bound(lines_.begin(), lines_.end(), tck,
                               [](uint64_t t, const PinLine& l) { return t < l.tck; });
    if (it == lines_.begin()) return false;
    line = std::prev(it)->line;
    return true;
  }
  // Forgets the lines of the TCKs before `tck` (a play has checked them).
  void drop_lines_before(uint64_t tck) {
    while (lines_.size() > 1 && lines_[1].tck <= tck) lines_.pop_front();
  }

  void push_back(uint8_t b) {
    if (tail_ == tail_end_) AddChunk();
    *tail_++ = b;
    ++size_;
  }
  // Room for n more bytes at the back when the last chunk has it: the
  // bytes count as part of the stream at once and the caller writes them.
  // Null when they do not fit; nothing changes then.
  uint8_t* extend(size_t n) {
    if (static_cast<size_t>(tail_end_ - tail_) < n) return nullptr;
    uint8_t* at = tail_;
    tail_ += n;
    size_ += n;
    return at;
  }
  // Room for up to `max` (> 0) more bytes at the back in one piece, a new
  // chunk when the last one is full: their count in `n`; they count as
  // part of the stream at once and the caller writes them.
  uint8_t* extend_some(size_t max, size_t& n) {
    if (tail_ == tail_end_) AddChunk();
    n = std::min(max, static_cast<size_t>(tail_end_ - tail_));
    uint8_t* at = tail_;
    tail_ += n;
    size_ += n;
    return at;
  }
  void append(const uint8_t* bytes, size_t n);
  void append(size_t count, uint8_t b);
  // Appends the n bytes `source` gives.  The whole chunks among them are
  // written only when they are first read, so a scan of a whole bitstream
  // holds memory only for the part read and not yet taken from the front.
  // The source stays alive as long as a chunk of it is unwritten.
  void append_deferred(const std::shared_ptr<const PinSource>& source, size_t n);
  // True when the bytes from position `index` to the end of its chunk are
  // still unwritten (reading them writes them): their count in `n`.
  bool deferred_at(size_t index, size_t& n) const;

  uint8_t front() const { return Chunk(first_)[head_]; }
  uint8_t back() const { return tail_[-1]; }
  const uint8_t& operator[](size_t i) const {
    const size_t at = head_ + i;
    return Chunk(first_ + (at >> kChunkBits))[at & (kChunk - 1)];
  }

  void pop_front();
  void pop_back();
  // The bytes at the front that lie one after another in memory (none when
  // the stream is empty); `drop_front` removes the first n of them.
  const uint8_t* front_span(size_t& n) const;
  // The bytes from position `index` on that lie one after another in
  // memory: their count in `n` (0 at or past the end).
  const uint8_t* span_at(size_t index, size_t& n) const {
    if (index >= size_) {
      n = 0;
      return nullptr;
    }
    const size_t at = head_ + index;
    const size_t in_chunk = at & (kChunk - 1);
    n = std::min(size_ - index, kChunk - in_chunk);
    return Chunk(first_ + (at >> kChunkBits)) + in_chunk;
  }
  void drop_front(size_t n);
  // Empties the stream and gives all of its memory back; positions count
  // from 0 again.
  void clear();

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  void AddChunk();
  // Gives all of the memory back (the stream is empty).
  void Free();
  // Drops the first chunk once every byte of it has been taken.
  void DropFirstChunk();

  struct Deferred {
    std::shared_ptr<const PinSource> source;
    size_t at = 0;  // the chunk's first byte in the source
  };
  // Chunk i, written first when it is deferred.
  uint8_t* Chunk(size_t i) const {
    uint8_t* c = chunks_[i].get();
    return c ? c : Materialize(i);
  }
  uint8_t* Materialize(size_t i) const;

  // A deferred chunk is null in chunks_ (never the last chunk) and has its
  // source in deferred_, which runs beside chunks_ once a chunk was deferred.
  mutable std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  mutable std::vector<Deferred> deferred_;
  size_t first_ = 0;  // chunks before it have been taken and freed
  size_t head_ = 0;   // offset of the front byte in chunks_[first_]
  size_t size_ = 0;
  uint64_t taken_ = 0;  // bytes dropped from the front since the last clear
  std::deque<PinMark> marks_;
  std::deque<PinLine> lines_;
  uint64_t comment_bytes_ = 0;
  uint64_t front_tcks_ = 0;
  uint8_t* tail_ = nullptr;  // one past the back byte
  uint8_t* tail_end_ = nullptr;
};
