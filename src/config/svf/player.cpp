#include "config/svf/player.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/svf/progress.h"
#include "config/svf/server_client.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "ui/message.h"

VectorRowStream VectorStream;
std::deque<char> ReadbackCharStream;

PlayBuffers::PlayBuffers()
    : write(kPlayBufferSize, 0), read(kPlayBufferSize, 0), expect(kPlayBufferSize, 0), mask(kPlayBufferSize, 0),
      capture(kPlayBufferSize, 0) {}

void PlayBuffers::Zero() {
  for (auto* v : {&write, &read, &expect, &mask, &capture}) std::fill(v->begin(), v->end(), 0);
}

namespace {

bool PinHigh(char c) { return c == '1' || c == 'H'; }
bool ExpectHigh(char c) { return c == '1' || c == 'H' || c == 'X' || c == 'x'; }
bool Masked(char c) { return c == 'X' || c == 'x' || c == 'r'; }
bool NoRead(char c) { return c == 'X' || c == 'x'; }

// One "jtag" row (TCK, TDI, TMS, TDO) from the file or the vector stream;
// false when the source has no further row.
bool NextRow(FILE* in, char row[4]) {
  if (in) {
    char line[64];
    if (!fgets(line, sizeof line, in)) return false;
    size_t n = strcspn(line, "\r\n");
    for (int k = 0; k < 4; ++k) row[k] = static_cast<size_t>(k) < n ? line[k] : '0';
    if (n >= sizeof line - 1) {  // a longer line: drop its remainder
      int c;
      while ((c = fgetc(in)) != EOF && c != '\n') {
      }
    }
    return true;
  }
  if (VectorStream.size() < 4) return false;
  for (int k = 0; k < 4; ++k) {
    row[k] = VectorStream.front();
    VectorStream.pop_front();
  }
  return true;
}

uint8_t RowNibble(const char row[4]) {
  return static_cast<uint8_t>((PinHigh(row[0]) ? 4 : 0) | (PinHigh(row[1]) ? 2 : 0) | (PinHigh(row[2]) ? 1 : 0));
}

void LogBit(FILE* log, bool bit) {
  if (log) fputs(bit ? "1\n" : "0\n", log);
}

void CompareError(FILE* log, uint32_t row, uint32_t global_row, int bit, int expected, uint32_t& count) {
  if (log) fprintf(log, "N   Error: line %d read = 0x%02X   ref = 0x%02X\n", row, bit, expected);
  ++count;
  if (ErrorReportFlag.load()) ReportMessage(MSG_PRG, 9507, global_row, bit, expected);
}

// Compare, log and read-back of "jtag" rows once the read bits are known.
int FinishJtagBlock(uint32_t rows, uint32_t block, const PlayIo& io, PlayBuffers& buf, const std::vector<uint8_t>& bits,
                    uint32_t& errors) {
  uint32_t count = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    const int bit = bits[r];
    if (!buf.mask[r] && bit != buf.expect[r]) CompareError(io.log, r, block * kRowsPerBlock + r, bit, buf.expect[r], count);
    LogBit(io.log, bit);
    ReadbackCharStream.push_back(bit ? '1' : '0');
  }
  errors += count;
  return count ? 3 : 0;
}

}  // namespace

uint8_t OldProtocolByte(uint8_t p) {
  const uint8_t low = p & 7;
  const uint8_t high = static_cast<uint8_t>((p & 3) | ((p & 4) ? 0 : 4));
  return static_cast<uint8_t>(low | (high << 4));
}

// ---------------------------------------------------------------- server

