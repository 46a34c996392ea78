#include "config/svf/jtag_clock.h"

namespace {

struct SpeedRow {
  int speed;
  double mhz;
  const char* text;
};

constexpr SpeedRow kSpeeds[] = {
    {1, 0.2, "200KHz"}, {2, 0.2, "200KHz"}, {3, 0.5, "500KHz"}, {4, 1, "1MHz"},  {5, 2, "2MHz"},
    {6, 3, "3MHz"},     {7, 5, "5MHz"},     {8, 8, "8MHz"},     {9, 16, "16MHz"},
};
constexpr SpeedRow kOtherSpeed = {7, 5, "5MHz"};

const SpeedRow& FindSpeed(int speed) {
  for (const SpeedRow& r : kSpeeds)
    if (r.speed == speed) return r;
  return kOtherSpeed;
}

}  // namespace

bool GetFrequencyList(std::vector<std::string>& list, std::string& message, int type) {
  list.clear();
  if (type == 0) {
    list = {"100kHz", "200kHz", "300kHz", "500kHz", "800kHz", "1MHz", "2MHz", "4MHz", "8MHz", "10MHz"};
    return true;
  }
  if (type == 1) {
    list = {"2MHz", "4MHz", "5MHz", "6MHz", "8MHz", "9MHz", "10MHz", "15MHz", "20MHz", "25MHz"};
    return true;
  }
  message = "Input frequency type unkown when get freqency list.";
  return false;
}

double SpeedToMhz(int speed) { return FindSpeed(speed).mhz; }
std::string SpeedToFreqText(int speed) { return FindSpeed(speed).text; }
