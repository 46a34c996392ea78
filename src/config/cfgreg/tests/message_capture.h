// Collects the catalogued messages that the code under test reports.
#pragma once

#include <string>
#include <vector>

namespace cfgtest {

// Lines reported since the last Clear (full text, "PRG-5103 WARNING: ...").
std::vector<std::string>& Messages();
void ClearMessages();
// The one message of the given key ("PRG-5103"), or "" when there is none.
std::string MessageWithKey(const std::string& key);

}  // namespace cfgtest
