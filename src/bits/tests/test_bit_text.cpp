// Bit-text and hex-text conversions: the edge behaviour that callers rely on.
#include <gtest/gtest.h>

#include <cctype>

#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "message_capture.h"

namespace {

// Both letter cases give the same four bits, and a refused character gives an empty string plus
// one message. The empty-log check comes before the bad call, so the count of 1 belongs to 'g'
// alone.
TEST(HexStrToBiStr, DigitsAndRefusal) {
  qn_test::MessageCapture cap;
  const std::pair<char, const char*> cases[] = {{'0', "0000"}, {'9', "1001"}, {'a', "1010"}, {'A', "1010"},
                                                {'F', "1111"}, {'f', "1111"}};
  for (auto [ch, bits] : cases) EXPECT_EQ(HexStrToBiStr(ch), bits) << ch;
  EXPECT_TRUE(cap.lines().empty());
  EXPECT_EQ(HexStrToBiStr('g'), "");
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0], "PRG-8000 ERROR: HexStrToBiStr: wrong format value g");
}

// One bad character empties the whole result: "AG" gives "" although 'A' by itself would convert.
// A "0x" prefix is refused too, and ':' follows '9' in ASCII, so it catches a digit range that is
// one too wide.
TEST(HexToBin, ConvertsOrFailsWhole) {
  qn_test::MessageCapture cap;
  EXPECT_EQ(HexToBin(""), "");
  EXPECT_EQ(HexToBin("00"), "00000000");
  EXPECT_EQ(HexToBin("1A"), "00011010");
  EXPECT_EQ(HexToBin("1a"), "00011010");
  EXPECT_EQ(HexToBin("DEADbeef"), "11011110101011011011111011101111");
  EXPECT_TRUE(cap.lines().empty());
  for (const char* bad : {"0x1A", "12 34", "1:", "AG"}) {
    // Without this reset the lines from earlier inputs would add to the count below.
    cap.clear();
    EXPECT_EQ(HexToBin(bad), "") << bad;
    ASSERT_EQ(cap.lines().size(), 1u) << bad;
    EXPECT_EQ(cap.lines()[0], std::string("PRG-5004 WARNING: HexToBin wrong format value ") + bad);
  }
}

