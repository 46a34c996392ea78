/*
 * Lays rows of cell text out in columns in two passes: the first measures the rows that will be
 * printed, the second pads the cells to those widths. FormatTable appends the result to a string,
 * while WriteTableFile adds title, rules and separators and hands each finished line to a
 * TableSink, which passes it to the log, a file or both. The sink has to be opened before the
 * first line and closed after the last, because closing is what moves a replaced file to its final
 * name.
 */
#include "arch/text_table.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "log/log.h"
#include "ui/message.h"

namespace {

// Both passes use this count, so a row beyond the limit does not widen a column either.
size_t UsedRowCount(const TableRows& rows, uint32_t max_rows) {
  return std::min<size_t>(max_rows, rows.size());
}

// Cut a cell that does not fit: its first (max - 7) characters and "...".
std::string Shorten(const std::string& cell, int32_t max_width) {
  // At max_width 10 three characters stay, and with the dots the cell is 6 long, which leaves the
  // usual 4 spaces. Below 7 the difference is held at 0, since a negative one would turn into a
  // huge size_t.
  const size_t keep = std::min<size_t>(cell.size(), static_cast<size_t>(std::max(0, max_width - 7)));
  return cell.substr(0, keep) + "...";
}

// The count goes negative when a column is capped narrower than "..."; the check keeps the cast
// from making it a huge length.
void AppendSpaces(std::string& out, long count) {
  if (count > 0) out.append(static_cast<size_t>(count), ' ');
}

}  // namespace

bool IsTableRuleRow(const TableRows& rows, size_t index) {
  // The order of the tests matters: index and cell count are checked before the cell is read.
  return index < rows.size() && rows[index].size() == 1 && rows[index][0] == kTableRuleRow;
}

void FormatTable(std::string& out, const TableRows& rows, const std::string& prefix, int32_t max_width,
                 uint32_t max_rows) {
  const size_t used = UsedRowCount(rows, max_rows);
  std::vector<size_t> widths;
  // The guard covers an empty table and a max_rows of 0, where there may be no row 0 to read.
  if (used > 0) widths.assign(rows[0].size(), 0);
  for (size_t i = 0; i < used; ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) {
      if (j >= widths.size()) widths.resize(j + 1, 0);  // a row longer than the first
      const size_t need = rows[i][j].size() + 4;
      if (need > widths[j]) widths[j] = std::min<size_t>(need, static_cast<size_t>(std::max(0, max_width)));
    }
  }
  out += prefix;
  for (size_t i = 0; i < used; ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) {
      const std::string& raw = rows[i][j];
      // The comparison is signed, so a negative max_width does not become a large unsigned limit.
      const std::string cell = static_cast<long>(raw.size()) + 4 > max_width ? Shorten(raw, max_width) : raw;
      const long pad = static_cast<long>(widths[j]) - static_cast<long>(cell.size());
      AppendSpaces(out, pad / 2);
      out += cell;
      // The right side takes the odd space: a pad of 5 gives 2 before the cell and 3 after it.
      AppendSpaces(out, pad - pad / 2);
    }
    out += '\n';
  }
}

namespace {

// Carries the lines of one table, in the order Open, Emit per line, Close. Whether file_ is open
// tells the later steps if a file was asked for. Without Close, a replaced file's new content
// stays under the temporary name.
class TableSink {
 public:
  TableSink(bool echo, bool as_message, int32_t message_id)
      : echo_(echo), as_message_(as_message), message_id_(message_id) {}

  // An empty name succeeds with file_ left closed. Appending writes straight to the target and
  // leaves temp_name_ empty, which tells Close that no rename is due.
  bool Open(const std::string& file_name, bool append) {
    if (file_name.empty()) return true;
    final_name_ = file_name;
    if (append) {
      file_.open(file_name, std::ios::out | std::ios::app);
    } else {
      // Written under a temporary name and renamed when complete.
      temp_name_ = file_name + ".tmp" + std::to_string(::getpid());
      // The temporary file sits in the target's folder, so the rename need not cross file systems,
      // and the process id keeps two processes from sharing it.
      file_.open(temp_name_, std::ios::out | std::ios::trunc);
    }
    return file_.is_open();
  }

