/*
 * Simulates a SPI NOR flash bit by bit, together with two ways to reach it: a bridge that can
 * demand a guard byte first, and pins that drive the flash directly. A transaction runs from
 * Select through one Clock per bit to Deselect: Clock collects opcode, operand and data, Decode
 * prepares the answer at the eighth bit, and Deselect lets Execute apply a write. Miso shows the
 * bit for the current position, so a caller reads it before the Clock of that bit. Busy time ends
 * by status polls or by an external clock, and is settled when the next command begins.
 */
#include "spi_nor.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <boost/property_tree/ptree.hpp>

#include "arch/open_constants.h"

namespace probehost {

namespace {

constexpr uint64_t kMaxFlashBytes = uint64_t(1) << 28;  // 2 Gbit

// Hex text ("0x" optional) of at most `bits` bits.
bool ParseHex(const std::string& text, unsigned bits, uint64_t& v) {
  std::string t = text;
  if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  // Sixteen digits fill 64 bits, so the shifts below lose nothing. A bare "0x" is empty by now and
  // is refused.
  if (t.empty() || t.size() > 16) return false;
  v = 0;
  for (char c : t) {
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
    v = (v << 4) | static_cast<uint64_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
  }
  // The width is tested first because a shift by 64 is undefined. With 24 bits, 0x1000000 leaves 1
  // after the shift and is refused.
  return bits >= 64 || (v >> bits) == 0;
}

bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t& v) {
  // strtoull would skip spaces and accept a sign, so the text must start with a digit.
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long x = strtoull(text.c_str(), &end, 10);
  if (*end || errno || x > limit) return false;
  v = x;
  return true;
}

// A count or an address: "0x..." hex, else decimal.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& v) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex ? !ParseHex(text, 64, v) : !ParseDecimal(text, limit, v)) return false;
  return v <= limit;
}

// An explicit size wins. Otherwise the low byte of the JEDEC id is the power of two: 0x18 gives 16
// MiB; a value outside 0x10 to 0x1C gives 4 MiB.
uint64_t SizeOf(const SpiNorConfig& c) {
  if (c.size) return c.size;
  const unsigned cap = c.jedec_id & 0xFFu;
  if (cap >= 0x10 && cap <= 0x1C) return uint64_t(1) << cap;
  return uint64_t(4) << 20;
}

}  // namespace

// Fills c from the tree and stops at the first bad key, with its name in error; fields read before
// that keep their new values. An absent numeric key leaves its field as the caller set it.
bool ParseSpiNorConfig(const boost::property_tree::ptree& flash, SpiNorConfig& c, std::string& error) {
  c.present = flash.get<bool>("present", true);
  c.mfg_plain = flash.get<bool>("mfg_plain", true);
  auto hex = [&](const char* key, unsigned bits, auto& field) {
    auto text = flash.get_optional<std::string>(key);
    if (!text) return true;
    uint64_t v = 0;
    if (!ParseHex(*text, bits, v)) {
      error = std::string("bad flash ") + key;
      return false;
    }
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    return true;
  };
  auto number = [&](const boost::property_tree::ptree& node, const char* key, uint64_t limit, auto& field) {
    auto text = node.get_optional<std::string>(key);
    if (!text) return true;
    uint64_t v = 0;
    if (!ParseNumber(*text, limit, v)) {
      error = std::string("bad flash ") + key;
      return false;
    }
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    return true;
  };
  if (!hex("jedec_id", 24, c.jedec_id) || !hex("unique_id", 64, c.unique_id) || !hex("status1", 8, c.status1) ||
      !hex("status2", 8, c.status2) || !hex("nvcr", 16, c.nvcr))
    return false;
  uint64_t polls = c.wip_polls;
  if (auto text = flash.get_optional<std::string>("wip_polls")) {
    // Only decimal text is taken here, unlike busy_polls, which may also be hex.
    if (!ParseDecimal(*text, UINT32_MAX, polls)) {
      error = "bad flash wip_polls";
      return false;
    }
  }
  c.wip_polls = static_cast<uint32_t>(polls);
  if (!number(flash, "busy_polls", UINT32_MAX, c.busy_polls) || !number(flash, "size", kMaxFlashBytes, c.size))
    return false;
  // Zero leaves the size to SizeOf. The power of two matters to Execute: it writes a page at its
  // aligned base without a bounds check, so the size must be whole pages.
  if (c.size != 0 && (c.size < 4096 || (c.size & (c.size - 1)) != 0)) {
    error = "bad flash size (a power of two, 4096 bytes at least)";
    return false;
  }
  c.image = flash.get<std::string>("image", "");
  if (auto busy = flash.get_child_optional("busy")) {
    const uint64_t lim = uint64_t(1) << 40;
    if (!number(*busy, "page", lim, c.busy.page) || !number(*busy, "sector", lim, c.busy.sector) ||
        !number(*busy, "block", lim, c.busy.block) || !number(*busy, "chip", lim, c.busy.chip) ||
        !number(*busy, "status", lim, c.busy.status))
      return false;
  }
  if (auto range = flash.get_optional<std::string>("protected")) {
    // The end is exclusive: "0x0-0x1000" guards 0 to 0xFFF, and equal ends guard nothing.
    // ProtectedRange uses this range only while a BP bit is set and protect_by_status is off.
    const size_t dash = range->find('-');
    uint64_t b = 0, e = 0;
    if (dash == std::string::npos || !ParseNumber(range->substr(0, dash), kMaxFlashBytes, b) ||
        !ParseNumber(range->substr(dash + 1), kMaxFlashBytes, e) || e < b) {
      error = "bad flash protected (\"BEGIN-END\")";
      return false;
    }
    c.protect_begin = b;
    c.protect_end = e;
  }
  c.protect_by_status = flash.get<bool>("protect_by_status", false);
  // A trial flash loads the image, so a file that can't be read or is too large is refused at
  // parse time.
  SpiNor probe(c);
  return probe.image_ok(error);
}

