// change_cpld_frame, error_injection and modify_register run in the console
// program on generated bitstreams of the packet and the record families.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bittools_test_util.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace bt;

// Register numbers as the packet headers carry them; the tests pass them to the stream writer and
// to bitw::Command to rebuild the expected headers.
constexpr uint32_t kCtrl0 = 11, kGcrc = 7, kTrim0 = 20;

// Most significant bit first, the order PackBits expects: 0x80000000 becomes a '1' and 31 zeros.
std::string Bits32(uint32_t v) {
  std::string s;
  for (int i = 31; i >= 0; --i) s.push_back(((v >> i) & 1) ? '1' : '0');
  return s;
}

// The records of a .bit file written by the record writers: header lines to
// the empty line, then 16-bit counts and bytes, as bit texts.
std::vector<std::string> RecordsOf(const std::string& file, std::vector<std::string>* header = nullptr) {
  size_t pos = 0;
  for (;;) {
    const size_t nl = file.find('\n', pos);
    // Without an empty line to end the header there are no records to read, and the size checks in
    // the tests then fail.
    if (nl == std::string::npos) return {};
    const std::string line = file.substr(pos, nl - pos);
    if (header) header->push_back(line);
    pos = nl + 1;
    if (line.empty()) break;
  }
  std::vector<std::string> out;
  while (pos + 2 <= file.size()) {
    // The count is big-endian and in bits, not bytes: 06 90 stands for 1680 bits, which fill 210
    // bytes.
    const size_t bits = (size_t(uint8_t(file[pos])) << 8) | uint8_t(file[pos + 1]);
    pos += 2;
    // The bytes are rounded up and the padding cut off again, so a 12-bit record would take 2
    // bytes and return 12 characters.
    out.push_back(bitw::BytesToBits(file.substr(pos, (bits + 7) / 8)).substr(0, bits));
    pos += (bits + 7) / 8;
  }
  return out;
}

// A TR6 record stream: a command record, the sync record, 765 frame records
// of 1632 + 48 bits, a closing record.
std::vector<std::string> Tr6Records(std::vector<std::string>& frames) {
  // A fixed seed gives the same frames on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  std::vector<std::string> rec;
  rec.push_back(Bits32(0xF0000000u) + Bits32(arch_const::kIdcodeTr6_1));  // VERIFY_IDCODE
  rec.push_back(Bits32(0xCC55AA33u) + Bits32(0));
  frames.clear();
  for (int i = 0; i < 765; ++i) {
    // Frames begin with a zero byte, so that no frame is named like a command.
    std::string f(8, '0');
    // The 48 bits after the 1632 fuses are random too, so the input's frame CRCs are not computed
    // ones. A frame that a tool rewrites can thus be told from one it leaves alone.
    for (int k = 8; k < 1680; ++k) f.push_back((rng() & 1) ? '1' : '0');
    frames.push_back(f);
    rec.push_back(f);
  }
  rec.push_back(Bits32(0xC2000000u) + Bits32(0x12345678u) + std::string(16, '0'));  // WRITE_CTRL, 80 bits
  return rec;
}

// Records are handed over as packed bytes, which carry no bit count of their own. The lengths used
// here, 64, 1680 and 80, are whole bytes and so survive the round trip.
std::string Tr6File(const std::vector<std::string>& records) {
  std::vector<std::string> bytes;
  for (const auto& r : records) bytes.push_back(PackBits(r));
  return bitw::EncodeRecordBit({"# Architecture: tr6_1", "# Bitstream CRC: 0101", "# Transfer CRC: 11;"}, bytes);
}

