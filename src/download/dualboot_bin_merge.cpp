/*
 * Builds a dual-boot flash image in two stages, with a window slot on top that runs both. The
 * planning stage measures the default file and checks that the pieces fit, and its plan carries
 * the sizes and the jump block to the writing stage. The writer streams default content, filling,
 * jump block, filling and golden file in that order, without seeking in the output, so each piece
 * lands on its address only if all before it have their exact length. Each stage reports one error
 * code, which the slot turns into the text and kind of a message box.
 */
#include "download/dualboot_bin_merge.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bits/output_file.h"
#include "bits/path_check.h"
#include "config/packet/dualboot_jump.h"
#include "gui/path_search.h"
#include "gui/tcl_dialogs.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

// One mebibyte: the size of the shared copy buffer and also the longest header line that ReadLine
// keeps.
constexpr size_t kBlock = 1 << 20;
const char* const kBoxId = "dualboot_bin_message";

// Lets FilePtr close an input on every way out of a scope, including the early error returns.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads one line (without its "\n"); false at the end of the file.  Lines
// longer than a block are cut short: they are header text of no interest.
bool ReadLine(std::FILE* f, std::string& line, uint64_t& consumed) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    // Dropped characters and the newline are counted too, since the caller uses the count as a
    // file offset. "#ab\n" gives the line "#ab" and adds 4.
    ++consumed;
    if (c == '\n') return true;
    if (line.size() < kBlock) line.push_back(static_cast<char>(c));
  }
  // A last line without a newline still counts as a line; false means that not one byte was left.
  return any;
}

// Zero bytes succeed without a call, so the pointer of an empty vector is not looked at.
bool WriteAll(std::FILE* out, const uint8_t* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, out) == n; }

// Overwrites the whole shared buffer with 0xFF, so no data to be kept may be in it. A filling of
// 2.5 MiB goes out as two full blocks and one half block; zero bytes write nothing and succeed.
bool FillFF(std::FILE* out, uint64_t n, std::vector<uint8_t>& buf) {
  std::fill(buf.begin(), buf.end(), 0xFF);
  while (n) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
    if (!WriteAll(out, buf.data(), k)) return false;
    n -= k;
  }
  return true;
}

// Copies exactly `n` bytes (or, with `to_end`, everything) from `in`.
bool Copy(std::FILE* in, std::FILE* out, uint64_t n, bool to_end, std::vector<uint8_t>& buf) {
  for (;;) {
    const size_t want = to_end ? buf.size() : static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
    if (want == 0) return true;
    const size_t got = std::fread(buf.data(), 1, want, in);
    // What was read is written before the length is judged, so the last, partial block of a copy
    // to the end is not lost.
    if (got && !WriteAll(out, buf.data(), got)) return false;
    if (to_end) {
      // A short read means either the end of the file or a read error; ferror tells them apart, so
      // a broken read is not taken for a complete copy.
      if (got < want) return std::ferror(in) == 0;
      continue;
    }
    if (got < want) return false;  // the file is shorter than counted
    n -= got;
  }
}

// The names and numbers are used only by the texts that show them, so the planning stage can pass
// empty strings for the output and the system's error. kNone leaves the switch and gets the
// success text.
QString BoxText(DualBootBinError e, const QString& output, const QString& golden_file, const QString& golden_error,
                uint32_t golden_addr, size_t jump_size) {
  switch (e) {
    case DualBootBinError::kGoldenAddrLow:
      return QObject::tr("Golden bin's start address can not be less than 0x0C0000,please check ...");
    case DualBootBinError::kBitFile:
      return QObject::tr("It does not support bit files merge,please reselect default file or golden file.");
    case DualBootBinError::kDefaultTooLarge:
      return QObject::tr("Default bin's size is more than 0x0C0000,\nit can not merge bins,please check ...");
    case DualBootBinError::kNoRoomForJump:
      return QObject::tr("Golden bin's start address 0x%1 leaves no room for the %2 bytes of jump commands at "
                         "0x0C0000,please check ...")
          .arg(QString::number(golden_addr, 16).toUpper())
          .arg(jump_size);
    case DualBootBinError::kCreateOutput:
      return QObject::tr("It encounters error when creating new bin file...");
    case DualBootBinError::kDefaultOpen:
      return QObject::tr("Open default bin file failed ...");
    case DualBootBinError::kGoldenOpen:
      return QObject::tr("Failed to open file %1,%2").arg(golden_file, golden_error);
    case DualBootBinError::kWriteDefault:
      return QObject::tr("Write default content to %1 failed!").arg(output);
    case DualBootBinError::kWriteFirstFill:
      return QObject::tr("Write the first filling to %1 failed!").arg(output);
    case DualBootBinError::kWriteJump:
      return QObject::tr("Write the jump commands to %1 failed!").arg(output);
    case DualBootBinError::kWriteSecondFill:
      return QObject::tr("Write the second filling to %1 failed!").arg(output);
    case DualBootBinError::kWriteGolden:
      return QObject::tr("Write golden content to %1 failed!").arg(output);
    case DualBootBinError::kNone:
      break;
  }
  return QObject::tr("Generate %1 successfully!!!").arg(output);
}

