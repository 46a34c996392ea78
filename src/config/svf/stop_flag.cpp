#include "config/svf/stop_flag.h"

std::atomic<bool> StopFlag{false};
std::atomic<bool> ErrorReportFlag{true};
