// huffman_compress: the file format on small inputs, the output names, the
// decoder's refusal of damaged files, and large round trips checked by a
// decoder of its own (huf_decode.py, written from the format alone).
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "commands/analysis/huffman.h"
#include "commands/command_handlers.h"
#include "analysis_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the huffman_compress tests. Run hands the command's handler to Call, so a test can
// check the return code, the text held in messages_ and the files left behind. Tests clear
// messages_ before looking for a message that an earlier call could already have left there.
class Huffman : public analysis_test::Folder {
 protected:
  int Run(const std::vector<std::string>& words) { return Call(HuffmanCompressCmd, "huffman_compress", words); }
  // Takes ints so a table can write values such as 0xFF directly, and appends them one by one
  // because the data holds zero bytes, which would end a plain string literal.
  static std::string Bytes(const std::vector<int>& v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
  }
};

// For "aab" the count 4, low byte first, is the three input bytes plus an added 0xFF symbol. Then
// come 29 tree bits, where 0 is an internal node and 1 starts an eight-bit leaf: two zeros, then
// the leaves 0xFF, 0x62 and 0x61. The codes 1, 1, 01, 00 and five zero bits complete the last
// byte. The .ttf lists the same bytes in decimal, so 0x3F appears as 63.
TEST_F(Huffman, SmallInputsGiveTheDocumentedBytes) {
  struct Case {
    std::string input;
    std::string huf;
    std::string ttf;
  };
  const std::vector<Case> cases = {
      {"", Bytes({1, 0, 0, 0, 0xFF, 0x80}), "1,0,0,0,255,128"},
      {"aab", Bytes({4, 0, 0, 0, 0x3F, 0xF6, 0x2B, 0x0E, 0x80}), "4,0,0,0,63,246,43,14,128"},
  };
  for (const Case& c : cases) {
    qn_test::WriteFile("in.bin", c.input);
    messages_.clear();
    ASSERT_EQ(Run({"-in", "in.bin"}), TCL_OK) << messages_.text();
    EXPECT_EQ(qn_test::ReadFile("in.huf"), c.huf);
    EXPECT_EQ(qn_test::ReadFile("in.ttf"), c.ttf);
    EXPECT_TRUE(messages_.Contains("Huffuman Compress file convert to ASCII array file:  in.ttf")) << messages_.text();
    ASSERT_EQ(Run({"-in", "in.huf", "-decode"}), TCL_OK) << messages_.text();
    EXPECT_EQ(qn_test::ReadFile("in.dec"), c.input);
  }
  // The codes of "aab": 0xFF 00, 0x62 01, 0x61 1.
  uint64_t counts[256] = {};
  counts[0x61] = 2;
  counts[0x62] = 1;
  counts[0xFF] = 1;
  // 0xFF and 0x62 merge first, and their weight of 2 ties with 0x61. The expected codes pin how
  // ties fall: the merged pair takes the 0 side, with 0xFF ahead of 0x62. Another choice could be
  // just as short but would change the file's bytes.
  const huffman::CodeBook book = huffman::BuildCodeBook(counts);
  EXPECT_EQ(book.codes[0xFF].length, 2);
  EXPECT_EQ(book.codes[0xFF].code, 0u);
  EXPECT_EQ(book.codes[0x62].length, 2);
  EXPECT_EQ(book.codes[0x62].code, 1u);
  EXPECT_EQ(book.codes[0x61].length, 1);
  EXPECT_EQ(book.codes[0x61].code, 1u);
}