// WIP and WEL are masked out of sr1_ because they are live state, which Status1 adds when it is
// read.
SpiNor::SpiNor(const SpiNorConfig& config)
    : cfg_(config), size_(SizeOf(config)), sr1_(config.status1 & 0xFCu), sr2_(config.status2), nvcr_(config.nvcr) {
  // NVCR bit 0 picks the address length only here; a later NVCR write changes the register but not
  // the current length.
  addr_bytes_ = (nvcr_ & 1u) ? 3 : 4;
  wel_ = (config.status1 >> kWelBit) & 1u;
  if (config.wip_polls) SetBusy(config.wip_polls);
  if (!cfg_.image.empty()) {
    FILE* f = fopen(cfg_.image.c_str(), "rb");
    if (!f) {
      image_error_ = "cannot read flash image " + cfg_.image;
      return;
    }
    // An image shorter than the flash leaves the rest erased.
    mem_.assign(size_, 0xFF);
    const size_t n = fread(mem_.data(), 1, mem_.size(), f);
    // The buffer has the size of the flash, so one more readable byte means that the file is too
    // large.
    const bool more = fgetc(f) != EOF;
    fclose(f);
    (void)n;
    if (more) image_error_ = "flash image " + cfg_.image + " is larger than the flash";
  }
}

// An empty mem_ stands for a fully erased flash; the store is allocated only when something is
// about to be written.
uint8_t* SpiNor::Mem() {
  if (mem_.empty()) mem_.assign(size_, 0xFF);
  return mem_.data();
}

uint8_t SpiNor::Byte(uint64_t address) const {
  address %= size_;
  uint8_t v = mem_.empty() ? 0xFF : mem_[address];
  // The stuck and inverted values are applied on reading and leave the store as it is. Bit 3 stuck
  // at 0 turns 0xFF into 0xF7; if the same address is also inverted, 0x08 comes out.
  if (address == stuck_addr_) {
    const uint8_t m = static_cast<uint8_t>(1u << stuck_bit_);
    v = stuck_level_ ? (v | m) : (v & ~m);
  }
  if (address == flip_addr_) v = static_cast<uint8_t>(~v);
  return v;
}

bool SpiNor::Dump(const std::string& path, std::string& error) const {
  const std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot write " + tmp;
    return false;
  }
  bool ok = true;
  std::vector<uint8_t> chunk(1 << 16);
  for (uint64_t a = 0; a < size_ && ok; a += chunk.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size_ - a));
    // Reading through Byte puts stuck and inverted bits into the dump as a reader of the flash
    // would see them.
    for (size_t i = 0; i < n; ++i) chunk[i] = Byte(a + i);
    ok = fwrite(chunk.data(), 1, n, f) == n;
  }
  ok = (fclose(f) == 0) && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// These polls only make Status1 show WIP. busy() doesn't look at them, so Decode goes on taking
