/*
 * Queues JTAG scans in the shared cfg::Svf2Vec engine, plays them and turns the captured bits into
 * a temperature, a voltage or a process code. An exchange resets the engine, queues a preamble and
 * scans, flushes the delay, runs the program and fetches the captures in queue order. The die
 * picks the AXIS slave or the mode register, and its family row supplies pass counts, result
 * widths and conversion formulas. Select comes first: it sets the sensor number used for addresses
 * and conversions and, outside the AXIS path, saves the CTRL1 value that Restore writes back.
 */
#include "commands/regaccess/pvt_sensor.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"

namespace {

using PvtMapKey = std::pair<std::string, int>;  // die name, sensor

// Base addresses by die and sensor, without the register number and read flag that GetMapAddress
// adds. KV7000_DIE alone has a different base for each sensor.
const std::map<PvtMapKey, uint32_t>& MapAddresses() {
  static const std::map<PvtMapKey, uint32_t> table = {
      {{"KV7000_DIE", 0}, 0x40000160u}, {{"KV7000_DIE", 1}, 0x201u},  {{"NW2P100_DIE", 0}, 0x200u},
      {{"NW2P100_DIE", 1}, 0x200u},     {{"NW2P35_DIE", 0}, 0x800u},  {{"NW2P35_DIE", 1}, 0x800u},
      {{"NW2P55_DIE", 0}, 0x480u},      {{"NW2P55_DIE", 1}, 0x480u},  {{"KV9100_DIE", 0}, 0x200u},
      {{"KV9100_DIE", 1}, 0x200u},
  };
  return table;
}

// Mode register modes: {11-bit word mode, 3-bit word}.
enum Mode { kTemperature, kVoltage, kLvt, kSvt, kHvt };
// Both tables are indexed by Mode, so their order must follow the enum. In the narrow table
// kVoltage and kLvt share the word 4.
constexpr int kWideMode[] = {0, 4, 1, 3, 2};
constexpr int kNarrowMode[] = {0, 4, 4, 6, 2};

std::string Hex8(uint32_t v) {
  // Eight digits and the terminating zero.
  char buf[9];
  snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Detects a capture stuck at one level, which the callers take as a device that no longer answers.
// An empty string is not stuck, so callers check the number of runs first.
bool AllSame(const std::string& bits, char c) { return !bits.empty() && bits.find_first_not_of(c) == std::string::npos; }

// Reads a capture whose first character is bit 0: "1010" with width 4 gives 5. Bits past the end
// of a short capture stay 0, and the limit of 32 keeps the shift within the word.
uint32_t Value(const std::string& shift_order, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < shift_order.size() && i < width && i < 32; ++i)
    if (shift_order[i] == '1') v |= 1u << i;
  return v;
}

std::vector<std::string> Readback() {
  std::vector<std::string> runs;
  cfg::Svf2Vec::Instance()->GetReadbackData(runs);
  return runs;
}

}  // namespace

bool PvtSensor::AxisDie(const ChipType& c) { return FamilyRowOf(c).PvtAxis(); }

bool PvtSensor::WideWordDie(const ChipType& c) { return FamilyRowOf(c).pvt_wide_word; }

// Example: NW2P55_DIE, sensor 0, register 1 for reading gives 0x480 | 0x1000 | 0x80000000 =
// 0x80001480. The base depends on sensor_, so that must be set before the call.
uint32_t PvtSensor::GetMapAddress(uint32_t reg, bool read) const {
  const auto& table = MapAddresses();
  auto it = table.find({chip_.die_name, sensor_});
  if (it == table.end()) {
    Error("Device: " + chip_.device_name + " not support got map address");
    return 0;
  }
  return it->second | (reg << 12) | (read ? 0x80000000u : 0u);
}

bool PvtSensor::RunProgram(int cable) const {
  CommandLine line("program");
  line.Add("-mode", "svf").Add("-spd", fast_program_ ? 5 : 3);
  // Cable 0 means none was chosen, and the option is then left out.
  if (cable != 0) line.Add("-cable", cable);
  return EvalWithRunHidden(line) == TCL_OK;
}

void PvtSensor::FullPreamble() {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Trst(false);
  e->EndIr(TAP_IDLE);
  e->EndDr(TAP_IDLE);
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->Frequency(1000000);
  // Set before the first instruction scan, since the scans that follow are placed for this device
  // of the chain.
  e->SetChainPosition(chain_);
}

