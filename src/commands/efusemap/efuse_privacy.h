// What keeps key material of the eFuse roads out of logs and records.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "config/svf/svf2vec.h"
#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

// While it lives the JTAG engine records no SVF statements (the logging
// option is off), so that a program built from a key leaves no line of the
// program log; the option comes back as it was.
class KeyRecordingPause {
 public:
  KeyRecordingPause() : was_(LoggingOption.load()) { LoggingOption = false; }
  ~KeyRecordingPause() { LoggingOption = was_; }
  KeyRecordingPause(const KeyRecordingPause&) = delete;
  KeyRecordingPause& operator=(const KeyRecordingPause&) = delete;

 private:
  bool was_;
};

// A line shown on the console only (a key read from a device): never the
// log file, the warning log or a window's log hook.
inline void ConsoleOnlyLine(const std::string& text) {
  if (!consoleEcho) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The logging option as a command found it, put back on every way out.
class LoggingOptionRestore {
 public:
  LoggingOptionRestore() : was_(LoggingOption.load()) {}
  ~LoggingOptionRestore() { LoggingOption = was_; }
  LoggingOptionRestore(const LoggingOptionRestore&) = delete;
  LoggingOptionRestore& operator=(const LoggingOptionRestore&) = delete;

 private:
  bool was_;
};

// Runs `write` (which writes `path`); when it succeeded and `secret` is
// set, the file is made the owner's alone (0600).
inline bool WritePrivateFile(const std::string& path, bool secret, const std::function<bool()>& write) {
  if (!write()) return false;
  if (secret) {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
  }
  return true;
}

// Whatever the end of a command, a program built from key values leaves no
// program log: the engine's recorded lines are dropped when it goes.
class ForgetKeyProgram {
 public:
  ForgetKeyProgram(bool secret, cfg::Svf2Vec* engine) : on_(secret), engine_(engine) {}
  ~ForgetKeyProgram() {
    if (on_) engine_->Recorder().lines.clear();
  }
  ForgetKeyProgram(const ForgetKeyProgram&) = delete;
  ForgetKeyProgram& operator=(const ForgetKeyProgram&) = delete;

 private:
  bool on_;
  cfg::Svf2Vec* engine_;
};

// The program's `-svf` file (when `has_svf`) and `-vec` file (when given; a
// vector file of a program with comments is refused, PRG-8000, before any
// file is written), each made the owner's alone when `secret`.  False on a
// refusal or a failed write; a failed vector file takes the command's SVF
// file with it, so that a failed command leaves no output.
inline bool WriteProgramFiles(int objc, Tcl_Obj* const objv[], cfg::Svf2Vec* engine, bool has_svf,
                              const std::string& svf, bool comment, bool secret) {
  std::string vec;
  if (HasOption(objc, objv, "-vec") && GetOptionString(objc, objv, "-vec", vec) && !vec.empty() && comment) {
    ReportMessage(MSG_PRG, 8000, "Generate vector not support comment options");
    return false;
  }
  if (has_svf && !WritePrivateFile(svf, secret, [&] { return engine->Recorder().GenSvfFile(svf); })) return false;
  if (!vec.empty() && !WritePrivateFile(vec, secret, [&] { return engine->WriteVecFile(vec, false); })) {
    if (has_svf) {
      std::error_code ec;
      std::filesystem::remove(svf, ec);
    }
    return false;
  }
  return true;
}