int ServerPlayJtag(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                   uint32_t& errors) {
  if (TakeStopRequest()) return 1;
  const uint32_t pairs = rows / 2;
  std::vector<uint8_t> asked(pairs, 0);
  for (uint32_t i = 0; i < pairs; ++i) {
    char a[4], b[4];
    if (!NextRow(io.input, a) || !NextRow(io.input, b)) return 1;
    ServerQueueCycle(PinHigh(a[0]), PinHigh(a[2]), PinHigh(a[1]), false, false);
    asked[i] = !NoRead(b[3]);
    ServerQueueCycle(PinHigh(b[0]), PinHigh(b[2]), PinHigh(b[1]), asked[i], false);
    buf.expect[2 * i] = ExpectHigh(a[3]);
    buf.expect[2 * i + 1] = ExpectHigh(b[3]);
    // A pair without a read has nothing to compare.
    buf.mask[2 * i] = Masked(a[3]) || !asked[i];
    buf.mask[2 * i + 1] = Masked(b[3]) || !asked[i];
  }
  uint64_t got = 0;
  if (!ServerReadTdo(buf.read.data(), buf.read.size(), &got)) {
    ReportMessage(MSG_PRG, 8000, "get tdo buffer failed.");
    return 2;
  }
  uint64_t want = 0;
  for (uint8_t x : asked) want += x;
  if (got != want) {
    char text[96];
    snprintf(text, sizeof text, "read back len: %llu, inputIdx len: %llu", static_cast<unsigned long long>(got),
             static_cast<unsigned long long>(want));
    ReportMessage(MSG_PRG, 8000, text);
    return 2;
  }
  if (skip_compare) return 0;
  std::vector<uint8_t> bits(rows, 0);
  size_t next = 0;
  for (uint32_t i = 0; i < pairs; ++i) {
    if (!asked[i]) continue;
    const uint8_t c = buf.read[next++];
    if (c != '0' && c != '1') {
      ReportMessage(MSG_PRG, 8000, "transfer failed");
      return 2;
    }
    bits[2 * i] = bits[2 * i + 1] = static_cast<uint8_t>(c - '0');
  }
  return FinishJtagBlock(pairs * 2, block, io, buf, bits, errors);
}

int ServerPlaySvf(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                  uint32_t& errors) {
  if (TakeStopRequest()) return 1;
  const uint32_t cycles = rows / 2;
  std::vector<uint8_t> pins(cycles);
  std::vector<uint32_t> readers;
  readers.reserve(cycles);
  if (TakePinBytes(pins.data(), cycles) < cycles) return 1;
  bool queue_failed = false;
  for (uint32_t i = 0; i < cycles; ++i) {
    const uint8_t p = pins[i];
    const bool tms = p & kPinTms, tdi = p & kPinTdi;
    const bool read = (p & (kPinCompare | kPinCapture)) != 0;
    queue_failed |= !ServerQueueCycle(false, tms, tdi, false, false);
    queue_failed |= !ServerQueueCycle(true, tms, tdi, read, false);
    buf.expect[2 * i] = buf.expect[2 * i + 1] = (p & kPinExpect) ? 1 : 0;
    buf.mask[2 * i] = 0;
    buf.mask[2 * i + 1] = (p & kPinCompare) ? 1 : 0;  // here: compare flag
    buf.capture[i] = (p & kPinCapture) ? 1 : 0;
    if (read) readers.push_back(i);
  }
  if (queue_failed) ReportMessage(MSG_PRG, 8000, "transfer failed.");
  uint64_t got = 0;
  if (!ServerReadTdo(buf.read.data(), buf.read.size(), &got)) {
    ReportMessage(MSG_PRG, 8000, "transfer failed");
    return 2;
  }
  if (got != readers.size()) {
    // Missing or surplus replies cannot be matched to the cycles.
    char text[96];
    snprintf(text, sizeof text, "read back len: %llu, inputIdx len: %zu", static_cast<unsigned long long>(got),
             readers.size());
    ReportMessage(MSG_PRG, 8000, text);
    return 2;
  }
  if (skip_compare) return 0;
  std::vector<uint8_t> bits(cycles, 0);
  for (size_t k = 0; k < readers.size(); ++k) {
    const uint8_t c = buf.read[k];
    if (c != '0' && c != '1') {
      ReportMessage(MSG_PRG, 8000, "transfer failed");
      return 2;
    }
    bits[readers[k]] = static_cast<uint8_t>(c - '0');
  }
  uint32_t count = 0;
  for (uint32_t i = 0; i < cycles; ++i) {
    const int bit = bits[i];
    if (buf.capture[i]) ReadbackMap.Set(static_cast<int32_t>(block * 4096 + i), bit != 0);
    for (int k = 0; k < 2; ++k) {
      const uint32_t r = 2 * i + k;
      if (buf.mask[r] && bit != buf.expect[r]) CompareError(io.log, r, block * kRowsPerBlock + r, bit, buf.expect[r], count);
      LogBit(io.log, bit);
    }
  }
  errors += count;
  if (count) return 3;
  buf.Zero();
  return 0;
}

