// libFuzzer target of the .huf decoder: any bytes decode or are refused
// (never more symbols than the header names), and the input itself, coded
// and decoded again, comes back unchanged.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "commands/analysis/huffman.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4) {
    const uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    // A one-leaf tree needs no bits: keep the output of such headers small.
    if (n <= (1u << 16)) {
      std::vector<uint8_t> out;
      std::string error;
      const bool ok = huffman::DecodeBytes(data, size, out, error);
      FUZZ_CHECK(n == 0 || out.size() <= n - 1, "no more symbols than the header names");
      if (ok) FUZZ_CHECK(out.size() + 1 == n, "a decoded file has N - 1 bytes");
    }
  }
  const std::vector<uint8_t> input(data, data + size);
  const std::vector<uint8_t> coded = huffman::EncodeBytes(input);
  std::vector<uint8_t> back;
  std::string error;
  FUZZ_CHECK(huffman::DecodeBytes(coded.data(), coded.size(), back, error), "an encoded file decodes");
  FUZZ_CHECK(back == input, "the round trip gives the input back");
  return 0;
}
