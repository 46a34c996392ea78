// USB cable driver and the old-protocol players against the in-process fake
// cable, with the simulated JTAG chain of probehost behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "arch/device_table.h"
#include "arch/open_constants.h"
#include "config/svf/cable_hold.h"
#include "config/svf/cable_session.h"
#include "config/svf/host_settings.h"
#include "config/svf/player.h"
#include "config/svf/tests/play_pins.h"
#include "config/svf/progress.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/svf/usb_cable.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/usb_fake.h"
#include "ui/message.h"

namespace {

using qn_platform::FakeCableConfig;

// The product name matters as much as the ids: in the tests below only the exact default string
// makes UsbIsJtagCable true, and one more character (X or a blank) makes the cable open but count
// as a different kind.
FakeCableConfig Cable(const std::string& product = "USB-JTAG-Cable") {
  FakeCableConfig c;
  c.vendor_id = arch_const::kUsbVendorSecond;
  c.product_id = 0x1002;
  c.product = product;
  return c;
}

// Puts a fake backend and a simulated chain in place of the real USB layer for the whole process.
// Ownership of the backend goes to SetUsbBackend, so `backend` is just an observer and log() must
// not be used once another rig has replaced it. The pin lambdas hold `this`, so a rig must stay
// where it was built.
struct FakeRig {
  probehost::JtagChain chain;
  qn_platform::FakeUsbBackend* backend = nullptr;
  explicit FakeRig(std::vector<FakeCableConfig> cables) {
    qn_platform::FakeJtagTarget t;
    t.set_pins = [this](bool tck, bool tms, bool tdi) { chain.SetPins(tck, tms, tdi); };
    t.tdo = [this] { return chain.Tdo(); };
    auto b = std::make_unique<qn_platform::FakeUsbBackend>(std::move(cables), t);
    backend = b.get();
    qn_platform::SetUsbBackend(std::move(b));
    UsbResetMode();
    ClearServerHost();
  }
  // The cable is closed while its backend still exists, and only then is the backend taken away.
  // The last reset forgets the recorded mode pair; otherwise the next rig might skip a mode packet
  // its test waits for.
  ~FakeRig() {
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
  std::shared_ptr<qn_platform::FakeCableLog> log() { return backend->log(); }
};

// The index into both lists is the speed number. The tables agree at 1, 4, 5, 7, 8 and 9 and
// differ elsewhere: speed 6 is 36 in the new one and 20 in the old one. Later tests rely on speed
// 5 being 36 in both.
TEST(UsbCable, ClassifyAndSpeedTables) {
  using namespace arch_const;
  struct Case {
    uint16_t vid, pid, code;
  } cases[] = {{0x0547, 0x1002, 0x1001},         {0x0547, 0x1001, 0x1000},         {kUsbVendorFirst, 0x1002, 0x1001},
               {kUsbVendorFirst, 0x1003, 0x1000}, {kUsbVendorSecond, 0x1001, 0x1001}, {kUsbVendorSecond, 0x1003, 0x1001},
               {kUsbVendorSecond, 0x1004, 0x1000}, {0x04B4, 0x1002, 0x3400}};
  for (const Case& c : cases) EXPECT_EQ(UsbClassifyCable(c.vid, c.pid), c.code) << std::hex << c.vid << " " << c.pid;
  const int news[] = {0, 255, 232, 112, 56, 36, 36, 8, 4, 0, 0};
  const int olds[] = {8, 255, 255, 92, 56, 36, 20, 8, 4, 0, 8};
  for (int s = 0; s <= 10; ++s) {
    EXPECT_EQ(UsbSpeedByteNew(s), news[s]) << s;
    EXPECT_EQ(UsbSpeedByteOld(s), olds[s]) << s;
  }
  EXPECT_EQ(UsbSpeedByteOld(0x107), 8);  // low byte only
}

// The cases share one process-wide handle, so their order counts. Index 2 has the wrong vendor and
// index 4 is past the four cables; each follows a successful open, so UsbCableIsOpen being false
// there shows that a failed open also gives up the cable held before.
TEST(UsbCable, OpenAndProductName) {
  FakeCableConfig wrong_vendor = Cable();
  wrong_vendor.vendor_id = 0x04B4;
  FakeRig rig({Cable(), Cable("USB-JTAG-CableX"), wrong_vendor, Cable(std::string(60, 'A'))});
  struct Case {
    int index;
    bool opens, jtag;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, false}, {3, true, false}, {4, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(UsbOpenCable(static_cast<uint8_t>(c.index)), c.opens) << c.index;
    EXPECT_EQ(UsbCableIsOpen(), c.opens) << c.index;
    EXPECT_EQ(UsbIsJtagCable(), c.jtag) << c.index;
  }
  UsbCloseCable();
  EXPECT_FALSE(UsbSetMode(1, 20, nullptr));  // "USB open error."
}

// The driver remembers the last pair and compares before sending. Here (0, 0) sends nothing, the
// first (1, 20) sends one packet and its repeat none; after UsbResetMode the same (1, 20) goes out
// again, which makes two.
TEST(UsbCable, ModePacketIsSentOnlyWhenChanged) {
  FakeRig rig({Cable()});
  ASSERT_TRUE(UsbOpenCable(0));
  EXPECT_TRUE(UsbSetMode(0, 0, nullptr));  // equals the initial pair
  EXPECT_TRUE(UsbSetMode(1, 20, nullptr));
  EXPECT_TRUE(UsbSetMode(1, 20, nullptr));
  ASSERT_EQ(rig.log()->mode_packets.size(), 1u);
  UsbResetMode();
  EXPECT_TRUE(UsbSetMode(1, 20, nullptr));
  EXPECT_EQ(rig.log()->mode_packets.size(), 2u);
  EXPECT_EQ(rig.log()->mode_packets.back(), std::make_pair(uint8_t(1), uint8_t(20)));
}

// The pair is recorded even when its transfer fails, so the same call made again finds nothing
// changed and returns true without sending. A caller must therefore act on the first false, and
// needs UsbResetMode to have the packet sent again.
TEST(UsbCable, FailedModePacketStaysRecorded) {
  FakeCableConfig c = Cable();
  c.fail_mode = true;
  FakeRig rig({c});
  ASSERT_TRUE(UsbOpenCable(0));
  EXPECT_FALSE(UsbSetMode(2, 8, nullptr));
  EXPECT_TRUE(UsbSetMode(2, 8, nullptr));  // not retried
}

// One byte carries two clock phases, a nibble each. Pin bits 0 and 1 are copied into both nibbles,
// and bit 2 moves the clock bit from 0x40 to 0x04: pin 3 gives 0x40 | 0x33 = 0x73 and pin 7 gives
// 0x04 | 0x33 = 0x37. Higher bits are dropped, so 0x5B, whose low three bits are 3, gives 0x73
// too.
TEST(Players, OldProtocolBytes) {
  struct Case {
    uint8_t pin, byte;
  } cases[] = {{0x00, 0x40}, {0x04, 0x04}, {0x03, 0x73}, {0x07, 0x37}, {0x5B, 0x73}};
  for (const Case& c : cases) EXPECT_EQ(OldProtocolByte(c.pin), c.byte) << int(c.pin);
}

TEST(Players, JtagBlockRepeatsTheLastPinState) {
  FakeRig rig({Cable()});
  ASSERT_TRUE(UsbOpenCable(0));
  // The engine is one instance for the whole process, so rows or captures left by an earlier test
  // would be played or counted here.
  cfg::Svf2Vec::Instance()->Vectors().clear();
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
  // Five cycles TCK low/high with TMS high (reset), TDO not compared.
  for (int i = 0; i < 5; ++i) {
    // A row is four characters: TCK, TDI, TMS and the TDO to compare, where X compares nothing.
    for (char c : std::string("001X101X")) cfg::Svf2Vec::Instance()->Vectors().push_back(c);
  }
  CableSession session("jtag", nullptr, nullptr, 0, 0, 20);
  ASSERT_EQ(session.Open(), 0);
  ASSERT_TRUE(session.Play());
  const uint32_t errors = session.errors;
  ASSERT_EQ(rig.log()->writes.size(), 1u);
  const auto& block = rig.log()->writes[0];
  ASSERT_EQ(block.size(), 4096u);
  // The rows 001X and 101X share a byte: TMS alone is nibble 1, TMS with TCK is nibble 5, together
  // 0x51. The filler 0x55 keeps TCK high in both nibbles, so the 4091 bytes after the five real
  // cycles give the chain no further clock edge.
  EXPECT_TRUE(std::all_of(block.begin(), block.begin() + 5, [](uint8_t b) { return b == 0x51; }));
  EXPECT_TRUE(std::all_of(block.begin() + 5, block.end(), [](uint8_t b) { return b == 0x55; }));
  // One capture for each of the ten rows; the filler of the block adds none.
  EXPECT_EQ(cfg::Svf2Vec::Instance()->tdoCaptureStream().size(), 10u);
  EXPECT_EQ(errors, 0u);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Vectors().empty());
}

TEST(Players, ContentSizeAndStop) {
  FakeRig rig({Cable()});
  {
    CableSession session("jtag", nullptr, nullptr, 0, 0, 20);
    ASSERT_EQ(session.Open(), 0);
    // Ten characters are not a whole number of four-character rows. Both this and the empty stream
    // are refused before any traffic, so not even a mode packet is logged.
    cfg::Svf2Vec::Instance()->Vectors().assign(10, '0');
    EXPECT_FALSE(session.Play());  // "Content size error!"
    cfg::Svf2Vec::Instance()->Vectors().clear();
    EXPECT_FALSE(session.Play());
  }
  EXPECT_TRUE(rig.log()->writes.empty());
  EXPECT_TRUE(rig.log()->mode_packets.empty());

  // The stop flag ends a play before its next block; it stays for the
  // rest of the command that holds the cable and is clear after it.
  uint32_t errors = 0;
  {
    // The hold has to be taken before the stop is raised: the flag lives as long as the command's
    // hold, and the release at the end of this block is what clears it.
    CableHold command;
    RequestStop();
    cfg::Svf2Vec::Instance()->Vectors().assign(8, '0');
    EXPECT_EQ(PlayRows(RowKind::kJtag, 4, errors), PlayResult::kStopped);
    EXPECT_TRUE(StopRequested());
  }
  EXPECT_FALSE(StopRequested());
  cfg::Svf2Vec::Instance()->Vectors().clear();
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("stop");
  e->RunTest(10);
  {
    CableHold command;
    RequestStop();
    EXPECT_NE(PlayPins(4, errors), 0);
  }
  EXPECT_FALSE(StopRequested());
  EXPECT_TRUE(rig.log()->writes.empty());
  // A pin stream shorter than the rows asked is a stream that ran dry.
  std::unique_ptr<CableLink> link;
  ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
  ASSERT_TRUE(link->SetSpeed(RowKind::kSvf, 4));
  PinStreamSource pins;
  PlayOptions o;
  // Eight rows are asked for with no stop requested, yet the result is kStopped as well. A caller
  // that must tell a user's stop from a dry stream has to look at StopRequested.
  o.rows = 8;
  EXPECT_EQ(PlayStream(*link, pins, o, errors), PlayResult::kStopped);
}

// IDCODE read through the engine's pin stream on the fake cable.
std::string ReadIdcodeBits() {
  // Queues the scan without playing it, and the returned string is always empty; the bits are
  // fetched with CapturedWord after a play. The reset comes first so that the scans start from a
  // known TAP state.
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("idcode");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->Comment("read the IDCODE");
  e->SirValue(8, 0x06);
  e->SdrReadback(32, "ffffffff");
  e->State(TAP_IDLE);
  return "";
}

// Gives 0 unless there is exactly one readback of exactly 32 bits, so a lost or doubled capture
// shows up as a wrong word. Bits arrive lowest first: a string starting "0110" with zeros after it
// is 6.
uint32_t CapturedWord() {
  std::vector<std::string> bits;
  cfg::Svf2Vec::Instance()->GetReadbackData(bits);
  if (bits.size() != 1 || bits[0].size() != 32) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 32; ++i)
    if (bits[0][i] == '1') v |= 1u << i;  // first captured bit is bit 0
  return v;
}