bool ServerPlayTest(uint32_t, uint32_t, const PlayIo&, PlayBuffers&, uint32_t&) {
  // Parallel test rows have no encoding on the server's wire.
  ReportMessage(MSG_PRG, 8000, "test mode is not supported by the hardware server.");
  return false;
}

// ---------------------------------------------------------------- USB, old protocol

int UsbPlayJtagOld(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                   uint32_t& errors) {
  if (TakeStopRequest()) return 1;
  const uint32_t pairs = rows / 2;
  for (uint32_t i = 0; i < pairs; ++i) {
    char a[4], b[4];
    if (!NextRow(io.input, a) || !NextRow(io.input, b)) return 1;
    buf.write[i] = static_cast<uint8_t>(RowNibble(a) | (RowNibble(b) << 4));
    buf.expect[2 * i] = ExpectHigh(a[3]);
    buf.expect[2 * i + 1] = ExpectHigh(b[3]);
    buf.mask[2 * i] = Masked(a[3]);
    buf.mask[2 * i + 1] = NoRead(b[3]) || a[3] == 'r';
  }
  if (pairs > 0) {
    const uint8_t hold = static_cast<uint8_t>((buf.write[pairs - 1] >> 4) | (buf.write[pairs - 1] & 0xF0));
    for (uint32_t i = pairs; i < 4096; ++i) {
      buf.write[i] = hold;
      buf.expect[2 * i] = buf.expect[2 * pairs - 2];
      buf.expect[2 * i + 1] = buf.expect[2 * pairs - 1];
      buf.mask[2 * i] = buf.mask[2 * pairs - 2];
      buf.mask[2 * i + 1] = buf.mask[2 * pairs - 1];
    }
  }
  if (!UsbTransfer(io.write_record, io.read_record, 4096, 4096, buf.write.data(), buf.read.data())) return 2;
  if (skip_compare || rows == 0) return 0;
  std::vector<uint8_t> bits(pairs * 2);
  for (uint32_t i = 0; i < pairs; ++i) {
    bits[2 * i] = buf.read[i] & 1;
    bits[2 * i + 1] = (buf.read[i] >> 4) & 1;
  }
  return FinishJtagBlock(pairs * 2, block, io, buf, bits, errors);
}

int UsbPlaySvfOld(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                  uint32_t& errors) {
  if (TakeStopRequest()) return 1;
  const uint32_t cycles = rows / 2;
  if (io.input) {
    for (uint32_t i = 0; i < cycles; ++i) {
      char a[4], b[4];
      if (!NextRow(io.input, a) || !NextRow(io.input, b)) return 1;
      buf.write[i] = static_cast<uint8_t>(RowNibble(a) | (RowNibble(b) << 4));
      buf.expect[2 * i] = ExpectHigh(a[3]);
      buf.expect[2 * i + 1] = ExpectHigh(b[3]);
      buf.mask[2 * i] = a[3] == '1' || a[3] == 'H' || NoRead(a[3]);
      buf.mask[2 * i + 1] = b[3] == '1' || b[3] == 'H' || NoRead(b[3]);
      buf.capture[i] = b[3] == 'R' || b[3] == 'r';
    }
  } else {
    std::vector<uint8_t> pins(cycles);
    if (TakePinBytes(pins.data(), cycles) < cycles) return 1;
    for (uint32_t i = 0; i < cycles; ++i) {
      const uint8_t p = pins[i];
      buf.write[i] = OldProtocolByte(p);
      buf.expect[2 * i] = buf.expect[2 * i + 1] = (p & kPinExpect) ? 1 : 0;
      buf.mask[2 * i] = 0;
      buf.mask[2 * i + 1] = (p & kPinCompare) ? 1 : 0;
      buf.capture[i] = (p & kPinCapture) ? 1 : 0;
    }
  }
  for (uint32_t i = cycles; i < 4096; ++i) {
    buf.write[i] = 0x44;
    buf.expect[2 * i] = buf.expect[2 * i + 1] = buf.mask[2 * i] = buf.mask[2 * i + 1] = buf.capture[i] = 0;
  }
  if (!UsbTransfer(io.write_record, io.read_record, 4096, 4096, buf.write.data(), buf.read.data())) return 2;
  if (skip_compare) return 0;
  uint32_t count = 0;
  for (uint32_t i = 0; i < cycles; ++i) {
    if (buf.capture[i]) ReadbackMap.Set(static_cast<int32_t>(block * 4096 + i), (buf.read[i] >> 4) & 1);
    for (int k = 0; k < 2; ++k) {
      const uint32_t r = 2 * i + k;
      const int bit = k ? (buf.read[i] >> 4) & 1 : buf.read[i] & 1;
      if (buf.mask[r] && bit != buf.expect[r]) CompareError(io.log, r, block * kRowsPerBlock + r, bit, buf.expect[r], count);
      LogBit(io.log, bit);
    }
  }
  errors += count;
  return count ? 3 : 0;
}

