// The set-up the analysis tests share: each test in a temporary folder of
// its own (the working directory while it runs), the messages it reports,
// a Tcl interpreter, and a call of one command handler with its words.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "test_support.h"

namespace analysis_test {

// The text with every LF written as CR LF.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    Tcl_DeleteInterp(interp_);
  }
  // `handler` called as the command `name` with the words after it.
  using Handler = int (*)(Tcl_Interp*, int, Tcl_Obj* const[]);
  int Call(Handler handler, const char* name, const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    objv.push_back(Tcl_NewStringObj(name, -1));
    for (const std::string& w : words) objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
    const int rc = handler(interp_, static_cast<int>(objv.size()), objv.data());
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  qn_test::MessageCapture messages_;
  Tcl_Interp* interp_ = nullptr;
};

}  // namespace analysis_test