TEST(Players, SvfStreamReadsTheIdcodeOnTheFakeCable) {
  FakeRig rig({Cable()});
  ReadIdcodeBits();
  uint32_t errors = 0;
  EXPECT_EQ(PlayPins(5, errors), 0);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(CapturedWord(), rig.chain.devices()[0].idcode);
  // A finished play has used up the pin stream, so the next command starts from an empty one.
  EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 0u);
  // Pin values use three bits of each nibble, so bits 3 and 7 (mask 0x88) stay zero in a correct
  // block. The comment queued in the middle of the stream would be likely to set them if it were
  // taken for pin data.
  for (const auto& block : rig.log()->writes)
    for (uint8_t b : block) EXPECT_EQ(b & 0x88, 0) << "comment text reached the cable";
}

TEST(Players, SvfCompareErrorsAndFailedReads) {
  {
    FakeRig rig({Cable()});
    rig.chain.SetTdoStuck(0);
    ASSERT_TRUE(UsbOpenCable(0));
    cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
    e->Reset("cmp");
    e->State(TAP_RESET);
    e->State(TAP_IDLE);
    // TDO is stuck at 0 while all eight bits are expected high and compared, hence eight errors.
    e->Sdr(8, "00", "ff", "ff", "");
    uint32_t errors = 0;
    EXPECT_NE(PlayPins(5, errors), 0);
    EXPECT_EQ(errors, 8u);
  }
  {
    FakeCableConfig c = Cable();
    // The count starts at 0, so the very first read fails. The pin stream must be emptied on this
    // path too, or the next command would play what was left over.
    c.fail_read_at = 0;
    FakeRig rig({c});
    ASSERT_TRUE(UsbOpenCable(0));
    ReadIdcodeBits();
    uint32_t errors = 0;
    EXPECT_NE(PlayPins(5, errors), 0);
    EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 0u);
  }
}

