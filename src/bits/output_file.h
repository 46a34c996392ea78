// An output file that is complete or absent: written under a temporary
// name beside the target and renamed onto the target by Commit().  An
// object that goes away without Commit() removes its temporary file, so a
// failed writer never leaves a half-written output behind.
//
//   OutputFile out;
//   if (!out.Open(name)) { ReportMessage(MSG_PRG, 8002, name.c_str()); return false; }
//   std::fwrite(..., out.Stream());
//   if (!out.Commit()) { ReportMessage(MSG_PRG, 8002, name.c_str()); return false; }
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "bits/path_check.h"  // IsSameFile

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file (binary).  False when the target's folder is
  // not writable, when the target is a folder, or when the target names the
  // same file as `input` (an input is never overwritten).
  bool Open(const std::string& target, const std::string& input = "");
  // The same for a file that holds secrets (key material): the temporary
  // file and the target are readable and writable by the owner only
  // (mode 0600) from their creation on.
  bool OpenPrivate(const std::string& target, const std::string& input = "");
  std::FILE* Stream() const { return file_; }
  // Flushes, closes and renames onto the target; false on any write error
  // (the temporary file is then removed).
  bool Commit();
  // Drops the temporary file.
  void Discard();
  // Flushes and closes the temporary file but keeps it under its temporary
  // name; false on a write error (the temporary file is then removed).  A
  // later Commit() only renames.  Lets several outputs be checked complete
  // before any of them replaces its target (CommitAll).
  bool Close();

  const std::string& Target() const { return target_; }
  // The errno of the write, flush, close or rename that made Close() or
  // Commit() fail (EIO when the stream had failed without one); 0 while
  // nothing failed.
  int error() const { return error_; }
  // The temporary file while it is open or closed by Close() (empty
  // otherwise); flush the stream before another reader opens it.
  const std::string& TempPath() const { return temp_; }

 private:
  std::string target_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool closed_ = false;  // closed by Close(), not yet renamed
  int error_ = 0;

  bool OpenWithMode(const std::string& target, const std::string& input, bool owner_only);
};

// Closes every output; only when all were written without error are they
// renamed onto their targets, else every temporary file is removed and no
// target is touched.  False when any of them failed.
bool CommitAll(std::initializer_list<OutputFile*> outputs);