// other commands.
void SpiNor::SetBusy(uint32_t polls) { shown_polls_ = polls; }

// Nonzero busy_polls makes the write last that many status reads, and the time is ignored.
// Otherwise the clock decides: at 1000 with 500 pins it ends at 1500. With neither, the next
// Settle ends it.
void SpiNor::StartBusy(uint64_t pins) {
  busy_ = true;
  polls_left_ = cfg_.busy_polls;
  const uint64_t now = clock_ ? *clock_ : 0;
  busy_until_ = clock_ && cfg_.busy_polls == 0 ? now + pins : 0;  // polls, or else the time
}

void SpiNor::Settle() {
  if (busy_ && polls_left_ == 0 && Now() >= busy_until_) {
    busy_ = false;
    wel_ = false;  // a write keeps WEL until it ends
  }
}

// Changes nothing, so busy_ can still be set after the time has run out, until Settle clears it.
bool SpiNor::busy() const {
  return busy_ && (polls_left_ > 0 || Now() < busy_until_);
}

uint8_t SpiNor::Status1() const {
  const bool b = busy();
  // A write that has ended but isn't settled yet already shows WEL as 0, as Settle would leave it.
  const bool wel = wel_ && (b || !busy_);
  return static_cast<uint8_t>(sr1_ | (wel ? 1u << kWelBit : 0u) | (b || busy_forever_ || shown_polls_ ? 1u << kWipBit : 0u));
}

// Gives a half-open range; begin equal to end means that nothing is guarded.
void SpiNor::ProtectedRange(uint64_t& begin, uint64_t& end) const {
  begin = end = 0;
  if (!cfg_.protect_by_status) {
    if ((sr1_ & kBpMask) != 0) {
      begin = cfg_.protect_begin;
      end = cfg_.protect_end;
    }
    return;
  }
  // BP = SR1 bits 4..2: 1-4 guard 1/16 to 1/2 of the flash, 5-7 all of it;
  // TB (SR1 bit 5) puts the part at the bottom, else at the top; CMP (SR2
  // bit 6) guards the rest instead.
  const unsigned bp = (sr1_ >> 2) & 7u;
  const bool bottom = (sr1_ >> kTbBit) & 1u;
  const bool cmp = (sr2_ >> kCmpBit) & 1u;
  // With 16 MiB and BP 2 the part is 16 MiB >> 3, or 2 MiB; at the top that guards 14 to 16 MiB,
  // and with CMP 0 to 14 MiB.
  const uint64_t part = bp == 0 ? 0 : bp >= 5 ? size_ : size_ >> (5 - bp);
  uint64_t b = bottom ? 0 : size_ - part, e = bottom ? part : size_;
  if (cmp) {
    if (part == 0) {
      b = 0;
      e = size_;
    } else if (part == size_) {
      b = e = 0;
    } else {
      b = bottom ? part : 0;
      e = bottom ? size_ : size_ - part;
    }
  }
  begin = b;
  end = e;
}

bool SpiNor::Protected(uint64_t address) const {
  uint64_t b = 0, e = 0;
  ProtectedRange(b, e);
  return address >= b && address < e;
}

void SpiNor::Erase(uint64_t first, uint64_t bytes) {
  first %= size_;
  uint8_t* m = Mem();
  // Protection is tested byte by byte, so a unit that is partly guarded loses only its open bytes.
  // The size check matters for a block on a flash smaller than 64 KiB.
  for (uint64_t a = first; a < first + bytes && a < size_; ++a)
    if (!Protected(a)) m[a] = 0xFF;
}

// Resets what belongs to one transaction; WEL, the registers, the address length and a running
// write carry over.
void SpiNor::Select() {
  Settle();
  selected_ = true;
  ignored_ = false;
  index_ = 0;
  opcode_ = 0;
  operand_bits_ = 0;
  addr_ = 0;
  answer_len_ = 0;
  repeat_ = false;
  memory_answer_ = false;
  data_bytes_ = 0;
}