// Resets the TAP and sets the chain position like FullPreamble, but leaves TRST, the end states
// and the frequency alone.
void PvtSensor::ShortPreamble() {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SetChainPosition(chain_);
}

// A write takes two scans: the command and address under 0x2A, then the data under 0x2B. Both end
// with the same word CC55AA33, which makes them 96 and 64 bits long.
void PvtSensor::AxisWrite(uint32_t command, uint32_t address, uint32_t data) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->SirValue(8, 0x2A);
  e->RunTest(15);
  e->Sdr(96, Hex8(command) + Hex8(address) + "CC55AA33", "", "", "");
  e->RunTest(15);
  e->SirValue(8, 0x2B);
  e->RunTest(25);
  e->Sdr(64, Hex8(data) + "CC55AA33", "", "", "");
  e->RunTest(15);
}

// Sends the address with a zero command and leaves 0x2C loaded, so a data scan queued next by the
// caller captures the answer. The first wait follows the address scan, the second the change to
// 0x2C.
void PvtSensor::AxisReadRequest(uint32_t address, uint32_t wait1, uint32_t wait2) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->SirValue(8, 0x2A);
  e->RunTest(15);
  e->Sdr(96, "00000000" + Hex8(address) + "CC55AA33", "", "", "");
  e->RunTest(wait1);
  e->SirValue(8, 0x2C);
  e->RunTest(wait2);
}

void PvtSensor::ModeWord(int mode) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  if (WideWordDie(chip_)) {
    // The mode sits above the unlock byte: voltage is 4 << 8 = 0x400, combined with that byte.
    e->SdrValue(11, (static_cast<uint32_t>(kWideMode[mode]) << 8) | arch_const::kPvtUnlockByte);
  } else {
    e->SdrValue(3, static_cast<uint32_t>(kNarrowMode[mode]));
  }
}

void PvtSensor::OpenAxis(const char* title, bool full) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset(title);
  if (full)
    FullPreamble();
  else
    ShortPreamble();
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  if (full) e->RunTest(15);
  e->SirValue(8, 0x31);
  e->RunTest(1000);
}

void PvtSensor::CloseAxis() {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->SirValue(8, 0x32);
  e->RunTest(15);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
}

// Queues exactly two captures on either path: the sensor code first, then the 32 bits behind 0x46.
// ReadTemperature and ReadVoltage rely on that order and count, and they flush and run the program
// themselves.
void PvtSensor::QueueReading(bool voltage) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  if (AxisDie(chip_)) {
    OpenAxis(voltage ? "Configure work mode and read voltage" : "Configure work mode and read temp", false);
    const FamilyRow& row = FamilyRowOf(chip_);
    const uint32_t word = voltage ? row.pvt_axis_voltage : row.pvt_axis_temperature;
    AxisWrite(0xC0000001u, GetMapAddress(2, false), word);
    // The long waits stand between the request and the capture; a capture taken earlier could miss
    // the new conversion.
    AxisReadRequest(GetMapAddress(1, true), 20000, 120000);
    const bool wide_result = row.pvt_wide_result;
    // Only a voltage on a family with wide results keeps 12 bits; other readings are masked to 10,
    // matching the widths used when the capture is decoded.
    e->SdrReadback(32, voltage && wide_result ? "00000FFF" : "000003FF");
    e->RunTest(15);
    CloseAxis();
    e->SirValue(8, 0x46);
    e->SdrReadback(32, "FFFFFFFF");
    if (voltage) e->RunTest(15);
    e->SirValue(8, 0xFF);
    e->RunTest(15);
    if (!voltage) e->SirValue(8, 0xFF);
    e->RunTest(15);
  } else {
    e->Reset(voltage ? "read vol" : "read temp");
    ShortPreamble();
    e->SirValue(8, 0x73);
    e->RunTest(15);
    ModeWord(voltage ? kVoltage : kTemperature);
    e->RunTest(20000);
    e->SdrReadback(10, "3FF");
    if (voltage) e->RunTest(15);
    e->SirValue(8, 0xFF);
    e->RunTest(15);
    e->SirValue(8, 0x46);
    e->SdrReadback(32, "FFFFFFFF");
    e->RunTest(15);
    e->SirValue(8, 0xFF);
    e->RunTest(15);
  }
}

