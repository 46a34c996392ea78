// The download and read-back walks of the older families, read back from
// the vector rows as the TAP sees them: which instruction and data scans
// each bitstream line makes, what each read expects, and that short lines
// and short frame lists are skipped with a message instead of read past.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/device_caps.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen.h"
#include "log/log.h"
#include "tap_decode.h"
#include "ui/message.h"

namespace {

using tapdec::Dr;
using tapdec::Event;
using tapdec::Ir;
using tapdec::IrBits;
using tapdec::Wait;

// Log lines caught by Capture, each stored as "tag|text". The list is shared by the whole test
// program, so a test that checks messages per case clears it before each walk; otherwise Said
// could match a line left by the previous case.
std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

const char kSync[] = "11001100010101011010101000110011";

// The low n bits of v, most significant first: Bits(5, 4) gives "0101". n may be at most 32,
// because a wider shift of a uint32_t is undefined.
std::string Bits(uint32_t v, int n) {
  std::string s;
  for (int b = n - 1; b >= 0; --b) s += (v >> b) & 1 ? '1' : '0';
  return s;
}
std::string Reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }
// A command word: type bit, 7-bit code, four zero bits, 20-bit word count.
std::string Cmd(uint32_t code, uint32_t count = 0) { return "1" + Bits(code, 7) + "0000" + Bits(count, 20); }
// A command word with its data word and the record's 16 trailing bits.
std::string CmdWord(uint32_t code, uint32_t word) { return Cmd(code, 1) + Bits(word, 32) + std::string(16, '0'); }
// The generator is seeded by the caller, so the same n and seed give the same characters on each
// run and a failing comparison can be repeated.
std::string RandomBits(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '0');
  for (char& c : s) c = rng() & 1 ? '1' : '0';
  return s;
}
// Expected TDO characters as the rows carry them.
std::string Mapped(const std::string& t) {
  // Characters other than 0 and 1 pass unchanged, so an X stays an X.
  std::string s = t;
  for (char& c : s) c = c == '0' ? 'L' : c == '1' ? 'H' : c;
  return s;
}
// The bits a frame scan of the download shifts: the sync word least
// significant bit first, then each whole byte of the frame from its last
// character.
std::string FrameShift(const std::string& frame) {
  std::string s = Reversed(kSync);
  // Only whole bytes are taken: a tail shorter than eight characters is dropped. A 1632-bit frame
  // gives 32 sync bits and 204 reversed bytes, 1664 bits in all.
  for (size_t b = 0; b + 8 <= frame.size(); b += 8) s += Reversed(frame.substr(b, 8));
  return s;
}

