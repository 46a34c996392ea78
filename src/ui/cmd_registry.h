// The command registry and the one dispatcher bound to every Tcl command.
//
// Start-up fills the registry once (RegisterCommandTable, then the two
// GUI-parameter commands) before any interpreter exists; afterwards it is
// only read.  Every interpreter creates each registered command with
// DispatchCommand as procedure and the command's CmdInfo as client data.
//
//   RegisterCommand("bit_to_bin", 1, "-h -help -bit <string>", "", BitToBinCmd);
#pragma once

#include <tcl.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

// A command's work: objv[0] is the command word as invoked, objv[1..objc-1]
// its arguments; returns TCL_OK or TCL_ERROR.
using CommandHandler = int (*)(Tcl_Interp*, int, Tcl_Obj* const[]);

// One registered command (owned by the registry).
struct CmdInfo {
  std::string name;
  int flag = 0;  // 0 listed, 1 unlisted
  int kind = 0;  // 0 command table, 3 GUI-parameter commands
  std::string usage;
  std::string second_usage;
  std::set<std::string> options;  // every usage word that begins with "-"
  CommandHandler handler = nullptr;
  std::atomic<int> help_id{0};  // row id in the help database, 0 until found
};

struct CmdRegistry {
  std::map<std::string, std::unique_ptr<CmdInfo>> _cmd_summary;
  std::vector<std::string> all_names;     // registration order
  std::vector<std::string> listed_names;  // flag 0 only, registration order
};

// The process-wide registry (never destroyed by static teardown; emptied by
// ReleaseCommandRegistry).
CmdRegistry& GetCmdRegistry();

void RegisterCommand(const std::string& name, int flag, const std::string& usage,
                     const std::string& second_usage, CommandHandler handler);
void RegisterGuiCommand(const std::string& name, int flag, const std::string& usage,
                        const std::string& second_usage, CommandHandler handler);
// Returns false (and reports RUN-7001) when the name is already registered.
bool AddCommand(CmdRegistry& registry, const std::string& name, int flag, const std::string& usage,
                const std::string& second_usage, CommandHandler handler, int kind);

const std::vector<std::string>& GetAllCommandNames();
const std::vector<std::string>& GetListedCommandNames();
// Copy of the first usage; empty for an unknown name.
std::string GetCommandUsage(const std::string& name);
// Copy of the option set; empty for an unknown name.
std::set<std::string> GetCommandOptions(const std::string& name);
// usage + " " + second usage.
std::string GetFullUsage(const CmdInfo& command);
// The record of a registered name, or nullptr.
const CmdInfo* FindCommand(const std::string& name);
// The argument standing at the place of a positional placeholder of the
// command's usage ("name", "value", "status"); empty when absent or when
// objv[0] is not a registered command.
std::string GetPositionalArg(int objc, Tcl_Obj* const objv[], const std::string& placeholder);

// The Tcl object-command procedure of every registered command; client data
// is the command's CmdInfo.
int DispatchCommand(ClientData client_data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
// Checks the words against the command's usage; reports USR-8011 and
// returns false on the first refused word.
bool ValidateArguments(int objc, Tcl_Obj* const objv[], const CmdInfo& command);
// Prints the command's help from the help database; returns the row id
// found, 0 when none.
int ShowCommandHelp(const CmdInfo& command, int help_id);
int QueryCommandHelp(sqlite3* db, const std::string& name, int help_id);
// Path of the help database (installation arch folder + "system.db").
std::string GetHelpDatabasePath();

void LogCommandStart(int objc, Tcl_Obj* const objv[]);
void LogCommandFinish(int objc, Tcl_Obj* const objv[]);

// Frees every record and empties the name lists.
void ReleaseCommandRegistry();