  void Emit(const std::string& line) {
    if (echo_) {
      if (as_message_)
        ReportMessage(MSG_RUN, message_id_, line.c_str());
      else
        WriteLogLine(line.c_str(), 0, "");
    }
    if (file_.is_open()) {
      file_ << line << '\n';
      // Flushing here makes a write error set the stream's state, where it stays until Close tests
      // it.
      file_.flush();
    }
  }

  // False when a file was asked for and is not complete in its place.
  bool Close() {
    if (!file_.is_open()) return true;
    // Closed before the state is tested, so a failure of the close itself counts too.
    file_.close();
    if (temp_name_.empty()) return !file_.fail();
    std::error_code ec;
    if (file_.fail()) {
      std::filesystem::remove(temp_name_, ec);
      return false;
    }
    // The rename puts the complete file in place of an old one in one step; until then the old
    // content is untouched.
    std::filesystem::rename(temp_name_, final_name_, ec);
    if (!ec) return true;
    std::filesystem::remove(temp_name_, ec);
    return false;
  }

 private:
  bool echo_;
  bool as_message_;
  int32_t message_id_;
  std::ofstream file_;
  std::string final_name_;
  std::string temp_name_;
};

}  // namespace

void WriteTableFile(const TableRows& rows, const std::string& title, int32_t max_width, uint32_t max_rows,
                    const std::string& file_name, bool append, int32_t alignment, bool as_message,
                    int32_t message_id, bool echo) {
  TableSink sink(echo, as_message, message_id);
  if (!sink.Open(file_name, append)) {
    ReportMessage(MSG_USR, 8003, file_name.c_str());
    return;
  }
  const std::string separator = "|";
  const size_t used = UsedRowCount(rows, max_rows);
  const size_t cap = static_cast<size_t>(std::max(0, max_width));

  std::vector<size_t> widths;
  if (used > 0) widths.assign(rows[0].size(), 0);
  for (size_t i = 0; i < used; ++i) {
    // The 16-character marker would otherwise ask for 16 + 5 = 21 columns.
    if (IsTableRuleRow(rows, i)) continue;
    for (size_t j = 0; j < rows[i].size(); ++j) {
      if (j >= widths.size()) widths.resize(j + 1, 0);
      const size_t need = rows[i][j].size() + 4 + separator.size();
      if (need > widths[j]) widths[j] = std::min(need, cap);
    }
  }
  size_t total = 0;
  for (size_t w : widths) total += w;
  // The sum counts a separator for the last column, which prints none, hence one dash fewer. The
  // test also keeps total - 1 from wrapping at 0.
  const std::string rule = total >= 2 ? std::string(total - 1, '-') : std::string();

  for (size_t i = 0; i < used; ++i) {
    if (IsTableRuleRow(rows, i)) {
      sink.Emit(rule);
      continue;
    }
    if (i == 0) {
      if (!title.empty()) sink.Emit(title);
      sink.Emit(rule);
    }
    std::string line;
    const size_t n = rows[i].size();
    for (size_t j = 0; j < n; ++j) {
      const std::string& raw = rows[i][j];
      std::string cell = raw;
      // Cutting a cell of up to 3 characters would gain nothing, so it becomes "-". At max_width
      // 7, "abc" turns into "-" and "abcd" into "...".
      if (static_cast<long>(raw.size()) + 5 > max_width) cell = raw.size() <= 3 ? "-" : Shorten(raw, max_width);
      // One place is set aside for the separator: "a" in a column of 8 leaves 6 spaces.
      const long pad = static_cast<long>(widths[j]) - static_cast<long>(cell.size()) - 1;
      const bool last = j + 1 == n;
      if (alignment == 0) {
        AppendSpaces(line, pad / 2);
        line += cell;
        AppendSpaces(line, pad - pad / 2);
        if (!last) line += separator;
      } else if (alignment == 1) {
        line += "  ";
        line += cell;
        if (!last) {
          // Two of the spaces already stand before the cell; the last cell gets no trailing ones.
          AppendSpaces(line, pad - 2);
          line += separator;
        }
      }
    }
    sink.Emit(line);
    if (i == 0) sink.Emit(rule);
  }
  sink.Emit(rule);
  // The lines were echoed already; a file that could not be completed is
  // still said so, rather than passed over in silence.
  if (!sink.Close()) ReportMessage(MSG_USR, 8003, file_name.c_str());
}