// A session opened at 20 is slowed to 36 by Run, while 56 is sent as it is. The return values
// differ by method: Open and Run give 0 for success, Close gives 1. Close also frees the hold at
// once, which is why Busy is already false while the session object still exists.
TEST(CableSession, RunSlowDownAndTheHold) {
  FakeRig rig({Cable()});
  struct Case {
    uint32_t speed, played;
  } cases[] = {{20, 36}, {56, 56}};
  for (const Case& c : cases) {
    UsbResetMode();
    rig.log()->mode_packets.clear();
    CableSession s("jtag", nullptr, nullptr, 0, 0, c.speed);
    ASSERT_TRUE(s.held());
    EXPECT_TRUE(CableHold::Busy());
    ASSERT_EQ(s.Open(), 0);
    cfg::Svf2Vec::Instance()->Vectors().clear();
    for (char ch : std::string("0X0X1X0X")) cfg::Svf2Vec::Instance()->Vectors().push_back(ch);
    EXPECT_EQ(s.Run(true), 0);
    ASSERT_FALSE(rig.log()->mode_packets.empty());
    EXPECT_EQ(rig.log()->mode_packets.back().second, c.played);
    EXPECT_EQ(s.Close(), 1);
    EXPECT_FALSE(CableHold::Busy());
  }
  {
    CableSession s;
    // This rig has no cables, so Open must fail. It replaces the outer rig's backend and removes
    // its own at the end, so anything that needs the outer rig's log has to come before this
    // block.
    FakeRig none({});
    EXPECT_EQ(s.Open(), 1);
  }
  EXPECT_FALSE(CableHold::Busy());
}

