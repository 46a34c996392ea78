/*
 * Reads one line at a time, with editing, history, completion and hints on a terminal, or byte by
 * byte from standard input when raw mode can't be had. LineEditorRead makes a fresh Editor for
 * each terminal line; its loop takes a key, changes the text and cursor, and redraws the line.
 * History, callbacks and display switches sit in one process-wide settings object that outlasts
 * the editors and has no lock. While a line is edited, the last history slot is a scratch entry
 * for the unfinished text, so it must be added before the key loop and removed before the line is
 * returned.
 */
#include "ui/shell/linenoise.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "platform/key_material.h"
#include "ui/shell/linenoise_terminal.h"

namespace {

using namespace qn_platform;

// Key codes handled by the key loop.
enum : int {
  kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kCtrlG = 7, kCtrlH = 8,
  kTab = 9, kCtrlJ = 10, kCtrlK = 11, kCtrlL = 12, kEnter = 13, kCtrlN = 14, kCtrlP = 16,
  kCtrlR = 18, kCtrlS = 19, kCtrlT = 20, kCtrlU = 21, kCtrlV = 22, kCtrlW = 23, kCtrlY = 25,
  kCtrlZ = 26, kEsc = 27, kBackspace = 127,
};

constexpr size_t kMaxSearchQuery = 46;

// Every text the editor holds while a line is typed (the line, the kill
// buffer, the search query, each redraw) may hold a key: it is wiped when
// it is released, however often it grew.
using Text = qn_platform::SecretText;
// Borrows the text's buffer: the view is good only until the text is next changed.
std::string_view View(const Text& t) { return {t.data(), t.size()}; }

// Replaces a history entry's text, wiping what it held.
void StoreEntry(std::string& entry, std::string_view text) {
  // Wiping comes first because assign may move to a larger buffer and release the old one with its
  // contents.
  qn_platform::WipeText(entry);
  entry.assign(text.data(), text.size());
}

struct EditorSettings {
  // Oldest entry first; during an edit the last element is the scratch entry.
  std::vector<std::string> history;
  size_t history_max = 100;
  bool multi_line = true;
  bool hints_shown = true;
  CompletionCallback completion = nullptr;
  void* completion_data = nullptr;
  HintsCallback hints = nullptr;
  void* hints_data = nullptr;
  HistoryFilter history_filter = nullptr;
  std::string history_file = ".history";
  EditorTerminal* terminal = nullptr;  // replaced terminal, or null
};

EditorSettings& Settings() {
  static EditorSettings s;
  return s;
}

// Appends a character of the edited text as the terminal shows it.
void AppendVisible(Text& out, unsigned char c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    // A byte from 0x80 up is taken as the code point of the same value and sent as two UTF-8
    // bytes: 0xe9 gives 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29). One byte of text therefore always
    // counts as one character.
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// Control characters take two columns because they are drawn as "^" and a letter, such as ^A for
// 1. The cursor arithmetic relies on this matching what Refresh draws.
int CharWidth(unsigned char c) { return c < 32 ? 2 : 1; }

// Tab gets this far only when no completion callback is set or when it ended a reverse search;
// otherwise Run hands it to Complete.
bool IsInsertable(int key) { return key == kTab || (key >= 32 && key <= 224) || (key > 250 && key <= 255); }

// State for one line only: the kill buffer and history position start afresh with each read. The
// terminal is borrowed and must outlive the editor.
class Editor {
 public:
  Editor(EditorTerminal& term, const std::string& prompt) : term_(term), prompt_(prompt) {}

  // The key loop; returns -1 for the end of input, else the text length.
  int Run();
  const Text& text() const { return text_; }

 private:
  EditorSettings& s_ = Settings();
  EditorTerminal& term_;
  std::string prompt_;
  Text text_;
  size_t pos_ = 0;
  int cols_ = 80;
  int nrows_ = 1;
  // Row of the cursor below the first prompt row after the last redraw. Refresh moves up this far
  // before drawing, so code that puts the cursor on a fresh row itself must set it to 0.
  int rpos_ = 0;
  Text capture_;
  bool has_capture_ = false;
  // Index n means element size - 1 - n, so 0 is the scratch entry and size - 1 the oldest.
  size_t history_index_ = 0;  // counted from the newest entry
  bool scratch_added_ = false;

  void Refresh() { Refresh(prompt_, View(text_), pos_); }
  // text is NUL-terminated after its size (the hints callback reads it so).
  void Refresh(std::string_view prompt, std::string_view text, size_t pos);
  void DrawPrompt(Text& out, std::string_view prompt, int& row, int& col);
  void NewRow(Text& out, int& row, int& col) {
    out += "\r\n";
    ++row;
    col = 0;
  }

  void AddScratch();
  void RemoveScratch();
  void Insert(int key);
  void Kill(size_t from, size_t to);
  void HistoryMove(int mode);  // -1 newer, +1 older, 2 oldest, -2 newest
  int Complete();
  int ReverseSearch();
  void ListFiles();
  void SaveHistory();
};

// Leaves row and col where the prompt ended, so that the text goes on from there. Colour sequences
// add no width; counting them would shift each later wrap and the cursor.
void Editor::DrawPrompt(Text& out, std::string_view prompt, int& row, int& col) {
  size_t i = 0;
  while (i < prompt.size()) {
    unsigned char c = static_cast<unsigned char>(prompt[i]);
    if (c == 27) {
      // An SGR sequence (Esc [ numbers ; ... m) is passed through unseen.
      size_t j = i + 1;
      if (j < prompt.size() && prompt[j] == '[') {
        ++j;
        while (j < prompt.size() && ((prompt[j] >= '0' && prompt[j] <= '9') || prompt[j] == ';')) ++j;
        if (j < prompt.size() && prompt[j] == 'm') {
          out.append(prompt.substr(i, j + 1 - i));
          i = j + 1;
          continue;
        }
      }
      ++i;  // invalid sequence: drop the Esc, draw what follows
      continue;
    }
    if (c == '\n' || c == '\r') {
      NewRow(out, row, col);
      ++i;
      continue;
    }
    // The last column stays free, so the terminal never wraps by itself and the row count here
    // stays right. With 80 columns, 0 to 78 are used.
    if (col >= cols_ - 1) NewRow(out, row, col);
    AppendVisible(out, c);
    ++col;
    ++i;
  }
}

// Builds the whole redraw in one buffer and writes it once. It draws the prompt, text and hint,
// noting where the cursor falls, then moves the terminal cursor back there. The text passed need
// not be text_: Complete previews candidates this way.
void Editor::Refresh(std::string_view prompt, std::string_view text, size_t pos) {
  cols_ = term_.Columns();
  if (cols_ <= 0) cols_ = 80;
  Text out;
  out.reserve(prompt.size() + text.size() * 2 + 64);
  // Goes back to the first prompt row, then clears from there to the end of the screen, which also
  // removes rows that a shorter text no longer needs.
  if (rpos_ > 0) out += ("\x1b[" + std::to_string(rpos_) + "A").c_str();
  out += "\r\x1b[J";

  int row = 0, col = 0;
  DrawPrompt(out, prompt, row, col);

  size_t start = 0;
  // Single-line mode scrolls sideways by skipping leading characters until the cursor fits. With
  // 80 columns, a prompt 5 wide and the cursor after 100 plain characters, start stops at 29,
  // since 5 + 71 = 76 is the first width below 77.
  if (!s_.multi_line) {
    int prompt_width = col;
    auto width_to_cursor = [&](size_t from) {
      int w = 0;
      for (size_t k = from; k < text.size() && k <= pos; ++k) w += CharWidth(static_cast<unsigned char>(text[k]));
      return w;
    };
    while (start < pos && prompt_width + width_to_cursor(start) >= cols_ - 3) ++start;
  }

  int cursor_row = row, cursor_col = col;
  bool cursor_set = false;
  bool cut = false;
  for (size_t k = start; k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    int w = CharWidth(c);
    if (col + w > cols_ - 1) {
      if (!s_.multi_line) {
        cut = true;
        break;
      }
      NewRow(out, row, col);
    }
    // Recorded after the wrap test, so a cursor on a character that moves to a new row moves with
    // it.
    if (k == pos) {
      cursor_row = row;
      cursor_col = col;
      cursor_set = true;
    }
    if (c < 32) {
      out += "\x1b[7m^";
      out.push_back(static_cast<char>(c + 64));
      out += "\x1b[0m";
    } else {
      AppendVisible(out, c);
    }
    col += w;
  }
  // No character sits at the end of the text, so there the cursor goes just after the last one
  // drawn.
  if (!cursor_set) {
    cursor_row = row;
    cursor_col = col;
  }

  // A hint follows only a text drawn in full with room left on its row. It never wraps, so it adds
  // no rows to the count.
  if (!cut && s_.hints_shown && s_.hints && cols_ - 1 - col > 0) {
    int color = -1, bold = 0;
    const char* hint = s_.hints(text.data(), &color, &bold, s_.hints_data);
    if (hint && *hint) {
      // Bold without a colour needs some valid colour number in the sequence below; 37 is white.
      if (bold == 1 && color == -1) color = 37;
      bool styled = bold != 0 || color > 0;
      if (styled) out += ("\x1b[" + std::to_string(bold) + ";" + std::to_string(color) + ";49m").c_str();
      int left = cols_ - 1 - col;
      for (const char* h = hint; *h; ++h) {
        unsigned char c = static_cast<unsigned char>(*h);
        int w = CharWidth(c);
        // Stops one column short of the space left: at column 70 of 80, left is 9 and at most 8
        // plain characters are shown.
        if (w >= left) break;
        if (c < 32) {
          out.push_back('^');
          out.push_back(static_cast<char>(c + 64));
        } else {
          AppendVisible(out, c);
        }
        left -= w;
        col += w;
      }
      if (styled) out += "\x1b[0m";
    }
  }

  // Put the terminal cursor where the text cursor is.
  if (row > cursor_row) out += ("\x1b[" + std::to_string(row - cursor_row) + "A").c_str();
  out += "\r";
  // Zero is skipped because terminals read a move by 0 as a move by 1. The move up above is
  // guarded for the same reason.
  if (cursor_col > 0) out += ("\x1b[" + std::to_string(cursor_col) + "C").c_str();
  rpos_ = cursor_row;
  if (row + 1 > nrows_) nrows_ = row + 1;
  term_.Write(View(out));
}

// At the maximum the oldest entry makes way, so the scratch entry never pushes the history over
// its limit. With a maximum of 0 there is no scratch entry, and the flag tells RemoveScratch so.
void Editor::AddScratch() {
  if (s_.history_max == 0) return;
  if (s_.history.size() >= s_.history_max) s_.history.erase(s_.history.begin());
  s_.history.emplace_back();
  scratch_added_ = true;
}

// Removes the last element, so nothing may be appended to the history while an edit is running.
// Clearing the flag makes a second call do nothing.
void Editor::RemoveScratch() {
  if (scratch_added_ && !s_.history.empty()) {
    qn_platform::WipeText(s_.history.back());
    s_.history.pop_back();
  }
  scratch_added_ = false;
}

// Doesn't redraw; the caller must call Refresh. Only the low eight bits of the key are stored.
void Editor::Insert(int key) {
  text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(pos_), static_cast<char>(key & 0xff));
  ++pos_;
}

// Cuts the range from up to but not including to. An empty range keeps the earlier kill buffer;
// any other replaces it. A cursor behind the range moves left by its length, and one inside it
// lands on from.
void Editor::Kill(size_t from, size_t to) {
  if (from >= to) return;
  capture_.assign(text_, from, to - from);
  has_capture_ = true;
  text_.erase(from, to - from);
  if (pos_ > from) pos_ = pos_ >= to ? pos_ - (to - from) : from;
  Refresh();
}

void Editor::HistoryMove(int mode) {
  auto& h = s_.history;
  // One entry is just the scratch entry, with nothing to move to.
  if (h.size() < 2) return;
  // Saves the current text before leaving the entry. This brings an unfinished line back when the
  // user returns to it, and also means that edits to a recalled line stay in the history.
  StoreEntry(h[h.size() - 1 - history_index_], View(text_));
  long next = static_cast<long>(history_index_);
  if (mode == 1) ++next;
  else if (mode == -1) --next;
  else if (mode == 2) next = static_cast<long>(h.size()) - 1;
  else next = 0;
  // A step past either end keeps the present entry and text, without a redraw.
  if (next < 0) {
    history_index_ = 0;
    return;
  }
  if (next >= static_cast<long>(h.size())) {
    history_index_ = h.size() - 1;
    return;
  }
  history_index_ = static_cast<size_t>(next);
  const std::string& entry = h[h.size() - 1 - history_index_];
  text_.assign(entry.data(), entry.size());
  pos_ = text_.size();
  Refresh();
}

// Lets the user step through candidates and returns the key that ended the choice for Run to
// handle, 0 when nothing is left to do, or -1 when reading failed. Previews leave text_ alone
// until a candidate is taken.
int Editor::Complete() {
  // The candidates are whole lines: wiped when the completion ends.
  struct WipedList : CompletionList {
    ~WipedList() {
      for (std::string& line : lines) qn_platform::WipeText(line);
    }
  } list;
  s_.completion(text_.c_str(), pos_, list, s_.completion_data);
  // Files are listed only with the cursor at the end. Inside the line, an empty list still enters
  // the loop, which shows the typed text and waits for a key.
  if (list.lines.empty() && pos_ == text_.size()) {
    ListFiles();
    return 0;
  }
  size_t n = list.lines.size();
  size_t i = 0;
  // Candidates keep what follows the cursor, so its distance from the end stays fixed. For "rea x"
  // with the cursor at 3 this is 2; the candidate "read_db x" has 9 characters, which puts the
  // cursor at 7.
  size_t from_end = text_.size() - pos_;
  for (;;) {
    if (i < n) {
      const std::string& cand = list.lines[i];
      Refresh(prompt_, cand, cand.size() >= from_end ? cand.size() - from_end : 0);
    } else {
      Refresh();
    }
    int c = term_.ReadKey();
    if (c == -1) return -1;
    if (c == kTab) {
      // Position n stands for the text as typed. With two candidates Tab goes 0, 1, 2 (typed text)
      // and back to 0, while the arrow keys stop at the ends.
      i = (i + 1) % (n + 1);
    } else if (c == kCtrlN || c == kKeyDown) {
      if (i < n) ++i;
    } else if (c == kCtrlP || c == kKeyUp) {
      if (i > 0) --i;
    } else {
      // Any other key takes the candidate on show and is then handled as usual, so Enter both
      // accepts it and ends the line.
      if (i < n) {
        long delta = static_cast<long>(list.lines[i].size()) - static_cast<long>(text_.size());
        text_.assign(list.lines[i].data(), list.lines[i].size());
        long np = static_cast<long>(pos_) + delta;
        pos_ = static_cast<size_t>(std::clamp(np, 0L, static_cast<long>(text_.size())));
      }
      return c;
    }
  }
}

// Searches the history as the query is typed and copies each match into text_, so leaving the
// search keeps the match for editing. Returns the key that ended it, or 0 when Run has nothing
// more to do.
int Editor::ReverseSearch() {
  Text query;
  auto& h = s_.history;
  long index = static_cast<long>(h.size()) - 1;  // search position (array index)
  for (;;) {
    Text prompt = "(reverse-i-search)'";
    prompt += query;
    prompt += "': ";
    Refresh(View(prompt), View(text_), pos_);
    int c = term_.ReadKey();
    int dir = 0;  // -1 towards older, +1 towards newer
    long from = index;
    bool appended = false;
    if (c == kCtrlH || c == kBackspace) {
      // Shortening the query starts no new search: the match on show also holds the shorter query.
      if (!query.empty()) query.pop_back();
      continue;
    } else if (c == kCtrlN || c == kKeyDown) {
      dir = 1;
      if (index < static_cast<long>(h.size()) - 1) from = index + 1;
      else continue;
    } else if (c == kCtrlP || c == kKeyUp) {
      dir = -1;
      if (index > 0) from = index - 1;
      else continue;
    } else if (c >= 32 && c <= 126) {
      // Lets the query grow to 46 characters and ignores further ones.
      if (query.size() > kMaxSearchQuery - 1) continue;
      query.push_back(static_cast<char>(c));
      appended = true;
      dir = -1;
      // Each new character searches again from the newest entry, so the latest line holding the
      // longer query wins.
      from = static_cast<long>(h.size()) - 1;
    } else {
      // Ctrl-C and Ctrl-G drop the text, and Ctrl-J keeps the match for more editing. Enter is
      // returned unchanged and so ends the line in Run.
      if (c == kCtrlC || c == kCtrlG) {
        text_.clear();
        pos_ = 0;
        c = 0;
      } else if (c == kCtrlJ) {
        c = 0;
      }
      Refresh();
      return c;
    }
    bool found = false;
    // dir is -1 or +1 here, as the branches that leave it at 0 have gone on to the next key. A
    // step of 0 would never end this loop.
    for (long k = from; k >= 0 && k < static_cast<long>(h.size()); k += dir) {
      const std::string& entry = h[static_cast<size_t>(k)];
      // Stepping skips entries equal to the text on show, so that repeated lines don't look like a
      // key without effect. After a typed character the same entry may match again.
      if (!appended && std::string_view(entry) == View(text_)) continue;
      size_t at = entry.find(View(query));
      if (at != std::string::npos) {
        text_.assign(entry.data(), entry.size());
        pos_ = at;
        index = k;
        found = true;
        break;
      }
    }
    // A character that finds nothing is taken back, so the query shown stays one that has matched.
    if (!found && appended) query.pop_back();
  }
}

// Prints the names that start with the last word of the line, then redraws the line below them.
// After "cat src/ui/pr" the folder is "src/ui/" and the prefix "pr". An empty line or one ending
// in a blank lists the current folder in full.
void Editor::ListFiles() {
  const std::string_view copy = View(text_).substr(0, 4095);
  std::string dir = ".";
  std::string prefix;
  bool listing_named_dir = false;
  if (!copy.empty() && copy.back() != ' ') {
    size_t sp = copy.rfind(' ');
    const std::string word(sp == std::string::npos ? copy : copy.substr(sp + 1));
    size_t slash = word.rfind('/');
    if (slash != std::string::npos && slash + 1 < 1024) {
      dir = word.substr(0, slash + 1);
      if (!dir.empty() && dir[0] == '~') {
        const char* home = getenv("HOME");
        if (home) dir = std::string(home) + dir.substr(1);
      }
      prefix = word.substr(slash + 1);
      listing_named_dir = true;
    } else {
      prefix = word;
    }
  }
  (void)listing_named_dir;
  std::string out;
  std::error_code ec;
  // The error_code form turns a missing or unreadable folder into an empty listing instead of an
  // exception.
  std::filesystem::directory_iterator it(dir, ec), end;
  size_t count = 0;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == "." || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (count == 0) out += "\r\n";
    out += name;
    out += "\r\n";
    ++count;
  }
  if (count > 0) {
    term_.Write(out);
    // The cursor now stands on a fresh row below the names; an old row count would make Refresh
    // climb up and erase them.
    rpos_ = 0;
    nrows_ = 1;
    Refresh();
  }
}