void SpiNor::Decode() {
  Settle();
  // During a write only the two status reads are answered. Any other command is marked ignored for
  // the whole transaction, even if the write ends meanwhile.
  ignored_ = busy() && opcode_ != kReadStatus1 && opcode_ != kReadStatus2;
  if (ignored_) return;
  switch (opcode_) {
    case kReadId:
      for (int k = 0; k < 3; ++k) answer_[k] = static_cast<uint8_t>(cfg_.jedec_id >> (16 - 8 * k));
      answer_len_ = 3;
      break;
    case kReadUniqueId:
      operand_bits_ = 32;
      for (int k = 0; k < 8; ++k) answer_[k] = static_cast<uint8_t>(cfg_.unique_id >> (56 - 8 * k));
      answer_len_ = 8;
      break;
    case kReadStatus1:
      answer_[0] = Status1();  // one poll: the value is taken when the command arrives
      // The count falls after the value is taken, so busy_polls 2 shows WIP in two status commands
      // and not in the third. Repeated bytes within one command give the same value and count as
      // one poll.
      if (busy_ && polls_left_ > 0) --polls_left_;
      if (shown_polls_ > 0) --shown_polls_;
      answer_len_ = 1;
      repeat_ = true;
      break;
    case kReadStatus2:
      answer_[0] = sr2_;
      answer_len_ = 1;
      repeat_ = true;
      break;
    case kReadNvcr:
      answer_[0] = static_cast<uint8_t>(nvcr_);
      answer_[1] = static_cast<uint8_t>(nvcr_ >> 8);
      answer_len_ = 2;
      break;
    case kRead:
      operand_bits_ = 8u * static_cast<uint32_t>(addr_bytes_);
      memory_answer_ = true;
      break;
    case kPageProgram:
      operand_bits_ = 8u * static_cast<uint32_t>(addr_bytes_);
      // Slots that receive no byte must stay unset, or Execute would program leftovers of an
      // earlier page.
      memset(page_set_, 0, sizeof page_set_);
      break;
    case kSectorErase:
    case kBlockErase:
      operand_bits_ = 8u * static_cast<uint32_t>(addr_bytes_);
      break;
    default:  // the other commands take no operand and give no answer
      answer_len_ = 0;
      break;
  }
}

bool SpiNor::Miso() const {
  if (!cfg_.present) return true;
  // During opcode and operand the output is 0. With a 3-byte address, position 32 is the first
  // answer bit, the top bit of the byte at addr_.
  if (!selected_ || ignored_ || index_ < 8u + operand_bits_) return false;
  const uint64_t j = index_ - 8u - operand_bits_;
  if (memory_answer_) return (Byte(addr_ + j / 8) >> (7 - j % 8)) & 1u;
  if (answer_len_ == 0) return false;
  uint64_t byte = j / 8;
  if (byte >= answer_len_) {
    // Past its end an answer gives zeros unless it repeats, as the status registers do.
    if (!repeat_) return false;
    byte %= answer_len_;
  }
  return (answer_[byte] >> (7 - j % 8)) & 1u;
}

void SpiNor::Clock(bool mosi) {
  if (!selected_) return;
  const uint64_t i = index_++;
  if (i < 8) {
    opcode_ = static_cast<uint8_t>((opcode_ << 1) | uint8_t(mosi));
    // Decoding at the last opcode bit sets operand_bits_ before the next bit has to be sorted into
    // operand or data.
    if (i == 7) Decode();
    return;
  }
  if (ignored_) return;
  if (i < 8u + operand_bits_) {
    // The 32 bits after the unique id opcode are only counted, not taken as an address.
    if (opcode_ != kReadUniqueId) addr_ = (addr_ << 1) | uint64_t(mosi);
    return;
  }
  const uint64_t j = i - 8u - operand_bits_;
  if (opcode_ == kPageProgram) {
    // From address 0x12FE the third byte goes to slot 0x00, so it lands at 0x1200.
    const unsigned slot = static_cast<unsigned>((addr_ + j / 8) & 0xFFu);  // wraps in the page
    // Past 256 bytes a slot is used again, and clearing it here makes the last byte sent win.
    if (j % 8 == 0) page_[slot] = 0;
    page_[slot] = static_cast<uint8_t>(page_[slot] | (uint8_t(mosi) << (7 - j % 8)));
    if (j % 8 == 7) page_set_[slot] = true;
  } else if ((opcode_ == kWriteStatus || opcode_ == kWriteNvcr) && j < 16) {
    if (j % 8 == 0) data_[j / 8] = 0;
    data_[j / 8] = static_cast<uint8_t>(data_[j / 8] | (uint8_t(mosi) << (7 - j % 8)));
  }
  if (j % 8 == 7) ++data_bytes_;
}

