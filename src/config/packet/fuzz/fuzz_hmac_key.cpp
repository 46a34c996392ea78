// libFuzzer target: the HMAC key-file reader and the HMAC insertion, on a
// key line and a bitstream in memory.
//
// The input is the key file's first line, a line feed, one byte that picks
// the bitstream's encoding, and the bitstream.  What must hold:
//   - the key is accepted exactly when the line begins with a run of 64 hex
//     digits;
//   - with an accepted key and stream, the output holds the input's words
//     unchanged around the inserted blocks, the key blocks are the key XOR
//     the two pads, the length words are the lengths of what they cover,
//     and the HMAC value is HMAC-SHA256 (RFC 2104) of the key over the
//     covered words, computed here on its own.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/packet/crypto/sha256.h"
#include "config/packet/func_bit.h"
#include "config/packet/hmac_stream_writer.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

const char* const kNames[] = {"f.bit", "f.bin", "f.bas", "f.hex"};

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& w, size_t from, size_t to) {
  std::vector<uint8_t> b;
  for (size_t i = from; i < to; ++i)
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(w[i] >> s));
  return b;
}

std::vector<uint8_t> Hmac(const uint8_t key[32], const std::vector<uint8_t>& msg) {
  uint8_t k[64] = {};
  std::memcpy(k, key, 32);
  std::vector<uint8_t> inner(64), outer(64);
  for (int i = 0; i < 64; ++i) {
    inner[i] = k[i] ^ 0x36;
    outer[i] = k[i] ^ 0x5C;
  }
  inner.insert(inner.end(), msg.begin(), msg.end());
  const auto d1 = Sha256Digest(inner.data(), inner.size());
  outer.insert(outer.end(), d1.begin(), d1.end());
  const auto d2 = Sha256Digest(outer.data(), outer.size());
  return std::vector<uint8_t>(d2.begin(), d2.end());
}

int Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  ErrorMessageKeeper keep;
  std::string_view line, rest;
  qn_fuzz::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), "\n", line, rest);
  if (rest.empty()) return 0;
  const std::string name = kNames[static_cast<uint8_t>(rest[0]) & 3];
  const std::string stream(rest.substr(1));

  cfg::BitFileBytes bytes{stream.data(), stream.size()};
  HmacStreamWriter writer(std::make_unique<cfg::FuncBit>(name, &bytes));
  size_t run = 0;
  while (run < line.size() && std::isxdigit(static_cast<unsigned char>(line[run]))) ++run;
  const bool accepted = writer.CheckKey(std::string(line));
  FUZZ_CHECK(accepted == (run == 64), "key accepted against its run of hex digits");
  if (!accepted) return 0;
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(Digit(line[2 * i]) << 4 | Digit(line[2 * i + 1]));

  // The input's words after its header, read on their own.
  std::vector<uint32_t> in;
  {
    cfg::FuncBit r(name, &bytes);
    r.Rewind();
    try {
      if (r.Kind() != cfg::kBitFileBin) r.SkipHeaderLines(nullptr);
      while (!r.Eof()) {
        const uint32_t w = r.ReadWord();
        if (r.Fail()) break;
        in.push_back(w);
      }
    } catch (const std::invalid_argument&) {
      return 0;
    }
    if (r.Truncated()) return 0;
  }
  bool ok = false;
  try {
    ok = writer.CopyToSync();
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (!ok) return 0;

  const std::vector<uint32_t>& w = writer.Words();
  const size_t p = writer.InnerKeyPosition();
  const size_t len = writer.LengthPosition();
  FUZZ_CHECK(p + 31 <= w.size() && len + 1 + 16 + 64 + 8 + 3 <= w.size() && len >= p + 31 + 15, "blocks out of place");
  uint32_t kw[16] = {};
  for (int i = 0; i < 8; ++i) kw[i] = uint32_t{key[4 * i]} << 24 | uint32_t{key[4 * i + 1]} << 16 | uint32_t{key[4 * i + 2]} << 8 | key[4 * i + 3];
  for (int i = 0; i < 16; ++i) {
    FUZZ_CHECK(w[p + i] == (kw[i] ^ 0x36363636u), "inner key block");
    FUZZ_CHECK(w[len + 1 + i] == (kw[i] ^ 0x5C5C5C5Cu), "outer key block");
  }
  for (int i = 0; i < 8; ++i) FUZZ_CHECK(w[p + 16 + i] == 0xFFFFFFFFu, "fill before the sync word");
  FUZZ_CHECK(w[p + 24] == 0xCC55AA33u, "sync word");
  const size_t pad = len - 15;  // first word of the padding block
  FUZZ_CHECK(w[pad] == 0x80000000u && (pad - p) % 16 == 0, "padding block not on a block boundary");
  const uint32_t v = 32u * static_cast<uint32_t>(len + 17 - p);
  // The HMAC packet stands at the first packet boundary from the second
  // word after the sync word on, the place every reader looks at.
  const size_t hp = writer.HmacPacketPosition();
  FUZZ_CHECK(hp >= p + 25 && hp + 4 <= pad, "HMAC packet out of place");
  FUZZ_CHECK(w[hp] == 0x91D00002u && w[hp + 1] == v && w[hp + 3] == 0x80000000u, "HMAC packet length");
  {
    const size_t sync = static_cast<size_t>(std::find(in.begin(), in.end(), 0xCC55AA33u) - in.begin());
    cfg::HmacPacketPlace place;
    size_t i = sync + 1;
    while (i < in.size() && !place.Before(in[i])) ++i;
    FUZZ_CHECK(place.Found() && i - sync - 1 == hp - p - 25, "HMAC packet not at the packet boundary");
  }
  FUZZ_CHECK(w[len] == v - 1024, "padding length word");
  for (int i = 0; i < 64; ++i) FUZZ_CHECK(w[len + 17 + i] == 0xFFFFFFFFu, "fill after the outer key block");
  const std::vector<uint8_t> mac = Hmac(key, Bytes(w, p + 16, pad));
  FUZZ_CHECK(Bytes(w, len + 81, len + 89) == mac, "HMAC value");

  // The input's words, with the inserted blocks taken out again.
  std::vector<uint32_t> back(w.begin(), w.begin() + static_cast<long>(p));
  back.push_back(0xCC55AA33u);
  back.insert(back.end(), w.begin() + static_cast<long>(p + 25), w.begin() + static_cast<long>(hp));
  std::vector<uint32_t> body(w.begin() + static_cast<long>(hp + 4), w.begin() + static_cast<long>(pad));
  back.insert(back.end(), w.begin() + static_cast<long>(len + 89), w.end());
  // The body is followed by NOOP padding that the input did not hold; the
  // input's own NOOPs at the body's end cannot be told from it, so compare
  // with the padding taken from the input side too.
  const long front_words = static_cast<long>(p + 1 + hp - (p + 25));
  std::vector<uint32_t> front(back.begin(), back.begin() + front_words);
  std::vector<uint32_t> tail(back.begin() + front_words, back.end());
  FUZZ_CHECK(in.size() >= front.size() + tail.size(), "output holds more input words than the input");
  FUZZ_CHECK(std::equal(front.begin(), front.end(), in.begin()), "words before the body changed");
  FUZZ_CHECK(std::equal(tail.rbegin(), tail.rend(), in.rbegin()), "words after the body changed");
  const size_t in_body = in.size() - front.size() - tail.size();
  FUZZ_CHECK(body.size() >= in_body && std::equal(in.begin() + static_cast<long>(front.size()),
                                                   in.begin() + static_cast<long>(front.size() + in_body), body.begin()),
             "body words changed");
  for (size_t i = in_body; i < body.size(); ++i) FUZZ_CHECK(body[i] == 0x80000000u, "body padding not NOOP");
  return 0;
}