void Editor::SaveHistory() {
  // The scratch entry goes into the file as last stored, unless it is empty:
  // an empty line would come back as the first entry that Up recalls.
  if (scratch_added_ && !s_.history.empty() && s_.history.back().empty()) {
    s_.history.pop_back();
    LineEditorSaveHistory(s_.history_file);
    // The slot is put back because history_index_ counts from it and RemoveScratch will take one
    // entry away.
    s_.history.emplace_back();
    return;
  }
  LineEditorSaveHistory(s_.history_file);
}

// Completion and search run their own key loops and hand back the key that ended them, which the
// switch then treats like one just read. Every return must be preceded by RemoveScratch, or the
// unfinished entry would stay in the history.
int Editor::Run() {
  AddScratch();
  history_index_ = 0;
  Refresh();
  for (;;) {
    int c = term_.ReadKey();
    if (c == kTab && s_.completion) {
      c = Complete();
    } else if (c == kCtrlR) {
      c = ReverseSearch();
    }
    // A failed read returns what was typed so far as a line. The end of input, -1, comes only from
    // Ctrl-D on an empty line.
    if (c == -1) {
      RemoveScratch();
      return static_cast<int>(text_.size());
    }
    switch (c) {
      case 0:
      case kCtrlZ:
      case kKeyInsert:
        break;
      case kCtrlA:
      case kKeyHome:
        pos_ = 0;
        Refresh();
        break;
      case kCtrlB:
      case kKeyLeft:
        if (pos_ > 0) {
          --pos_;
          Refresh();
        }
        break;
      case kCtrlF:
      case kKeyRight:
        if (pos_ < text_.size()) {
          ++pos_;
          Refresh();
        }
        break;
      case kCtrlE:
      case kKeyEnd:
        pos_ = text_.size();
        Refresh();
        break;
      case kCtrlC:
        // Clears the line; the edit goes on.
        text_.clear();
        pos_ = 0;
        Refresh();
        break;
      case kCtrlD:
        // With text present, Ctrl-D falls through and deletes the character under the cursor.
        if (text_.empty()) {
          RemoveScratch();
          term_.Write("\r\n");
          return -1;
        }
        [[fallthrough]];
      case kKeyDelete:
        if (pos_ < text_.size()) {
          text_.erase(pos_, 1);
          Refresh();
        }
        break;
      case kCtrlH:
      case kBackspace:
        if (pos_ > 0) {
          text_.erase(pos_ - 1, 1);
          --pos_;
          Refresh();
        }
        break;
      case kCtrlJ:
      case kEnter:
        RemoveScratch();
        // The cursor goes to the end so that later output starts below a line that spans several
        // rows.
        pos_ = text_.size();
        if (s_.multi_line || s_.hints) {
          bool shown = s_.hints_shown;
          // The last redraw leaves the hint out, so it doesn't remain on screen behind the
          // finished line. The switch is shared by later reads and must be restored.
          s_.hints_shown = false;
          Refresh();
          s_.hints_shown = shown;
        }
        return static_cast<int>(text_.size());
      case kCtrlK:
        Kill(pos_, text_.size());
        break;
      case kCtrlU:
        Kill(0, pos_);
        break;
      case kCtrlW: {
        // Skips blanks before the cursor, then the word before them. In "one two three" with the
        // cursor at 8, p goes to 7 and then 4, which leaves "one three" and the cursor at 4.
        size_t p = pos_;
        while (p > 0 && text_[p - 1] == ' ') --p;
        while (p > 0 && text_[p - 1] != ' ') --p;
        Kill(p, pos_);
        break;
      }
      case kCtrlY:
        if (has_capture_ && !capture_.empty()) {
          text_.insert(pos_, capture_);
          pos_ += capture_.size();
          Refresh();
        }
        break;
      case kCtrlT:
        if (pos_ > 0 && !text_.empty()) {
          // Swaps the character under the cursor with the one before it, or the last two when the
          // cursor is at the end: "abc" at 3 becomes "acb". A single character has nothing to swap
          // with.
          size_t at = pos_ < text_.size() ? pos_ : text_.size() - 1;
          if (at > 0) {
            char ch = text_[at];
            text_.erase(at, 1);
            text_.insert(at - 1, 1, ch);
          }
          if (pos_ < text_.size()) ++pos_;
          Refresh();
        }
        break;
      case kCtrlV: {
        // A ^V is shown as a placeholder while the next key is awaited, then removed. That key
        // goes in without passing the switch, so control characters can be entered as text.
        Insert(kCtrlV);
        Refresh();
        int k = term_.ReadKey();
        --pos_;
        text_.erase(pos_, 1);
        if (k > 0) Insert(k);
        Refresh();
        if (k == -1) {
          RemoveScratch();
          return static_cast<int>(text_.size());
        }
        break;
      }
      case kCtrlL:
        term_.Write("\x1b[H\x1b[2J");
        // The screen is empty and the cursor at its top, so there are no rows to climb.
        rpos_ = 0;
        nrows_ = 1;
        Refresh();
        break;
      case kCtrlP:
      case kKeyUp:
        HistoryMove(1);
        break;
      case kCtrlN:
      case kKeyDown:
        HistoryMove(-1);
        break;
      case kKeyPageUp:
        HistoryMove(2);
        break;
      case kKeyPageDown:
        HistoryMove(-2);
        break;
      case kCtrlS:
        SaveHistory();
        break;
      case kKeyWordLeft: {
        // Goes to the start of the current word, or of the one before it when already there: in
        // "one two" from 7 to 4, then to 0.
        size_t p = pos_;
        while (p > 0 && text_[p - 1] != ' ') --p;
        if (p == pos_) {
          while (p > 0 && text_[p - 1] == ' ') --p;
          while (p > 0 && text_[p - 1] != ' ') --p;
        }
        if (p != pos_) {
          pos_ = p;
          Refresh();
        }
        break;
      }
      case kKeyWordRight: {
        // Goes to the start of the next word. From a blank, skipping blanks is enough; inside a
        // word its rest is skipped first, so "one two" goes from 0 to 4, then to 7.
        size_t p = pos_;
        while (p < text_.size() && text_[p] == ' ') ++p;
        if (p == pos_) {
          while (p < text_.size() && text_[p] != ' ') ++p;
          while (p < text_.size() && text_[p] == ' ') ++p;
        }
        if (p != pos_) {
          pos_ = p;
          Refresh();
        }
        break;
      }
      default:
        if (IsInsertable(c)) {
          Insert(c);
          Refresh();
        }
        break;
    }
  }
}