// The hold belongs to a thread: the holder may take it again, directly or through a session, and
// the inner releases leave the outer hold in place. Another thread is refused until the outermost
// hold ends. The flags start with the values opposite to those first expected, and each is read
// after join, so plain bools suffice.
TEST(CableHold, ReentrantOnItsThreadRefusedOnAnother) {
  bool other_took = true, other_sees_elsewhere = false;
  auto other = [&] {
    CableHold h;
    other_took = static_cast<bool>(h);
    other_sees_elsewhere = CableHold::HeldElsewhere();
  };
  {
    CableHold outer;
    ASSERT_TRUE(outer);
    {
      CableHold nested;  // a nested command line of the holder
      EXPECT_TRUE(nested);
      CableSession s;  // a session inside the same command
      EXPECT_TRUE(s.held());
    }
    EXPECT_TRUE(CableHold::Busy());  // the outer hold stays
    EXPECT_FALSE(CableHold::HeldElsewhere());
    std::thread t(other);
    t.join();
    EXPECT_FALSE(other_took);
    EXPECT_TRUE(other_sees_elsewhere);
    std::thread t2([&] {
      CableSession s;
      other_took = s.held();
    });
    t2.join();
    EXPECT_FALSE(other_took);
  }
  EXPECT_FALSE(CableHold::Busy());
  std::thread t(other);
  t.join();
  EXPECT_TRUE(other_took);
}

