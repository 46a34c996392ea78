// The download window's dual-boot bin merge: one flash image from a
// default bin file and a golden bin file,
//
//   0                     the default file's content
//   end of that content   0xFF up to 0xC0000 (none for a 0xC0000-byte default)
//   0xC0000               the older families' jump block to the golden address
//   end of the block      0xFF up to the golden address (possibly none)
//   golden address        the golden file
//
// The default file's content is what follows its leading "#" lines and
// the one blank line after them; only that content is counted and written,
// so the jump block and the golden image land on their addresses.  The
// image is written in blocks under a temporary name beside the output and
// renamed onto it when complete: a failure leaves the old output as it was.
//
// RunDualBootBinMerge is the window's slot body (boxes, save dialog);
// PlanDualBootBinImage and WriteDualBootBinImage are the checks and the
// writer without any window.
//
// Message boxes of the slot: "dualboot_bin_message".
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace dl_gui {

// The address of the jump block; the golden address must lie above it.
inline constexpr uint32_t kDualBootJumpAddr = 0xC0000;

enum class DualBootBinError {
  kNone,
  kGoldenAddrLow,     // golden address not above 0xC0000
  kBitFile,           // an input named *.bit
  kDefaultTooLarge,   // default content beyond 0xC0000
  kNoRoomForJump,     // golden address inside the jump block
  kCreateOutput,      // the output cannot be created (or names an input)
  kDefaultOpen,       // the default file cannot be opened
  kGoldenOpen,        // the golden file cannot be opened
  kWriteDefault,
  kWriteFirstFill,
  kWriteJump,
  kWriteSecondFill,
  kWriteGolden,
};

struct DualBootBinPlan {
  uint32_t golden_addr = 0;
  uint64_t default_offset = 0;  // where the content starts in the default file
  uint64_t default_size = 0;    // bytes of content (0 for a file that cannot be opened)
  std::vector<uint8_t> jump;    // the jump block
};

// Where the content of a default file starts and how long it is: after the
// leading lines that begin with '#' and one blank line ("\n" or "\r\n")
// directly after them.  False when the file cannot be opened.
bool DualBootDefaultContent(const std::string& file, uint64_t& offset, uint64_t& size);

// The checks made before an output name is asked for, in this order:
// golden address above 0xC0000, no ".bit" input (case-sensitive), default
// content within 0xC0000 bytes, room for the jump block below the golden
// address.  Fills `plan` (a default that cannot be opened counts 0 bytes;
// the writer then fails with kDefaultOpen).
DualBootBinError PlanDualBootBinImage(const std::string& default_file, const std::string& golden_file,
                                      uint32_t golden_addr, DualBootBinPlan& plan);

// Writes the planned image to `output` (temporary name, then rename).
// `golden_error` receives the system's text when the golden file cannot be
// opened.  kNone when the image took its name.
DualBootBinError WriteDualBootBinImage(const DualBootBinPlan& plan, const std::string& default_file,
                                       const std::string& golden_file, const std::string& output,
                                       std::string* golden_error = nullptr);

// The golden-address box's text as a number: trimmed, an optional "0x",
// hexadecimal; an unreadable text gives 0.
uint32_t ParseGoldenAddrText(const QString& text);

// The slot: checks, asks for the output name (".bin" appended when it does
// not end with it), writes the image and shows the outcome in a box with
// `window` as parent.  Returns the code of the outcome (kNone also for a
// cancelled name dialog, which writes nothing).
DualBootBinError RunDualBootBinMerge(QWidget* window, const QString& golden_addr_text, const QString& default_file,
                                     const QString& golden_file);

}  // namespace dl_gui