void SpiNor::Execute() {
  const uint64_t operand_end = 8u + operand_bits_;
  switch (opcode_) {
    case kWriteEnable:
      wel_ = true;
      break;
    case kWriteDisable:
      wel_ = false;
      break;
    case kEnter4Byte:
      addr_bytes_ = 4;
      break;
    case kExit4Byte:
      addr_bytes_ = 3;
      break;
    case kWriteStatus:
      // Without WEL or a full data byte the command does nothing and starts no busy time.
      if (!wel_ || data_bytes_ < 1) return;
      sr1_ = data_[0] & 0xFCu;  // WIP and WEL are not written
      // A one-byte write leaves the second status register alone.
      if (data_bytes_ >= 2) sr2_ = data_[1];
      StartBusy(cfg_.busy.status);
      break;
    case kWriteNvcr:
      if (!wel_ || data_bytes_ < 2) return;
      nvcr_ = static_cast<uint16_t>(data_[0] | (data_[1] << 8));
      StartBusy(cfg_.busy.status);
      break;
    case kPageProgram: {
      // At least one whole data byte must follow the address.
      if (!wel_ || index_ < operand_end + 8) return;
      const uint64_t base = (addr_ % size_) & ~uint64_t(0xFF);
      uint8_t* m = Mem();
      for (unsigned s = 0; s < 256; ++s)
        if (page_set_[s] && !Protected(base + s)) m[base + s] &= page_[s];  // 1 -> 0 only
      // The busy time runs even when protection kept the page unchanged.
      StartBusy(cfg_.busy.page);
      break;
    }
    case kSectorErase:
    case kBlockErase: {
      if (!wel_ || index_ < operand_end) return;
      const uint64_t unit = opcode_ == kSectorErase ? 4096 : 65536;
      // Aligns down to the unit: 0x12345 erases the sector at 0x12000 or the block at 0x10000.
      Erase((addr_ % size_) & ~(unit - 1), unit);
      StartBusy(opcode_ == kSectorErase ? cfg_.busy.sector : cfg_.busy.block);
      break;
    }
    case kChipErase:
    case kChipErase2: {
      if (!wel_) return;
      uint64_t pb = 0, pe = 0;
      ProtectedRange(pb, pe);
      const bool any_protected = pe > pb;
      // A single guarded byte keeps the whole chip from being erased, yet the busy time still
      // follows.
      if (!any_protected) mem_.clear();  // all 0xFF
      StartBusy(cfg_.busy.chip);
      break;
    }
    default:
      break;
  }
}

void SpiNor::Deselect() {
  // Fewer than eight clocks make no command: nothing is logged or executed.
  if (selected_ && index_ >= 8) {
    const bool whole = index_ % 8 == 0;
    char buf[96];
    int n = snprintf(buf, sizeof buf, "SPI %02x", opcode_);
    if (operand_bits_ && opcode_ != kReadUniqueId && index_ >= 8u + operand_bits_)
      n += snprintf(buf + n, sizeof buf - n, " addr %0*llx", addr_bytes_ * 2, static_cast<unsigned long long>(addr_));
    const uint64_t after = index_ > 8u + operand_bits_ ? (index_ - 8u - operand_bits_) / 8 : 0;
    if (after) n += snprintf(buf + n, sizeof buf - n, " bytes %llu", static_cast<unsigned long long>(after));
    const bool read = opcode_ == kRead || opcode_ == kReadId || opcode_ == kReadUniqueId ||
                      opcode_ == kReadStatus1 || opcode_ == kReadStatus2 || opcode_ == kReadNvcr;
    // A read may stop at any bit, so only other commands are marked partial.
    if (!whole && !read) n += snprintf(buf + n, sizeof buf - n, " partial");
    if (ignored_) n += snprintf(buf + n, sizeof buf - n, " busy");
    log_line_ = buf;
    // A write takes effect when chip select rises on a byte boundary.
    if (whole && !ignored_) Execute();
  }
  selected_ = false;
  index_ = 0;
  answer_len_ = 0;
  memory_answer_ = false;
}