// Fixture for the walks. They write to process-wide state (the vector stream, cfg::Gen() and the
// log hook), so SetUp puts that state into a known form and TearDown clears it for the next test.
// A test runs a walk, decodes the stream with Events and compares the result with a hand-written
// event list.
class JtagWalks : public ::testing::Test {
 protected:
  // Runs once for the suite, before the first test: the message catalogue and the configuration
  // registers are set up here and shared by the tests.
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  // Start comes last, so the stream already holds the reset and the step to idle when a test body
  // begins. Tests that run several walks call Start again themselves.
  void SetUp() override {
    g_messages.clear();
    consoleEcho = false;
    SetLogHook(Capture);
    cfg::Gen().ForceDramMask = false;
    cfg::Gen().threePhaseFlag = 0;
    cfg::Gen().pinExtra = 'X';
    Start();
  }
  // The hook is removed so that later log output no longer reaches Capture. ForceDramMask is put
  // back because ReadBackMaskAndForcedMask changes it.
  void TearDown() override {
    SetLogHook(nullptr);
    cfg::Gen().ForceDramMask = false;
    vectorStream().clear();
    cfg::Gen().burstVectorLines.clear();
  }
  // A test-logic reset and one clock into Run-Test/Idle, where the walks begin.
  static void Start() {
    vectorStream().clear();
    // Five clocks with TMS high bring a TAP to Test-Logic-Reset from any state, so the start does
    // not depend on what an earlier walk left behind.
    for (int k = 0; k < 5; ++k) BIT2VEC::TapStep(1);
    BIT2VEC::TapStep(2);
  }
  // Decodes what the stream holds now, at four characters a row. keep_tdo is set by the read-back
  // tests, which compare the expected output characters too; the download tests look at the scans
  // and waits alone.
  static std::vector<Event> Events(bool keep_tdo = false) {
    return tapdec::Decode(vectorStream().ToString(), 4, keep_tdo);
  }
  static bool Said(const std::string& part) {
    for (const auto& m : g_messages)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  // Counts messages that contain the part, not occurrences: a message holding it twice adds one.
  static int Count(const std::string& part) {
    int n = 0;
    for (const auto& m : g_messages) n += m.find(part) != std::string::npos;
    return n;
  }
};

// A whole small stream, from header to closing commands. The header line, the blank line, the run
// of ones, the sync word and the 120-zero line make no scans, so the expected list starts with the
// 0x70 command.
TEST_F(JtagWalks, DownloadOfATr6Stream) {
  const ChipType chip("tr6_4");
  const std::string f0 = RandomBits(1632, 1) + std::string(48, '0');
  const std::string f1 = RandomBits(1632, 2) + std::string(48, '0');
  // The two frames carry 48 trailing zeros each. The walk is told 1632 bits per frame, so the
  // expected scans leave that tail out.
  const BitLines lines = {"# Architecture: tr6_4", "",  std::string(128, '1'), kSync, CmdWord(0x70, 0x12345679),
                          Cmd(0x71) + std::string(32, '0'), CmdWord(0x42, 0x40), Cmd(0x6C, 765), f0, f1,
                          std::string(120, '0'), Cmd(0x77) + std::string(32, '0'), Cmd(0x7F) + std::string(32, '0')};
  BIT2VEC::JtagBitstream(lines, 1632, chip);
  // Data words go out least significant bit first, hence Reversed(Bits(...)). A command with a
  // data word gives an instruction scan, a data scan and a wait; 0x71, 0x6C, 0x77 and 0x7F give an
  // instruction scan and a wait.
  const std::vector<Event> want = {
      Ir(IrBits(0x06)), Dr(Reversed(Bits(0x12345679, 32))), Wait(3),
      Ir(IrBits(0x35)), Wait(15),
      Ir(IrBits(0x11)), Dr(Reversed(Bits(0x40, 32))), Wait(3),
      Ir(IrBits(0x37)), Wait(15),
      Dr(FrameShift(f0.substr(0, 1632))), Wait(15),
      Dr(FrameShift(f1.substr(0, 1632))), Wait(15),
      Ir(IrBits(0x34)), Wait(15),
      Ir(IrBits(0xFF)), Wait(15)};
  EXPECT_EQ(Events(), want);
  // line_num counts all 13 entries of the list, the header and the blank line included.
  EXPECT_TRUE(Said("PRG-3000 : BIT2VEC::JtagBitstream: completed! line_num = 13, frame_num = 2"));
  EXPECT_FALSE(Said("PRG-8000"));
}

// Feeds one command line at a time into a fresh stream and checks the scans it makes. It covers
// the instruction and wait chosen per code, the device-dependent cases and the codes that make no
// scan.
TEST_F(JtagWalks, DownloadCommandTable) {
  // The word differs from its own mirror image (reversed it reads 0xF00FC3A5), so a walk that
  // shifted it in the wrong order would fail.
  const std::string word = Bits(0xA5C3F00F, 32);
  const std::string shifted = Reversed(word);
  // 608 bits are the 19 words of 32 announced by the tr9l150 form of command 0x50.
  const std::string wide = RandomBits(608, 7);
  // A positive-edge scan: the first bit's high row follows the high row of
  // the move into Shift-DR, so the wire clocks from its second bit on, and
  // the closing move shifts one more 0.
  const std::string trim = RandomBits(9216, 8);
  // One line for one device. An empty want means that the line is passed over without a scan.
  struct Case {
    const char* device;
    std::string line;
    std::vector<Event> want;
  };
  auto w = [&](uint32_t code) { return Cmd(code, 1) + word + std::string(16, '0'); };
  // The common shape of a one-word command: instruction, the reversed word, then a wait that
  // varies with the code and, for 0x47, with the device.
  auto plain = [&](unsigned ir, size_t wait) { return std::vector<Event>{Ir(IrBits(ir)), Dr(shifted), Wait(wait)}; };
  // For varkel_15 the count decides whether 0x6C opens frame mode: 1259 does and 1258 makes
  // nothing. In the 0x6D case the low 11 bits of the count go out before the 9216-bit block; with
  // the edge effect described above, 0x7FF is seen as ten ones and a 0.
  const std::vector<Case> cases = {
      {"tr6_4", w(0x47), plain(0x14, 15)},
      {"tr9l150", w(0x47), plain(0x14, 30)},  // the long wait of TR9LF0
      {"tr6_4", w(0x5F), plain(0x9F, 3)},
      {"tr6_4", w(0x4B), plain(0x77, 3)},
      {"tr6_4", w(0x4C), plain(0x7B, 3)},
      {"tr6_4", w(0x4E), plain(0x8D, 3)},
      {"tr6_4", w(0x4D), plain(0x8C, 3)},
      {"tr6_4", w(0x4F), plain(0x29, 3)},
      {"tr6_4", w(0x41), plain(0x10, 3)},
      {"tr6_4", w(0x44), plain(0x13, 3)},
      {"tr6_4", w(0x43), plain(0x12, 3)},
      {"tr6_4", w(0x50), plain(0x90, 3)},
      {"tr6_4", w(0x57), plain(0x97, 3)},
      {"tr6_4", w(0x5E), plain(0x9E, 3)},
      {"tr9l150", Cmd(0x50, 19) + wide + std::string(16, '0'), {Ir(IrBits(0x90)), Dr(Reversed(wide)), Wait(3)}},
      {"tr6_4", w(0x60), {}},
      {"tr6_4", w(0x48), {}},
      {"tr6_4", w(0x01), {}},
      {"tr6_4", Cmd(0x6C, 765), {Ir(IrBits(0x37)), Wait(15)}},
      {"varkel_15", Cmd(0x6C, 1259), {Ir(IrBits(0x37)), Wait(15)}},
      {"varkel_15", Cmd(0x6C, 1258), {}},
      {"tr9l150", "11101110", {}},  // the lone pattern is a filler there
      {"tr6_4", "11101110", {}},    // elsewhere a line of an unknown code
      {"tr6_4", Cmd(0x6D, 0x7FF) + trim + std::string(48, '0'),
       {Ir(IrBits(0x44)), Wait(15), Dr(Bits(0x7FF, 11).substr(1) + "0"), Wait(15), Ir(IrBits(0x42)), Wait(15),
        Dr(trim.substr(1) + "0"), Wait(15)}},
  };
  for (const Case& c : cases) {
    Start();
    g_messages.clear();
    BIT2VEC::JtagBitstream({c.line}, 1632, ChipType(c.device));
    EXPECT_EQ(Events(), c.want) << c.device << " " << c.line.substr(0, 32);
    // Lines that make no scan must be passed over quietly; PRG-8000 is for lines too short to
    // read.
    EXPECT_FALSE(Said("PRG-8000")) << c.device << " " << c.line.substr(0, 32);
  }
}

// Checks both ways out of frame mode: the device's frame count reached, and a line of 120 zeros
// seen earlier.
TEST_F(JtagWalks, DownloadFrameModeEndsOnTheDieCountOrTheResetLine) {
  const ChipType chip("tr6_4");
  // Frames whose first characters read like commands are frames all the
  // same; after the die's 765 frames the next such line is a command.
  const std::string noop_like = Cmd(0x7F) + RandomBits(1632 - 32 + 48, 3);
  const std::string done_like = Cmd(0x77) + RandomBits(1632 - 32 + 48, 4);
  // One done_like and 764 noop_like lines fill the 765 frames. The extra noop_like after them has
  // the same text but must now be taken as command 0x7F.
  BitLines lines = {Cmd(0x6C, 765), done_like};
  for (int k = 0; k < 764; ++k) lines.push_back(noop_like);
  lines.push_back(noop_like);
  BIT2VEC::JtagBitstream(lines, 1632, chip);
  std::vector<Event> ev = Events();
  // Two events for the 0x6C line, two for each of the 765 frames and two for the closing command:
  // 1534.
  ASSERT_EQ(ev.size(), 2 + 2 * 765 + 2u);
  EXPECT_EQ(ev[2], Dr(FrameShift(done_like.substr(0, 1632))));
  EXPECT_EQ(ev[ev.size() - 2], Ir(IrBits(0xFF)));
  EXPECT_TRUE(Said("frame_num = 765"));

  Start();
  g_messages.clear();
  // One frame, then the reset line: the second noop_like is a command although 764 frames are
  // still outstanding. That makes three pairs of events, with the closing instruction at index 4.
  BIT2VEC::JtagBitstream({Cmd(0x6C, 765), noop_like, std::string(120, '0'), noop_like}, 1632, chip);
  ev = Events();
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[4], Ir(IrBits(0xFF)));
  EXPECT_TRUE(Said("line_num = 4, frame_num = 1"));
}

