// The flash verify scans made as they are played: the scan bit_to_vec
// leaves to the play has the rows of the one it makes whole, and a long
// scan holds a piece of memory while it plays, not a byte a flash bit.
#include <algorithm>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/svf/player.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vector_producer.h"
#include "config/vecgen/gen_state.h"
#include "config/vecgen/spi_flash_walks.h"
#include "spi_flash_fixture.h"

namespace {

using qn_test::SpiFlashTest;

VectorRowStream& Vectors() { return cfg::Svf2Vec::Instance()->Vectors(); }

std::string GenPins() {
  const cfg::GenFields& g = cfg::GenState::View();
  return {g.pinTdi, g.pinTdo, g.pinTms, g.pinExtra, static_cast<char>('0' + g.threePhaseFlag)};
}

// The largest storage the vector stream held while `inner` made its rows.
class Watched final : public VectorProducer {
 public:
  explicit Watched(VectorProducer& inner) : inner_(inner) {}
  bool Step() override {
    const bool more = inner_.Step();
    largest = std::max(largest, Vectors().StorageBytes());
    ++steps;
    return more;
  }
  bool Done() const override { return inner_.Done(); }
  uint64_t CharsToCome() const override { return inner_.CharsToCome(); }
  size_t largest = 0;
  size_t steps = 0;

 private:
  VectorProducer& inner_;
};

class StreamedFlashScans : public SpiFlashTest {};

TEST_F(StreamedFlashScans, TheScanLeftToThePlayHasTheRowsOfTheWholeOne) {
  WriteBit("varkel_20", "x.bit");
  for (const char* extra : {"", " -d"}) {
    const std::string line = std::string("bit_to_vec -chip varkel_20 -m verify_spi -bit x.bit") + extra;
    ASSERT_EQ(Eval(line), TCL_OK) << Messages();
    const std::string whole = Vectors().ToString();
    const std::string whole_pins = GenPins();
    Vectors().clear();
    {
      LeftVectorRows left;
      ASSERT_EQ(Eval(line), TCL_OK) << Messages();
      ASSERT_NE(left.producer(), nullptr) << extra;
      VectorProducerScope scope(*left.producer());
      // Only the statements before the scan are made; the count is whole.
      EXPECT_LT(Vectors().size(), whole.size() / 4) << extra;
      EXPECT_EQ(Vectors().size() + VectorCharsToCome(), whole.size()) << extra;
      FinishVectorProducer();
      EXPECT_EQ(VectorCharsToCome(), 0u) << extra;
    }
    EXPECT_EQ(Vectors().ToString(), whole) << extra;
    EXPECT_EQ(GenPins(), whole_pins) << extra;
    Vectors().clear();
  }
  // Rows written to a file are made whole, whatever the caller asked.
  {
    LeftVectorRows left;
    ASSERT_EQ(Eval("bit_to_vec -chip varkel_20 -m verify_spi -bit x.bit -vec v.vec"), TCL_OK) << Messages();
    EXPECT_EQ(left.producer(), nullptr);
  }
  EXPECT_EQ(Vectors().size(), qn_test::ReadFile(dir_ / "v.vec").size() / 5 * 4);
  Vectors().clear();
}

TEST_F(StreamedFlashScans, PagesMadeAsPlayedHoldTheRowsOfTheStoredOnes) {
  WriteBit("varkel_20", "x.bit");
  for (const char* line : {"bit_to_vec -chip varkel_20 -m program_spi -bit x.bit",
                           "bit_to_vec -chip varkel_20 -m program_spi -bit x.bit -d",
                           "bit_to_vec -chip varkel_20 -m multi_boot -bit x.bit -start_addr 0x010000"}) {
    ASSERT_EQ(Eval(line), TCL_OK) << Messages();
    std::vector<std::string> stored;
    for (const VectorSlice& page : cfg::GenState::View().pageStreamList) stored.push_back(page.ToString());
    const std::string pins = GenPins();
    ASSERT_GT(stored.size(), 2u) << line;
    Vectors().clear();
    {
      LeftVectorRows once;
      ASSERT_EQ(Eval(line), TCL_OK) << Messages();
    }
    const PageStreamList& made = cfg::GenState::View().pageStreamList;
    ASSERT_EQ(made.size(), stored.size()) << line;
    EXPECT_FALSE(made[0].IsMade()) << line;
    for (size_t j = 0; j < made.size(); ++j) {
      EXPECT_EQ(made[j].IsMade(), j > 0) << line << " page " << j;
      EXPECT_EQ(made[j].size(), stored[j].size()) << line << " page " << j;
      // Read twice: made the same each time, from the pins of the page before.
      EXPECT_EQ(made[j].ToString(), stored[j]) << line << " page " << j;
      Vectors().clear();
      Vectors().AppendSlice(made[j]);
      EXPECT_EQ(Vectors().ToString(), stored[j]) << line << " page " << j;
    }
    EXPECT_EQ(GenPins(), pins) << line;
    Vectors().clear();
  }
}

TEST_F(StreamedFlashScans, ALongVerifyScanHoldsAPieceWhilePlaying) {
  UseUsb(R"({"devices":[{"device":"varkel_20"}]})");
  // 512 KiB of image bits: a scan of 4 M cycles.
  BitLines rows;
  std::string text;
  uint32_t x = 7;
  for (int line = 0; line < 16; ++line) {
    text.assign(256 * 1024, '0');
    for (char& c : text) {
      x = x * 1103515245u + 12345u;
      c = (x >> 17) & 1 ? '1' : '0';
    }
    rows.emplace_back(text);
  }
  const ChipType chip("varkel_20");
  Vectors().clear();
  ASSERT_TRUE(BIT2VEC::VerifySpiBitstream(chip, rows, 0));
  const size_t whole_chars = Vectors().size();
  const size_t whole_bytes = Vectors().StorageBytes();
  Vectors().clear();

  BIT2VEC::VerifyScanProducer scan(chip, rows, 0);
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ(Vectors().size() + scan.CharsToCome(), whole_chars);
  Watched watched(scan);
  {
    VectorProducerScope scope(watched);
    ASSERT_EQ(Eval("program -spd 4 -s"), TCL_OK) << Messages();
  }
  EXPECT_TRUE(scan.Done());
  EXPECT_TRUE(Vectors().empty());
  EXPECT_GT(whole_bytes, size_t{4} << 20);
  EXPECT_LT(watched.largest, size_t{1} << 20) << "whole scan: " << whole_bytes;
  EXPECT_GE(watched.steps, 4u * 1024 * 1024 / BIT2VEC::VerifyScanProducer::kPieceClocks);
}

}  // namespace
