// The on-die process, voltage and temperature sensors (sensor 0 and 1) of
// the NW-class, KV7000, KV9000 and KV9100 devices.  One accessor per use:
//
//   PvtSensor s(chip, chain);
//   if (s.Select(sensor, cable)) { bool ok; double t = s.ReadTemperature(cable, ok); s.Restore(cable); }
//
// Two paths: the PVT slave behind the AXIS bridge (KV7000, NW2P100, NW2P35,
// NW2P55, KV9100), or the mode register under 0x73 with the sensor chosen
// in CTRL1 (the other NW-class dies and KV9000).  Every step is a short
// program in the JTAG engine played with "program -mode svf -spd 3" (5 once
// a process corner was read).
#pragma once

#include <cstdint>

class ChipType;
struct ChainInfo;

class PvtSensor {
 public:
  PvtSensor(const ChipType& chip, ChainInfo& chain) : chip_(chip), chain_(chain) {}

  // base | (reg << 12) | (read ? 0x80000000 : 0); 0 after PRG-8000 for a die
  // without a map address.
  uint32_t GetMapAddress(uint32_t reg, bool read) const;
  bool RunProgram(int cable) const;
  bool CheckSensorFree(int cable);
  bool Enable(int cable);
  bool Configure(int sensor, int cable);
  bool Select(int sensor, int cable);
  // Degrees Celsius; `ok` false (and -1) on a failed read.
  double ReadTemperature(int cable, bool& ok);
  // Volts; `ok` false (and 0) on a failed read.
  double ReadVoltage(int cable, bool& ok);
  // The 10-bit code of corner 0 (LVT), 1 (SVT) or 2 (HVT); `ok` false (and
  // 0) on a failed read, a die without process read, or a code of all
  // zeros or all ones.
  int ReadProcess(int cable, int corner, bool& ok);
  void Restore(int cable);

  // Dies of the AXIS path, and the dies of the 11-bit mode word.
  static bool AxisDie(const ChipType& chip);
  static bool WideWordDie(const ChipType& chip);

 private:
  void FullPreamble();
  void ShortPreamble();
  void AxisWrite(uint32_t command, uint32_t address, uint32_t data);
  void AxisReadRequest(uint32_t address, uint32_t wait1, uint32_t wait2);
  void ModeWord(int mode);
  // The AXIS slave bracket: the engine reset under `title`, the full or
  // short preamble, BYPASS twice (15 idle clocks after them with the full
  // one), 0x31 and 1000 clocks; closed by 0x32, BYPASS, 15 clocks each.
  void OpenAxis(const char* title, bool full);
  void CloseAxis();
  // The program of one temperature or voltage reading by the die's path.
  void QueueReading(bool voltage);
  bool ReadCtrl1(int cable, uint32_t& value);
  // CTRL1 read and kept for Restore, then the write of it opened (0x31,
  // 0x41): the caller shifts the new value.  False when the read failed.
  bool OpenCtrl1Write(int cable, uint32_t& ctrl1);

  const ChipType& chip_;
  ChainInfo& chain_;
  int sensor_ = 0;
  uint32_t saved_ctrl1_ = 0;
  bool fast_program_ = false;
};
