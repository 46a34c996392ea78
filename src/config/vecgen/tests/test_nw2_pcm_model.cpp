// The parallel-bus vectors of the NW generators read back by a test-side
// reader and fed, as bus words, to the simulated device's own stream walker:
// a download configures the device, and the expected words of a read-back
// are the frames the device gives for the requests of the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bit_writer.h"
#include "config/cfgreg/config_regs.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/nw2_pcm_gen.h"
#include "config/vecgen/pcm_vec.h"
#include "nw_config_engine.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

// Bus words of a parallel vector text: the clock-'1' rows with chip select
// low, writes gathered into 32-bit words (most significant piece first),
// expected read data (H/L/X) gathered the same way.
struct BusWords {
  std::vector<uint32_t> written;
  std::vector<std::string> expected;  // 32 characters H/L/X each
};

BusWords ReadBus(const std::string& text, size_t width, bool control_columns = true) {
  BusWords out;
  std::string word, expect;
  size_t at = 0;
  // Without control columns the idle cycle that opens the file cannot be
  // told from data: it is the first row pair.
  if (!control_columns) at = text.find('\n', text.find('\n') + 1) + 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(at, end - at);
    at = end + 1;
    // Comments stand after the data; tabs before a row.
    while (!row.empty() && row[0] == '\t') row = row.substr(row.find('\t', 1) + 1);
    const size_t lead = control_columns ? 4 : 1;
    if (row.size() < lead + width || row[0] != '1') continue;
    if (!control_columns && row.size() != lead + width) continue;  // a turnaround row
    if (control_columns && row[1] != '0') continue;
    const std::string data = row.substr(lead, width);
    const bool read = data.find_first_of("HLX") != std::string::npos;
    if (read) {
      expect += data;
      if (expect.size() == 32) {
        out.expected.push_back(expect);
        expect.clear();
      }
    } else if (!control_columns || row[2] == '0') {
      word += data;
      if (word.size() == 32) {
        out.written.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 2)));
        word.clear();
      }
    }
  }
  return out;
}

std::string Expect(uint32_t w) {
  std::string s;
  for (int b = 31; b >= 0; --b) s += (w >> b) & 1 ? 'H' : 'L';
  return s;
}

class Nw2PcmModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  std::string Generate(const ChipType& chip, const std::string& mode, const std::string& file, bool verify) {
    Nw2PcmArgs a;
    a.mode = mode;
    a.file = file;
    a.verify = verify;
    a.chip_name = chip.device_name;
    a.set_delay = 21;
    PcmState().no_control = chip.is_mz6;
    EXPECT_TRUE(GenPcmVecNw2A400(a, chip));
    return vectorStream().ToString();
  }
  qn_test::TempDir dir_;
};

TEST_F(Nw2PcmModel, DownloadConfiguresAndReadbackExpectsTheDevicesFrames) {
  struct Case {
    const char* part;
    const char* device;
    uint32_t idcode;
    const char* mode;
  } cases[] = {
      {"NW2A400FBG900", "nw2_400", arch_const::kIdcodeNw2_400, "pcmx8"},
      {"NW2A400FBG900", "nw2_400", arch_const::kIdcodeNw2_400, "pcmx32"},
      {"MZ6L10CG256", "mz6_1", arch_const::kIdcodeMz6_1, "pcmx16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " " + c.mode);
    std::vector<std::vector<uint32_t>> frames;
    for (uint32_t k = 0; k < 3; ++k) frames.push_back(bitw::PatternFrame(k + 5));
    bitw::WordStream s;
    s.Fill(2).Sync().Noop().Idcode(c.idcode).Asr(0).Frames(frames, 1).Cmd(5).Noop(4);
    const std::string file = (dir_ / "x.bit").string();
    bitw::WriteBytes(file, bitw::EncodeBit({std::string("# Package: ") + c.part}, s.words()));
    const ChipType chip(c.part);
    const size_t width = 8 * PcmBusBytes(c.mode);

    probehost::NwConfigEngine device(c.idcode, c.device);
    const BusWords load = ReadBus(Generate(chip, c.mode, file, false), width, !chip.is_mz6);
    ASSERT_EQ(load.written, s.words());
    for (uint32_t w : load.written) device.FeedWord(w);
    EXPECT_TRUE(device.done());
    EXPECT_FALSE(device.crc_error());
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(device.Frame(k), frames[k]) << k;

    // The read-back file: its requests go to the same device, whose answers
    // are what the file expects, word by word.  (Without control columns
    // the idle cycles of its bus turnarounds look like data to this reader.)
    if (chip.is_mz6) continue;
    const BusWords rdbk = ReadBus(Generate(chip, c.mode, file, true), width, !chip.is_mz6);
    for (uint32_t w : rdbk.written) device.FeedWord(w);
    const std::vector<uint32_t> answers = device.TakeReadWords();
    ASSERT_EQ(rdbk.expected.size(), answers.size());
    ASSERT_EQ(answers.size(), 3u * 81);
    for (size_t i = 0; i < answers.size(); ++i) ASSERT_EQ(rdbk.expected[i], Expect(answers[i])) << i;
    EXPECT_TRUE(device.done());
  }
}

}  // namespace