// ---- new protocol (mode 5 packets of 4096 cycles) ----

std::vector<std::string>* g_lines = nullptr;
// The hook is a plain function without a context argument, so the target vector is reached through
// g_lines. The tag is put in front of the text.
void CaptureLine(const char* text, int, const char* tag) {
  if (g_lines) g_lines->push_back(std::string(tag) + text);
}
// Collects log lines for as long as it lives. g_lines points into this object, so it must not be
// copied or moved, and two must not overlap. The destructor unhooks before it clears the pointer.
struct MessageCapture {
  std::vector<std::string> lines;
  MessageCapture() {
    RegisterMessageCatalogue();
    g_lines = &lines;
    SetLogHook(CaptureLine);
  }
  ~MessageCapture() {
    SetLogHook(nullptr);
    g_lines = nullptr;
  }
  // Counts lines that contain the text, not occurrences; any part of a message will do, not just a
  // number.
  size_t Count(const std::string& number) const {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(number) != std::string::npos; });
  }
};

// The size tells which player wrote a block: 1024 bytes for a new-protocol packet, 4096 for an
// old-protocol block.
std::vector<size_t> WriteSizes(const qn_platform::FakeCableLog& log) {
  std::vector<size_t> sizes;
  for (const auto& w : log.writes) sizes.push_back(w.size());
  return sizes;
}

// A packet holds 4096 cycles as 512 TDI and 512 TMS bytes, interleaved in runs of 32, TDI first.
// So offset 64 is TDI byte 32 and offset 96 is TMS byte 32; offset 991 = 15 * 64 + 31 is TDI byte
// 15 * 32 + 31 = 511. The 0xEE fill makes a byte that was not written stand out.
TEST(NewProtocol, PacketLayout) {
  std::vector<uint8_t> tdi(512), tms(512), packet(1024, 0xEE);
  for (int i = 0; i < 512; ++i) {
    tdi[i] = static_cast<uint8_t>(i);
    tms[i] = static_cast<uint8_t>(0xFF - i);
  }
  PackNewProtocolPacket(tdi.data(), tms.data(), packet.data());
  struct Case {
    int at, value;
  } cases[] = {{0, 0}, {31, 31}, {32, 0xFF}, {63, 0xFF - 31}, {64, 32}, {96, 0xFF - 32}, {1023 - 32, 511},
               {1023, 0xFF - 511 + 256}};
  for (const Case& c : cases) EXPECT_EQ(packet[c.at], c.value & 0xFF) << c.at;
}

