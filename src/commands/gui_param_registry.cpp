/*
 * Keeps parameter values and their allowed values in two maps under the same names, guarded by one
 * mutex. Registration fills both maps, while a later set changes only the value and does not check
 * it, so callers validate first. Names are matched exactly as given. Lookups copy their results
 * out, so callers hold no reference into the maps once the lock is released.
 */
#include "commands/gui_param_registry.h"

#include "ui/cmd_flags.h"

namespace gui {

GuiParamRegistry& GuiParamRegistry::instance() {
  // Initialisation of a local static is thread-safe, and since the object is never destroyed it
  // stays usable while other statics are torn down at exit.
  static GuiParamRegistry* registry = new GuiParamRegistry;
  return *registry;
}

GuiParamRegistry::GuiParamRegistry() {
  registerParam("phy_path", {"on", "off"}, "off");
  registerParam("editor_float_tool", {"on", "off"}, "off");
  registerParam("sim_release_dir", {"on", "off"}, "on");
  registerParam("create_pd", {"on", "off"}, "off");
  registerParam("auto_load_db", {"0", "1"}, "0");
  registerParam("popup_load_db", {"0", "1"}, "1");
  registerParam("pll_cascading", {"0", "1"}, "0");
  registerParam("download_debug", {"0", "1"}, "0");
  registerParam("bram_editor_busy", {"0", "1"}, "0");
}

void GuiParamRegistry::registerParam(const std::string& name, const std::set<std::string>& allowed,
                                     const std::string& value) {
  std::lock_guard<std::mutex> guard(lock_);
  // The value is not checked against the set; with an empty set, isValidValue refuses every value.
  allowed_[name] = allowed;
  values_[name] = value;
}

bool GuiParamRegistry::getValue(const std::string& name, std::string& value) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = values_.find(name);
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

bool GuiParamRegistry::setValue(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = values_.find(name);
  if (it == values_.end()) return false;
  it->second = value;
  // Runs with the mutex held, so concurrent setters leave the flag and the stored value in step.
  // The mutex is not recursive, so the called function must not come back into the registry.
  if (name == "download_debug") SetDownloadDebugEnabled(value == "1");
  return true;
}

bool GuiParamRegistry::isValidValue(const std::string& name, const std::string& value) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = allowed_.find(name);
  return it != allowed_.end() && it->second.count(value) != 0;
}

bool GuiParamRegistry::getCandidates(const std::string& name, std::set<std::string>& values) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = allowed_.find(name);
  if (it == allowed_.end()) return false;
  values = it->second;
  return true;
}

bool GuiParamRegistry::getParamNames(std::set<std::string>& names) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (values_.empty() && allowed_.empty()) return false;
  for (const auto& v : values_) names.insert(v.first);
  for (const auto& a : allowed_) names.insert(a.first);
  return true;
}

}  // namespace gui
