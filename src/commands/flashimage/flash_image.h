// Flash images: the dual-boot image of merge_dualboot_bit, the flash file
// of create_flash_file and the binary merge of merge_flash_file.
//
// Every image is written under a temporary name and renamed when complete,
// so a failed run leaves no output (an earlier file of that name stays as
// it was).  Conversions of .bit and Intel HEX inputs go through a private
// temporary folder that is removed at the end of the run; a user's own
// "*_inter.bin" file is never read, written or removed.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/flash/debug_mode.h"

class TempFolder;

int MergeDualbootBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int CreateFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MergeFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// The dual-boot image of a primary and a golden bitstream (.bit or .bin) at
// the addresses of the device family's rule, with its Intel HEX copy (the
// output name with "hex" in place of its last three characters).  A part
// that would overlap the next (primary past the jump block, jump block past
// the golden image, golden image past the feature code) is an overflow
// error.  False when no image was written.
bool GenDualbootBit(cfg::DebugMode& debug_mode, const std::string& primary_file, const std::string& golden_file,
                    const std::string& output_file, const std::string& addr_text, const std::string& device_name,
                    const std::string& header_hex);

// The device of two bitstreams when both name the same one; false with
// `message` set (PRG-1000 when a file names none, PRG-8000 on a mismatch).
bool CheckPrimaryGoldenDevice(const std::string& primary_file, const std::string& golden_file,
                              std::string& device_name, std::string& message);

struct AddedFile {
  std::string path;
  uint32_t start_addr = 0;
};

// The two placement rules of an added file: not before the end of what is
// already there, not past the ROM (Mbit x 0x20000 bytes).  PRG-8000 and
// false with `message` set when broken.
bool CheckAddedFileFits(uint32_t target_size, uint32_t added_size, uint32_t start_addr, uint32_t rom_mbit,
                        std::string& message);

// Binary images of flash-file inputs: .bit files through bit_to_bin and
// Intel HEX files through the HEX reader, into `folder`; other files as
// they stand.  Each input is converted once per context.
class FlashInputs {
 public:
  explicit FlashInputs(TempFolder& folder) : folder_(folder) {}
  // The path of the binary image of `path` (the path itself for raw files).
  bool BinaryOf(cfg::DebugMode& debug_mode, const std::string& path, std::string& binary);
  // Size of the binary image.
  bool PrepareBinFile(cfg::DebugMode& debug_mode, const std::string& path, uint32_t& size);

 private:
  TempFolder& folder_;
  std::vector<std::pair<std::string, std::string>> converted_;
};

// The flash file of create_flash_file: the target (.bit or .bin) with the
// added files at their addresses, as a plain .bin image or as a .bit file
// that keeps the target's header with its CRC lines renewed.
bool MergeFlashFile(cfg::DebugMode& debug_mode, FlashInputs& inputs, const std::string& target_file,
                    const std::vector<AddedFile>& added, const std::string& output_file, std::string& message);
