// Masking of key values in command lines before they are logged.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"

namespace {

constexpr const char* kMask = "******";

// One word of Tcl text: the whole span as written and the span of its
// content (inside braces or quotes when it has them).
struct Word {
  size_t begin, end;    // raw span [begin, end)
  size_t cbegin, cend;  // content span
  bool separator;       // a command separator (';' or newline)
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Splits text[from, to) into words, the way Tcl sees words and list items
// (braces nest, quotes group, backslash escapes one character).  An
// unterminated group runs to the end.
std::vector<Word> SplitWords(const std::string& s, size_t from, size_t to, bool commands) {
  std::vector<Word> words;
  size_t i = from;
  while (i < to) {
    char c = s[i];
    if (IsSpace(c) || (!commands && c == '\n')) {
      ++i;
      continue;
    }
    if (commands && (c == ';' || c == '\n')) {
      words.push_back({i, i + 1, i, i + 1, true});
      ++i;
      continue;
    }
    Word w{i, i, i, i, false};
    if (c == '{') {
      int depth = 0;
      size_t j = i;
      for (; j < to; ++j) {
        if (s[j] == '\\') {
          ++j;
          continue;
        }
        if (s[j] == '{') ++depth;
        if (s[j] == '}' && --depth == 0) break;
      }
      w.cbegin = i + 1;
      w.cend = j < to ? j : to;
      i = j < to ? j + 1 : to;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < to && s[j] != '"'; ++j) {
        if (s[j] == '\\') ++j;
      }
      w.cbegin = i + 1;
      w.cend = j < to ? j : to;
      i = j < to ? j + 1 : to;
    } else {
      w.cbegin = i;
    }
    // Anything glued to a closing brace or quote belongs to the same word.
    while (i < to && !IsSpace(s[i]) && s[i] != '\n' && !(commands && s[i] == ';')) {
      if (s[i] == '\\') ++i;
      ++i;
    }
    if (i > to) i = to;
    w.end = i;
    if (w.cbegin == w.begin) w.cend = i;
    words.push_back(w);
  }
  return words;
}

bool EndsWithKey(const std::string& name) {
  if (name.size() < 3) return false;
  std::string tail = name.substr(name.size() - 3);
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail == "key";
}

// A field of a list that holds key material: a name ending in "key", also
// with a key number after it ("enc_key0", "enc_key1").
bool IsKeyFieldName(const std::string& name) {
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  return EndsWithKey(name.substr(0, end));
}

std::string Content(const std::string& s, const Word& w) { return s.substr(w.cbegin, w.cend - w.cbegin); }

bool IsSecretOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && EndsWithKey(word.substr(1));
}

using Spans = std::vector<std::pair<size_t, size_t>>;

// Key fields inside a field list: "name:value", "name=value", a name word
// followed by its value, or a nested list of those.
void MaskList(const std::string& s, size_t from, size_t to, Spans& spans, int depth) {
  if (depth > 8) return;
  std::vector<Word> items = SplitWords(s, from, to, false);
  for (size_t j = 0; j < items.size(); ++j) {
    const Word& it = items[j];
    std::string text = Content(s, it);
    size_t sep = text.find_first_of(":=");
    bool has_space = text.find_first_of(" \t\r\n") != std::string::npos;
    if (has_space && it.cbegin != it.begin) {
      MaskList(s, it.cbegin, it.cend, spans, depth + 1);
    } else if (sep != std::string::npos && sep > 0) {
      if (IsKeyFieldName(text.substr(0, sep))) {
        if (it.cbegin + sep + 1 < it.cend) {
          spans.push_back({it.cbegin + sep + 1, it.cend});
        } else if (j + 1 < items.size()) {
          // "name:" with the value as the next item.
          spans.push_back({items[j + 1].begin, items[j + 1].end});
          ++j;
        }
      }
    } else if (IsKeyFieldName(text) && j + 1 < items.size()) {
      // A name followed by its value, or by a lone ':' or '=' and the value.
      size_t v = j + 1;
      const std::string next = Content(s, items[v]);
      if ((next == ":" || next == "=") && v + 1 < items.size()) ++v;
      spans.push_back({items[v].begin, items[v].end});
      j = v;
    }
  }
}

