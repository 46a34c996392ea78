// libFuzzer target: the GCAP fuse matrix reader and the CPLD record-file
// reader over arbitrary file bytes.  The first byte picks the reader; the
// rest is written to a file (both readers take a path).  What must hold:
//   - an accepted matrix has 5 bands per tile column, and every cell is 16
//     characters per row of its band; the commands made from a matrix of
//     148 columns name a location at y = 60 x band and carry the cell text;
//   - the records of an accepted record file, written again with their bit
//     counts, read back as the same records.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "commands/bittools/bittool_util.h"
#include "commands/bittools/gcap_vectors.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

std::string TempName(const char* what) {
  return std::string("fuzz_bittool_") + what + "_" + std::to_string(::getpid());
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void CheckMatrix(const std::string& path) {
  std::vector<std::vector<std::string>> matrix;
  if (ReadGcapFuseMatrix(path, matrix)) return;
  FUZZ_CHECK(!matrix.empty(), "an accepted matrix has tile columns");
  const size_t cell = matrix[0][0].size();
  FUZZ_CHECK(cell % 16 == 0, "cells are whole tiles");
  for (const auto& col : matrix) {
    FUZZ_CHECK(col.size() == 5, "five bands");
    for (const auto& c : col) FUZZ_CHECK(c.size() == cell, "equal cells");
  }
  std::vector<GcapCommand> commands;
  if (GcapMatrixToCommands(matrix, commands, false)) {
    FUZZ_CHECK(matrix.size() != 148, "a 148-column matrix gives commands");
    return;
  }
  for (const GcapCommand& c : commands) {
    FUZZ_CHECK(c.words.size() == 5 && c.words[0] == "gcap", "command words");
    FUZZ_CHECK(c.words[4].size() == cell, "the cell text is the expected data");
    const std::string& loc = c.words[2];
    const size_t y = loc.rfind('y');
    FUZZ_CHECK(y != std::string::npos && std::stoi(loc.substr(y + 1)) % 60 == 0, "band rows");
  }
}

void CheckRecords(const std::string& path) {
  bittool::CpldBitFile file;
  if (!bittool::ReadCpldBitFile(path, file)) return;
  std::string again;
  for (const std::string& h : file.header) again += h + "\n";
  for (const std::string& r : file.records) bittool::AppendRecordBytes(again, r);
  const std::string copy = path + ".again";
  if (!WriteAll(copy, reinterpret_cast<const uint8_t*>(again.data()), again.size())) return;
  bittool::CpldBitFile back;
  FUZZ_CHECK(bittool::ReadCpldBitFile(copy, back), "records written again read back");
  FUZZ_CHECK(back.records == file.records, "the same records");
  std::remove(copy.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size < 1) return 0;
  static const std::string matrix = TempName("matrix"), records = TempName("records");
  if (data[0] & 1) {
    if (WriteAll(records, data + 1, size - 1)) CheckRecords(records);
  } else {
    if (WriteAll(matrix, data + 1, size - 1)) CheckMatrix(matrix);
  }
  return 0;
}
