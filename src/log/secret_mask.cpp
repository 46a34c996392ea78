// Masking of key values in command lines and in log text.
//
// One rule, two readings of the same text:
//  - as Tcl: commands split into words, braced, quoted and bracketed words
//    read again as scripts (a key line inside catch, eval, puts "[...]" or
//    any other word), option words, -l field lists and program_efuse's
//    positional value;
//  - flat: blank-separated tokens, so that a key still gets masked where an
//    unbalanced brace or quote hides it from the Tcl reading, or where the
//    text is a message and no command at all.
// A key-bearing option is one whose name ends in "key" (-key, -aes_key,
// -hmac_key) or abbreviates such a name (-k, -ke, -aes_ke); a key-bearing
// field is one whose name ends in "key" with an optional number (enc_key0,
// DECRYPT_KEY) or names an eFuse key word (EFUSE_CSUM0 ...).  The value may follow after a blank, "=" or ":".
// An option that names a key file (-key_file, -hkey_file, -key_exp: "key"
// anywhere in its name) is masked too when its value is key text itself
// (hexadecimal digits alone, 16 or more, an "0x" before them allowed): a key
// given where its file was meant.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log.h"
#include "platform/key_material.h"

namespace {

constexpr const char* kMask = "******";
constexpr int kMaxDepth = 8;

// One word of Tcl text: the whole span as written and the span of its
// content (inside braces or quotes when it has them).
struct Word {
  size_t begin, end;    // raw span [begin, end)
  size_t cbegin, cend;  // content span
  bool separator;       // a command separator (';' or newline)
  bool grouped() const { return cbegin != begin; }
};

// The line is only ever looked at through views: no part of it (a key
// among them) is copied while it is read.
using View = std::string_view;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool EqualNoCase(View a, View b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool EndsWithNoCase(View name, View tail) {
  return name.size() >= tail.size() && EqualNoCase(name.substr(name.size() - tail.size()), tail);
}

// Splits text[from, to) into words, the way Tcl sees words and list items
// (braces nest, quotes group, backslash escapes one character).  An
// unterminated group runs to the end.
std::vector<Word> SplitWords(View s, size_t from, size_t to, bool commands) {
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
    if (!w.grouped()) w.cend = i;
    words.push_back(w);
  }
  return words;
}

bool EndsWithKey(View name) { return EndsWithNoCase(name, "key"); }

// A field that holds key material: a name ending in "key", also with a key
// number after it ("enc_key0", "enc_key1"), or an eFuse key word
// ("EFUSE_CSUM0" ...).
bool IsKeyFieldName(View name) {
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  const View stem = name.substr(0, end);
  if (EndsWithKey(stem)) return true;
  return end < name.size() && EqualNoCase(stem, "efuse_csum");
}

// In free text only compound names count as fields ("aes_key", not "key").
bool IsTextKeyFieldName(View name) {
  return name.find('_') != View::npos && IsKeyFieldName(name);
}

// A key option: a name ending in "key", or an abbreviation of one ("-k",
// "-ke", "-aes_ke").  The option parser refuses an abbreviation, but the
// word after it is still the key the user typed for the option.
bool IsSecretOption(View word) {
  if (word.size() < 2 || word[0] != '-') return false;
  const View name = word.substr(1);
  if (EndsWithKey(name)) return true;
  for (View part : {View("k"), View("ke")}) {
    if (!EndsWithNoCase(name, part)) continue;
    if (name.size() == part.size() || name[name.size() - part.size() - 1] == '_') return true;
  }
  return false;
}

// An option whose value names a file of key material: "key" in its name.
bool IsKeyFileOption(View word) {
  if (word.size() < 2 || word[0] != '-') return false;
  for (size_t i = 1; i + 3 <= word.size(); ++i)
    if (EqualNoCase(word.substr(i, 3), "key")) return true;
  return false;
}

}  // namespace

bool LooksLikeKeyText(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() < 16) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

namespace {

View Content(View s, const Word& w) { return s.substr(w.cbegin, w.cend - w.cbegin); }

using Spans = std::vector<std::pair<size_t, size_t>>;

struct Masker {
  View s;
  bool free_text;  // message text rather than a command line
  Spans spans;
  bool nested = false;  // reading a script inside a word

  // In a message a value is masked only when it can be one: a text with a
  // digit, or a long run of hexadecimal letters; placeholders ("<string>")
  // and words ("or", "haven't") of help texts and messages stay.
  bool MayBeValue(size_t b, size_t e) const {
    if (!free_text) return true;
    if (b < e && s[b] == '<' && s[e - 1] == '>') return false;
    bool digit = false, hex_only = true;
    for (size_t i = b; i < e; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (std::isdigit(c)) digit = true;
      if (!std::isxdigit(c)) hex_only = false;
    }
    return digit || (hex_only && e - b >= 8);
  }

