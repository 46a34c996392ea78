// Builds the command help database (table command_help) from its text
// source.
//
//   qn_helpdb_gen commands_help.txt system.db
//
// Source format: lines beginning with "#" outside an entry are comments; an
// entry starts with a line "[command_name]", its next line "options: ..."
// gives the options text, and the following lines up to the next entry are
// the help text (trailing blank lines dropped).  Row ids follow the order of
// the entries, from 1.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string name;
  std::string options;
  std::vector<std::string> help;
  int line = 0;
};

// Stops at the first malformed line and returns false; entries read before it stay in the vector,
// so callers must not use them then.
bool ReadEntries(const std::string& path, std::vector<Entry>& entries) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot open " << path << "\n";
    return false;
  }
  std::string line;
  int number = 0;
  std::set<std::string> names;
  while (std::getline(in, line)) {
    ++number;
    // Carriage returns are dropped first, because the header test looks at the last character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length check keeps "[]" from starting an entry with an empty name. Inside help text, a
    // line wholly in brackets, such as "[a]", also starts a new entry.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      Entry e;
      e.name = line.substr(1, line.size() - 2);
      e.line = number;
      if (!names.insert(e.name).second) {
        std::cerr << path << ":" << number << ": command " << e.name << " listed twice\n";
        return false;
      }
      // At the end of the file the line is emptied, so a header without a following line fails the
      // options check.
      if (!std::getline(in, line)) line.clear();
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string key = "options:";
      if (line.compare(0, key.size(), key) != 0) {
        std::cerr << path << ":" << number << ": \"options:\" line expected after [" << e.name << "]\n";
        return false;
      }
      // For "options:  -h" the scan moves from 8 to 10 and keeps "-h"; nothing after the colon
      // gives empty options.
      size_t start = key.size();
      while (start < line.size() && line[start] == ' ') ++start;
      e.options = line.substr(start);
      entries.push_back(std::move(e));
      continue;
    }
    // Comments are skipped only until the first header; after that a "#" line is kept as help
    // text.
    if (entries.empty()) {
      if (line.empty() || line[0] == '#') continue;
      std::cerr << path << ":" << number << ": text outside an entry\n";
      return false;
    }
    entries.back().help.push_back(line);
  }
  for (Entry& e : entries) {
    while (!e.help.empty() && e.help.back().empty()) e.help.pop_back();
  }
  return true;
}

// Puts newlines between lines only: "a", "", "b" becomes "a\n\nb", and no lines give an empty
// text.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

bool Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::cerr << "sqlite: " << (error ? error : "error") << "\n";
    // SQLite allocates the message, so it must be released with sqlite3_free, which accepts null.
    sqlite3_free(error);
    return false;
  }
  return true;
}

// The ok flag carries the first failure forward: later writes are skipped, but the statement and
// handle are still released.
bool WriteDatabase(const std::string& path, const std::vector<Entry>& entries) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::cerr << "cannot create " << path << "\n";
    // A failed open can still leave a handle that needs closing.
    sqlite3_close(db);
    return false;
  }
  // Creating the table fails if it already exists, so the path must not hold an earlier database.
  // The single transaction makes the rows appear together or not at all.
  bool ok = Exec(db, "CREATE TABLE command_help (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                     "options TEXT, help TEXT);") &&
            Exec(db, "BEGIN;");
  sqlite3_stmt* stmt = nullptr;
  if (ok) ok = sqlite3_prepare_v2(db, "INSERT INTO command_help (id, name, options, help) VALUES (?1, ?2, ?3, ?4);",
                                  -1, &stmt, nullptr) == SQLITE_OK;
  int id = 0;
  for (const Entry& e : entries) {
    if (!ok) break;
    const std::string help = Join(e.help);
    // A statement that has been stepped must be reset before new values can be bound.
    sqlite3_reset(stmt);
    // Incrementing first makes the first id 1, leaving 0 free for the dispatcher's "not found
    // yet".
    sqlite3_bind_int(stmt, 1, ++id);
    sqlite3_bind_text(stmt, 2, e.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, e.options.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, help.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      std::cerr << "sqlite: " << sqlite3_errmsg(db) << " (entry " << e.name << ")\n";
      ok = false;
    }
  }
  // The statement goes before the close, which would otherwise report the database as busy.
  // Without a COMMIT, closing rolls the inserts back.
  sqlite3_finalize(stmt);
  if (ok) ok = Exec(db, "COMMIT;");
  if (sqlite3_close(db) != SQLITE_OK) ok = false;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qn_helpdb_gen <help text> <database>\n";
    return 2;
  }
  std::vector<Entry> entries;
  if (!ReadEntries(argv[1], entries)) return 1;
  const std::filesystem::path out = argv[2];
  // The database is built beside its target and renamed only when complete, so a failed build
  // leaves an existing target as it was.
  const std::filesystem::path tmp = out.string() + ".tmp";
  std::error_code ec;
  // Clears a leftover from an interrupted run; a file that is not there is no error.
  std::filesystem::remove(tmp, ec);
  if (!WriteDatabase(tmp.string(), entries)) {
    std::filesystem::remove(tmp, ec);
    return 1;
  }
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::cerr << "cannot rename " << tmp << " to " << out << ": " << ec.message() << "\n";
    std::filesystem::remove(tmp, ec);
    return 1;
  }
  return 0;
}