// One list mixes a good place, 3:7, with two malformed items, and the other three runs name places
// just outside the array. Only the first place may change anything.
TEST_F(BitToolsConsole, ChangeCpldFrame) {
  std::vector<std::string> frames;
  const auto records = Tr6Records(frames);
  qn_test::WriteFile(dir / "tr6.bit", Tr6File(records));
  Run("change_cpld_frame -bit tr6.bit -g {3:7 12 1:2:3}\n"
      "change_cpld_frame -bit tr6.bit -g {765:0} -output big.bit\n"
      "change_cpld_frame -bit tr6.bit -g {0:1632} -output wide.bit\n"
      "change_cpld_frame -bit tr6.bit -g {0:-1} -output neg.bit\n");
  std::vector<std::string> header;
  const auto out = RecordsOf(Read("tr6_change.bit"), &header);
  ASSERT_EQ(out.size(), records.size()) << log;
  for (size_t i = 0; i < out.size(); ++i) {
    // Two records stand before the frames, so frame 3 is record 5; every other record must come
    // back bit for bit.
    if (i == 5) continue;  // frame 3
    EXPECT_EQ(out[i], records[i]) << i;
  }
  std::string want = frames[3].substr(0, 1632);
  want[7] = want[7] == '1' ? '0' : '1';
  // The tail of the changed frame is rebuilt: 1632 fuses, 16 bits of CRC over them with the new
  // fuse value, and 32 zeros, again 1680 bits.
  EXPECT_EQ(out[5], want + bitw::Crc16BitText(want) + std::string(32, '0'));
  // This command writes the bitstream CRC as 32 zeros, while the transfer CRC below is computed.
  EXPECT_NE(std::find(header.begin(), header.end(), "# Bitstream CRC: " + std::string(32, '0')), header.end());
  // The transfer CRC runs over the records as they stand in the file, counts included and header
  // left out, so the body is put together again from the records read back.
  std::string body;
  for (const auto& r : out) {
    body.push_back(static_cast<char>(r.size() >> 8));
    body.push_back(static_cast<char>(r.size()));
    body += PackBits(r);
  }
  EXPECT_NE(std::find(header.begin(), header.end(), "# Transfer CRC: " + Crc32BitText(body)), header.end());
  // The limit in the message is exclusive: with 765 word lines the last valid one is 764, and with
  // 1632 bit lines the last is 1631.
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Input wl is 765, bigger than max wl 765")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Input bl is 1632, bigger than max bl 1632")) << log;
  // The -1 is read as an unsigned 32-bit number, hence 4294967295, and fails the same range check.
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Input bl is 4294967295, bigger than max bl 1632")) << log;
  EXPECT_FALSE(fs::exists(dir / "big.bit"));
  EXPECT_FALSE(fs::exists(dir / "wide.bit"));
}

// A short packet stream that has each part the error types aim at: sync word, IDCODE, CTRL0 and
// GCRC. Its word order matters, because the tests address words by index.
std::vector<uint32_t> Nw2a400Stream() {
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_400).Reg(kCtrl0, {0x80000000u}).Asr(0);
  s.Frames({bitw::PatternFrame(1)}).Reg(kGcrc, {0x01020304u}).Cmd(5).Noop();
  return s.words();
}

