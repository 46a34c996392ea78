// The calling thread's command timers: the running command's timer and
// those of the enclosing commands (nested command lines).  They live in the
// thread's interpreter record, which ui/interp.cpp keeps; the dispatcher
// starts and stops them around each command.
#pragma once

#include <boost/timer/timer.hpp>

#include <memory>
#include <vector>

struct RtCounter {
  std::unique_ptr<boost::timer::cpu_timer> current_timer;
  std::vector<std::unique_ptr<boost::timer::cpu_timer>> stack;
};

// The calling thread's command timers, creating the thread's record on first use.
RtCounter& GetThreadRtCounter();