// Hands the line over and leaves it empty. The next logged transaction overwrites a line that
// wasn't taken.
std::string SpiNor::TakeLogLine() {
  std::string s;
  s.swap(log_line_);
  return s;
}

void SpiBridge::Select(uint32_t ahead) {
  active_ = true;
  index_ = 0;
  ahead_ = ahead;
  guard_ = 0;
  out_ = false;
  // Without a guard, or once an MFG word has opened the bridge, the flash is selected at once;
  // otherwise Shift selects it after the guard byte.
  open_ = !guarded_ || mfg_open_;
  watching_ = guarded_ && mfg_open_;
  if (open_) flash_.Select();
}

void SpiBridge::Deselect() {
  if (open_) flash_.Deselect();
  active_ = open_ = false;
  out_ = false;
}

void SpiBridge::Shift(bool tdi) {
  if (!active_) return;
  if (!open_ && guarded_ && index_ < 8 + ahead_) {
    guard_ = static_cast<uint8_t>((guard_ << 1) | uint8_t(tdi));
    // The guard byte may end at bit 8 up to bit 8 + ahead_; with ahead_ 2 it can start at the
    // first, second or third bit. The bit after it is the first opcode bit.
    if (++index_ >= 8 && guard_ == arch_const::BridgeMarkerByte) {
      open_ = true;
      flash_.Select();
    }
    return;
  }
  if (!open_) return;  // a guarded bridge without its guard byte passes nothing
  // The output is taken before the clock, which moves the flash to its next position.
  out_ = flash_.Miso();
  flash_.Clock(tdi);
  if (watching_) {
    // Opened by an MFG word, the bridge passes plain transactions and still
    // takes a guarded one: the guard byte among the first bits starts the
    // transaction afresh after it (the bits before it are a cut-off command).
    guard_ = static_cast<uint8_t>((guard_ << 1) | uint8_t(tdi));
    if (++index_ >= 8 && guard_ == arch_const::BridgeMarkerByte) {
      flash_.Deselect();
      flash_.Select();
      watching_ = false;
    } else if (index_ >= 8 + ahead_) {
      // Once the window has passed, a data byte equal to the guard byte no longer restarts the
      // transaction.
      watching_ = false;
    }
  }
}

// Reads both bytes lowest bit first, the guard from bits 0-7 and the command from bits 48-55.
// Returns the command, or -1 for a short word. Command 0 closes the bridge, another opens it only
// with the guard byte and mfg_plain; the change counts from the next Select.
int SpiBridge::Mfg(const std::vector<uint8_t>& bits) {
  if (bits.size() < 56) return -1;
  unsigned cmd = 0, guard = 0;
  for (int i = 0; i < 8; ++i) {
    cmd |= unsigned(bits[48 + i] & 1u) << i;
    guard |= unsigned(bits[i] & 1u) << i;
  }
  if (cmd == 0) mfg_open_ = false;
  else if (guard == arch_const::BridgeMarkerByte && flash_.config().mfg_plain) mfg_open_ = true;
  return static_cast<int>(cmd);
}

// TMS low selects the flash. True means that this call ended a transaction.
bool SpiDirect::SetPins(bool tck, bool tms, bool tdi) {
  bool ended = false;
  if (!tms && !flash_.selected()) flash_.Select();
  else if (tms && flash_.selected()) {
    flash_.Deselect();
    ended = true;
  }
  // A bit is taken on the rising edge of TCK. Selection is handled first, so a call that lowers
  // TMS and raises TCK together already clocks a bit.
  if (tck && !tck_ && flash_.selected()) flash_.Clock(tdi);
  tck_ = tck;
  return ended;
}

bool SpiDirect::Tdo() const {
  // An unselected flash reads 1 here, whereas SpiNor::Miso would give 0.
  if (!flash_.config().present || !flash_.selected()) return true;
  return flash_.Miso();
}

}  // namespace probehost