  // Masks [b, e), less the closing brackets and separators glued to a bare
  // value ("0x12]" of a command substitution keeps its "]").
  void Add(size_t b, size_t e) {
    while (e > b && (s[e - 1] == ']' || s[e - 1] == ';')) --e;
    if (b >= e || !MayBeValue(b, e)) return;
    spans.push_back({b, e});
  }
  // A value word: a grouped one whole at the top level, its content inside
  // another word (the braces there belong to the outer script's text).
  void AddWord(const Word& w) {
    if (w.grouped()) {
      if (free_text && w.cbegin >= w.cend) return;
      if (nested) spans.push_back({w.cbegin, w.cend});
      else spans.push_back({w.begin, w.end});
      return;
    }
    Add(w.begin, w.end);
  }

  // Key fields inside a field list: "name:value", "name=value", a name word
  // followed by its value, or a nested list of those.
  void List(size_t from, size_t to, int depth) {
    if (depth > kMaxDepth) return;
    std::vector<Word> items = SplitWords(s, from, to, false);
    for (size_t j = 0; j < items.size(); ++j) {
      const Word& it = items[j];
      const View text = Content(s, it);
      size_t sep = text.find_first_of(":=");
      bool has_space = text.find_first_of(" \t\r\n") != View::npos;
      if (has_space && it.grouped()) {
        List(it.cbegin, it.cend, depth + 1);
      } else if (sep != View::npos && sep > 0) {
        if (IsKeyFieldName(TrimName(text.substr(0, sep)))) {
          if (it.cbegin + sep + 1 < it.cend) {
            Add(it.cbegin + sep + 1, it.cend);
          } else if (j + 1 < items.size()) {
            // "name:" with the value as the next item.
            AddWord(items[j + 1]);
            ++j;
          }
        }
      } else if (IsKeyFieldName(text) && j + 1 < items.size()) {
        // A name followed by its value, or by a lone ':' or '=' and the value;
        // a list of names alone ("enc_key0 enc_key1") carries no value.
        size_t v = j + 1;
        const View next = Content(s, items[v]);
        if ((next == ":" || next == "=") && v + 1 < items.size()) ++v;
        if (IsKeyFieldName(Content(s, items[v]))) continue;
        AddWord(items[v]);
        j = v;
      }
    }
  }

  static View TrimName(View t) {
    while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
    while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
    return t;
  }

  // The command words [start, stop) of one command.
  void Command(const std::vector<Word>& words, size_t start, size_t stop, int depth) {
    auto bare = [&](size_t i) {
      View t = Content(s, words[i]);
      if (!words[i].grouped()) {
        while (!t.empty() && t.front() == '[') t.remove_prefix(1);
      }
      return t;
    };
    bool key_name = false;  // a -name whose value names a key field
    for (size_t i = start; i < stop; ++i) {
      const Word& w = words[i];
      // Every grouped or bracketed word is read again as a script.
      if (w.grouped()) {
        Script(w.cbegin, w.cend, depth + 1);
      } else {
        const size_t open = s.find('[', w.begin);
        if (open < w.end) Script(open + 1, w.end, depth + 1);
      }
      if (w.grouped() || i == start) continue;
      const View text = bare(i);
      const size_t sep = text.find_first_of("=:");
      if (IsSecretOption(text)) {
        if (i + 1 < stop) {
          AddWord(words[i + 1]);
          ++i;
        }
      } else if (IsKeyFileOption(text) && i + 1 < stop && LooksLikeKeyText(Content(s, words[i + 1]))) {
        AddWord(words[i + 1]);
        ++i;
      } else if (!text.empty() && text[0] == '-' && sep != View::npos &&
                 IsSecretOption(text.substr(0, sep))) {
        // "-key=value" or "-key:value" as one word.
        Add(w.end - (text.size() - sep - 1), w.end);
      } else if (text == "-l" && i + 1 < stop) {
        List(words[i + 1].cbegin, words[i + 1].cend, 0);
      } else if (text == "-name" && i + 1 < stop) {
        key_name = key_name || IsKeyFieldName(TrimName(Content(s, words[i + 1])));
      }
    }
    if (key_name) {
      for (size_t i = start + 1; i + 1 < stop; ++i)
        if (!words[i].grouped() && bare(i) == "-data") AddWord(words[i + 1]);
    }
    // program_efuse <name> <value>, also behind eval, catch and the like:
    // every option of that command carries a value, so the positional words
    // are those outside option pairs.
    for (size_t j = start; j < stop; ++j) {
      if (words[j].grouped() || bare(j) != "program_efuse") continue;
      std::vector<size_t> positional;
      for (size_t i = j + 1; i < stop; ++i) {
        const View text = Content(s, words[i]);
        if (!words[i].grouped() && text.size() > 1 && text[0] == '-') {
          ++i;
          continue;
        }
        positional.push_back(i);
      }
      if (positional.size() >= 2 && EndsWithKey(Content(s, words[positional[0]])))
        AddWord(words[positional[1]]);
      break;
    }
  }