// A line that ends before the fields its command needs must make no scan and must be named, with
// its length and the length required. Line numbers in the message start at 1.
TEST_F(JtagWalks, ShortLinesAreSkippedWithAMessage) {
  struct Case {
    const char* device;
    BitLines lines;
    std::vector<Event> want;  // what the lines before the short one make
    const char* text;
  };
  // The required lengths follow from the layout: 8 bits to read the code, 32 to read the count, 64
  // for a command with one data word and 640 for a command with 19 words (32 + 608).
  const std::vector<Case> cases = {
      {"tr6_4", {Cmd(0x42, 1) + "0101"}, {}, "line 1 holds 36 bits, fewer than the 64"},
      {"tr6_4", {"10110"}, {}, "line 1 holds 5 bits, fewer than the 8"},
      {"tr6_4", {Cmd(0x6D, 3) + std::string(40, '0')}, {}, "line 1 holds 72 bits, fewer than the 80"},
      {"tr9l150", {Cmd(0x50, 19) + std::string(300, '1')}, {}, "line 1 holds 332 bits, fewer than the 640"},
      {"varkel_15", {"1110110000"}, {}, "line 1 holds 10 bits, fewer than the 32"},
      {"tr6_4", {Cmd(0x6C, 765), std::string(1000, '1')}, {Ir(IrBits(0x37)), Wait(15)},
       "line 2 holds 1000 bits, fewer than the 1632 of a frame"},
  };
  for (const Case& c : cases) {
    Start();
    g_messages.clear();
    BIT2VEC::JtagBitstream(c.lines, 1632, ChipType(c.device));
    EXPECT_EQ(Events(), c.want) << c.text;
    EXPECT_TRUE(Said(std::string("PRG-8000 ERROR: BIT2VEC::JtagBitstream: ") + c.text)) << c.text;
    // The completion message still appears, so a short line is skipped and does not end the walk.
    EXPECT_TRUE(Said("frame_num = 0")) << c.text;  // a short frame is not counted
  }
}

