// Device constants that this build chooses for itself (IDCODEs, guard and
// unlock words, match codes, USB ids, bridge markers).  Every user, the
// simulated target and the tests included, takes them from here.
//
// IDCODEs follow the IEEE 1149.1 layout: version[31:28], part[27:12],
// manufacturer[11:1], bit 0 set.  All parts share one manufacturer code.
#pragma once

#include <cstdint>

namespace arch_const {

// Manufacturer identity field (bits 11:1) shared by every IDCODE of this build.
inline constexpr uint32_t kManufacturerId = 0x2B5;

// ---- part IDCODEs ---------------------------------------------------------
// Part field (bits 27:12) = die code (high byte) and density (low byte); the
// die codes below group the IDCODEs of one register-map family.  Variant and
// alias rows of the part table repeat the IDCODE of their base part.
inline constexpr uint32_t MakeIdcode(uint32_t version, uint32_t die, uint32_t density) {
  return (version << 28) | ((die & 0xFFu) << 20) | ((density & 0xFFu) << 12) | (kManufacturerId << 1) | 1u;
}
// Mask of the die-code bits (27:20) that tell the families apart.
inline constexpr uint32_t kIdcodeDieMask = 0x0FF00000;

// Die codes of the part field.
inline constexpr uint32_t kDieCodeQv3 = 0x11;      // QV3 die
inline constexpr uint32_t kDieCodeTr6 = 0x21;      // TR6 die
inline constexpr uint32_t kDieCodeTr7 = 0x22;      // TR7 die
inline constexpr uint32_t kDieCodeKv4030 = 0x23;   // KV4030 die (tr7_5 .. tr7_10e)
inline constexpr uint32_t kDieCodeTr8 = 0x24;      // TR8 die
inline constexpr uint32_t kDieCodeTr9l25 = 0x25;   // TR9L25 die
inline constexpr uint32_t kDieCodeTr9lf0 = 0x26;   // TR9LF0 die
inline constexpr uint32_t kDieCodeMz5 = 0x31;      // MZ5 die
inline constexpr uint32_t kDieCodeMz6 = 0x32;      // MZ6 die
inline constexpr uint32_t kDieCodeNw2a = 0x41;     // NW2A dies (100, 400, 180, 90, 60, 400x)
inline constexpr uint32_t kDieCodeNw2p = 0x42;     // NW2P dies (100p, 35p, 50p)
inline constexpr uint32_t kDieCodeKv7000 = 0x51;   // KV7000 die (nw3_106)
inline constexpr uint32_t kDieCodeKv9000 = 0x61;   // KV9000 die (kd4_90)
inline constexpr uint32_t kDieCodeKv9100 = 0x62;   // KV9100 die (kd4_300p)

// One IDCODE per device; every part of a device carries it.
inline constexpr uint32_t kIdcodeVarkel15 = MakeIdcode(0, kDieCodeQv3, 0x15);       // varkel_15
inline constexpr uint32_t kIdcodeVarkel20 = MakeIdcode(0, kDieCodeQv3, 0x20);       // varkel_20
inline constexpr uint32_t kIdcodeVarkelS20 = MakeIdcode(0, kDieCodeQv3, 0x21);      // varkel_s20
inline constexpr uint32_t kIdcodeTr6_1 = MakeIdcode(0, kDieCodeTr6, 0x10);          // tr6_1
inline constexpr uint32_t kIdcodeTr6_2 = MakeIdcode(0, kDieCodeTr6, 0x25);          // tr6_2 (also answered by TR6M25)
inline constexpr uint32_t kIdcodeTr6_4 = MakeIdcode(0, kDieCodeTr6, 0x45);          // tr6_4
inline constexpr uint32_t kIdcodeTr6S4 = MakeIdcode(0, kDieCodeTr6, 0x46);          // tr6_s4 (TR6S45 and TR6M45)
inline constexpr uint32_t kIdcodeTr7_1 = MakeIdcode(0, kDieCodeTr7, 0x10);          // tr7_1
inline constexpr uint32_t kIdcodeTr7_4 = MakeIdcode(0, kDieCodeTr7, 0x40);          // tr7_4
inline constexpr uint32_t kIdcodeTr7_45 = MakeIdcode(0, kDieCodeTr7, 0x45);         // tr7_45
inline constexpr uint32_t kIdcodeTr7_9 = MakeIdcode(0, kDieCodeTr7, 0x90);          // tr7_9
inline constexpr uint32_t kIdcodeTr7_5 = MakeIdcode(0, kDieCodeKv4030, 0x50);       // tr7_5
inline constexpr uint32_t kIdcodeTr7_5e = MakeIdcode(1, kDieCodeKv4030, 0x50);      // tr7_5e
inline constexpr uint32_t kIdcodeTr7_7 = MakeIdcode(0, kDieCodeKv4030, 0x70);       // tr7_7
inline constexpr uint32_t kIdcodeTr7_7e = MakeIdcode(1, kDieCodeKv4030, 0x70);      // tr7_7e
inline constexpr uint32_t kIdcodeTr7_10 = MakeIdcode(0, kDieCodeKv4030, 0xA0);      // tr7_10
inline constexpr uint32_t kIdcodeTr7_10e = MakeIdcode(1, kDieCodeKv4030, 0xA0);     // tr7_10e
inline constexpr uint32_t kIdcodeTr8_9 = MakeIdcode(0, kDieCodeTr8, 0x90);          // tr8_9
inline constexpr uint32_t kIdcodeTr9l25 = MakeIdcode(0, kDieCodeTr9l25, 0x25);      // tr9l25
inline constexpr uint32_t kIdcodeTr9l150 = MakeIdcode(0, kDieCodeTr9lf0, 0xF0);     // tr9l150
inline constexpr uint32_t kIdcodeMz5_6 = MakeIdcode(0, kDieCodeMz5, 0x60);          // mz5_6
inline constexpr uint32_t kIdcodeMz6_1 = MakeIdcode(0, kDieCodeMz6, 0x10);          // mz6_1
inline constexpr uint32_t kIdcodeNw2_60 = MakeIdcode(0, kDieCodeNw2a, 0x60);        // nw2_60 and nw2_60c
inline constexpr uint32_t kIdcodeNw2_90 = MakeIdcode(0, kDieCodeNw2a, 0x90);        // nw2_90
inline constexpr uint32_t kIdcodeNw2_100 = MakeIdcode(0, kDieCodeNw2a, 0xA0);       // nw2_100
inline constexpr uint32_t kIdcodeNw2_100i = MakeIdcode(1, kDieCodeNw2a, 0xA0);      // nw2_100i
inline constexpr uint32_t kIdcodeNw2_180 = MakeIdcode(0, kDieCodeNw2a, 0xB4);       // nw2_180
inline constexpr uint32_t kIdcodeNw2_400 = MakeIdcode(0, kDieCodeNw2a, 0xC8);       // nw2_400
inline constexpr uint32_t kIdcodeNw2_400x = MakeIdcode(0, kDieCodeNw2a, 0xC9);      // nw2_400x
inline constexpr uint32_t kIdcodeNw2_100p = MakeIdcode(0, kDieCodeNw2p, 0xA0);      // nw2_100p
inline constexpr uint32_t kIdcodeNw2_35p = MakeIdcode(0, kDieCodeNw2p, 0x35);       // nw2_35p
inline constexpr uint32_t kIdcodeNw2_50p = MakeIdcode(0, kDieCodeNw2p, 0x50);       // nw2_50p
inline constexpr uint32_t kIdcodeNw3_106 = MakeIdcode(0, kDieCodeKv7000, 0x6A);     // nw3_106
inline constexpr uint32_t kIdcodeNw3_106Ec1 = MakeIdcode(1, kDieCodeKv7000, 0x6A);  // nw3_106_ec1
inline constexpr uint32_t kIdcodeKd4_90 = MakeIdcode(0, kDieCodeKv9000, 0x90);      // kd4_90
inline constexpr uint32_t kIdcodeKd4_300p = MakeIdcode(0, kDieCodeKv9100, 0x30);    // kd4_300p

// The two TR6 IDCODEs that each stand for two devices.
inline constexpr uint32_t kIdcodeTr6VariantFirst = kIdcodeTr6_2;   // TR6L25 / TR6M25
inline constexpr uint32_t kIdcodeTr6VariantSecond = kIdcodeTr6S4;  // TR6S45 / TR6M45

}  // namespace arch_const

