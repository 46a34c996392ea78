// Catalogued messages in a fuzz target: registered once, never printed.
// Error messages are still formatted for the keeper that lives for the
// input, so that their arguments go through the sanitizers too.
#pragma once

#include <mutex>

#include "ui/message.h"

namespace qn_fuzz {

inline void QuietMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterMessageCatalogue();
    for (MsgModule m = MSG_NONE; m <= MSG_PRJ; ++m) SetMessageFilter(m, 0);
  });
}

}  // namespace qn_fuzz