  void Script(size_t from, size_t to, int depth) {
    if (depth > kMaxDepth || from >= to) return;
    const bool was_nested = nested;
    std::vector<Word> words = SplitWords(s, from, to, true);
    size_t start = 0;  // first word of the current command
    while (start < words.size()) {
      size_t stop = start;
      while (stop < words.size() && !words[stop].separator) ++stop;
      nested = depth > 0;
      Command(words, start, stop, depth);
      start = stop + 1;
    }
    nested = was_nested;
  }

  // The flat reading: blank-separated tokens, brackets, braces and quotes
  // around them ignored.
  void Flat() {
    auto is_space = [](char c) { return IsSpace(c) || c == '\n'; };
    auto core = [this](size_t b, size_t e) {
      while (b < e && (s[b] == '{' || s[b] == '"' || s[b] == '[')) ++b;
      while (e > b && (s[e - 1] == '}' || s[e - 1] == '"' || s[e - 1] == ']' || s[e - 1] == ';')) --e;
      return std::make_pair(b, e);
    };
    Spans tokens;
    for (size_t i = 0; i < s.size();) {
      while (i < s.size() && is_space(s[i])) ++i;
      size_t b = i;
      while (i < s.size() && !is_space(s[i])) ++i;
      if (i > b) tokens.push_back({b, i});
    }
    auto text_of = [&](size_t t) {
      auto [b, e] = core(tokens[t].first, tokens[t].second);
      return s.substr(b, e - b);
    };
    // The value token at index t: a grouped value up to its matching close
    // (or to the end), else the token's core.
    auto value = [&](size_t t) {
      const size_t vstart = tokens[t].first;
      if (s[vstart] == '{' || s[vstart] == '"') {
        std::vector<Word> w = SplitWords(s, vstart, s.size(), false);
        if (!w.empty() && w[0].cbegin < w[0].cend) spans.push_back({w[0].cbegin, w[0].cend});
        return;
      }
      auto [vb, ve] = core(vstart, tokens[t].second);
      Add(vb, ve);
    };
    for (size_t t = 0; t < tokens.size(); ++t) {
      const auto [b, e] = core(tokens[t].first, tokens[t].second);
      const View text = s.substr(b, e - b);
      const size_t sep = text.find_first_of("=:");
      const bool option = !text.empty() && text[0] == '-';
      if (option && IsSecretOption(text)) {
        if (t + 1 < tokens.size()) value(t + 1);
        continue;
      }
      if (option && IsKeyFileOption(text) && t + 1 < tokens.size() && LooksLikeKeyText(text_of(t + 1))) {
        value(t + 1);
        ++t;
        continue;
      }
      if (sep == View::npos) {
        // A field name, then its value: "DECRYPT_KEY 0x..", "enc_key0 : ..",
        // "enc_key0 -data ..".
        if (option || !IsTextKeyFieldName(text) || t + 1 >= tokens.size()) continue;
        size_t v = t + 1;
        const View next = text_of(v);
        if ((next == ":" || next == "=" || next == "-data") && v + 1 < tokens.size()) ++v;
        else if (!next.empty() && next[0] == '-') continue;
        if (IsTextKeyFieldName(text_of(v))) continue;
        value(v);
        t = v;
        continue;
      }
      const View name = text.substr(0, sep);
      if (option ? !IsSecretOption(name) : !IsTextKeyFieldName(name)) continue;
      if (sep + 1 < text.size()) {
        Add(b + sep + 1, e);
      } else if (t + 1 < tokens.size()) {
        // "enc_key0:" or "-key=" with the value as the next token.
        value(t + 1);
        ++t;
      }
    }
  }
};

std::string ApplySpans(View line, Spans spans) {
  if (spans.empty()) return std::string(line);
  std::sort(spans.begin(), spans.end());
  std::string out;
  out.reserve(line.size());
  size_t pos = 0;
  for (size_t i = 0; i < spans.size();) {
    size_t b = spans[i].first, e = spans[i].second;
    // Merge spans that overlap (a word and a token inside it).
    for (++i; i < spans.size() && spans[i].first < e; ++i) e = std::max(e, spans[i].second);
    if (b < pos) b = pos;
    out.append(line.substr(pos, b - pos));
    out.append(kMask);
    pos = std::max(pos, e);
  }
  if (pos < line.size()) out.append(line.substr(pos));
  return out;
}

Spans FindSpans(View line, bool free_text) {
  Masker m{line, free_text, {}};
  m.Script(0, line.size(), 0);
  m.Flat();
  return std::move(m.spans);
}

// Cheap first look: every key-bearing name holds "key" or "csum", every
// abbreviated key option "-k" or "_k".
bool MayHoldSecret(View text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const View rest = text.substr(i);
    for (View part : {View("key"), View("csum"), View("-k"), View("_k")})
      if (rest.size() >= part.size() && EqualNoCase(rest.substr(0, part.size()), part)) return true;
  }
  return false;
}

