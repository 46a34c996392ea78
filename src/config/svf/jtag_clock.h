// The TCK frequency of a cable speed index.
#pragma once

#include <string>

// TCK frequency in MHz of a speed index (1, 2: 0.2; 3: 0.5; 4: 1; 5: 2;
// 6: 3; 8: 8; 9: 16; any other: 5) and its text ("200KHz" .. "16MHz").
// A wait of t microseconds at speed s is t * SpeedToMhz(s) TCK.
double SpeedToMhz(int speed);
std::string SpeedToFreqText(int speed);