// All errors are injected in one call, so the expected file carries them together. The unknown
// type foo is reported, yet the other changes are written and the exit code stays 0.
TEST_F(BitToolsConsole, ErrorInjectionPacketAndRecordPaths) {
  const auto words = Nw2a400Stream();
  qn_test::WriteFile(dir / "nw.bit",
                     bitw::EncodeBit({"# Architecture: nw2_400", "# Transfer CRC: 0;"}, words));
  std::vector<std::string> frames;
  qn_test::WriteFile(dir / "tr6.bit", Tr6File(Tr6Records(frames)));
  Run("error_injection -bit nw.bit -g {idcode crc cmd_invalid preamble gcrc foo}\n"
      "error_injection -bit tr6.bit -g {preamble idcode crc gcrc}\n");
  EXPECT_EQ(result.exit_code, 0) << log;
  EXPECT_TRUE(LogHas("PRG-1000 : idcode change IDCODE to AABBCCDD.")) << log;
  EXPECT_TRUE(LogHas("PRG-1000 : crc change CTRL0's crc to 11223344.")) << log;
  EXPECT_TRUE(LogHas("PRG-1000 : cmd_invalid change CTRL0's command to 55667788.")) << log;
  EXPECT_TRUE(LogHas("PRG-1000 : change preamble to CC55AABB.")) << log;
  EXPECT_TRUE(LogHas("PRG-1000 : gcrc change GCRC to BBCCDDEE.")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Current error type: foo not support. legal type are idcode, crc, "
                     "cmd_invailid, preamble, gcrc"))
      << log;
  std::vector<std::string> header;
  const auto got = BitWords(Read("nw_corruption.bit"), &header);
  ASSERT_EQ(got.size(), words.size());
  std::vector<uint32_t> want = words;
  // Fill(2) Sync | Noop | IDCODE: 3 words | CTRL0: 3 words | ...
  want[2] = 0xCC55AABBu;
  // The IDCODE packet starts at word 4, so its value is word 5. CTRL0 starts at word 7: the
  // invalid command replaces that header, and the bad CRC goes to word 9, leaving the value in
  // word 8 as it was.
  want[5] = 0xAABBCCDDu;
  want[7] = 0x55667788u;
  want[9] = 0x11223344u;
  // Counted from the end, since the frame data before it has a length of its own: one NOOP, three
  // words of CMD and three of GCRC lead to the GCRC header, and its value is one further.
  const size_t gcrc = words.size() - 1 - 3 - 3;  // GCRC before CMD (3 words) and the last NOOP
  want[gcrc + 1] = 0xBBCCDDEEu;
  EXPECT_EQ(got, want);
  // The transfer CRC is made to fit the corrupted words, so it does not itself give the injected
  // errors away. The semicolon of the input header is kept.
  EXPECT_EQ(header[1], "# Transfer CRC: " + Crc32BitText(WordBytes(want)) + ";");
  // Record path: the sync record begins 4C55AA33; IDCODE bit 63 and the
  // 80-bit WRITE_CTRL's bit 79 inverted; gcrc changes nothing on TR6.
  const auto rec = RecordsOf(Read("tr6_corruption.bit"));
  ASSERT_GE(rec.size(), 3u);
  // Only the top bit differs from the CC55AA33 of the input.
  EXPECT_EQ(rec[1].substr(0, 32), Bits32(0x4C55AA33u));
  EXPECT_EQ(rec[0].substr(0, 63), (Bits32(0xF0000000u) + Bits32(arch_const::kIdcodeTr6_1)).substr(0, 63));
  // Bit 63 of the record is the last bit of the IDCODE, which is character 31 of its own
  // 32-character text.
  EXPECT_NE(rec[0][63], (Bits32(arch_const::kIdcodeTr6_1))[31]);
  // The closing record ends in 16 zeros, so an inverted last bit reads '1'.
  EXPECT_EQ(rec.back()[79], '1');
  const auto dump = qn_test::SplitLines(Read("dump.txt"));
  ASSERT_FALSE(dump.empty());
  // The name is padded with spaces to 17 characters: 13 letters and 4 spaces.
  EXPECT_EQ(dump[0].substr(0, 17), "VERIFY_IDCODE    ");
}

