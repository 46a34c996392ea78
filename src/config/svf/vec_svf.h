// Walks .vec lines through the IEEE 1149.1 TAP state diagram and writes
// down the states passed and, per completed shift, the TDI bits that went
// in and the expected TDO that came with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One vector line.
struct VecLine {
  char tck = '0';
  char tdi = '0';
  char tms = '0';  // '0' low, anything else high
  char tdo = 'X';
  int number = 0;     // vector number in its file
  std::string field;  // whole expected-data field (full-field mode)
};

// One completed shift.
struct ShiftRecord {
  std::vector<int> numbers;
  std::string tdi;
  std::string tdo;
};

namespace cfg {

// Vector line numbers of one shift as a run: first, first + step, ...
// (count numbers).  Numbers that do not follow a run are kept one by one in
// `numbers` (empty otherwise).
struct LineRun {
  int first = 0;
  uint32_t count = 0;
  int step = 0;
  std::vector<int> numbers;

  int At(size_t k) const { return numbers.empty() ? first + static_cast<int>(k) * step : numbers[k]; }
  int Last() const { return count == 0 ? 0 : At(count - 1); }
  // Position of the first bit whose number is `line`; `count` when none.
  size_t Find(int line) const;
  void Add(int line);
  void Clear() {
    first = 0;
    count = 0;
    step = 0;
    numbers.clear();
  }
};

// One completed shift of the streaming walker.
struct StreamShift {
  bool ir = false;  // Shift_IR (else Shift_DR)
  LineRun lines;
  std::string tdi;
  std::string tdo;
};

// Receives what the streaming walker sees, as it sees it.
class VecShiftSink {
 public:
  virtual ~VecShiftSink() = default;
  // A state entered (its name, as GetSvfLines lists it).
  virtual void OnState(const char* /*name*/) {}
  // A shift closed: called on the line after its Exit1 state was entered.
  virtual void OnShift(const StreamShift& /*shift*/) {}
};

// The streaming form of the walker: the same TAP walk and shift texts as
// VecSvf, handed to a sink as they close; only the open shift is held.
class VecSvfStream {
 public:
  explicit VecSvfStream(VecShiftSink& sink) : sink_(sink) {}
  void SetFullTdoField(bool on) { full_field_ = on; }
  // One line: TDI, TMS ('0' low, anything else high), expected TDO (or the
  // whole TDO field in full-field mode), line number.
  void Step(char tdi, char tms, char tdo, int number, std::string_view field = {});
  const char* CurrentState() const;
  bool InShift() const;

 private:
  VecShiftSink& sink_;
  uint8_t state_ = 0;  // Test_Logic_Reset
  bool full_field_ = false;
  StreamShift open_;
};

class VecSvf {
 public:
  VecSvf();
  virtual ~VecSvf() = default;
  VecSvf(const VecSvf&) = delete;
  VecSvf& operator=(const VecSvf&) = delete;

  void InitTapTable();
  void SetFullTdoField(bool on) { walker_.SetFullTdoField(on); }
  void Step(const VecLine& line);
  // Called with each line before the walk takes it; does nothing here.
  virtual void OnVector(const VecLine& line);
  std::vector<std::string> GetSvfLines() const { return lines_; }
  std::vector<ShiftRecord> GetRecords() const { return records_; }
  std::string CurrentState() const { return walker_.CurrentState(); }

 protected:
  // Collects the walk into lines_ and records_.
  class Collector : public VecShiftSink {
   public:
    explicit Collector(VecSvf& owner) : owner_(owner) {}
    void OnState(const char* name) override;
    void OnShift(const StreamShift& shift) override;

   private:
    VecSvf& owner_;
  };
  std::vector<std::string> lines_;
  std::vector<ShiftRecord> records_;
  bool started_ = false;  // InitTapTable called: before it the state stays
  Collector collector_{*this};
  VecSvfStream walker_{collector_};
};

}  // namespace cfg