std::string MaskLine(View line) {
  if (!MayHoldSecret(line)) return std::string(line);
  return ApplySpans(line, FindSpans(line, false));
}

bool LineHasSecret(View line) { return MayHoldSecret(line) && !FindSpans(line, false).empty(); }

}  // namespace

std::string MaskSecretOptions(const std::string& line) { return MaskLine(line); }
std::string MaskSecretOptions(const char* line) { return line ? MaskLine(line) : std::string(); }

std::string MaskSecretText(const char* text) {
  if (text == nullptr) return {};
  const View line(text);
  if (!MayHoldSecret(line)) return std::string(line);
  return ApplySpans(line, FindSpans(line, true));
}

std::string MaskSecretWords(const std::vector<std::string>& words) {
  // Word by word first: once the words are joined, the items of a -l value
  // are no longer one word and a key field after the first would be missed.
  bool key_name = false;
  for (size_t i = 2; i < words.size(); ++i)
    if (words[i - 1] == "-name" && IsKeyFieldName(Masker::TrimName(words[i]))) key_name = true;
  // The joined words may still hold a key (program_efuse's value): the
  // text is wiped when it is released.
  qn_platform::SecretText line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) line += ' ';
    if (i >= 2 && (IsSecretOption(words[i - 1]) || (key_name && words[i - 1] == "-data") ||
                   (IsKeyFileOption(words[i - 1]) && LooksLikeKeyText(words[i])))) {
      line += kMask;
    } else if (i >= 2 && words[i - 1] == "-l") {
      Masker m{words[i], false, {}};
      m.List(0, words[i].size(), 0);
      line += ApplySpans(words[i], std::move(m.spans));
    } else {
      line += words[i];
    }
  }
  std::string masked = MaskLine(View(line.data(), line.size()));
  qn_platform::WipeSecret(line);
  return masked;
}

std::vector<bool> FindSecretWords(const std::vector<std::string>& words) {
  std::vector<bool> secret(words.size(), false);
  bool key_name = false;
  for (size_t i = 2; i < words.size(); ++i)
    if (words[i - 1] == "-name" && IsKeyFieldName(Masker::TrimName(words[i]))) key_name = true;
  for (size_t i = 2; i < words.size(); ++i) {
    if (IsSecretOption(words[i - 1]) || (key_name && words[i - 1] == "-data") ||
        (IsKeyFileOption(words[i - 1]) && LooksLikeKeyText(words[i]))) {
      secret[i] = true;
    } else if (words[i - 1] == "-l") {
      Masker m{words[i], false, {}};
      m.List(0, words[i].size(), 0);
      secret[i] = !m.spans.empty();
    }
  }
  // The rule of whole lines (program_efuse's value, keys inside a word that
  // is a script) on the words joined by blanks: a word a mask reaches holds
  // a key.
  qn_platform::SecretText line;
  std::vector<size_t> starts;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) line += ' ';
    starts.push_back(line.size());
    line += words[i];
  }
  const View text(line.data(), line.size());
  if (MayHoldSecret(text)) {
    for (const auto& [b, e] : FindSpans(text, false)) {
      for (size_t i = 0; i < words.size(); ++i) {
        const size_t wb = starts[i], we = starts[i] + words[i].size();
        if (b < we && e > wb) secret[i] = true;
      }
    }
  }
  qn_platform::WipeSecret(line);
  return secret;
}

bool HasSecretOptions(const std::string& line) { return LineHasSecret(line); }
bool HasSecretOptions(const char* line) { return line != nullptr && LineHasSecret(line); }