// The second command takes the first one's output as input, so the commands must stay in this
// order: trim.bit has to hold TRIM1 already for the refusal to show.
TEST_F(BitToolsConsole, ModifyRegister) {
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_100).Reg(kCtrl0, {0x80000000u}).Noop(3);
  s.Reg(kTrim0, {0x00001111u}).Noop().Asr(0).Frames({bitw::PatternFrame(1)}).Cmd(5).Noop();
  qn_test::WriteFile(dir / "nw.bit", bitw::EncodeBit({"# Architecture: nw2_100"}, s.words()));
  // The upper-case extension checks that the default output name keeps the letter case of its
  // input: nw_modify.BIN.
  qn_test::WriteFile(dir / "nw.BIN", bitw::EncodeBin(s.words()));
  Run("modify_register -bit nw.bit -add_trim1 default -output trim.bit\n"
      "modify_register -bit trim.bit -add_trim1 default -output again.bit\n"
      "modify_register -bit nw.bit -add_noop -output noop.bit\n"
      "modify_register -bit nw.bit -g {security:1 nosuch:1 ucode:5}\n"
      "modify_register -bin nw.BIN -add_trim1 00001100:0x2200\n"
      "modify_register -bit nw.bit -add_trim1 00001100\n");
  // TRIM_MASK is register 23 and TRIM1 register 21; their headers are built here because the input
  // stream holds neither packet.
  const uint32_t mask_hdr = bitw::Command(1, 23, false, 2), trim1_hdr = bitw::Command(1, 21, false, 2);
  const auto trim = BitWords(Read("trim.bit"), nullptr);
  // After TRIM0 (3 words) and its NOOP: TRIM_MASK, NOOP, TRIM1, NOOP.
  const auto& w = s.words();
  size_t t0 = 0;
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i] == bitw::Command(1, kTrim0, false, 2)) t0 = i;
  // TRIM0 starts at word 13, its three words and the NOOP end at 16, so the added packets begin at
  // word 17.
  const size_t at = t0 + 4;
  // The range below reads eight words from this place; the check keeps the iterators inside the
  // vector when the command has failed.
  ASSERT_GT(trim.size(), at + 8) << log;
  const std::vector<uint32_t> added(trim.begin() + static_cast<long>(at), trim.begin() + static_cast<long>(at + 8));
  // Each added packet is a header, a value and a CRC over these two, followed by a NOOP: four
  // words for TRIM_MASK, then four for TRIM1.
  EXPECT_EQ(added, (std::vector<uint32_t>{mask_hdr, 0x0000F83Fu, bitw::WordsCrc32({mask_hdr, 0x0000F83Fu}),
                                          0x80000000u, trim1_hdr, 0x1C000000u,
                                          bitw::WordsCrc32({trim1_hdr, 0x1C000000u}), 0x80000000u}));
  EXPECT_TRUE(LogHas("PRG-1000 : Using defalut value, trim mask is 0x0000f83f, trim1 register is 0x1c000000")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Currently input file already contain trim1 filed, not support add it again"))
      << log;
  EXPECT_FALSE(fs::exists(dir / "again.bit"));
  // 1600 NOOPs after CTRL0.
  const auto noop = BitWords(Read("noop.bit"), nullptr);
  // Index of CTRL0's value word, 8. Its header is the word before and its CRC the word after, so
  // the NOOPs are counted from ctrl + 2.
  const size_t ctrl = 5 + 3;  // Fill(2) Sync Noop IDCODE(3) -> CTRL0 at 7
  ASSERT_EQ(noop[ctrl - 1], bitw::Command(1, kCtrl0, false, 2));
  size_t n = 0;
  while (noop[ctrl + 2 + n] == 0x80000000u) ++n;
  // The run is 1600 in all, although the input already has three NOOPs at this place.
  EXPECT_EQ(n, 1600u);
  EXPECT_TRUE(LogHas("PRG-1000 : complete adding NOOP after CTRL0!")) << log;
  // A field set in CTRL0: its packet renewed with a fresh CRC.
  const auto mod = BitWords(Read("nw_modify.bit"), nullptr);
  ASSERT_EQ(mod.size(), w.size());
  // The value differs from the input's 0x80000000 in bit 29 alone, and the stream keeps its
  // length: the packet is changed in place. The unknown name nosuch is reported without stopping
  // the others.
  EXPECT_EQ(mod[ctrl], 0xA0000000u);
  EXPECT_EQ(mod[ctrl + 1], bitw::WordsCrc32({bitw::Command(1, kCtrl0, false, 2), 0xA0000000u}));
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Haven't found name: nosuch")) << log;
  const auto bin = BinWords(Read("nw_modify.BIN"));
  ASSERT_GT(bin.size(), at + 8);
  // The mask is written without a prefix and the TRIM1 value as 0x2200; both are read as
  // hexadecimal.
  EXPECT_EQ(bin[at + 1], 0x00001100u);
  EXPECT_EQ(bin[at + 5], 0x00002200u);
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: the format of add_trim1 parameter is trim_mask:trim1 or default, for "
                     "example: 00001100:00002200 or default"))
      << log;
}