TEST(HexToBinQuiet, ConvertsLikeHexToBinAndRefusesWithoutAMessage) {
  qn_test::MessageCapture cap;
  const struct {
    const char* hex;
    const char* bits;
  } cases[] = {
      {"", ""},          {"00", "00000000"}, {"1A", "00011010"}, {"a5", "10100101"},
      {"DEADbeef", "11011110101011011011111011101111"},
      {"0x1A", ""},      {"12 34", ""},      {"g1", ""},         {"A:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexToBinQuiet(c.hex), c.bits) << c.hex;
    // Refused inputs skip this comparison, because HexToBin would report them and break the
    // empty-log check at the end.
    if (*c.bits) EXPECT_EQ(HexToBinQuiet(c.hex), HexToBin(c.hex)) << c.hex;
  }
  EXPECT_TRUE(cap.lines().empty());
}

// 0x1F is 00011111 in full: width 6 drops two leading zeros, width 10 puts two more in front.
TEST(HexToBinFixedWidth, KeepsTheLowBitsOrPads) {
  qn_test::MessageCapture cap;
  EXPECT_EQ(HexToBinFixedWidth("1F", 6), "011111");
  EXPECT_EQ(HexToBinFixedWidth("1F", 10), "0000011111");
  EXPECT_EQ(HexToBinFixedWidth("1F", 8), "00011111");
  EXPECT_EQ(HexToBinFixedWidth("", 3), "000");
  EXPECT_TRUE(cap.lines().empty());
  // A refused text is padded as if it had no digits, so the message is what tells it from a real
  // zero.
  EXPECT_EQ(HexToBinFixedWidth("0x1F", 8), "00000000");
  EXPECT_TRUE(cap.Contains("PRG-5004")) << cap.text();
}

TEST(ReverseBits, ReversesEveryCharacter) {
  EXPECT_EQ(ReverseBits(""), "");
  EXPECT_EQ(ReverseBits("1"), "1");
  EXPECT_EQ(ReverseBits("1100101"), "1010011");
}

TEST(HexKeyToBin, ConvertsLikeHexToBinAndNeverShowsTheText) {
  qn_test::MessageCapture cap;
  EXPECT_EQ(HexKeyToBin("1a"), HexToBin("1a"));
  EXPECT_TRUE(cap.lines().empty());
  EXPECT_EQ(HexKeyToBin("5EC2 5EC3"), "");
  ASSERT_EQ(cap.lines().size(), 1u);
  // The mask has six characters for a nine-character text, so not even the length of the key
  // shows.
  EXPECT_EQ(cap.lines()[0], "PRG-5004 WARNING: HexToBin wrong format value ******");
}

// Overflow keeps the low 32 bits: of the nine digits in "123456789" the leading 1 falls out. An
// odd character takes the place of a 0 digit and does not end the number, so "1G" is 1 * 16 + 0 =
// 16.
TEST(HexStrToInt, PrefixOddCharactersAndOverflow) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"0x1F", 31},     {"0X1f", 31}, {"1G", 16},       {"123456789", 0x23456789}, {"", 0},
      {"0x", 0},        {"ffffffff", 0xFFFFFFFFu},       {"00000000ABCDEF01", 0xABCDEF01u},
      {"x1", 1},  // only a leading "0x" is a prefix; a lone 'x' counts as 0
  };
  for (auto [text, value] : cases) EXPECT_EQ(HexStrToInt(text), value) << text;
}

// The two limits differ by one in size: -2147483648 is accepted while 2147483648 is not. The
// twenty-digit text exceeds 64 bits as well, so it also covers overflow during parsing in a wider
// type.
TEST(StrToIntChecked, AcceptsOnlyPlainDecimalInRange) {
  qn_test::MessageCapture cap;
  const std::pair<const char*, int32_t> good[] = {
      {"+12", 12}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"0", 0}, {"-0", 0}, {"007", 7}};
  for (auto [text, value] : good) {
    int32_t got = -5;
    EXPECT_TRUE(StrToIntChecked("f.log line", text, got)) << text;
    EXPECT_EQ(got, value) << text;
  }
  EXPECT_TRUE(cap.lines().empty());
  const std::pair<const char*, const char*> bad[] = {
      {"2147483648", "out of range -2147483648 to 2147483647"},
      {"-2147483649", "out of range -2147483648 to 2147483647"},
      {"99999999999999999999", "out of range -2147483648 to 2147483647"},
      {" 1", "not a decimal number"},
      {"1 ", "not a decimal number"},
      {"", "not a decimal number"},
      {"+", "not a decimal number"},
      {"0x10", "not a decimal number"},
      {"1e3", "not a decimal number"},
  };
  for (auto [text, why] : bad) {
    cap.clear();
    // No good or bad text stands for -5, so finding it afterwards proves that a refusal leaves the
    // caller's variable alone.
    int32_t got = -5;
    EXPECT_FALSE(StrToIntChecked("f.log line", text, got)) << text;
    EXPECT_EQ(got, -5) << text;
    ASSERT_EQ(cap.lines().size(), 1u) << text;
    EXPECT_EQ(cap.lines()[0], std::string("PRG-8001 ERROR: f.log line ") + text + ": " + why);
  }
}