// With a device name that is not known, both walks return before writing a row, and neither
// reports completion.
TEST_F(JtagWalks, UnknownDieMakesNothing) {
  BIT2VEC::JtagBitstream({CmdWord(0x70, 1)}, 1632, ChipType("no_such_device"));
  BIT2VEC::ReadBack({Cmd(0x6C, 1), std::string(1632, '1')}, {}, 1632, ChipType("no_such_device"), false);
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(Said("PRG-3000"));
  EXPECT_FALSE(Said("PRG-3001"));
}

// ---------------------------------------------------------------- read-back

// The frame reads of a read-back: zeros in, the expected characters out.
std::vector<std::string> FrameReads(const std::vector<Event>& ev, size_t frame_bits) {
  // Selects by length and by all-zero input, so data scans of other lengths, such as those of the
  // manufacturing step, drop out. Pass events decoded with keep_tdo set, since the returned
  // strings are the expected characters.
  std::vector<std::string> out;
  for (const Event& e : ev)
    if (e.kind == 'D' && e.tdi == std::string(frame_bits, '0')) out.push_back(e.tdo);
  return out;
}

// Unlike the download, which reverses each byte, the read-back expects the frame's characters in
// file order. Command-like lines are treated differently too: here they are passed over inside
// frame mode, where the download shifts them as frames.
TEST_F(JtagWalks, ReadBackExpectsEachFrameCharacterZeroFirst) {
  const ChipType chip("tr6_4");
  const std::string f0 = RandomBits(1632, 11), f1 = RandomBits(1632, 12);
  const BitLines lines = {"# Architecture: tr6_4",
                          std::string(128, '1'),
                          kSync,
                          CmdWord(0x70, 0x1234567),
                          Cmd(0x6C, 765),
                          f0 + std::string(48, '0'),
                          Cmd(0x7F) + RandomBits(1600, 13),  // passed over in frame mode
                          Cmd(0x60) + RandomBits(1600, 14),
                          f1 + std::string(48, '0'),
                          Cmd(0x77) + RandomBits(1600, 15),  // ends frame mode
                          "0000000" + RandomBits(1625, 16)};
  BIT2VEC::ReadBack(lines, {}, 1632, chip, false);
  // Two reads and nothing else: no instruction scans come from the walk, and the last line makes
  // no read because the 0x77 line before it has ended frame mode.
  const std::vector<Event> want = {Dr(std::string(1632, '0'), Mapped(f0)), Wait(15),
                                   Dr(std::string(1632, '0'), Mapped(f1)), Wait(15)};
  EXPECT_EQ(Events(true), want);
  EXPECT_TRUE(Said("PRG-3001 : BIT2VEC::ReadBack: completed, 0 bits have been masked."));
}

