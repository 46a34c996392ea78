/*
 * Looks up wait counts, splits names, polls a flash status register and reads a configuration CRC
 * flag. The flash routines queue a status read, play it through the caller's CableSession and take
 * the answer from the capture stream of the shared Svf2Vec engine. The CRC check records its scans
 * in that same engine and plays them with a nested program command, so neither may overlap other
 * use of the engine. Wait counts and the read-risk flag last for the whole process, the first
 * behind a mutex, the second atomic.
 */
#include "commands/device/download_helpers.h"

#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "arch/chip_type.h"
#include "commands/device/poll_clock.h"
#include "commands/flashsession/spi_flash_poll.h"
#include "config/spiport/spi_flash_port.h"
#include "config/svf/cable_session.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Decimal text with an optional sign, nothing else, within int range.
bool ParseDecimal(const std::string& text, int& value) {
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Turns away empty text as well as a lone sign, so text[0] exists further down.
  if (i == text.size()) return false;
  long long v = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    v = v * 10 + (text[k] - '0');
    // Testing after each digit keeps v far from overflow however long the text is. One past
    // INT_MAX is let through because the sign is not applied yet: "-2147483648" is accepted, while
    // "2147483648" fails the range test below.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (text[0] == '-') v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

std::mutex noop_mutex;
// Callers hold noop_mutex for as long as they use the returned reference.
std::map<std::string, int>& NoopTable() {
  static std::map<std::string, int> table{{"prog_spi", 150000}, {"qe", 80000}, {"pp", 4}};
  return table;
}

std::atomic<bool> spi_read_risk{false};

}  // namespace

std::vector<std::string> SplitByUnderscore(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find('_', start);
    // "a__b" gives "a", "" and "b"; empty text gives one empty part, so the result is never empty.
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

int getIpNoopCnt(const std::string& name, const std::string& config_file) {
  std::lock_guard<std::mutex> lock(noop_mutex);
  std::map<std::string, int>& table = NoopTable();
  std::ifstream in(config_file);
  std::string line;
  while (in && std::getline(in, line)) {
    const std::string text = TrimText(line);
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t at = text.find(':', start);
      parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
    // A line without a colon is passed over silently; in "pp: 4: x" the third part is ignored.
    if (parts.size() < 2) continue;
    int value = 0;
    if (!ParseDecimal(TrimText(parts[1]), value)) {
      // The line is left out; the count keeps its earlier value.
      const std::string where = config_file + " " + TrimText(parts[0]);
      const std::string detail = TrimText(parts[1]) + ": not a decimal number";
      ReportMessage(MSG_PRG, 8001, where.c_str(), detail.c_str());
      continue;
    }
    // Adds new names as well as replacing known ones; when a name is repeated, the last valid line
    // wins.
    table[TrimText(parts[0])] = value;
  }
  const auto it = table.find(name);
  if (it != table.end()) return it->second;
  ReportMessage(MSG_PRG, 8000, ("Input config " + name + " not support").c_str());
  std::string names;
  for (const auto& [key, count] : table) names += key + " ";
  ReportMessage(MSG_PRG, 1000, ("supprot ip name are: " + names).c_str());
  return 50;
}

int WaitSpiFlashIdle(CableSession& session, const std::string& label, int timeout_s, bool guarded) {
  spiflash::StatusPoll poll;
  poll.queue = [guarded]() { return guarded ? BIT2VEC::SpiReadStatusGuarded() : BIT2VEC::SpiReadStatusIdle(); };
  // The risk flag is read again for each play, so a change during the poll counts from the next
  // play on.
  poll.play = [&session]() { return session.Run(SpiReadRiskDetected()) == 0; };
  poll.short_report = [&label](size_t n) { ReportMessage(MSG_PRG, 8504, label.c_str(), static_cast<int>(n)); };
  poll.label = label.c_str();
  // More than timeout_s whole seconds.
  poll.limit_ms = 1000 * (static_cast<int64_t>(timeout_s) + 1);
  // Both failure branches return 1, so the result alone does not tell the caller whether the
  // session is still open.
  switch (spiflash::PollStatus(poll)) {
    case spiflash::PollEnd::kIdle:
      spiflash::Clear();
      return 0;
    case spiflash::PollEnd::kShort:
    case spiflash::PollEnd::kTimedOut:
      session.Close();
      return 1;
    default:
      return 1;
  }
}

bool WriteEnableLatched(const std::string& sr1, const std::string& label) {
  // The text has bit 7 first, so bit 1 sits at index 6: "00000010" passes, "00000000" fails. The
  // length test must come first to keep the index in range.
  if (sr1.size() == 8 && sr1[7 - spiport::kStatusWel] == '1' && sr1 != "11111111") return true;
  std::string tag = label;
  if (!tag.empty() && tag.back() == ':') tag.pop_back();
  ReportMessage(MSG_PRG, 9550, tag.c_str(), sr1.c_str());
  return false;
}

int CheckSpiWriteEnabled(CableSession& session, const std::string& label, bool guarded) {
  std::deque<char>& captured = cfg::Svf2Vec::Instance()->tdoCaptureStream();
  // Both streams start empty, so the size test below counts only what this read captured.
  vectorStream().clear();
  captured.clear();
  const spiport::Answer status = guarded ? BIT2VEC::SpiReadStatusGuarded() : BIT2VEC::SpiReadStatusIdle();
  if (session.Run(SpiReadRiskDetected()) != 0) return 1;
  if (captured.size() < status.rows_needed) {
    ReportMessage(MSG_PRG, 8504, label.c_str(), static_cast<int>(captured.size()));
    return 1;
  }
  const std::string sr1 = spiflash::CapturedBits(status.first_row, status.bits);
  // sr1 is a copy, so the streams can be emptied before it is judged.
  vectorStream().clear();
  captured.clear();
  return WriteEnableLatched(sr1, label) ? 0 : 1;
}

int CheckCrcError(const ChipType& chip, const ChainInfo* chain, bool& crc_error, int speed, int cable) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("Check whether exist crc error");
  engine->State(TAP_RESET);
  engine->State(TAP_IDLE);
  if (std::optional<ChainInfo> position = GetScanChainForDevice(chip, chain)) engine->SetChainPosition(*position);
  engine->SirValue(8, 0x47);
  engine->Sdr(32, "00000000", "", "", "FFFFFFFF");
  engine->SirValue(8, 0xFF);
  engine->RunTest(50);
  engine->FlushDelay();
  if (EvalWithRunHidden(ProgramSvfLine(speed, cable)) != TCL_OK) return 1;
  std::vector<std::string> runs;
  engine->GetReadbackData(runs);
  if (runs.empty() || runs[0].size() < 32) return 1;
  // Captured in shift order, least significant bit first.
  const std::string word(runs[0].rbegin(), runs[0].rbegin() + 32);
  // Index 0 of the reversed word is bit 31, so index 30 is bit 1, the second bit captured in a
  // 32-bit run.
  crc_error = word[30] == '1';
  if (LoggingOption && crc_error) ReportMessage(MSG_PRG, 1000, "Detect crc error.");
  return 0;
}

bool SpiReadRiskDetected() { return spi_read_risk.load(); }
void SetSpiReadRiskDetected(bool risk) { spi_read_risk.store(risk); }
