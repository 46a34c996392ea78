// The named GUI parameters: one process-wide registry, each name with a
// current text value and a set of allowed values.  set_gui_param and
// get_gui_param read and change it; the windows read it.  Setting
// "download_debug" also switches the process-wide download-debug flag.
// The commands run on any thread's interpreter, so every operation locks.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace gui {

class GuiParamRegistry {
 public:
  // The registry, created on first use with the nine defaults; never freed.
  static GuiParamRegistry& instance();

  // Sets (adds or replaces) the allowed set of `name`, then its value.
  void registerParam(const std::string& name, const std::set<std::string>& allowed, const std::string& value);
  // False for a name without a value.
  bool getValue(const std::string& name, std::string& value) const;
  // False for a name without a value; the allowed set is not consulted.
  bool setValue(const std::string& name, const std::string& value);
  // False for a name without an allowed set.
  bool isValidValue(const std::string& name, const std::string& value) const;
  bool getCandidates(const std::string& name, std::set<std::string>& values) const;
  // Adds every parameter name to `names`; false when none is registered.
  bool getParamNames(std::set<std::string>& names) const;

 private:
  GuiParamRegistry();
  mutable std::mutex lock_;
  std::map<std::string, std::string> values_;
  std::map<std::string, std::set<std::string>> allowed_;
};

}  // namespace gui
