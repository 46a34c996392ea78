// set_gui_param / get_gui_param and the named GUI parameters behind them.
//
// The parameters are one process-wide store: each name has a current value
// and a set of allowed values.  Commands run on any thread's interpreter, so
// the store is guarded by a mutex.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "commands/command_handlers.h"
#include "ui/cmd_flags.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kSetUsage = "param_name param_value --help";
constexpr const char* kGetUsage = "param_name -params -valid --help";

class GuiParamStore {
 public:
  GuiParamStore() {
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

  void registerParam(const std::string& name, const std::set<std::string>& allowed, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    allowed_[name] = allowed;
    values_[name] = value;
  }
  bool getValue(const std::string& name, std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(name);
    if (it == values_.end()) return false;
    value = it->second;
    return true;
  }
  bool setValue(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(name);
    if (it == values_.end()) return false;
    it->second = value;
    if (name == "download_debug") SetDownloadDebugEnabled(value == "1");
    return true;
  }
  bool isValidValue(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = allowed_.find(name);
    return it != allowed_.end() && it->second.count(value) != 0;
  }
  bool getCandidates(const std::string& name, std::set<std::string>& values) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = allowed_.find(name);
    if (it == allowed_.end()) return false;
    values = it->second;
    return true;
  }
  bool getParamNames(std::set<std::string>& names) {
    std::lock_guard<std::mutex> guard(lock_);
    if (values_.empty() && allowed_.empty()) return false;
    for (const auto& v : values_) names.insert(v.first);
    for (const auto& a : allowed_) names.insert(a.first);
    return true;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::string> values_;
  std::map<std::string, std::set<std::string>> allowed_;
};

GuiParamStore& Store() {
  static GuiParamStore* store = new GuiParamStore;
  return *store;
}

std::string JoinSet(const std::set<std::string>& items) {
  std::string text;
  for (const std::string& s : items) {
    if (!text.empty()) text += ' ';
    text += s;
  }
  return text;
}

}  // namespace

bool GetGuiParamValue(const std::string& name, std::string& value) { return Store().getValue(name, value); }

int SetGuiParam(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc == 1 || HasOption(objc, objv, "--help")) {
    ReportMessage(MSG_USR, 1002, "set_gui_param", kSetUsage);
    return TCL_OK;
  }
  const std::string name = GetPositionalArg(objc, objv, "param_name");
  const std::string value = GetPositionalArg(objc, objv, "param_value");
  const std::string lname = ToLowerText(name), lvalue = ToLowerText(value);
  GuiParamStore& store = Store();
  if (store.isValidValue(lname, lvalue) && store.setValue(lname, lvalue)) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(value.c_str(), static_cast<int>(value.size())));
    return TCL_OK;
  }
  store.registerParam(name, {}, value);
  return TCL_ERROR;
}

int GetGuiParam(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc == 1 || HasOption(objc, objv, "--help")) {
    ReportMessage(MSG_USR, 1002, "get_gui_param", kGetUsage);
    return TCL_OK;
  }
  GuiParamStore& store = Store();
  if (HasOption(objc, objv, "-params")) {
    std::set<std::string> names;
    if (store.getParamNames(names)) {
      const std::string text = "gui_param: " + JoinSet(names);
      ReportMessage(MSG_GUI, 1001, text.c_str());
    } else {
      ReportMessage(MSG_GUI, 1001, "GUI params does not exist, please register.");
    }
    return TCL_OK;
  }
  const std::string name = ToLowerText(GetPositionalArg(objc, objv, "param_name"));
  if (HasOption(objc, objv, "-valid")) {
    std::set<std::string> values;
    if (store.getCandidates(name, values)) {
      const std::string text = JoinSet(values);
      ReportMessage(MSG_GUI, 1001, text.c_str());
    } else {
      ReportMessage(MSG_GUI, 5001, "This is not a valid value.");
    }
    return TCL_OK;
  }
  std::string value;
  if (store.getValue(name, value)) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(value.c_str(), static_cast<int>(value.size())));
    const std::string text = "value is: " + value;
    ReportMessage(MSG_GUI, 5001, text.c_str());
    return TCL_OK;
  }
  ReportMessage(MSG_GUI, 5001, "This is not a valid value.");
  return TCL_ERROR;
}

void registerGuiParamCommands() {
  RegisterGuiCommand("set_gui_param", 1, kSetUsage, "", SetGuiParam);
  RegisterGuiCommand("get_gui_param", 1, kGetUsage, "", GetGuiParam);
}