// Checks how the mask list, control bit 6 and ForceDramMask together decide what is expected at
// three positions. Those positions hold a 1 in the bitstream, so an 'L' can only come from the
// walk forcing a zero.
TEST_F(JtagWalks, ReadBackMaskAndForcedMask) {
  const ChipType chip("tr6_4");
  // The cases below rest on these three answers: frame 1 bit 17 is a skipped position, while frame
  // 1 bit 40 and frame 0 bit 3 are not.
  ASSERT_TRUE(IsSkippedReadbackFrame(chip, 1, 17));
  ASSERT_FALSE(IsSkippedReadbackFrame(chip, 1, 40));
  ASSERT_FALSE(IsSkippedReadbackFrame(chip, 0, 3));
  std::string f0 = RandomBits(1632, 21), f1 = RandomBits(1632, 22);
  f0[3] = '1';
  f1[17] = '1';
  f1[40] = '1';
  std::string m0(1632, '0'), m1(1632, '0');
  m0[3] = m1[17] = m1[40] = '1';
  struct Case {
    bool disram;  // bit 6 of the control word
    bool force;
    int masked;
    std::vector<std::pair<int, int>> compared_zero;  // (frame, bit) expected 'L'
    std::vector<std::pair<int, int>> not_compared;   // (frame, bit) 'X'
    std::vector<std::pair<int, int>> as_loaded;      // (frame, bit) 'H' as the bitstream has it
  };
  // Without force, the mask list turns all three bits into X whatever the control word says. With
  // force and bit 6 set, only the skipped position becomes X and counts as masked; the other two
  // are compared with zero. With force and bit 6 clear, the three are compared as loaded.
  const std::vector<Case> cases = {
      {false, false, 3, {}, {{0, 3}, {1, 17}, {1, 40}}, {}},
      {true, false, 3, {}, {{0, 3}, {1, 17}, {1, 40}}, {}},
      {true, true, 1, {{0, 3}, {1, 40}}, {{1, 17}}, {}},
      {false, true, 0, {}, {}, {{0, 3}, {1, 17}, {1, 40}}},
  };
  for (const Case& c : cases) {
    Start();
    g_messages.clear();
    cfg::Gen().ForceDramMask = c.force;
    const uint32_t ctrl = c.disram ? 0x40 : 0;
    const BitLines lines = {CmdWord(0x42, ctrl), Cmd(0x6C, 765), f0, f1};
    // The mask list carries the same control word as the bitstream, so the PRG-8001 message must
    // stay away here.
    const BitLines mask = {CmdWord(0x42, ctrl), Cmd(0x6C, 765), m0, m1};
    BIT2VEC::ReadBack(lines, mask, 1632, chip, false);
    const auto reads = FrameReads(Events(true), 1632);
    ASSERT_EQ(reads.size(), 2u);
    for (auto [f, b] : c.compared_zero) EXPECT_EQ(reads[f][b], 'L') << f << "/" << b;
    for (auto [f, b] : c.not_compared) EXPECT_EQ(reads[f][b], 'X') << f << "/" << b;
    for (auto [f, b] : c.as_loaded) EXPECT_EQ(reads[f][b], 'H') << f << "/" << b;
    EXPECT_TRUE(Said("completed, " + std::to_string(c.masked) + " bits have been masked.")) << c.masked;
    EXPECT_FALSE(Said("PRG-8001"));
  }
  // A mask file whose control word disagrees with the bitstream's.
  cfg::Gen().ForceDramMask = false;
  Start();
  g_messages.clear();
  BIT2VEC::ReadBack({CmdWord(0x42, 0x40), Cmd(0x6C, 765), f0}, {CmdWord(0x42, 0), Cmd(0x6C, 765), m0}, 1632, chip,
                    false);
  // The disagreement is reported once and does not stop the walk: the mask is still applied, as
  // the single masked bit in the next check shows.
  EXPECT_EQ(Count("PRG-8001 ERROR: BIT2VEC::ReadBack: bit file and bmk file cfg_disram_msk setting is different"), 1);
  EXPECT_TRUE(Said("completed, 1 bits have been masked."));
  // A mask frame of another length is not applied; a short one is skipped.
  Start();
  g_messages.clear();
  BIT2VEC::ReadBack({Cmd(0x6C, 765), f0}, {Cmd(0x6C, 765), std::string(100, '0')}, 1632, chip, false);
  EXPECT_TRUE(Said("line 2 holds 100 bits, fewer than the 1632 of a frame"));
  EXPECT_TRUE(Said("completed, 0 bits have been masked."));
}