namespace arch_const {

// IDCODE patterns that the register models of these families compare a
// scanned IDCODE with (under the common family mask below).
inline constexpr uint32_t kFamilyIdcodeMask = 0x00000480;  // common compare mask of the family patterns
inline constexpr uint32_t kFamilyIdcodeQV = MakeIdcode(0, kDieCodeQv3, 0x00);         // QV family pattern
inline constexpr uint32_t kFamilyIdcodeTR6 = MakeIdcode(0, kDieCodeTr6, 0x00);        // TR6 family pattern
inline constexpr uint32_t kFamilyIdcodeKV4030 = MakeIdcode(0, kDieCodeKv4030, 0x00);  // KV4030 family pattern
inline constexpr uint32_t kFamilyIdcodeKV4800 = MakeIdcode(0, kDieCodeTr9l25, 0x00);  // KV4800 family pattern
inline constexpr uint32_t kFamilyIdcodeKV4830 = MakeIdcode(0, kDieCodeTr9lf0, 0x00);  // KV4830 family pattern

}  // namespace arch_const

namespace arch_const {

// Write-guard byte of guarded command words, first byte of every transaction
// through a guarded JTAG-to-SPI bridge, and low byte of the MFG control word.
inline constexpr uint8_t BridgeMarkerByte = 0xA5;
// MFG register match code: default of the lowest MFG byte (na2/na3/match_code) in every family,
// the byte the device checks in the MFG control word, so the bridge marker above.
inline constexpr uint32_t kMfgMatchCode = BridgeMarkerByte;
// The same match code as 8-character bit text, most significant bit first (for map rows).
inline constexpr char kMfgMatchCodeBits[] = "10100101";
static_assert(kMfgMatchCode == 0xA5 && sizeof(kMfgMatchCodeBits) == 9, "match code and its bit text must agree");
// MFG_KEY register match code of the NW line (differs from the MFG one).
inline constexpr uint32_t kMfgKeyMatchCode = 0x5A;
// The same MFG_KEY match code as bit text.
inline constexpr char kMfgKeyMatchCodeBits[] = "01011010";
static_assert(kMfgKeyMatchCode == 0x5A && sizeof(kMfgKeyMatchCodeBits) == 9, "MFG_KEY match code and its bit text must agree");
// Manufacturing-mode pin sequences of program_spidircustom: 16 TMS characters
// (TDI high), then 48 TDI characters (TMS high).  TMS never stays low for a
// whole byte, so no flash command reaches a flash on the pins.
inline constexpr char kSpiDirCustomEntryA[] = "1010101101010110" "110011000011110010100101010110100110100110010110";
inline constexpr char kSpiDirCustomEntryB[] = "1101011010110101" "001111000101101011000011100101100110101001010011";
inline constexpr char kSpiDirCustomExit[] = "1011010101101011" "010110100011110011000011101001011001011001101010";
static_assert(sizeof(kSpiDirCustomEntryA) == 65 && sizeof(kSpiDirCustomEntryB) == 65 && sizeof(kSpiDirCustomExit) == 65,
              "the manufacturing-mode sequences are 64 characters");
// IDCODE pattern of the TR7 register model, also kept by TR8 (same scheme and mask as the patterns above).
inline constexpr uint32_t kFamilyIdcodeTR7 = MakeIdcode(0, kDieCodeTr7, 0x00);  // TR7 family pattern
inline constexpr uint32_t kFamilyIdcodeMZ5 = MakeIdcode(0, kDieCodeMz5, 0x00);  // MZ5 family pattern

}  // namespace arch_const