// Picks the errors that get a critical box. Failing to create the output or to open an input is
// not among them and gets a warning.
bool IsWriteFailure(DualBootBinError e) {
  return e == DualBootBinError::kWriteDefault || e == DualBootBinError::kWriteFirstFill ||
         e == DualBootBinError::kWriteJump || e == DualBootBinError::kWriteSecondFill ||
         e == DualBootBinError::kWriteGolden;
}

}  // namespace

bool DualBootDefaultContent(const std::string& file, uint64_t& offset, uint64_t& size) {
  offset = size = 0;
  FilePtr f(std::fopen(file.c_str(), "rb"));
  if (!f) return false;
  uint64_t consumed = 0, content = 0;
  std::string line;
  bool header = false;
  for (;;) {
    const int c = std::fgetc(f.get());
    if (c == EOF) break;
    // The byte is put back because ReadLine has to read and count it again; a peeked byte that is
    // not '#' remains content.
    std::ungetc(c, f.get());
    if (c != '#') break;
    ReadLine(f.get(), line, consumed);
    header = true;
    // The content start moves on after each header line. For "#a\n#b\n\nDATA" it goes 3, 6 and,
    // with the blank line below, 7, which leaves a size of 4.
    content = consumed;
  }
  // Without a header a leading blank line belongs to the content, so it is looked for only after
  // "#" lines. A '\r' not followed by '\n' is content as well.
  if (header) {
    // One blank line directly after the header is its separator.
    const int c = std::fgetc(f.get());
    if (c == '\n') {
      content += 1;
    } else if (c == '\r') {
      if (std::fgetc(f.get()) == '\n') content += 2;
    }
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long end = std::ftell(f.get());
  if (end < 0) return false;
  offset = std::min<uint64_t>(content, static_cast<uint64_t>(end));
  size = static_cast<uint64_t>(end) - offset;
  return true;
}

DualBootBinError PlanDualBootBinImage(const std::string& default_file, const std::string& golden_file,
                                      uint32_t golden_addr, DualBootBinPlan& plan) {
  plan = DualBootBinPlan();
  plan.golden_addr = golden_addr;
  if (golden_addr <= kDualBootJumpAddr) return DualBootBinError::kGoldenAddrLow;
  // The length test comes first because size() - 4 would wrap around for a shorter name.
  auto is_bit = [](const std::string& f) { return f.size() >= 4 && f.compare(f.size() - 4, 4, ".bit") == 0; };
  if (is_bit(default_file) || is_bit(golden_file)) return DualBootBinError::kBitFile;
  if (!DualBootDefaultContent(default_file, plan.default_offset, plan.default_size)) {
    // A default file that could not be measured counts as empty, so the address checks below still
    // run and can report their own errors first.
    plan.default_offset = plan.default_size = 0;
  }
  if (plan.default_size > kDualBootJumpAddr) return DualBootBinError::kDefaultTooLarge;
  plan.jump = OlderJumpBlockBytes(golden_addr);
  // The subtraction cannot wrap, as the golden address was found to be above the jump address. A
  // golden address of 0xC0100 leaves 0x100 bytes; a jump block of exactly that size still fits.
  if (golden_addr - kDualBootJumpAddr < plan.jump.size()) return DualBootBinError::kNoRoomForJump;
  return DualBootBinError::kNone;
}

DualBootBinError WriteDualBootBinImage(const DualBootBinPlan& plan, const std::string& default_file,
                                       const std::string& golden_file, const std::string& output,
                                       std::string* golden_error) {
  // The plan comes from the caller and may not have passed the checks, so the limits are tested
  // again. The two unsigned filling lengths below would otherwise wrap to huge values.
  if (plan.golden_addr <= kDualBootJumpAddr) return DualBootBinError::kGoldenAddrLow;
  if (plan.default_size > kDualBootJumpAddr) return DualBootBinError::kDefaultTooLarge;
  if (plan.golden_addr - kDualBootJumpAddr < plan.jump.size()) return DualBootBinError::kNoRoomForJump;
  OutputFile out;
  // The names are compared before the output is opened, so an output that names an input is turned
  // down before anything is created.
  if (OutputNamesInput(output, {default_file, golden_file}) || !out.Open(output)) return DualBootBinError::kCreateOutput;
  std::vector<uint8_t> buf(kBlock);
  {
    FilePtr in(std::fopen(default_file.c_str(), "rb"));
    if (!in) return DualBootBinError::kDefaultOpen;
    // Skips the header that planning measured. If the file has become shorter since then, Copy
    // runs out of bytes and the merge fails here, not with a shifted jump block.
    if (std::fseek(in.get(), static_cast<long>(plan.default_offset), SEEK_SET) != 0 ||
        !Copy(in.get(), out.Stream(), plan.default_size, false, buf))
      return DualBootBinError::kWriteDefault;
  }
  // A default content of 0x80000 bytes needs 0x40000 bytes of filling to reach 0xC0000; one of
  // exactly 0xC0000 bytes needs none.
  if (!FillFF(out.Stream(), kDualBootJumpAddr - plan.default_size, buf)) return DualBootBinError::kWriteFirstFill;
  if (!WriteAll(out.Stream(), plan.jump.data(), plan.jump.size())) return DualBootBinError::kWriteJump;
  if (!FillFF(out.Stream(), plan.golden_addr - kDualBootJumpAddr - plan.jump.size(), buf))
    return DualBootBinError::kWriteSecondFill;
  {
    // Cleared so that an error left from an earlier call is not reported as the reason; if fopen
    // sets none, "no such file" is assumed.
    errno = 0;
    FilePtr in(std::fopen(golden_file.c_str(), "rb"));
    if (!in) {
      if (golden_error) *golden_error = std::strerror(errno ? errno : ENOENT);
      return DualBootBinError::kGoldenOpen;
    }
    if (!Copy(in.get(), out.Stream(), 0, true, buf)) return DualBootBinError::kWriteGolden;
  }
  // A failure here is a write that did not reach the disk: the last part.
  if (!out.Commit()) return DualBootBinError::kWriteGolden;
  return DualBootBinError::kNone;
}

uint32_t ParseGoldenAddrText(const QString& text) {
  // The result of the parse is not tested: the value starts at 0, and a golden address of 0 is
  // later refused as too low.
  unsigned int v = 0;
  gui::parseHexText(text.trimmed(), v);
  return v;
}

DualBootBinError RunDualBootBinMerge(QWidget* window, const QString& golden_addr_text, const QString& default_file,
                                     const QString& golden_file) {
  const QString id = QString::fromUtf8(kBoxId);
  const QString warning_title = QObject::tr("WARNING");
  const uint32_t golden = ParseGoldenAddrText(golden_addr_text);
  const QString def = default_file.trimmed(), gold = golden_file.trimmed();
  DualBootBinPlan plan;
  const DualBootBinError planned = PlanDualBootBinImage(gui::toStdString(def), gui::toStdString(gold), golden, plan);
  if (planned != DualBootBinError::kNone) {
    const QString text = BoxText(planned, QString(), gold, QString(), golden, plan.jump.size());
    // This refusal is also reported as a numbered message; the other planning errors are shown in
    // the box alone.
    if (planned == DualBootBinError::kNoRoomForJump)
      ReportMessage(MSG_GUI, 9100, gui::toStdString(QString::number(golden, 16).toUpper()).c_str(),
                    static_cast<int>(plan.jump.size()));
    gui::TclMessageBox::warning(id, window, warning_title, text, QMessageBox::Ok);
    return planned;
  }
  QString name = gui::TclFileDialog::getSaveFileName(window, QObject::tr("Saved bin file"), QString(),
                                                     QStringLiteral("BIN File(*.bin);;ALL(*.*)"));
  if (name.isEmpty()) return DualBootBinError::kNone;
  // The comparison is case-sensitive, so "a.BIN" becomes "a.BIN.bin".
  if (!name.endsWith(QLatin1String(".bin"))) name = QStringLiteral("%1.bin").arg(name);
  std::string golden_error;
  // Qt keeps override cursors on a stack, so each set needs its restore. It is undone before the
  // box opens, which would otherwise show the wait cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const DualBootBinError written =
      WriteDualBootBinImage(plan, gui::toStdString(def), gui::toStdString(gold), gui::toStdString(name), &golden_error);
  QApplication::restoreOverrideCursor();
  const QString text = BoxText(written, name, gold, QString::fromStdString(golden_error), golden, plan.jump.size());
  if (written == DualBootBinError::kNone)
    gui::TclMessageBox::information(id, window, QObject::tr("SUCCESS"), text, QMessageBox::Ok);
  else if (IsWriteFailure(written))
    gui::TclMessageBox::critical(id, window, QObject::tr("CRITICAL"), text, QMessageBox::Ok);
  else
    gui::TclMessageBox::warning(id, window, warning_title, text, QMessageBox::Ok);
  return written;
}

}  // namespace dl_gui