// Checks positions that are left uncompared because of the device and the frame number alone, with
// no mask list given.
TEST_F(JtagWalks, ReadBackFamilyDontCareBits) {
  struct Case {
    const char* device;
    uint32_t frame_bits;
    uint32_t frames;  // frames the bitstream holds
    uint32_t frame;   // the frame looked at
    std::vector<std::pair<int, int>> x;  // bit ranges expected 'X'
    bool short_list;
  };
  // Frame numbers count from 0 and both ends of a range are included, so {0, 5} is six characters.
  // The rows with short_list set hold fewer frames than the device's full list and must also give
  // a message about it.
  const std::vector<Case> cases = {
      {"tr7_4", 2288, 2, 1, {{0, 5}, {2282, 2287}}, false},
      {"mz5_6", 1648, 2, 1, {{0, 13}, {1642, 1647}}, false},
      {"tr6_4", 1632, 2, 1, {}, false},
      {"tr8_9", 2288, 1046, 520, {{0, 5}, {114, 1031}, {1148, 2227}, {2282, 2287}}, false},
      {"tr8_9", 2288, 1046, 274, {{0, 167}, {2282, 2287}}, false},
      {"tr8_9", 2288, 1046, 3, {}, false},
      {"tr8_9", 2288, 3, 2, {{0, 5}, {2282, 2287}}, true},
      {"tr7_5", 2616, 1198, 918, {{4, 873}, {2502, 2615}}, false},
      {"tr7_5", 2616, 1198, 673, {{4, 9}, {118, 387}, {2502, 2555}, {2610, 2615}}, false},
      {"tr7_5", 2616, 300, 212, {{4, 225}, {2502, 2615}}, true},
  };
  for (const Case& c : cases) {
    Start();
    g_messages.clear();
    const ChipType chip(c.device);
    BitLines lines = {Cmd(0x6C, c.frames)};
    // The frame is all ones after its first byte, so a wrongly compared bit shows as H against X.
    // A leading command code would make the read-back pass the line over.
    const std::string frame = std::string(8, '0') + std::string(c.frame_bits - 8, '1');  // code 0: no command
    for (uint32_t i = 0; i < c.frames; ++i) lines.emplace_back(frame);
    BIT2VEC::ReadBack(lines, {}, c.frame_bits, chip, false);
    // On tr7_5 with 1198 frames the manufacturing step adds scans in the middle; FrameReads
    // filters them out, so reads[i] is still frame i.
    const auto reads = FrameReads(Events(true), c.frame_bits);
    ASSERT_EQ(reads.size(), c.frames) << c.device;
    std::string want = Mapped(frame);
    for (auto [from, to] : c.x)
      for (int j = from; j <= to; ++j) want[j] = 'X';
    EXPECT_EQ(reads[c.frame], want) << c.device << " frame " << c.frame;
    EXPECT_EQ(Said("don't-care bits of frames up to"), c.short_list) << c.device;
    // Don't-care positions are not added to the masked count, which stays at 0 although the row
    // holds X characters.
    EXPECT_TRUE(Said("completed, 0 bits have been masked.")) << c.device;
  }
}