namespace arch_const {

// USB ids of the download cables.
inline constexpr uint16_t kUsbVendorOldCable = 0x0547;  // vendor id of the older cable boards
inline constexpr uint16_t kUsbVendorFirst = 0x3A5F;     // the maker's first USB vendor id
inline constexpr uint16_t kUsbVendorSecond = 0x3A60;    // the maker's second USB vendor id
inline constexpr uint16_t kUsbProductCable = 0x1002;    // product id accepted from every vendor above
inline constexpr uint16_t kUsbProductFirstNew = 0x1001; // first product id accepted from the second vendor
inline constexpr uint16_t kUsbProductLastNew = 0x1003;  // last product id accepted from the second vendor

// ---- 64-bit command words of the vector generators ----
// MFG control words shifted after write_mfg (0x80): command byte in bits
// 55..48, the write-guard byte (BridgeMarkerByte) in bits 7..0.
inline constexpr uint64_t MfgControlWord(uint32_t command) {
  return (static_cast<uint64_t>(command & 0xFF) << 48) | BridgeMarkerByte;
}
inline constexpr uint64_t kBurstGuardWordMz5 = MfgControlWord(0xC0);         // jtag_burst on MZ5, before and after
inline constexpr uint64_t kBurstGuardOpenKv4030Tr9 = MfgControlWord(0x90);   // jtag_burst on KV4030/TR9, before
inline constexpr uint64_t kBurstGuardCloseKv4030Tr9 = MfgControlWord(0x00);  // jtag_burst on KV4030/TR9, after
inline constexpr uint64_t kVerifySpiOpenTr7 = MfgControlWord(0x80);          // verify_spi, TR7 group without KV4030
inline constexpr uint64_t kVerifySpiOpenKv = MfgControlWord(0x90);           // verify_spi, MZ5, KV4030 and TR9
inline constexpr uint64_t kVerifySpiOpenTr6 = MfgControlWord(0xE0);          // verify_spi, TR6
inline constexpr uint64_t kVerifySpiClose = MfgControlWord(0x00);            // verify_spi, closing word

}  // namespace arch_const

namespace arch_const {

// Flash that a tandem configuration stream is written into: 16 MiB (128 Mbit), the space of 24-bit SPI addresses.
inline constexpr uint32_t kTandemFlashBytes = 16u << 20;

}  // namespace arch_const