std::optional<std::string> ReadPlainLine(const std::string& prompt) {
  fputs(prompt.c_str(), stdout);
  fflush(stdout);
  Text line;  // grows a byte at a time: every buffer it leaves is wiped
  bool any = false;
  for (;;) {
    char c;
    // Reading one byte at a time leaves what follows the newline in the input for the next reader,
    // such as a program started by this line.
    ssize_t n = read(STDIN_FILENO, &c, 1);
    // A signal that interrupts the read must not be mistaken for the end of input.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    line.push_back(c);
  }
  // An empty line still read its newline and returns an empty text; only an end without a single
  // byte returns nothing. A last line without a newline is returned as well.
  if (!any) return std::nullopt;
  return std::string(View(line));
}

}  // namespace

std::optional<std::string> LineEditorRead(const std::string& prompt) {
  EditorSettings& s = Settings();
  EditorTerminal* term = s.terminal;
  if (!term) {
    if (!StdTerminalAvailable()) return ReadPlainLine(prompt);
    term = &StdTerminal();
  }
  // A terminal that refuses raw mode falls back to plain reading. After a successful Begin, End
  // must follow before returning, or the terminal would stay raw.
  if (!term->Begin()) return ReadPlainLine(prompt);
  Editor ed(*term, prompt);
  int r = ed.Run();
  term->End();
  term->Write("\n");
  if (r < 0) return std::nullopt;
  // This copy is an ordinary string that isn't wiped on release; a caller handling keys must wipe
  // it.
  return std::string(View(ed.text()));
}