namespace {

uint8_t GroupByte(const char* g, bool (*pred)(char)) {
  uint8_t v = 0;
  for (int k = 0; k < 8; ++k)
    if (pred(g[k])) v |= static_cast<uint8_t>(0x80 >> k);
  return v;
}
bool IsX(char c) { return c == 'X'; }

void RenderByte(uint8_t v, std::string& out) {
  for (int k = 7; k >= 0; --k) out.push_back((v >> k) & 1 ? '1' : '0');
}

}  // namespace

bool UsbPlayTest(uint32_t rows, uint32_t block, const PlayIo& io, PlayBuffers& buf, uint32_t& errors) {
  for (uint32_t i = 0; i < rows; ++i) {
    char row[40];
    memset(row, '0', sizeof row);
    if (io.input) {
      char line[64];
      if (!fgets(line, sizeof line, io.input)) return false;
      size_t n = strcspn(line, "\r\n");
      memcpy(row, line, n < 39 ? n : 39);
    } else {
      if (VectorStream.size() < 32) return false;
      for (int k = 0; k < 32; ++k) {
        row[k] = VectorStream.front();
        VectorStream.pop_front();
      }
    }
    buf.write[2 * i] = GroupByte(row + 9, PinHigh);
    buf.write[2 * i + 1] = GroupByte(row + 0, PinHigh);
    buf.expect[2 * i] = GroupByte(row + 27, ExpectHigh);
    buf.expect[2 * i + 1] = GroupByte(row + 18, ExpectHigh);
    buf.mask[2 * i] = GroupByte(row + 27, IsX);
    buf.mask[2 * i + 1] = GroupByte(row + 18, IsX);
  }
  if (rows > 0)
    for (uint32_t i = rows; i < kTestRowsPerBlock; ++i)
      for (int k = 0; k < 2; ++k) {
        buf.write[2 * i + k] = buf.write[2 * rows - 2 + k];
        buf.expect[2 * i + k] = buf.expect[2 * rows - 2 + k];
        buf.mask[2 * i + k] = buf.mask[2 * rows - 2 + k];
      }
  if (!UsbTransfer(io.write_record, io.read_record, 4096, 4096, buf.write.data(), buf.read.data())) return false;
  std::string text;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t r0 = buf.read[2 * i] | buf.mask[2 * i];
    const uint8_t r1 = buf.read[2 * i + 1] | buf.mask[2 * i + 1];
    if (r0 == buf.expect[2 * i] && r1 == buf.expect[2 * i + 1]) {
      text.clear();
      RenderByte(r1, text);
      text.push_back('_');
      RenderByte(r0, text);
      if (io.log) fprintf(io.log, "%s\n", text.c_str());
      ReadbackCharStream.insert(ReadbackCharStream.end(), text.begin(), text.end());
      continue;
    }
    if (errors < 1000) {
      ReportMessage(MSG_PRG, 9506, block * kTestRowsPerBlock + i + 1, buf.read[2 * i + 1], buf.read[2 * i],
                    buf.expect[2 * i + 1], buf.expect[2 * i]);
      return false;
    }
    ++errors;
    if (io.log) {
      text.clear();
      for (int half = 1; half >= 0; --half) {
        const uint8_t e = buf.expect[2 * i + half], r = buf.read[2 * i + half];
        for (int k = 7; k >= 0; --k) {
          const int eb = (e >> k) & 1, rb = (r >> k) & 1;
          text.push_back(eb == rb ? (eb ? '1' : '0') : (eb ? 'N' : 'P'));
        }
        if (half) text.push_back('_');
      }
      fprintf(io.log, "%s", text.c_str());
      fprintf(io.log, "    Error!  Read = 0x%02X%02X, Ref = 0x%02X%02X\n", buf.read[2 * i + 1], buf.read[2 * i],
              buf.expect[2 * i + 1], buf.expect[2 * i]);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- USB, new protocol

void PackNewProtocolPacket(const uint8_t* tdi, const uint8_t* tms, uint8_t* packet) {
  for (uint32_t g = 0; g < 16; ++g) {
    memcpy(packet + 64 * g, tdi + 32 * g, 32);
    memcpy(packet + 64 * g + 32, tms + 32 * g, 32);
  }
}

namespace {

// One cycle of a new-protocol packet.
struct NewCycle {
  bool tdi = false, tms = false;
  bool compare = false;  // compare the TDO of this cycle
  bool expect = false;
  bool capture = false;
};

// Rows of the vector stream or of a .vec file, read ahead one row at a time
// so that a row that belongs to the next packet stays in the source.
class RowSource {
 public:
  explicit RowSource(FILE* in) : in_(in) {}
  bool Peek(char row[4]) {
    if (!has_) {
      if (in_) {
        pos_ = ftell(in_);
        if (!NextRow(in_, row_)) return false;
      } else {
        if (VectorStream.size() < 4) return false;
        for (int k = 0; k < 4; ++k) row_[k] = VectorStream[k];
      }
      has_ = true;
    }
    memcpy(row, row_, 4);
    return true;
  }
  void Take() {
    if (!has_) return;
    if (!in_) VectorStream.erase(VectorStream.begin(), VectorStream.begin() + 4);
    has_ = false;
    ++taken_;
  }
  // Puts a row that was peeked but not taken back into the file.
  void Unpeek() {
    if (has_ && in_) fseek(in_, pos_, SEEK_SET);
    has_ = false;
  }
  uint64_t taken() const { return taken_; }

 private:
  FILE* in_;
  char row_[4] = {};
  bool has_ = false;
  long pos_ = 0;
  uint64_t taken_ = 0;
};

enum class NewStream { kJtag, kSvfPins, kSvfFile };

// Collects the cycles of one packet; false when the source ran dry first.
bool CollectPacket(NewStream kind, RowSource& rows, std::vector<NewCycle>& cycles) {
  cycles.clear();
  if (kind == NewStream::kSvfPins) {
    uint8_t pins[kCyclesPerPacket];
    if (TakePinBytes(pins, kCyclesPerPacket) < kCyclesPerPacket) return false;
    for (uint8_t p : pins) {
      NewCycle c;
      c.tdi = p & kPinTdi;
      c.tms = p & kPinTms;
      c.compare = p & kPinCompare;
      c.expect = p & kPinExpect;
      c.capture = p & kPinCapture;
      cycles.push_back(c);
    }
    return true;
  }
  char row[4];
  bool last_high = false;  // TCK of the row taken before
  for (;;) {
    if (!rows.Peek(row)) {
      rows.Unpeek();
      return cycles.size() == kCyclesPerPacket;
    }
    const bool high = PinHigh(row[0]);
    if (kind == NewStream::kJtag && high && last_high && !cycles.empty()) {
      // A TCK-high row after a TCK-high row belongs to the same cycle.
      NewCycle& c = cycles.back();
      c.tdi |= PinHigh(row[1]);
      c.tms |= PinHigh(row[2]);
      c.compare = !Masked(row[3]);
      c.expect = ExpectHigh(row[3]);
      rows.Take();
      continue;
    }
    if (cycles.size() == kCyclesPerPacket) {
      rows.Unpeek();  // the first row of the next packet
      return true;
    }
    rows.Take();
    last_high = high;
    if (!high) continue;
    NewCycle c;
    c.tdi = PinHigh(row[1]);
    c.tms = PinHigh(row[2]);
    c.expect = ExpectHigh(row[3]);
    c.compare = kind == NewStream::kJtag ? !NoRead(row[3]) : PinHigh(row[3]);
    cycles.push_back(c);
  }
}

int PlayNew(NewStream kind, uint32_t speed_byte, uint32_t rows, bool skip_compare, const PlayIo& io,
            PlayBuffers& buf, uint32_t error_limit, uint32_t& errors) {
  const bool jtag = kind == NewStream::kJtag;
  const uint32_t packets = rows / kRowsPerBlock;
  if (jtag)
    progressBar.Start(packets == 0 ? 1 : packets);
  else
    progressBar.Start(rows == 0 ? 1 : packets + (rows % kRowsPerBlock ? 1 : 0));
  const bool use_packets = jtag ? rows > kCyclesPerPacket : packets > 0;
  if (use_packets && !UsbSetMode(5, speed_byte, io.write_record)) return 2;

  RowSource source(io.input);
  if (io.input) rewind(io.input);
  std::vector<NewCycle> cycles;
  cycles.reserve(kCyclesPerPacket);
  std::vector<uint8_t> tdi(kPacketReplyBytes), tms(kPacketReplyBytes), packet(kPacketBytes),
      reply(kPacketReplyBytes);
  uint32_t count = 0;
  for (uint32_t n = 0; n < packets; ++n) {
    if (TakeStopRequest()) return 1;
    if (!CollectPacket(kind, source, cycles)) return 1;
    std::fill(tdi.begin(), tdi.end(), 0);
    std::fill(tms.begin(), tms.end(), 0);
    for (uint32_t k = 0; k < kCyclesPerPacket; ++k) {
      if (cycles[k].tdi) tdi[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
      if (cycles[k].tms) tms[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    }
    PackNewProtocolPacket(tdi.data(), tms.data(), packet.data());
    std::fill(reply.begin(), reply.end(), 0);
    if (!UsbWriteRead(packet.data(), kPacketBytes, reply.data(), kPacketReplyBytes)) return 2;
    for (uint32_t k = 0; k < kCyclesPerPacket; ++k) {
      const int bit = (reply[k / 8] >> (k % 8)) & 1;
      if (io.log) fprintf(io.log, "%d\n%d\n", bit, bit);
      if (jtag) {
        ReadbackCharStream.push_back(static_cast<char>('0' + bit));
        ReadbackCharStream.push_back(static_cast<char>('0' + bit));
      } else if (cycles[k].capture) {
        ReadbackMap.Set(static_cast<int32_t>(n * kCyclesPerPacket + k), bit != 0);
      }
      const int expected = cycles[k].expect ? 1 : 0;
      if (cycles[k].compare && bit != expected) {
        if (io.log) fprintf(io.log, "N   Error: frame %u edge %u read = 0x%02X   ref = 0x%02X\n", n, k, bit, expected);
        ++count;
        if (ErrorReportFlag.load()) ReportMessage(MSG_PRG, 9508, n, k, bit, expected);
      }
    }
    if (count > error_limit) {
      errors += count;
      ReportMessage(MSG_PRG, 9530, error_limit);
      return 3;
    }
    progressBar.Step();
  }
  errors += count;
  if (count) {
    ReportMessage(MSG_PRG, 9512, count);
    return 3;
  }

  // The rest on the old protocol, as one block.
  const uint64_t played = jtag || kind == NewStream::kSvfFile ? source.taken() : uint64_t(packets) * kRowsPerBlock;
  uint64_t rest = rows > played ? rows - played : 0;
  if (kind == NewStream::kSvfPins) rest = std::min<uint64_t>(rest, uint64_t(PinStreamTckCount()) * 2);
  if (rest == 0) return 0;
  if (rest > kRowsPerBlock) rest = kRowsPerBlock;  // cannot happen with pair rows
  if (!UsbSetMode(1, speed_byte, io.write_record)) return 2;
  buf.Zero();
  uint32_t rest_errors = 0;
  const int r = jtag ? UsbPlayJtagOld(static_cast<uint32_t>(rest), 0, skip_compare, io, buf, rest_errors)
                     : UsbPlaySvfOld(static_cast<uint32_t>(rest), packets, skip_compare, io, buf, rest_errors);
  errors += rest_errors;
  if (r == 1 || r == 2) return r;
  if (rest_errors) {
    ReportMessage(MSG_PRG, 9512, rest_errors);
    return 3;
  }
  if (!jtag) progressBar.Step();
  return 0;
}

}  // namespace

int UsbPlayJtagNew(uint32_t speed_byte, uint32_t rows, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                   uint32_t error_limit, uint32_t& errors) {
  return PlayNew(NewStream::kJtag, speed_byte, rows, skip_compare, io, buf, error_limit, errors);
}

int UsbPlaySvfNew(uint32_t speed_byte, uint32_t rows, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                  uint32_t error_limit, uint32_t& errors) {
  return PlayNew(io.input ? NewStream::kSvfFile : NewStream::kSvfPins, speed_byte, rows, skip_compare, io, buf,
                 error_limit, errors);
}

// ---------------------------------------------------------------- "svf" dispatchers

namespace {

using BlockPlayer = int (*)(uint32_t, uint32_t, bool, const PlayIo&, PlayBuffers&, uint32_t&);

uint32_t SvfRows(const PlayIo& io) {
  uint32_t rows = static_cast<uint32_t>(PinStreamTckCount() * 2);
  if (io.input) {
    rows = 0;
    rewind(io.input);
    int c, last = '\n';
    while ((c = fgetc(io.input)) != EOF) {
      if (c == '\n') ++rows;
      last = c;
    }
    if (last != '\n') ++rows;
    rewind(io.input);
  }
  return rows;
}

int PlaySvfBlocks(BlockPlayer player, const PlayIo& io, uint32_t& errors) {
  ReadbackMap.Clear();
  const uint32_t rows = SvfRows(io);
  PlayBuffers buf;
  bool failed = false;
  const uint32_t full = rows / kRowsPerBlock;
  uint32_t b = 0;
  for (; b < full && !failed; ++b) {
    if (errors > kDefaultErrorLimit) {
      ReportMessage(MSG_PRG, 9530, kDefaultErrorLimit);
      failed = true;
      break;
    }
    const int r = player(kRowsPerBlock, b, false, io, buf, errors);
    if (r == 1 || r == 2) failed = true;
  }
  if (!failed && rows % kRowsPerBlock) {
    const int r = player(rows % kRowsPerBlock, b, false, io, buf, errors);
    if (r == 1 || r == 2) failed = true;
  }
  if (errors) ReportMessage(MSG_PRG, 9512, errors);
  ReleasePinStream();
  return (failed || errors) ? 1 : 0;
}

}  // namespace

int PlaySvfServer(uint32_t, uint32_t& errors) { return PlaySvfBlocks(ServerPlaySvf, PlayIo{}, errors); }

int PlaySvfUsb(uint32_t speed_setting, const PlayIo& io, uint32_t& errors) {
  if (UsbIsJtagCable() && speed_setting > 4) {
    ReportMessage(MSG_PRG, 1000, "use new protocal svf download");
    ReadbackMap.Clear();
    const uint32_t rows = SvfRows(io);
    PlayBuffers buf;
    const int r = UsbPlaySvfNew(UsbSpeedByteNew(speed_setting), rows, false, io, buf, kDefaultErrorLimit, errors);
    ReleasePinStream();
    return (r != 0 || errors) ? 1 : 0;
  }
  if (!UsbSetMode(1, UsbSpeedByteOld(speed_setting), io.write_record)) {
    ReleasePinStream();
    return 1;
  }
  return PlaySvfBlocks(UsbPlaySvfOld, io, errors);
}