TEST_F(Huffman, OutputNamesComeFromTheFileNamesLastExtension) {
  fs::create_directories("d.x");
  fs::create_directories("dir");
  struct Case {
    std::vector<std::string> words;
    std::string huf;
    std::string ttf;
  };
  // The dots in "./" and "d.x/" belong to the folder, not to the extension. An input that already
  // ends in .huf gets a second .huf, so it is not overwritten. No two rows share an output name,
  // so an earlier row cannot satisfy the existence checks.
  const std::vector<Case> cases = {
      {{"-in", "./fw.bin"}, "./fw.huf", "./fw.ttf"},
      {{"-in", "d.x/fw.bin"}, "d.x/fw.huf", "d.x/fw.ttf"},
      {{"-in", "dir/a.tar.gz"}, "dir/a.tar.huf", "dir/a.tar.ttf"},
      {{"-in", "dir/plain"}, "dir/plain.huf", "dir/plain.ttf"},
      {{"-in", "dir/x.huf"}, "dir/x.huf.huf", "dir/x.ttf"},
      {{"-in", "dir/fw.bin", "-huf", "dir/o1", "-ttf", "dir/o2"}, "dir/o1", "dir/o2"},
  };
  for (const Case& c : cases) {
    qn_test::WriteFile(c.words[1], "hello");
    messages_.clear();
    ASSERT_EQ(Run(c.words), TCL_OK) << c.words[1] << messages_.text();
    EXPECT_TRUE(fs::exists(c.huf)) << c.huf;
    EXPECT_TRUE(fs::exists(c.ttf)) << c.ttf;
    EXPECT_EQ(qn_test::ReadFile(c.words[1]), "hello") << "the input was overwritten";
  }
  // DATA.HUF decodes into DATA.dec.
  fs::copy_file("dir/o1", "DATA.HUF");
  // dir/o1 is the Huffman file from the table's last row, hence "hello". The upper-case extension
  // passes the check that -decode makes on the input name.
  ASSERT_EQ(Run({"-in", "DATA.HUF", "-decode"}), TCL_OK) << messages_.text();
  EXPECT_EQ(qn_test::ReadFile("DATA.dec"), "hello");
}