// Returns 1 when the line was added and 0 when not. Only a repeat of the newest entry is refused;
// older duplicates stay. The history filter isn't applied here, only when saving.
int LineEditorAddHistory(const std::string& line) {
  EditorSettings& s = Settings();
  if (s.history_max == 0) return 0;
  if (!s.history.empty() && s.history.back() == line) return 0;
  if (s.history.size() >= s.history_max) s.history.erase(s.history.begin());
  s.history.push_back(line);
  return 1;
}

// Refers to the live list, so later additions and removals show through it and may invalidate its
// elements.
const std::vector<std::string>& LineEditorGetHistory() { return Settings().history; }

void LineEditorClearHistory() { Settings().history.clear(); }

// Lowering the maximum drops the oldest entries at once: 250 entries cut to 200 lose the first 50.
// Values below 1 are refused with 0.
int LineEditorSetHistoryMaxLen(int max_len) {
  if (max_len < 1) return 0;
  EditorSettings& s = Settings();
  size_t m = static_cast<size_t>(max_len);
  if (s.history.size() > m) s.history.erase(s.history.begin(), s.history.end() - static_cast<std::ptrdiff_t>(m));
  s.history_max = m;
  return 1;
}

// Keeps each entry on one line of the history file. Backslashes are doubled, so a typed backslash
// followed by n isn't read back as a line break.
std::string EscapeHistoryLine(std::string_view entry) {
  std::string out;
  out.reserve(entry.size() + 8);
  for (char c : entry) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

// Reverses EscapeHistoryLine. A backslash before any character other than n or r yields that
// character, which also covers the doubled backslash.
std::string UnescapeHistoryLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == line.size()) {
      out.push_back('\\');  // a lone backslash at the end stands for itself
      break;
    }
    char n = line[++i];
    if (n == 'n') out.push_back('\n');
    else if (n == 'r') out.push_back('\r');
    else out.push_back(n);
  }
  return out;
}