namespace arch_const {

// ---- processor TAPs that the chain scan steps over ----
// The maker's own MCU TAP of the KD4 devices (this build's value).
inline constexpr uint32_t kIdcodeKd4McuTap = MakeIdcode(0, 0x71, 0x01);
// The other two KD4 processor TAPs: an ARM CoreSight JTAG debug port and a second MCU TAP.
inline constexpr uint32_t kIdcodeArmDebugPort = 0x5BA00477;
inline constexpr uint32_t kIdcodeKd4McuTapSecond = 0x1C900A6D;
// The processor TAP of an NW2P-family device.
inline constexpr uint32_t kIdcodeNw2pMcuTap = 0x10300A6D;
// The identification that ps_register_operate expects from the KD4 processing-system TAP (its MCU TAP above).
inline constexpr uint32_t kIdcodePsTap = kIdcodeKd4McuTap;

// The 64-bit command words that svfgen writes after the MFG control
// instruction (0x80): each ends in the write-guard byte.
inline constexpr uint64_t kDualBootOffWordKvBg = 0x00000000000003A5ull;  // dual-boot loop off, background load (KV4030, TR9)
inline constexpr uint64_t kDualBootOffWordKv = 0x00000000000001A5ull;    // dual-boot loop off (KV4030, TR9)
inline constexpr uint64_t kDualBootOffWordBg = 0x00000000000002A5ull;    // dual-boot loop off, background load
inline constexpr uint64_t kDualBootOffWord = 0x00000000000000A5ull;      // dual-boot loop off
inline constexpr uint64_t kMfgOut31Word = 0x00000000800000A5ull;         // mfg_out[31] set (KV9000, KV9100)
inline constexpr uint64_t kMfgReleaseWord = 0x00000000000004A5ull;       // ends the control sequence
static_assert((kDualBootOffWordKvBg & 0xFF) == BridgeMarkerByte && (kDualBootOffWordKv & 0xFF) == BridgeMarkerByte &&
              (kDualBootOffWordBg & 0xFF) == BridgeMarkerByte && (kDualBootOffWord & 0xFF) == BridgeMarkerByte &&
              (kMfgOut31Word & 0xFF) == BridgeMarkerByte && (kMfgReleaseWord & 0xFF) == BridgeMarkerByte);

}  // namespace arch_const

namespace arch_const {

// ---- eFuse access ----
// 64-bit word shifted under 0x80 before a TR/QV eFuse read: opens the array for reading.
inline constexpr uint64_t kTrEfuseAccessEnableWord = 0xE5A5C3C33C3C5A5Aull;
// 64-bit word shifted under 0x80 at the end of a TR/QV eFuse read: closes it again.
inline constexpr uint64_t kTrEfuseAccessDisableWord = 0xE500000000000000ull;
// 64-bit word shifted under 0x80 at the start of an NW eFuse lock check or read.
inline constexpr uint64_t kNwEfuseAccessEnableWord = 0xD5A5C3C33C3C5A5Aull;
// 64-bit word shifted under 0x80 at the end of an NW eFuse lock check or read.
inline constexpr uint64_t kNwEfuseAccessCloseWord = 0xD500000000000000ull;

// ---- the key scramble of the eFuse arrays ----
// Each 32-bit quarter of a 128-bit key text is rotated left by its count
// (quarter 0 is characters 0-31 of the text, most significant first).
inline constexpr int kEfuseKeyQuarterRotation[4] = {7, 13, 22, 3};
// Output quarter q is the rotated input quarter kEfuseKeyQuarterOrder[q].
inline constexpr int kEfuseKeyQuarterOrder[4] = {2, 0, 3, 1};

}  // namespace arch_const

namespace arch_const {

// ---- the AXIS/APB bridge behind the main TAP ----
// 64-bit word shifted under 0x80 before the first bridge access: opens the bridge.
inline constexpr uint64_t kAxisBridgeEnableWord = 0xB5A5C3C33C3C5A5Aull;
// 64-bit word shifted under 0x80 after the last bridge access: closes it again.
inline constexpr uint64_t kAxisBridgeReleaseWord = 0xB500000000000000ull;
// The sync word that closes every bridge command and write-data record.
inline constexpr uint32_t kAxisRecordSync = 0xCC55AA33u;

}  // namespace arch_const

namespace arch_const {

// ---- the ADC port of the KV9 devices ----
// Access byte in the low 8 bits of every ADC address and data word (0x76, 0x77).
inline constexpr uint8_t kAdcAccessByte = 0x5C;

// ---- the PVT sensors ----
// Unlock byte in the low 8 bits of every 11-bit sensor mode word (IR 0x73).
inline constexpr uint8_t kPvtUnlockByte = 0xA6;

}  // namespace arch_const