// Reads three captures and refuses a sensor that user logic already holds. It compares against
// sensor_, so Select stores the number before Enable gets here.
bool PvtSensor::CheckSensorFree(int cable) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("Start: XREAD_ENABLE & Read the Ctrl1 value");
  FullPreamble();
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0x31);
  e->RunTest(1000);
  e->SirValue(8, 0x43);
  e->RunTest(15);
  e->SdrReadback(32, "FFFFFFFF");
  e->RunTest(15);
  e->SirValue(8, 0x46);
  e->RunTest(15);
  e->SdrReadback(32, "FFFFFFFF");
  e->RunTest(15);
  e->SirValue(8, 0x89);
  e->RunTest(15);
  e->SdrReadback(256, std::string(64, 'F'));
  e->SirValue(8, 0xFF);
  e->FlushDelay();
  if (!RunProgram(cable)) return false;
  const std::vector<std::string> runs = Readback();
  // One run for each capture above; the third is counted but not decoded.
  if (runs.size() != 3) return false;
  if (AllSame(runs[1], '0') || AllSame(runs[1], '1')) {
    Error("Device had gone when reset tvs, please check.");
    return false;
  }
  // Bit 31 of the second capture must be set before the use bits of the first one count. Where the
  // family tells the sensors apart, bit 2 stands for sensor 0 and bit 3 for sensor 1: 0x4 with bit
  // 31 set refuses sensor 0 and admits sensor 1.
  const uint32_t s1 = Value(runs[0], 32), s2 = Value(runs[1], 32);
  const bool in_use = (s2 >> 31) & 1u;
  if (FamilyRowOf(chip_).pvt_user_check) {
    if (in_use && ((s1 >> 2) & 1u) && sensor_ == 0) {
      Error("Tool can`t access sensor 0 since it already used in user logic");
      return false;
    }
    if (in_use && ((s1 >> 3) & 1u) && sensor_ == 1) {
      Error("Tool can`t access sensor 1 since it already used in user logic");
      return false;
    }
  } else if (in_use && ((s1 >> 2) & 1u)) {
    Error("Tool can`t access sensor since it already used in user logic");
    return false;
  }
  return true;
}

// Reads through 0x44, whereas CTRL1 is written through 0x41. The value is left untouched when the
// run fails or the capture count is wrong.
bool PvtSensor::ReadCtrl1(int cable, uint32_t& value) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("Start: XREAD_ENABLE & Read the Ctrl1 value");
  FullPreamble();
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0x31);
  e->RunTest(1000);
  e->SirValue(8, 0x44);
  e->RunTest(15);
  e->SdrReadback(32, "FFFFFFFF");
  e->RunTest(15);
  e->FlushDelay();
  if (!RunProgram(cable)) return false;
  const std::vector<std::string> runs = Readback();
  if (runs.size() != 1) return false;
  value = Value(runs[0], 32);
  return true;
}

bool PvtSensor::OpenCtrl1Write(int cable, uint32_t& ctrl1) {
  // The read is a program of its own and has to finish first, because the new value is computed
  // from the old one.
  if (!ReadCtrl1(cable, ctrl1)) return false;
  saved_ctrl1_ = ctrl1;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("Write CTRL1 Register Value");
  ShortPreamble();
  e->SirValue(8, 0x31);
  e->RunTest(1000);
  e->SirValue(8, 0x41);
  e->RunTest(15);
  return true;
}

// Prepares the sensor block before Configure picks the sensor. A family with neither the AXIS path
// nor the CTRL1 setup needs no program here and succeeds at once.
bool PvtSensor::Enable(int cable) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  if (AxisDie(chip_)) {
    if (!CheckSensorFree(cable)) return false;
    OpenAxis("Start: Config axis pvt slave register.", true);
    const uint32_t reg2 = GetMapAddress(2, false), reg1r = GetMapAddress(1, true);
    for (int pass = 0; pass < FamilyRowOf(chip_).pvt_config_passes; ++pass) {
      AxisWrite(0xC0000000u, reg2, 0);
      AxisWrite(0xC0000001u, reg2, 0);
      // The answer is not captured; the request is only part of the sequence, with shorter waits
      // than a real reading.
      AxisReadRequest(reg1r, 2000, 8000);
      AxisWrite(0xC0000000u, reg2, 1);
    }
    CloseAxis();
    e->FlushDelay();
    return RunProgram(cable);
  }
  if (FamilyRowOf(chip_).pvt_ctrl1_config) {
    uint32_t ctrl1 = 0;
    if (!OpenCtrl1Write(cable, ctrl1)) return false;
    // Clears bit 30 and sets bit 21 while keeping the others: 0x40000000 becomes 0x00200000.
    e->SdrValue(32, (ctrl1 & ~(1u << 30)) | (1u << 21));
    e->RunTest(15);
    e->SirValue(8, 0x73);
    e->RunTest(15);
    ModeWord(kTemperature);
    e->RunTest(120000);
    // The mode word went through 0x73, so the CTRL1 write instruction has to be loaded again
    // before the next value is shifted.
    e->SirValue(8, 0x41);
    e->RunTest(15);
    // Built from the saved value, this time with bits 30 and 21 both set.
    e->SdrValue(32, saved_ctrl1_ | 0x40200000u);
    e->RunTest(15);
    e->SirValue(8, 0x32);
    e->RunTest(15);
    e->SirValue(8, 0xFF);
    e->RunTest(15);
    e->FlushDelay();
    return RunProgram(cable);
  }
  return true;
}

