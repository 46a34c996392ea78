// set_gui_param / get_gui_param and the named GUI parameters behind them.
//
// The parameters live in the one gui::GuiParamRegistry of the process.
#include <set>
#include <string>

#include "commands/command_handlers.h"
#include "commands/gui_param_registry.h"
#include "ui/cmd_flags.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kSetUsage = "param_name param_value --help";
constexpr const char* kGetUsage = "param_name -params -valid --help";

gui::GuiParamRegistry& Store() { return gui::GuiParamRegistry::instance(); }

// Set iteration is in sorted order, so {"on", "off"} comes out as "off on"; an empty set gives an
// empty string.
std::string JoinSet(const std::set<std::string>& items) {
  std::string text;
  for (const std::string& s : items) {
    if (!text.empty()) text += ' ';
    text += s;
  }
  return text;
}

}  // namespace

// The name is looked up exactly as given, without the lower-casing that get_gui_param applies, so
// "PHY_PATH" does not find "phy_path". On false, value is left as the caller had it.
bool GetGuiParamValue(const std::string& name, std::string& value) { return Store().getValue(name, value); }

int SetGuiParam(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc == 1 || HasOption(objc, objv, "--help")) {
    ReportMessage(MSG_USR, 1002, "set_gui_param", kSetUsage);
    return TCL_OK;
  }
  const std::string name = GetPositionalArg(objc, objv, "param_name");
  const std::string value = GetPositionalArg(objc, objv, "param_value");
  // The built-in names and their allowed values are lower case and the registry compares exactly,
  // so both are folded before the lookup.
  const std::string lname = ToLowerText(name), lvalue = ToLowerText(value);
  gui::GuiParamRegistry& store = Store();
  // setValue does not consult the allowed set, so isValidValue has to come first. For "phy_path"
  // and "ON" the registry stores "on", while the Tcl result keeps the typed "ON".
  if (store.isValidValue(lname, lvalue) && store.setValue(lname, lvalue)) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(value.c_str(), static_cast<int>(value.size())));
    return TCL_OK;
  }
  // A parameter with allowed values keeps its value and its values: a
  // refused "2" must not take download_debug's "0"/"1" away for good.
  std::set<std::string> allowed;
  // An empty allowed set means there are no fixed choices, so only a name with a non-empty set is
  // refused here; "phy_path" with "maybe" stops at this point and stays unchanged.
  if (store.getCandidates(lname, allowed) && !allowed.empty()) {
    ReportMessage(MSG_GUI, 5001, "This is not a valid value.");
    return TCL_ERROR;
  }
  store.registerParam(name, {}, value);
  return TCL_ERROR;
}

int GetGuiParam(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc == 1 || HasOption(objc, objv, "--help")) {
    ReportMessage(MSG_USR, 1002, "get_gui_param", kGetUsage);
    return TCL_OK;
  }
  gui::GuiParamRegistry& store = Store();
  // This is tested before -valid and before the name is read, so it wins when both options are
  // given and needs no param_name.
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
    // A name registered with an empty allowed set also succeeds here and reports an empty text;
    // only a name without an entry takes the other branch.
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
    // The bare value becomes the Tcl result for scripts, while the message carries the prefixed
    // text for the reader.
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