// Adds to the history in memory instead of replacing it, under the rules of LineEditorAddHistory,
// so set the maximum before loading. Returns -1 when the file can't be opened.
int LineEditorLoadHistory(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return -1;
  std::string line;
  // An int, so that EOF stays distinct from a byte of value 0xff.
  int c;
  bool pending = false;
  while ((c = fgetc(f)) != EOF) {
    pending = true;
    // Carriage returns within entries are stored escaped, so a raw one can only belong to a line
    // ending.
    if (c == '\r') continue;
    if (c == '\n') {
      LineEditorAddHistory(UnescapeHistoryLine(line));
      line.clear();
      pending = false;
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
  if (pending) LineEditorAddHistory(UnescapeHistoryLine(line));
  fclose(f);
  return 0;
}

int LineEditorSaveHistory(const std::string& path) {
  EditorSettings& s = Settings();
  // Written to a temporary name and renamed, so that a failed write never
  // leaves a cut history behind.  The history is the user's alone (0600):
  // mkstemp creates the file so, under a name no one can plant beforehand.
  std::string tmp = path + ".XXXXXX";
  // mkstemp writes the chosen name into tmp, which the later rename and remove calls need.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return -1;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    // Without a stream the descriptor is still ours to close; once fdopen succeeds, fclose closes
    // it.
    close(fd);
    remove(tmp.c_str());
    return -1;
  }
  for (const auto& e : s.history) {
    // Entries the filter picks out stay in memory and are only left out of the file.
    if (s.history_filter && s.history_filter(e)) continue;
    std::string line = EscapeHistoryLine(e);
    line.push_back('\n');
    fwrite(line.data(), 1, line.size(), f);
  }
  bool ok = fflush(f) == 0;
  // fclose stands first in the condition so that the stream is closed even after a failed flush.
  ok = (fclose(f) == 0) && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    return -1;
  }
  return 0;
}