bool PvtSensor::Configure(int sensor, int cable) {
  sensor_ = sensor;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  if (AxisDie(chip_)) {
    OpenAxis("Start: Config axis pvt slave register.", true);
    // Writing 0 to register 2 opens the sensor for readings; Restore writes 1 to the same
    // register.
    AxisWrite(0xC0000000u, GetMapAddress(2, false), 0);
    CloseAxis();
    e->FlushDelay();
    return RunProgram(cable);
  }
  uint32_t ctrl1 = 0;
  if (!OpenCtrl1Write(cable, ctrl1)) return false;
  // Sensor 1 clears bit 30 and sets bit 21, while sensor 0 clears bits 20 and 21. From 0x40300001
  // the results are 0x00300001 and 0x40000001.
  e->SdrValue(32, sensor == 1 ? ((ctrl1 & ~(1u << 30)) | (1u << 21)) : (ctrl1 & 0xFFCFFFFFu));
  e->FlushDelay();
  return RunProgram(cable);
}

bool PvtSensor::Select(int sensor, int cable) {
  // Stored before Enable, whose user-logic check and map addresses depend on it.
  sensor_ = sensor;
  if (FamilyRowOf(chip_).pvt_enable) {
    if (!Enable(cable)) return false;
  }
  return Configure(sensor, cable);
}

double PvtSensor::ReadTemperature(int cable, bool& ok) {
  ok = false;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  QueueReading(false);
  e->FlushDelay();
  if (!RunProgram(cable)) return -1.0;
  const std::vector<std::string> runs = Readback();
  if (runs.size() != 2) return -1.0;
  if (AllSame(runs[1], '0') || AllSame(runs[1], '1')) {
    Error("Device had gone when read temp, please check.");
    // Puts the sensor back and selects it again so a later reading can start afresh, but this
    // reading still counts as failed.
    Restore(cable);
    Select(sensor_, cable);
    return -1.0;
  }
  double w = Value(runs[0], 10);
  const bool b = (Value(runs[1], 32) >> 31) & 1u;
  const PvtConversion conversion = FamilyRowOf(chip_).pvt_conversion;
  // Bit 31 of the second capture shifts the code before conversion: kNw2p subtracts 31 when it is
  // set, so 500 becomes 469, and kKv7000 adds 16 when it is clear.
  if (conversion == PvtConversion::kNw2p && b) w -= 31;
  if (conversion == PvtConversion::kKv7000 && !b) w += 16;
  double t = 0;
  if (conversion == PvtConversion::kNw2p) {
    // An unshifted code of 500 gives 2.525 - 50.5 - 52.5 + 149 = 48.525 degrees.
    t = 2.02 / std::pow(10, 8) * std::pow(w, 3) - 2.02 / std::pow(10, 4) * std::pow(w, 2) - 0.105 * w + 149;
  } else if (conversion == PvtConversion::kKv9100) {
    t = 2.0232 / std::pow(10, 8) * std::pow(w, 3) - 2.0207 / std::pow(10, 4) * std::pow(w, 2) - 0.10522 * w + 148.81;
  } else if (conversion == PvtConversion::kSensor0 || (conversion == PvtConversion::kTvs && sensor_ == 0)) {
    t = -2.5761 / std::pow(10, 11) * std::pow(w, 4) + 9.7332 / std::pow(10, 8) * std::pow(w, 3) -
        1.9165 / std::pow(10, 4) * std::pow(w, 2) + 0.30762 * w - 52.156;
  } else if (conversion == PvtConversion::kKv7000) {
    t = -6.98 / std::pow(10, 10) * std::pow(w, 4) + 1.38 / std::pow(10, 6) * std::pow(w, 3) -
        1.21 / std::pow(10, 3) * std::pow(w, 2) + 0.2067 * w + 125;
  } else {
    // Also serves sensor 1 of kTvs. A code of 500 gives x = 3750, where terms of up to about 3.9
    // million cancel to roughly 49 degrees, so every digit of the coefficients matters.
    const double x = 0.5 * w + 3500;
    t = -3.36779 / std::pow(10, 9) * std::pow(x, 4) + 4.970078 / std::pow(10, 5) * std::pow(x, 3) -
        0.27555553 * std::pow(x, 2) + 679.76162695 * x - 629003.3278;
  }
  ok = true;
  return t;
}