// Pin stream: IDCODE read after `before` idle cycles, then `after` more.
void QueueIdcode(uint32_t before, uint32_t after) {
  // `before` shifts the capture along the stream and so decides which packet it falls into;
  // `after` adds cycles behind it. Nothing is played here.
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("idcode");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  if (before) e->RunTest(before);
  e->SirValue(8, 0x06);
  e->SdrReadback(32, "ffffffff");
  e->State(TAP_IDLE);
  if (after) e->RunTest(after);
}

// Full packets of 4096 cycles go out in mode 5 and the remainder as a padded old block in mode 1.
// With 9000 idle cycles, two packets take 8192, and the 808 left over plus the scan fit one block:
// three writes and three progress steps. With 4070 before the scan, the readback straddles the
// first packet's end and must still come out as one word.
TEST(NewProtocol, SvfStreamPacketsAndRest) {
  MessageCapture messages;
  struct Case {
    const char* name;
    uint32_t before, after;
    std::vector<std::pair<uint8_t, uint8_t>> modes;
    std::vector<size_t> writes;
    uint32_t progress;  // blocks of the progress bar, all stepped
  } cases[] = {
      {"short: old player only", 0, 0, {{1, 36}}, {4096}, 1},
      {"capture in the rest", 9000, 0, {{5, 36}, {1, 36}}, {1024, 1024, 4096}, 3},
      {"capture in a packet", 0, 9000, {{5, 36}, {1, 36}}, {1024, 1024, 4096}, 3},
      {"capture across packets", 4070, 5000, {{5, 36}, {1, 36}}, {1024, 1024, 4096}, 3},
  };
  for (const Case& c : cases) {
    FakeRig rig({Cable()});
    ASSERT_TRUE(UsbOpenCable(0));
    QueueIdcode(c.before, c.after);
    uint32_t errors = 0;
    messages.lines.clear();
    EXPECT_EQ(PlayPins(5, errors), 0) << c.name;
    EXPECT_EQ(errors, 0u) << c.name;
    EXPECT_EQ(CapturedWord(), rig.chain.devices()[0].idcode) << c.name;
    EXPECT_EQ(rig.log()->mode_packets, c.modes) << c.name;
    EXPECT_EQ(WriteSizes(*rig.log()), c.writes) << c.name;
    EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 0u) << c.name;
    EXPECT_EQ(progressBar().total, c.progress) << c.name;
    EXPECT_EQ(progressBar().count, c.progress) << c.name;
  }
}

TEST(NewProtocol, ExactPacketsLeaveNoRest) {
  FakeRig rig({Cable()});
  ASSERT_TRUE(UsbOpenCable(0));
  QueueIdcode(0, 0);
  const size_t used = cfg::Svf2Vec::Instance()->PinTckCount();
  // Tops the stream up to exactly 8192 cycles. With no remainder there must be no switch to mode 1
  // and no empty old block. The play below uses speed 6, where 36 comes from the new table; the
  // old one has 20.
  cfg::Svf2Vec::Instance()->RunTest(static_cast<uint32_t>(2 * 4096 - used));
  ASSERT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 8192u);
  uint32_t errors = 0;
  EXPECT_EQ(PlayPins(6, errors), 0);
  EXPECT_EQ(CapturedWord(), rig.chain.devices()[0].idcode);
  EXPECT_EQ(rig.log()->mode_packets, (std::vector<std::pair<uint8_t, uint8_t>>{{5, 36}}));
  EXPECT_EQ(WriteSizes(*rig.log()), (std::vector<size_t>{1024, 1024}));
}