// The first digit takes the characters left over from division by 4: "110101" splits into 11 and
// 0101, giving 3 and 5. Leading zeros keep their digit, so "00001" splits into 0 and 0001 and
// gives "01".
TEST(BinStrToHexStr, GroupsFromTheLeftRemainder) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},
      {"1", "1"},
      {"00001", "01"},
      {"10000", "10"},
      {"110101", "35"},
      {"11111111", "ff"},
      {std::string(33, '1'), "1ffffffff"},
      {"1010101111001101", "abcd"},
  };
  for (const auto& [bits, hex] : cases) {
    // Starts non-empty to show that the result replaces old text instead of being appended, and
    // that a refusal clears it.
    std::string out = "stale";
    EXPECT_TRUE(BinStrToHexStr(bits, out)) << bits;
    EXPECT_EQ(out, hex) << bits;
    EXPECT_EQ(BinStrToHexStr(bits), hex);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(BinStrToUpperHexStr(bits), upper) << bits;
  }
  for (const char* bad : {"2", "0101x", "1111 0000"}) {
    std::string out = "stale";
    EXPECT_FALSE(BinStrToHexStr(bad, out)) << bad;
    EXPECT_EQ(out, "");
    EXPECT_EQ(BinStrToUpperHexStr(bad), "");
  }
}

// The word-at-a-time conversions against a digit-by-digit reading, at
// every length around the 8-character steps and with a bad character at
// each place.
TEST(BitTextToHex, MatchesDigitByDigitForwardAndBackward) {
  auto slow = [](const std::string& t) {
    std::string hex;
    // The first group has 1 to 4 characters: length 6 gives 2 and then 4, length 8 gives 4 and 4.
    const size_t head = t.size() % 4 == 0 ? 4 : t.size() % 4;
    for (size_t i = 0; i < t.size();) {
      const size_t k = i == 0 ? head : 4;
      unsigned v = 0;
      for (size_t j = 0; j < k; ++j) v = v * 2 + (t[i + j] == '1');
      hex += "0123456789abcdef"[v];
      i += k;
    }
    return hex;
  };
  uint32_t x = 99;
  for (size_t n = 0; n <= 70; ++n) {
    std::string t(n, '0');
    for (char& c : t) {
      x = x * 1103515245u + 12345u;
      // Takes bit 16 because the lowest bits of this kind of generator repeat after very few
      // steps. The fixed start value gives the same texts on each run.
      c = (x >> 16) & 1 ? '1' : '0';
    }
    // One digit for each started group of four: n = 5 needs 2, n = 0 needs none.
    std::string out((n + 3) / 4, '?');
    ASSERT_TRUE(BitTextToHex(t.data(), n, out.data())) << t;
    EXPECT_EQ(out, slow(t)) << t;
    const std::string r(t.rbegin(), t.rend());
    ASSERT_TRUE(ReversedBitTextToHex(t.data(), n, out.data())) << t;
    // Reading backward must equal reading the reversed copy forward, so here the short group comes
    // from the end of t.
    EXPECT_EQ(out, slow(r)) << t;
    // '/' and '2' are the direct neighbours of '0' and '1' in ASCII, and '\0' shows that n, not a
    // terminator, decides where the text ends. Trying each position makes a bad character land in
    // the short group as well as in the long steps.
    for (size_t at = 0; at < n; ++at)
      for (char bad : {'2', '/', 'X', '\0'}) {
        std::string b = t;
        b[at] = bad;
        EXPECT_FALSE(BitTextToHex(b.data(), n, out.data())) << n << " " << at;
        EXPECT_FALSE(ReversedBitTextToHex(b.data(), n, out.data())) << n << " " << at;
      }
  }
}

TEST(BitTextRoundTrip, HexToBinThenBack) {
  // Lower case on purpose, as BinStrToHexStr() writes lower-case digits. HexToBin() gives four
  // characters a digit, so no short group arises and the leading 0 survives the round trip.
  std::string hex = "0123456789abcdef00ff";
  EXPECT_EQ(BinStrToHexStr(HexToBin(hex)), hex);
  EXPECT_EQ(IntToHexStr(255, 2), "FF");  // the existing helper stays
}

}  // namespace
