/*
 * Both lookups read the same table row, so the number and the text of an index agree; an index
 * outside 1 to 9, zero and negatives included, falls back to kOtherSpeed.
 */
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

double SpeedToMhz(int speed) { return FindSpeed(speed).mhz; }
std::string SpeedToFreqText(int speed) { return FindSpeed(speed).text; }
