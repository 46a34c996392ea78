// libFuzzer target: the bitstream word reader over its four encodings, the
// header-key reader and the packet splitter, on bytes in memory.
//
// The first byte picks the encoding (and the spelling of the extension);
// the rest is the file.  What must hold:
//   - the words read, written again in the same encoding behind the same
//     header lines, read back as the same words and lines; written in each
//     of the other encodings they read back the same too;
//   - skipping k words and reading one gives the k-th word;
//   - the sync search stops at the first sync word, and the word after it
//     is the next one read;
//   - the header keys written again as "#key: value" lines read back as the
//     same keys and values;
//   - the packets of a stream that is not cut short hold every word of it,
//     in order.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/packet/func_bit.h"
#include "config/packet/generation_parsers.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

const char* const kNames[] = {"f.bit", "f.bin", "f.bas", "f.hex", "f.BMK", "f.Bin", "f.bma", "f.HEX"};

struct Reading {
  bool ok = false;  // read to the end without a bad character or a cut word
  std::vector<std::string> header;  // the trimmed header lines that begin with '#'
  std::vector<uint32_t> words;      // every word after the header
};

Reading ReadAll(const std::string& name, const std::string& bytes) {
  Reading r;
  cfg::BitFileBytes b{bytes.data(), bytes.size()};
  cfg::FuncBit reader(name, &b);
  if (!reader.Rewind()) return r;
  try {
    if (reader.Kind() != cfg::kBitFileBin) {
      std::vector<std::string> lines;
      reader.SkipHeaderLines(&lines);
      for (const auto& l : lines)
        if (!l.empty() && l[0] == '#') r.header.push_back(l);
    }
    while (!reader.Eof()) {
      const uint32_t w = reader.ReadWord();
      if (reader.Fail()) break;
      r.words.push_back(w);
    }
  } catch (const std::invalid_argument&) {
    return r;
  }
  r.ok = !reader.Truncated();
  return r;
}

std::string Encode(cfg::BitFileKind kind, const std::vector<std::string>& header, const std::vector<uint32_t>& words,
                   uint8_t style) {
  std::string out;
  if (kind != cfg::kBitFileBin) {
    for (const auto& h : header) out += h + ((style & 1) ? "\r\n" : "\n");
    out += "\n";
  }
  static const char kHexLower[] = "0123456789abcdef";
  static const char kHexUpper[] = "0123456789ABCDEF";
  const char* hex = (style & 4) ? kHexUpper : kHexLower;
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t w = words[i];
    switch (kind) {
      case cfg::kBitFileBit:
      case cfg::kBitFileBin:
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(w >> s));
        break;
      case cfg::kBitFileBas:
        for (int b = 31; b >= 0; --b) out.push_back(((w >> b) & 1) ? '1' : '0');
        break;
      default:
        for (int s = 28; s >= 0; s -= 4) out.push_back(hex[(w >> s) & 15]);
        break;
    }
    // Text words may stand on lines of their own: LF, CR LF or a lone CR.
    if (kind == cfg::kBitFileBas || kind == cfg::kBitFileHex) {
      if (style & 2) out += (i % 3 == 0) ? "\n" : (i % 3 == 1) ? "\r\n" : "\r";
    }
  }
  return out;
}

const char* NameOf(cfg::BitFileKind kind) {
  switch (kind) {
    case cfg::kBitFileBit: return "g.bit";
    case cfg::kBitFileBin: return "g.bin";
    case cfg::kBitFileBas: return "g.bas";
    default: return "g.hex";
  }
}

void CheckHeaderKeys(const std::string& name, const std::string& bytes) {
  cfg::BitFileBytes b{bytes.data(), bytes.size()};
  cfg::NW2ParseBit parser(name, &b);
  cfg::BitHeaderMap keys;
  if (!parser.ReadHeader(keys) || parser.Kind() == cfg::kBitFileBin) return;
  // Written again: a key without a value that begins with '#' is a line of
  // its own; every other entry is "#key: value" (an empty key as "# :").
  std::string text;
  for (const auto& [k, v] : keys) {
    if (v.empty() && !k.empty() && k[0] == '#') {
      text += k + "\n";
    } else {
      text += "#" + (k.empty() ? std::string(" ") : k) + ": " + v + "\n";
    }
  }
  text += "\n";
  cfg::BitFileBytes b2{text.data(), text.size()};
  cfg::NW2ParseBit again(name, &b2);
  cfg::BitHeaderMap keys2;
  FUZZ_CHECK(again.ReadHeader(keys2), "header written again cannot be read");
  FUZZ_CHECK(keys2 == keys, "header keys written again read back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size < 1) return 0;
  ErrorMessageKeeper keep;
  const std::string name = kNames[data[0] & 7];
  const uint8_t style = data[0] >> 3;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const cfg::BitFileKind kind = cfg::BitFileKindFromName(name);

  const Reading first = ReadAll(name, bytes);
  if (first.ok) {
    // Round trip in the same encoding and in every other.
    for (int k = cfg::kBitFileBit; k <= cfg::kBitFileHex; ++k) {
      const auto other = static_cast<cfg::BitFileKind>(k);
      const std::vector<std::string> header = other == cfg::kBitFileBin || kind == cfg::kBitFileBin
                                                  ? std::vector<std::string>{}
                                                  : first.header;
      const std::string text = Encode(other, header, first.words, style);
      const std::string other_name = other == kind ? name : NameOf(other);
      const Reading again = ReadAll(other_name, text);
      FUZZ_CHECK(again.ok, "words written again cannot be read");
      FUZZ_CHECK(again.words == first.words, "words written again read back different");
      if (other != cfg::kBitFileBin) FUZZ_CHECK(again.header == header, "header lines read back different");
    }

    // Skipping agrees with reading, on the bytes as they stand.
    if (!first.words.empty()) {
      cfg::BitFileBytes b{bytes.data(), bytes.size()};
      cfg::FuncBit reader(name, &b);
      const size_t k = (style * 7u) % first.words.size();
      reader.Rewind();
      if (kind != cfg::kBitFileBin) reader.SkipHeaderLines(nullptr);
      reader.SkipWords(static_cast<int64_t>(k));
      const uint32_t w = reader.ReadWord();
      FUZZ_CHECK(!reader.Fail() && w == first.words[k], "skipping k words and reading one missed word k");
    }

    // The sync search.
    {
      cfg::BitFileBytes b{bytes.data(), bytes.size()};
      cfg::FuncBit reader(name, &b);
      reader.Rewind();
      const bool found = reader.SkipHeader();
      size_t at = 0;
      while (at < first.words.size() && first.words[at] != cfg::kSyncWord) ++at;
      FUZZ_CHECK(found == (at < first.words.size()), "sync search disagrees with the words");
      if (found && at + 1 < first.words.size()) {
        const uint32_t w = reader.ReadWord();
        FUZZ_CHECK(!reader.Fail() && w == first.words[at + 1], "word after the sync word differs");
      }
    }

    // Packets cover the stream.
    {
      cfg::BitFileBytes b{bytes.data(), bytes.size()};
      cfg::NW2ParseBit parser(name, &b);
      std::vector<std::string> lines;
      std::vector<cfg::BitPacket> packets;
      if (parser.ParsePackets(lines, packets, style & 8)) {
        std::vector<uint32_t> all;
        for (const auto& p : packets) all.insert(all.end(), p.words.begin(), p.words.end());
        FUZZ_CHECK(all == first.words, "packets do not hold the words of the stream");
      }
    }
  }
  CheckHeaderKeys(name, bytes);
  return 0;
}