// A field value that the family's option table refuses fails the command,
// naming the field and the value, and writes no copy; on both paths.
TEST_F(BitToolsConsole, ModifyRegisterRefusesAValueTheFamilyRefuses) {
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_100).Reg(kCtrl0, {0x80000000u}).Noop(3);
  s.Reg(kTrim0, {0x00001111u}).Noop().Asr(0).Frames({bitw::PatternFrame(1)}).Cmd(5).Noop();
  qn_test::WriteFile(dir / "nw.bit", bitw::EncodeBit({"# Architecture: nw2_100"}, s.words()));
  std::vector<std::string> frames;
  qn_test::WriteFile(dir / "tr6.bit", Tr6File(Tr6Records(frames)));
  // Each case is one field setting for one input. The refused ones cover an unknown name, a digit
  // other than 0 and 1, and a text of the wrong length; the accepted ones show that the same
  // fields take a good value.
  struct Case {
    const char* input;
    const char* item;
    const char* message;  // empty: the copy is written
  } cases[] = {
      {"nw.bit", "jtag_mode:x9",
       "PRG-8000 ERROR: Invalid value x9 for field jtag_mode: it takes normal, x8, x8 highspeed or 2 bits of 0 and 1."},
      {"nw.bit", "security:2", "PRG-8000 ERROR: Invalid value 2 for field security: it takes 1 bits of 0 and 1."},
      {"nw.bit", "jtag_mode:011", "PRG-8000 ERROR: Invalid value 011 for field jtag_mode: it takes normal, x8, x8 "
                                  "highspeed or 2 bits of 0 and 1."},
      {"nw.bit", "jtag_mode:x8", ""},
      {"tr6.bit", "done_pupb:high", "PRG-8000 ERROR: Invalid value high for field done_pupb: it takes 1 bits of 0 and 1."},
      {"tr6.bit", "done_pupb:0", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.item);
    // Every case gets an output name of its own, so a file written by one case cannot satisfy or
    // break the existence check of another.
    const std::string out = "out" + std::to_string(n++) + ".bit";
    // The catch turns the command's result into text on the standard output: rc=1 for an error,
    // rc=0 for success.
    Run(std::string("puts rc=[catch {modify_register -bit ") + c.input + " -g {" + c.item + "} -output " + out +
        "}]\n");
    if (*c.message) {
      EXPECT_TRUE(LogHas(c.message)) << log;
      EXPECT_NE(result.out.find("rc=1"), std::string::npos) << result.out;
      EXPECT_FALSE(fs::exists(dir / out));
      // A refused value must be found before any field is reported as set.
      EXPECT_EQ(log.find("Set "), std::string::npos) << log;
    } else {
      EXPECT_NE(result.out.find("rc=0"), std::string::npos) << result.out << log;
      EXPECT_TRUE(fs::exists(dir / out));
    }
  }
}

}  // namespace

// A CPLD record stream: IDCODE record, the word-line record that opens the
// frames, `n` frame records of `fuses` bits + CRC-16 + 32 zero bits (2616
// on KV4030), the end row of 120 zeros and a closing register record.
std::vector<std::string> FrameRecords(size_t n, std::vector<std::string>& frames, int fuses = 2616) {
  // The frames returned hold the fuses alone; in the records, 48 zeros follow them where the CRC
  // and the closing zeros belong. A test can thus compute the expected CRC from the fuses itself.
  std::mt19937 rng(5);
  std::vector<std::string> rec;
  rec.push_back(Bits32(0xF0000000u) + Bits32(0x0123ABCDu));
  rec.push_back(Bits32(0xEC000000u) + Bits32(0));
  frames.clear();
  for (size_t i = 0; i < n; ++i) {
    std::string f(8, '0');
    for (int k = 8; k < fuses; ++k) f.push_back((rng() & 1) ? '1' : '0');
    frames.push_back(f);
    rec.push_back(f + std::string(48, '0'));
  }
  rec.push_back(std::string(120, '0'));
  rec.push_back(Bits32(0xC2000000u) + Bits32(0x12345678u) + std::string(16, '0'));
  return rec;
}