Spans FindSecretSpans(const std::string& line) {
  Spans spans;
  std::vector<Word> words = SplitWords(line, 0, line.size(), true);
  size_t start = 0;  // first word of the current command
  while (start < words.size()) {
    size_t stop = start;
    while (stop < words.size() && !words[stop].separator) ++stop;
    // words[start, stop) is one command
    for (size_t i = start + 1; i + 1 < stop; ++i) {
      if (words[i].cbegin != words[i].begin) continue;  // braced or quoted: a value
      std::string text = Content(line, words[i]);
      if (IsSecretOption(text)) {
        spans.push_back({words[i + 1].begin, words[i + 1].end});
        ++i;
      } else if (text == "-l") {
        MaskList(line, words[i + 1].cbegin, words[i + 1].cend, spans, 0);
        ++i;
      }
    }
    // program_efuse <name> <value>: every option of that command carries a
    // value, so the positional words are those outside option pairs.
    if (start < stop && Content(line, words[start]) == "program_efuse") {
      std::vector<size_t> positional;
      for (size_t i = start + 1; i < stop; ++i) {
        std::string text = Content(line, words[i]);
        if (words[i].cbegin == words[i].begin && text.size() > 1 && text[0] == '-') {
          ++i;
          continue;
        }
        positional.push_back(i);
      }
      if (positional.size() >= 2 && EndsWithKey(Content(line, words[positional[0]]))) {
        spans.push_back({words[positional[1]].begin, words[positional[1]].end});
      }
    }
    start = stop + 1;
  }
  return spans;
}

// A second, flat look at the text: whitespace-separated tokens, so that a
// secret option still gets its value masked when an unbalanced brace or quote
// earlier in the line hides it from the word split above.
void AddFlatSpans(const std::string& s, Spans& spans) {
  auto is_space = [](char c) { return IsSpace(c) || c == '\n'; };
  auto core = [&s](size_t b, size_t e) {
    while (b < e && (s[b] == '{' || s[b] == '"' || s[b] == '[')) ++b;
    while (e > b && (s[e - 1] == '}' || s[e - 1] == '"' || s[e - 1] == ']' || s[e - 1] == ';')) --e;
    return std::make_pair(b, e);
  };
  std::vector<std::pair<size_t, size_t>> tokens;
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t b = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > b) tokens.push_back({b, i});
  }
  for (size_t t = 0; t + 1 < tokens.size(); ++t) {
    auto [b, e] = core(tokens[t].first, tokens[t].second);
    if (!IsSecretOption(s.substr(b, e - b))) continue;
    size_t vstart = tokens[t + 1].first;
    if (s[vstart] == '{' || s[vstart] == '"') {
      // A grouped value: mask up to its matching close, or to the end.
      std::vector<Word> w = SplitWords(s, vstart, s.size(), false);
      if (!w.empty() && w[0].cbegin < w[0].cend) spans.push_back({w[0].cbegin, w[0].cend});
      continue;
    }
    auto [vb, ve] = core(vstart, tokens[t + 1].second);
    if (vb < ve) spans.push_back({vb, ve});
  }
}

std::string ApplySpans(const std::string& line, Spans spans) {
  if (spans.empty()) return line;
  std::sort(spans.begin(), spans.end());
  std::string out;
  out.reserve(line.size());
  size_t pos = 0;
  for (size_t i = 0; i < spans.size();) {
    size_t b = spans[i].first, e = spans[i].second;
    // Merge spans that overlap (a word and a token inside it).
    for (++i; i < spans.size() && spans[i].first < e; ++i) e = std::max(e, spans[i].second);
    out.append(line, pos, b - pos);
    out.append(kMask);
    pos = e;
  }
  out.append(line, pos, std::string::npos);
  return out;
}

}  // namespace

std::string MaskSecretOptions(const std::string& line) {
  Spans spans = FindSecretSpans(line);
  AddFlatSpans(line, spans);
  return ApplySpans(line, std::move(spans));
}

std::string MaskSecretWords(const std::vector<std::string>& words) {
  // Word by word first: once the words are joined, the items of a -l list
  // are no longer one word and a key field after the first would be missed.
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) line += ' ';
    if (i >= 2 && IsSecretOption(words[i - 1])) {
      line += kMask;
    } else if (i >= 2 && words[i - 1] == "-l") {
      Spans spans;
      MaskList(words[i], 0, words[i].size(), spans, 0);
      line += ApplySpans(words[i], std::move(spans));
    } else {
      line += words[i];
    }
  }
  return MaskSecretOptions(line);
}

bool HasSecretOptions(const std::string& line) {
  Spans spans = FindSecretSpans(line);
  AddFlatSpans(line, spans);
  return !spans.empty();
}