// The new protocol needs both the exact product name and a high enough speed: 4 is refused, 9 is
// taken, and a trailing blank in the name is enough to fall back. The stream must exceed 4096
// cycles, since a shorter one goes to the old player anyway. The first mode packet is checked
// because the remainder adds one of mode 1.
TEST(NewProtocol, ProtocolChoice) {
  struct Case {
    const char* product;
    uint32_t speed;
    bool fresh;
  } cases[] = {{"USB-JTAG-Cable", 4, false}, {"USB-JTAG-Cable ", 9, false}, {"USB-JTAG-Cable", 9, true}};
  for (const Case& c : cases) {
    FakeRig rig({Cable(c.product)});
    ASSERT_TRUE(UsbOpenCable(0));
    QueueIdcode(9000, 0);
    uint32_t errors = 0;
    EXPECT_EQ(PlayPins(static_cast<int>(c.speed), errors), 0);
    ASSERT_FALSE(rig.log()->mode_packets.empty());
    EXPECT_EQ(rig.log()->mode_packets.front().first, c.fresh ? 5 : 1) << c.product << c.speed;
    EXPECT_EQ(rig.log()->mode_packets.front().second,
              c.fresh ? UsbSpeedByteNew(c.speed) : UsbSpeedByteOld(c.speed));
    EXPECT_EQ(CapturedWord(), rig.chain.devices()[0].idcode);
  }
}

TEST(NewProtocol, CompareErrorsInAPacketEndThePlay) {
  MessageCapture messages;
  FakeRig rig({Cable()});
  rig.chain.SetTdoStuck(0);
  ASSERT_TRUE(UsbOpenCable(0));
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("cmp");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->Sdr(8, "00", "ff", "ff", "");
  e->RunTest(9000);
  uint32_t errors = 0;
  EXPECT_NE(PlayPins(5, errors), 0);
  EXPECT_EQ(errors, 8u);
  EXPECT_EQ(messages.Count("frame 0 edge"), 8u);
  EXPECT_EQ(messages.Count("Total error line : 8"), 1u);
  // The packets are all played; the rest is not.
  EXPECT_EQ(WriteSizes(*rig.log()), (std::vector<size_t>{1024, 1024}));
  EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 0u);

  // Reports off: counted and logged, not reported.
  messages.lines.clear();
  // This setting is shared by the whole process and is turned on again right after the play, so
  // that later tests still get their error messages.
  PlaySettings::Process().SetReportEachError(false);
  e->Reset("cmp");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->Sdr(8, "00", "ff", "ff", "");
  e->RunTest(9000);
  std::FILE* log = std::tmpfile();
  errors = 0;
  EXPECT_NE(PlayPins(5, errors, log), 0);
  PlaySettings::Process().SetReportEachError(true);
  EXPECT_EQ(errors, 8u);
  EXPECT_EQ(messages.Count("frame 0 edge"), 0u);
  std::rewind(log);
  // A log line of 128 characters or more would be read in pieces and counted more than once, so
  // the counts below rest on shorter lines.
  char line[128];
  int error_lines = 0, bit_lines = 0;
  while (std::fgets(line, sizeof line, log)) {
    if (std::string(line).rfind("N   Error: frame 0 edge ", 0) == 0) ++error_lines;
    else ++bit_lines;
  }
  std::fclose(log);
  EXPECT_EQ(error_lines, 8);
  // Two lines for each of the 4096 cycles in each of the two packets: 16384. The remainder is not
  // played after the errors and adds none.
  EXPECT_EQ(bit_lines, 2 * 2 * 4096);
}

void PushRows(const std::string& rows, int times) {
  for (int i = 0; i < times; ++i) cfg::Svf2Vec::Instance()->Vectors().insert(cfg::Svf2Vec::Instance()->Vectors().end(), rows.begin(), rows.end());
}