// Writes the bit count of each record, high byte first, so a length need not be a whole number of
// bytes. The count has 16 bits, which limits a record to 65535 bits.
std::string RecordFile(const std::vector<std::string>& header, const std::vector<std::string>& records) {
  std::string s;
  for (const auto& h : header) s += h + "\n";
  s += "\n";
  for (const auto& r : records) {
    s.push_back(static_cast<char>(r.size() >> 8));
    s.push_back(static_cast<char>(r.size()));
    s += PackBits(r);
  }
  return s;
}

// One log is applied to a TR7, a TR6 and a packet-family stream, and two bad logs to the first.
// The repeated line must invert its fuse once, since inverting it twice would restore the old
// value.
TEST_F(BitToolsConsole, GenErrorBitFile) {
  std::vector<std::string> frames;
  const auto records = FrameRecords(6, frames);
  const std::vector<std::string> header = {"# Architecture: tr7_5", "# Bitstream CRC: 0101", "# Transfer CRC: 11"};
  qn_test::WriteFile(dir / "kv.bit", RecordFile(header, records));
  // CR LF lines; the same place twice; a word line written "03" names no frame.
  qn_test::WriteFile(dir / "errs_wlbl.txt",
                     "error line 9 : wl = 3, bl = 17\r\nerror line 9 : wl = 3, bl = 17\r\n"
                     "error line 10 : wl = 03, bl = 20\r\nerror line 11 : wl = 1, bl = 2616\r\n");
  // A bit line beyond 32 bits fails the command: no file without that error.
  qn_test::WriteFile(dir / "bad_wlbl.txt", "error line 9 : wl = 3, bl = 17\nerror line 12 : wl = 0, bl = 99999999999\n");
  // A TR6 stream: its frame records are 1632 + 48 bits long.
  std::vector<std::string> tr6_frames;
  qn_test::WriteFile(dir / "tr6.bit", RecordFile({"# Architecture: tr6_1"}, FrameRecords(6, tr6_frames, 1632)));
  qn_test::WriteFile(dir / "nw.bit", bitw::EncodeBit({"# Architecture: nw2_400"}, Nw2a400Stream()));
  Run("gen_error_bit_file -bit kv.bit -log errs_wlbl.txt -out kv_err.bit\n"
      "gen_error_bit_file -bit tr6.bit -log errs_wlbl.txt -out tr6_err.bit\n"
      "gen_error_bit_file -bit nw.bit -log errs_wlbl.txt -out nw_err.bit\n"
      "gen_error_bit_file -bit kv.bit -log missing.txt -out m.bit\n"
      "gen_error_bit_file -bit kv.bit -log bad_wlbl.txt -out bad.bit\n");
  std::vector<std::string> out_header;
  const auto out = RecordsOf(Read("kv_err.bit"), &out_header);
  ASSERT_EQ(out.size(), records.size()) << log;
  for (size_t i = 0; i < out.size(); ++i) {
    // Records 0 and 1 and the two after the six frames hold no fuses and must come back unchanged.
    // Every frame gets a computed CRC, even those without an error line.
    if (i < 2 || i >= 2 + frames.size()) {
      EXPECT_EQ(out[i], records[i]) << i;
      continue;
    }
    const size_t f = i - 2;
    std::string want = frames[f];
    // Bit line 17 stands at character 21: the 4 dummy bits at the frame's
    // start are no fuses.
    if (f == 3) want[21] = want[21] == '1' ? '0' : '1';
    // Frame 0's CRC runs over the record before it (the frame command).
    const std::string crc_in = f == 0 ? records[1] + want : want;
    EXPECT_EQ(out[i], want + bitw::Crc16BitText(crc_in) + std::string(32, '0')) << f;
  }
  std::string body;
  for (const auto& r : out) {
    body.push_back(static_cast<char>(r.size() >> 8));
    body.push_back(static_cast<char>(r.size()));
    body += PackBits(r);
  }
  // The bitstream CRC is computed again over the changed records.
  std::string all;
  // Unlike the transfer CRC, this one leaves the record counts out: the bits of all records are
  // joined and packed as one text.
  for (const auto& r : out) all += r;
  const std::vector<std::string> want_header = {header[0], "# Bitstream CRC: " + Crc32BitText(PackBits(all)),
                                                "# Transfer CRC: " + Crc32BitText(body), ""};
  EXPECT_EQ(out_header, want_header);
  EXPECT_NE(result.out.find("Position out of range"), std::string::npos) << result.out;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: invalid log line : error line 12 : wl = 0, bl = 99999999999")) << log;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Current command only support cpld device.")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: open log file failed!")) << log;
  for (const char* f : {"nw_err.bit", "m.bit", "bad.bit"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
  // The TR6 frame 3 takes its inverted fuse.
  const auto tr6 = RecordsOf(Read("tr6_err.bit"), nullptr);
  // Two records before the frames, six frames and two after them make ten.
  ASSERT_EQ(tr6.size(), 10u) << log;
  EXPECT_EQ(tr6[5].substr(0, 1632), tr6_frames[3].substr(0, 21) + (tr6_frames[3][21] == '1' ? "0" : "1") +
                                        tr6_frames[3].substr(22));
}

// The listing follows an order of its own: the control value from the closing record comes before
// the word line, although it stands last in the stream.
TEST_F(BitToolsConsole, PrintFrameListsFlashRegisters) {
  std::vector<std::string> frames;
  qn_test::WriteFile(dir / "tr6.bit", RecordFile({"# Architecture: tr6_1"}, FrameRecords(3, frames, 1632)));
  Run("print_frame -bit tr6.bit\n"
      "print_frame -bit missing.bit -chip tr6_1 -output m.txt\n");
  std::vector<std::string> want = {"IDCODE", "0123ABCD", "Control", "12345678", "WLine", "00000"};
  for (size_t i = 0; i < frames.size(); ++i) {
    want.push_back("Line " + std::to_string(i));
    std::string hex;
    static const char* d = "0123456789ABCDEF";
    // Four fuses make one digit, the first worth 8: "1010" gives 8 + 2 = 10, an A. A frame of 1632
    // fuses thus becomes 408 digits, and its 48 tail bits are not listed.
    for (size_t k = 0; k < frames[i].size(); k += 4)
      hex.push_back(d[(frames[i][k] - '0') * 8 + (frames[i][k + 1] - '0') * 4 + (frames[i][k + 2] - '0') * 2 +
                      (frames[i][k + 3] - '0')]);
    want.push_back(hex);
  }
  EXPECT_EQ(qn_test::SplitLines(Read("tr6.txt")), want) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Get bit content fail.")) << log;
  // With -chip given the device is not looked up in the missing file, so it is the register reader
  // that fails, and it does so before an output is opened.
  EXPECT_FALSE(fs::exists(dir / "m.txt"));
}

// The image is made by bit_to_bin from a record file, so this test depends on that command as
// well.
TEST_F(BitToolsConsole, ErrorInjectionTakesCpldBinImages) {
  std::vector<std::string> frames;
  std::vector<std::string> records = FrameRecords(2, frames, 1632);
  records[0] = Bits32(0xF0000006u) + Bits32(arch_const::kIdcodeTr6_1);  // the IDCODE a .bin is known by
  qn_test::WriteFile(dir / "tr6.bit", RecordFile({"# Architecture: tr6_1"}, records));
  Run("bit_to_bin -bit tr6.bit -bin tr6.bin\n"
      "error_injection -bin tr6.bin -g {idcode}\n");
  const std::string in = Read("tr6.bin");
  ASSERT_GT(in.size(), 8u) << log;
  std::string want = in;
  // The image starts with the record's own bytes, so bit 63 is the lowest bit of byte 7. Comparing
  // the whole file shows that nothing else changed.
  want[7] = static_cast<char>(want[7] ^ 1);  // bit 63 of the VERIFY_IDCODE record
  EXPECT_EQ(Read("tr6_corruption.bin"), want) << log;
}
