// eFuse access of the TR and QV3 devices over JTAG, as vector programs
// played by `program`: burn bit sets (verified by reading, repeated up to a
// number of attempts), read the words, the TR variant flag, and the TR key
// and key-lock operations.  Word texts are most significant bit first.
#pragma once

#include <tcl.h>

#include <set>
#include <string>

using EfuseBitSet = std::set<int>;

// Word widths; a bit at or above its word's width is refused by the burns.
inline constexpr int kEfuseDnaBits = 64;
inline constexpr int kEfuseTrimBits = 32;
inline constexpr int kEfuseTrimExtraBits = 32;
inline constexpr int kEfuseTrKeyBits = 128;

// The 9-bit (TR) or 8-bit (QV3) cell address of bit k of a one-cell word
// starting at `first_row`, and of cell index j of the TR key.
int TrEfuseCell(int first_row, int k);
int QvEfuseCell(int first_row, int k);
int TrKeyCell(int j);

bool TrProgramEfuse(Tcl_Interp* interp, const EfuseBitSet& dna, const EfuseBitSet& trim,
                    const EfuseBitSet& trim_extra, const EfuseBitSet& key, int cable, int speed, int attempts);
bool QvProgramEfuse(Tcl_Interp* interp, const EfuseBitSet& dna, const EfuseBitSet& trim,
                    const EfuseBitSet& trim_extra, int cable, int speed, int attempts);
bool TrReadEfuse(Tcl_Interp* interp, std::string& dna, std::string& trim, std::string& trim_extra,
                 std::string& key, int cable, int speed);
bool QvReadEfuse(Tcl_Interp* interp, std::string& dna, std::string& trim, std::string& trim_extra, int cable,
                 int speed);
// The TR variant flag (TRIM_EXTRA bits 23-25 by majority); true when the
// device cannot be read.
bool ReadTrEfuseVariantFlag(Tcl_Interp* interp, int cable);

// Programs a 128-character key text (scrambled into eFuse order); refuses a
// locked device and one whose key cells hold a 1 where the new key has 0.
bool TrProgramEncryptKey(Tcl_Interp* interp, const std::string& key, std::string& message, int cable);
bool TrProgramKeyLock(Tcl_Interp* interp, std::string& message, int cable);

// Majority of three characters of a word text (indices into the text).
bool EfuseMajority(const std::string& word, int a, int b, int c);