TEST_F(Huffman, RefusalsAndDamagedFiles) {
  EXPECT_EQ(Run({}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: -in option is necessary to this command"));
  messages_.clear();
  EXPECT_EQ(Run({"-in", "missing.bin"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("Can`t open input file, please check"));
  qn_test::WriteFile("x.bin", "abc");
  messages_.clear();
  EXPECT_EQ(Run({"-in", "x.bin", "-decode"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("-decode option needs a .huf input file"));
  messages_.clear();
  EXPECT_EQ(Run({"-in", "x.bin", "-huf", "nodir/x.huf"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("Open file huffman file fail"));
  // A .ttf that cannot be written, or that names the input or the .huf
  // file, fails the command and leaves neither output; the input stays.
  for (const std::string ttf : {"nodir/x.ttf", "x.bin", "./x.bin", "x.huf"}) {
    // Removed so that the existence check below speaks for this run alone. The last name in the
    // list, x.huf, clashes with the default -huf name for x.bin.
    fs::remove("x.huf");
    messages_.clear();
    EXPECT_EQ(Run({"-in", "x.bin", "-ttf", ttf}), TCL_ERROR) << ttf;
    EXPECT_TRUE(messages_.Contains("PRG-8001 ERROR: Fail to open  " + ttf)) << ttf << messages_.text();
    EXPECT_FALSE(fs::exists("x.huf")) << ttf;
    EXPECT_EQ(qn_test::ReadFile("x.bin"), "abc") << ttf;
  }

  // A valid file to damage: its count is 8, seven bytes plus the added 0xFF, and its six leaves
  // need 5 + 6 * 9 = 59 tree bits.
  const std::vector<uint8_t> encoded = huffman::EncodeBytes({'h', 'e', 'l', 'l', 'o', 'o', 'w'});
  const std::string good(encoded.begin(), encoded.end());
  // 300 internal nodes, then leaves: the 257th leaf is one too many.
  std::string tree_bits(300, '0');
  // 300 internal nodes need 301 leaves, so this tree closes properly and is not refused for
  // running out of bits.
  for (int i = 0; i < 301; ++i) tree_bits += "100000000";
  std::string many_leaves("\x05\x00\x00\x00", 4);
  for (size_t i = 0; i < tree_bits.size(); i += 8) {
    int v = 0;
    // Packs the first bit highest. Positions past the end count as 0, which pads the last byte:
    // 3009 bits fill 377 bytes.
    for (size_t k = 0; k < 8; ++k) v = (v << 1) | (i + k < tree_bits.size() && tree_bits[i + k] == '1');
    many_leaves.push_back(static_cast<char>(v));
  }
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::string big_n = good;
  big_n[0] = static_cast<char>(100);  // more symbols than the codes hold
  std::string negative = good;
  // Byte 3 is the highest byte of the count, so 0x80 sets the sign bit of the 32-bit value.
  negative[3] = static_cast<char>(0x80);
  // The cuts leave 3 of the 4 count bytes, then a count with no tree, then 16 of the 59 tree bits.
  // The "zero symbols" row is the file of an empty input with its count lowered from 1 to 0.
  const std::vector<Case> damaged = {
      {"short header", good.substr(0, 3)},
      {"no tree", good.substr(0, 4)},
      {"cut tree", good.substr(0, 6)},
      {"zero symbols", Bytes({0, 0, 0, 0, 0xFF, 0x80})},
      {"negative count", negative},
      {"codes cut short", big_n},
      {"internal nodes only", std::string("\x05\x00\x00\x00", 4) + std::string(300, '\0')},
      {"tree of 257 leaves", many_leaves},
  };
  for (const Case& c : damaged) {
    qn_test::WriteFile("bad.huf", c.bytes);
    fs::remove("bad.dec");
    messages_.clear();
    EXPECT_EQ(Run({"-in", "bad.huf", "-decode"}), TCL_ERROR) << c.name;
    EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: Huffman file bad.huf is damaged")) << c.name << messages_.text();
    EXPECT_FALSE(fs::exists("bad.dec")) << c.name;
  }
}

// Random 1 MiB and 16 MiB files and a file whose byte counts follow the
// Fibonacci numbers (codes longer than 32 bits), each decoded by -decode and
// by the independent decoder.
TEST_F(Huffman, LargeFilesRoundTripThroughAnIndependentDecoder) {
  std::mt19937 rng(7);
  struct Case {
    std::string name;
    std::string data;
    int min_depth;
  };
  std::vector<Case> cases;
  for (size_t size : {size_t(1) << 20, size_t(16) << 20}) {
    std::string d(size, '\0');
    for (char& c : d) c = static_cast<char>(rng() & 0xFF);
    cases.push_back({"random" + std::to_string(size), std::move(d), 1});
  }
  {
    // Symbols 0..33 with counts 1, 1, 2, 3, 5, ...: a code tree 33+ deep.
    std::string d;
    uint64_t a = 1, b = 1;
    for (int s = 0; s < 34; ++s) {
      // With Fibonacci counts the two lightest nodes are in turn the tree built so far and the
      // next symbol, so each symbol adds a level. 34 leaves in such a chain reach depth 33.
      d.append(static_cast<size_t>(a), static_cast<char>(s));
      const uint64_t n = a + b;
      a = b;
      b = n;
    }
    // The tree depends on the counts alone, so shuffling keeps its depth while mixing long and
    // short codes through the file.
    std::shuffle(d.begin(), d.end(), rng);
    cases.push_back({"fibonacci", std::move(d), 33});
  }
  const fs::path decoder = fs::path(QN_ANALYSIS_TEST_DIR) / "huf_decode.py";
  for (const Case& c : cases) {
    const std::string in = c.name + ".bin";
    qn_test::WriteFile(in, c.data);
    ASSERT_EQ(Run({"-in", in}), TCL_OK) << messages_.text();
    // The .py file receives the decoded data and is not a script. The tree depth arrives on
    // standard output, so the exit code is checked before std::stoi, which throws when there is no
    // number.
    const qn_test::RunResult r =
        qn_test::RunProgram("/usr/bin/python3", {decoder.string(), c.name + ".huf", c.name + ".py"},
                            qn_test::RunOptions{"", dir_.path(), {}, {}, 240000});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(std::stoi(r.out), c.min_depth) << c.name;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, up to 16 MiB each,
    // on a mismatch.
    EXPECT_TRUE(qn_test::ReadFile(c.name + ".py") == c.data) << c.name;
    ASSERT_EQ(Run({"-in", c.name + ".huf", "-decode"}), TCL_OK) << messages_.text();
    EXPECT_TRUE(qn_test::ReadFile(c.name + ".dec") == c.data) << c.name;
  }
}

}  // namespace