// Two rows make one cycle here, so 4096 pairs fill one packet, 2000 pairs (4000 rows) stay with
// the old player, and 4101 leave five cycles for an old block. Whichever player runs, each row
// yields one capture.
TEST(NewProtocol, JtagRowsPacketsAndRest) {
  struct Case {
    const char* name;
    int pairs;
    std::vector<std::pair<uint8_t, uint8_t>> modes;
    std::vector<size_t> writes;
  } cases[] = {
      {"exactly one packet", 4096, {{5, 36}}, {1024}},
      {"4000 rows: old player", 2000, {{1, 36}}, {4096}},
      {"one packet and a rest", 4101, {{5, 36}, {1, 36}}, {1024, 4096}},
  };
  for (const Case& c : cases) {
    FakeRig rig({Cable()});
    ASSERT_TRUE(UsbOpenCable(0));
    cfg::Svf2Vec::Instance()->Vectors().clear();
    cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
    PushRows("001X101X", c.pairs);
    uint32_t errors = 0;
    EXPECT_EQ(PlayRows(RowKind::kJtag, 5, errors), PlayResult::kOk) << c.name;
    EXPECT_EQ(rig.log()->mode_packets, c.modes) << c.name;
    EXPECT_EQ(WriteSizes(*rig.log()), c.writes) << c.name;
    EXPECT_EQ(cfg::Svf2Vec::Instance()->tdoCaptureStream().size(), 2u * c.pairs) << c.name;
    EXPECT_TRUE(cfg::Svf2Vec::Instance()->Vectors().empty()) << c.name;
  }
}

// With no low row between them, the two high rows belong to the same cycle and their pins are
// merged: TDI comes from the first, TMS from the second. With the 4095 plain cycles that makes
// exactly 4096, one packet. Cycle 0 sits in bit 0 of its byte, hence 0x01 at offset 0 for TDI and
// at offset 32 for TMS.
TEST(NewProtocol, JtagRowsWithTckHighTwiceMakeOneCycle) {
  FakeRig rig({Cable()});
  ASSERT_TRUE(UsbOpenCable(0));
  cfg::Svf2Vec::Instance()->Vectors().clear();
  // Cycle 0: TCK low, then two TCK-high rows adding TDI and then TMS.
  PushRows("000X110X101X", 1);
  PushRows("000X100X", 4095);
  uint32_t errors = 0;
  EXPECT_EQ(PlayRows(RowKind::kJtag, 5, errors), PlayResult::kOk);
  ASSERT_EQ(WriteSizes(*rig.log()), (std::vector<size_t>{1024}));
  const auto& packet = rig.log()->writes[0];
  EXPECT_EQ(packet[0], 0x01);   // TDI of cycle 0
  EXPECT_EQ(packet[32], 0x01);  // TMS of cycle 0
  EXPECT_TRUE(std::all_of(packet.begin() + 1, packet.begin() + 32, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Vectors().empty());
}

TEST(NewProtocol, StopAndFailedReads) {
  {
    FakeRig rig({Cable()});
    ASSERT_TRUE(UsbOpenCable(0));
    cfg::Svf2Vec::Instance()->Vectors().clear();
    PushRows("001X101X", 4096);
    uint32_t errors = 0;
    {
      CableHold command;
      RequestStop();
      EXPECT_EQ(PlayRows(RowKind::kJtag, 5, errors), PlayResult::kStopped);
    }
    EXPECT_FALSE(StopRequested());
    EXPECT_TRUE(rig.log()->writes.empty());
    // Done by hand so that nothing the stopped play may have left behind reaches a later test.
    cfg::Svf2Vec::Instance()->Vectors().clear();
  }
  {
    FakeCableConfig c = Cable();
    // The second read fails. The 20000 cycles would fill four packets, but the play ends after two
    // writes and drops the rest of the stream.
    c.fail_read_at = 1;
    FakeRig rig({c});
    ASSERT_TRUE(UsbOpenCable(0));
    QueueIdcode(20000, 0);
    uint32_t errors = 0;
    EXPECT_NE(PlayPins(5, errors), 0);
    EXPECT_EQ(WriteSizes(*rig.log()), (std::vector<size_t>{1024, 1024}));
    EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 0u);
  }
  {
    FakeCableConfig c = Cable();
    // Without an accepted mode packet no data may follow, so the write log stays empty.
    c.fail_mode = true;
    FakeRig rig({c});
    ASSERT_TRUE(UsbOpenCable(0));
    QueueIdcode(20000, 0);
    uint32_t errors = 0;
    EXPECT_NE(PlayPins(5, errors), 0);
    EXPECT_TRUE(rig.log()->writes.empty());
  }
}

}  // namespace