void LineEditorSetHistoryFilter(HistoryFilter filter) { Settings().history_filter = filter; }

void LineEditorSetHistoryFile(const std::string& path) { Settings().history_file = path; }

// Returns the previous callback but not its user data, so a caller who wants to restore both must
// keep the data. The pointer is only stored and must stay valid while the callback is set.
CompletionCallback LineEditorSetCompletionCallback(CompletionCallback callback, void* user_data) {
  EditorSettings& s = Settings();
  CompletionCallback old = s.completion;
  s.completion = callback;
  s.completion_data = user_data;
  return old;
}

void LineEditorSetHintsCallback(HintsCallback callback, void* user_data) {
  EditorSettings& s = Settings();
  s.hints = callback;
  s.hints_data = user_data;
}

void LineEditorAddCompletion(CompletionList& list, const std::string& line) { list.lines.push_back(line); }
// Takes over the caller's buffer, so that a candidate holding a key isn't left in a second,
// unwiped copy.
void LineEditorAddCompletion(CompletionList& list, std::string&& line) { list.lines.push_back(std::move(line)); }

void LineEditorSetMultiLine(bool on) { Settings().multi_line = on; }

// The terminal is borrowed, not owned, and must outlive its use here; null goes back to the
// process's own terminal.
void LineEditorSetTerminal(EditorTerminal* terminal) { Settings().terminal = terminal; }
