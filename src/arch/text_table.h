// Fixed-width text tables for reports.  A table is a list of rows of cell
// texts; the first row fixes the number of columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TableRows = std::vector<std::vector<std::string>>;

// A row of exactly this one cell prints as a horizontal rule in WriteTableFile.
inline constexpr const char* kTableRuleRow = "###LINE$$$BRK###";

// Appends `prefix` and then the first `max_rows` rows, each cell centred in
// its column, to `out`.  Columns are as wide as their longest cell + 4, at
// most `max_width` (>= 7); longer cells are cut and end in "...".
void FormatTable(std::string& out, const TableRows& rows, const std::string& prefix, int32_t max_width,
                 uint32_t max_rows);

// Prints a ruled table with "|" between cells: each line goes to the echo
// (a RUN message `message_id` when `as_message`, else a plain log line) when
// `echo` is set, and to `file_name` when that is not empty (replaced, or
// appended to with `append`).  Alignment 0 centres cells, 1 aligns left.
// A file that cannot be opened is reported as USR-8003 and nothing is printed.
void WriteTableFile(const TableRows& rows, const std::string& title, int32_t max_width, uint32_t max_rows,
                    const std::string& file_name, bool append, int32_t alignment, bool as_message,
                    int32_t message_id, bool echo);

// The row at `index` is a rule row.
bool IsTableRuleRow(const TableRows& rows, size_t index);