// Checks that the extra scans fall between the reads of frames 397 and 398, and that they are left
// out when the bitstream has too few frames.
TEST_F(JtagWalks, Kv4030ManufacturingStepBetweenFrames397And398) {
  const ChipType chip("tr7_5");
  ASSERT_TRUE(chip.is_kv4030);
  cfg::ConfigReg* reg = GetKv4030ConfigReg(chip);
  // The lookup by chip may return null, so the test falls back to configRegKV4030() to have a
  // register to compare with.
  if (!reg) reg = configRegKV4030();
  ASSERT_NE(reg, nullptr);
  std::string mfg;
  reg->GetRegValue(cfg::REG_MFG, mfg);
  ASSERT_EQ(mfg.size(), 64u);
  std::string sent = mfg;
  // The value sent differs from the stored one in character 33 alone. The scan is reversed, so
  // that character leaves as the 31st bit.
  sent[33] = '1';
  BitLines lines = {Cmd(0x6C, 1198)};
  // The largest index, 1197, needs eleven bits, so each line starts with a 0 and is not taken for
  // a command. 16 + 2600 gives the 2616 bits of a frame.
  for (int i = 0; i < 1198; ++i) lines.emplace_back(Bits(static_cast<uint32_t>(i), 16) + std::string(2600, '0'));
  BIT2VEC::ReadBack(lines, {}, 2616, chip, false);
  const std::vector<Event> ev = Events(false);
  ASSERT_EQ(ev.size(), 2 * 1198 + 11u);
  const std::vector<Event> step = {Ir(IrBits(0x80)), Wait(15), Dr(Reversed(sent)), Ir(IrBits(0x35)), Wait(5),
                                   Ir(IrBits(0x3A)), Wait(5), Dr(std::string(398, '0')), Wait(5), Ir(IrBits(0x38)),
                                   Wait(15)};
  // Each frame read makes two events, so the 398 frames 0 to 397 fill indexes 0 to 795 and the
  // step's eleven events begin at 796.
  EXPECT_EQ(std::vector<Event>(ev.begin() + 2 * 398, ev.begin() + 2 * 398 + 11), step);
  std::string after;
  reg->GetRegValue(cfg::REG_MFG, after);
  EXPECT_EQ(after, mfg);  // the model keeps its value

  // Fewer frames than the first part: no step, the frames there are read.
  Start();
  g_messages.clear();
  // Keeps the 0x6C line and five frames.
  lines.resize(1 + 5);
  BIT2VEC::ReadBack(lines, {}, 2616, chip, false);
  EXPECT_EQ(FrameReads(Events(true), 2616).size(), 5u);
  EXPECT_TRUE(Said("holds 5 frames, fewer than the 398 before the manufacturing step; the step is skipped."));
  for (const Event& e : Events()) EXPECT_NE(e.tdi, IrBits(0x80));
}

// A list of one line that starts with this marker ends the read-back with the conversion message.
// No completion is reported and no row is written.
TEST_F(JtagWalks, ReadBackOfOneLineThatDoesNotConvert) {
  const std::string marker = "1111111111011101011001101011101100100010";
  BIT2VEC::ReadBack({marker + std::string(200, '0')}, {}, 1632, ChipType("tr6_4"), false);
  EXPECT_TRUE(Said("PRG-8000 ERROR: Convert bin file failed."));
  EXPECT_FALSE(Said("PRG-3001"));
  EXPECT_TRUE(Events().empty());
}

TEST_F(JtagWalks, BurstReadBackRows) {
  const std::string f0 = RandomBits(1632, 31);
  cfg::Gen().burstVectorLines.clear();
  BIT2VEC::ReadBack({Cmd(0x6C, 765), f0}, {}, 1632, ChipType("tr6_4"), true);
  // Four-character lines before the read, eleven-character lines of it.
  std::string rows;
  // The decoder works with one row width, so four-character rows are padded with seven X to the
  // eleven of the burst rows.
  for (const std::string& l : cfg::Gen().burstVectorLines) rows += l.size() == 4 ? l + "XXXXXXX" : l;
  for (const std::string& l : cfg::Gen().burstVectorLines) ASSERT_TRUE(l.size() == 4 || l.size() == 11) << l;
  // The rows still in the vector stream follow the burst lines; both parts are joined in that
  // order before decoding.
  const std::string rest = vectorStream().ToString();
  for (size_t i = 0; i + 4 <= rest.size(); i += 4) rows += rest.substr(i, 4) + "XXXXXXX";
  const auto ev = tapdec::Decode(rows, 11);
  ASSERT_GE(ev.size(), 1u);
  // Eight expected characters go with each input bit, and the first group is all X. For 1632 bits
  // that makes 204 + 1 = 205 input zeros and 8 + 1632 = 1640 expected characters.
  EXPECT_EQ(ev[0], Dr(std::string(1632 / 8 + 1, '0'), "XXXXXXXX" + Mapped(f0)));
}