double PvtSensor::ReadVoltage(int cable, bool& ok) {
  ok = false;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  const bool wide_result = FamilyRowOf(chip_).pvt_wide_result;
  QueueReading(true);
  e->FlushDelay();
  if (!RunProgram(cable)) return 0.0;
  const std::vector<std::string> runs = Readback();
  if (runs.size() != 2) return 0.0;
  if (AllSame(runs[1], '0') || AllSame(runs[1], '1')) {
    Error("Device had gone when read voltage, please check.");
    Restore(cable);
    Select(sensor_, cable);
    return 0.0;
  }
  const double a = Value(runs[0], wide_result ? 12 : 10);
  ok = true;
  // Tested before the wide form, so this family keeps its own scale: code 512 gives 512 * 4 / 4096
  // * 1.18 = 0.59 V.
  if (FamilyRowOf(chip_).pvt_conversion == PvtConversion::kKv7000) return a * 4 * std::pow(2.0, -12) * 1.18;
  // Code 2048 is half of the 12-bit range and gives 0.6 V.
  if (wide_result) return a * std::pow(2.0, -12) * 1.2;
  // Code 512 gives 0.40651 + 0.45605, about 0.8626 V.
  return a * 7.9397 / 10000 + 0.45605;
}

int PvtSensor::ReadProcess(int cable, int corner, bool& ok) {
  ok = false;
  // Stays set for the life of the object, so the Restore that follows runs at the faster setting
  // too.
  fast_program_ = true;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("read process");
  ShortPreamble();
  const PvtProcess process = FamilyRowOf(chip_).pvt_process;
  if (process == PvtProcess::kRefused) {
    Error("NW3A106 device not support read out process");
    return 0;
  }
  if (process == PvtProcess::kRead) {
    // A corner other than 0 or 1 is read as HVT.
    const int mode = corner == 0 ? kLvt : corner == 1 ? kSvt : kHvt;
    e->SirValue(8, 0x73);
    e->RunTest(15);
    if (WideWordDie(chip_)) e->SdrValue(11, (static_cast<uint32_t>(kWideMode[mode]) << 8) | arch_const::kPvtUnlockByte);
    else e->SdrValue(3, static_cast<uint32_t>(kNarrowMode[mode]));
    e->RunTest(500);
    e->SdrReadback(10, "3FF");
    e->RunTest(15);
  }
  e->FlushDelay();
  if (!RunProgram(cable)) return 0;
  const std::vector<std::string> runs = Readback();
  if (runs.size() != 1 || AllSame(runs[0], '0') || AllSame(runs[0], '1')) return 0;
  ok = true;
  return static_cast<int>(Value(runs[0], 10));
}

// Needs an earlier Select: until CTRL1 has been read, saved_ctrl1_ is just its initial 0, and that
// would be written.
void PvtSensor::Restore(int cable) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  if (AxisDie(chip_)) {
    OpenAxis("Stop: Reset pvt to pib access.", true);
    AxisWrite(0xC0000000u, GetMapAddress(2, false), 1);
    CloseAxis();
  } else {
    e->Reset("Start: XREAD_DISABLE & Restore the Ctrl1 value");
    e->Trst(false);
    e->State(TAP_RESET);
    e->State(TAP_IDLE);
    e->SetChainPosition(chain_);
    e->SirValue(8, 0x31);
    e->RunTest(1000);
    e->SirValue(8, 0x41);
    e->RunTest(15);
    e->SdrValue(32, saved_ctrl1_);
    e->RunTest(15);
    e->SirValue(8, 0x32);
    e->RunTest(1000);
    e->SirValue(8, 0xFF);
    e->RunTest(15);
  }
  e->FlushDelay();
  RunProgram(cable);
}