// This walk handles frames and embedded-memory blocks in the order of the lines. The same 0x6D
// line is used twice to show that its meaning depends on the mode: inside frame mode its first
// 1632 characters are read as a frame, after the reset line it is a memory read.
TEST_F(JtagWalks, EmbeddedReadBackFollowsTheBitstreamOrder) {
  const std::string f0 = RandomBits(1632, 41);
  const std::string block = RandomBits(9216, 42);
  const std::string trim = Cmd(0x6D, 0x123) + block + std::string(48, '0');
  const BitLines lines = {"11101110",         Cmd(0x6C, 2), f0,
                          trim,                // before a reset line: a frame in frame mode
                          std::string(120, '0'),
                          CmdWord(0x70, 5),   // register writes pass
                          trim,                // an embedded-memory read
                          Cmd(0x6D, 1) + std::string(100, '0'),  // too short for its block
                          Cmd(0x6C, 2), f0, Cmd(0x77), f0};
  BIT2VEC::ReadBackEMB(lines, 1632, false);
  const std::string zeros(1632, '0');
  // The memory read sends the low 11 bits of the count first. 0x123 is 00100100011, seen as
  // 01001000110 because of the edge effect. The block is then compared in full. The f0 after the
  // 0x77 line makes no read.
  const std::vector<Event> want = {
      Dr(zeros, Mapped(f0)),   Wait(15), Dr(zeros, Mapped(trim.substr(0, 1632))), Wait(15),
      Ir(IrBits(0x43), std::string(8, 'X')), Wait(15), Dr(Bits(0x123, 11).substr(1) + "0", std::string(11, 'X')), Wait(15),
      Ir(IrBits(0x41), std::string(8, 'X')), Wait(15), Dr(std::string(9216, '0'), Mapped(block)), Wait(15),
      Dr(zeros, Mapped(f0)),   Wait(15)};
  EXPECT_EQ(Events(true), want);
  // A block line needs 32 + 9216 = 9248 bits. The short one is skipped, and the frame after it is
  // still read.
  EXPECT_TRUE(Said("PRG-8000 ERROR: BIT2VEC::ReadBackEMB: line 8 holds 132 bits, fewer than the 9248"));
  EXPECT_TRUE(Said("PRG-3008 : BIT2VEC::ReadBackEMB:  completed."));
}

}  // namespace

namespace {

// Random lines of every length near the fields the walks read, with codes
// from their tables, never make a walk read past a line: each walk ends and
// reports its completion.
TEST_F(JtagWalks, RandomAndCutLinesEndEveryWalk) {
  std::mt19937 rng(17);
  // The table has 23 codes and the length table below 20 entries; the draws in the loop use these
  // numbers directly, so change them together.
  const uint32_t codes[] = {0x70, 0x71, 0x47, 0x7F, 0x77, 0x60, 0x48, 0x42, 0x5F, 0x4B, 0x4C, 0x50,
                            0x57, 0x4E, 0x4D, 0x4F, 0x41, 0x44, 0x43, 0x6C, 0x6D, 0x00, 0x6E};
  // Mostly the lengths just below, at and just above the limits the walks test, such as 31, 32 and
  // 33 for a command word or 9247 and 9248 for a memory block.
  const size_t lengths[] = {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 79, 80, 100, 639, 640, 1631, 1632, 1680, 9247, 9248};
  for (const char* device : {"tr6_4", "varkel_15", "tr9l150", "tr7_5", "tr8_9"}) {
    const ChipType chip(device);
    for (int round = 0; round < 20; ++round) {
      BitLines lines;
      for (int k = 0; k < 12; ++k) {
        // Half of the counts are 1259, the count that opens frame mode on varkel_15; with random
        // counts alone that mode would hardly be reached there.
        std::string l = Cmd(codes[rng() % 23], rng() % 2 ? 1259 : rng() & 0xFFFFF) + RandomBits(10000, rng());
        // The line is 10032 characters long before this, more than the largest length in the
        // table, so resize cuts and does not pad.
        l.resize(lengths[rng() % 20]);
        lines.emplace_back(l);
        // About one line in four is followed by a reset line, so the walks leave frame mode now
        // and then and see commands again.
        if (rng() % 4 == 0) lines.emplace_back(std::string(120, '0'));
      }
      Start();
      g_messages.clear();
      BIT2VEC::JtagBitstream(lines, 1632, chip);
      // The lines serve as their own mask list, which sends cut lines through the mask path as
      // well. The burst flag alternates, so in a given round one of the two read-backs runs in
      // burst form.
      BIT2VEC::ReadBack(lines, lines, 1632, chip, round % 2 == 0);
      BIT2VEC::ReadBackEMB(lines, 1632, round % 2 == 1);
      EXPECT_TRUE(Said("PRG-3000 : ")) << device << " " << round;
      EXPECT_TRUE(Said("PRG-3001 : ")) << device << " " << round;
      EXPECT_TRUE(Said("PRG-3008 : ")) << device << " " << round;
    }
  }
  cfg::Gen().burstVectorLines.clear();
}

}  // namespace
