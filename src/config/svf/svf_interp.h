// The SVF interpreter: SVF text statement by statement into the JTAG
// engine.  A run starts from a reset engine and leaves the pin stream (and,
// while logging, the program log) behind for a player or a renderer.
//
// Every statement that ends with ";" runs, several on one line included;
// LOOP n ; ... ENDLOOP ; leaves its statements' pins between two marks of
// the stream, which the player repeats until their compares pass (at most
// n times);
// "//" and "!" comments are dropped, also after a statement.  A statement
// in error is reported as PRG-9010 and skipped; the run goes on so that all
// errors are shown, and the result is false so that callers do not play a
// stream with statements missing.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/svf/svf2vec.h"

// Interprets `lines`; with `readback` every SIR/SDR also captures the bits
// its TDI covers.  True when no statement was in error.
bool GenVector(cfg::Svf2Vec* engine, const std::vector<std::string>& lines, bool readback);
// Interprets the lines that `next` hands out one at a time (false after the
// last), as GenVector interprets them held together.
bool GenVectorFromLines(cfg::Svf2Vec* engine, const std::function<bool(std::string&)>& next, bool readback);
// Interprets the SVF file line by line as it is read (in parts, so the
// whole text is never held); PRG-8002 and false when the file cannot be
// opened or read to its end.
bool GenVectorFromFile(cfg::Svf2Vec* engine, const std::string& path, bool readback);
// The same on an open stream, read in parts of `part_bytes`; `path` names
// it in the program log and the messages.
bool GenVectorFromStream(cfg::Svf2Vec* engine, std::FILE* f, const std::string& path, bool readback,
                         size_t part_bytes = size_t{1} << 18);
// An SVF text interpreted a line at a time, on demand: a player takes the
// pins of the first statements before the later ones are read, and the
// engine holds only what the lines so far left in its pin stream.
//
//   SvfLineRun run(engine, f, path, false);   // resets the engine
//   while (run.Step()) { ... take pins from the engine's front ... }
//   if (!run.Ok()) ...;
//
// The lines, their messages and the pins are those of GenVectorFromStream
// (or GenVectorFromLines), which are this run stepped to its end.
class SvfLineRun {
 public:
  SvfLineRun(cfg::Svf2Vec* engine, std::FILE* f, const std::string& path, bool readback,
             size_t part_bytes = size_t{1} << 18);
  SvfLineRun(cfg::Svf2Vec* engine, std::function<bool(std::string&)> next, bool readback);
  // Lines that `next` hands out with the index each has in its text (the
  // messages and the player name that line).
  SvfLineRun(cfg::Svf2Vec* engine, std::function<bool(std::string&, uint64_t&)> next, bool readback);
  ~SvfLineRun();
  SvfLineRun(const SvfLineRun&) = delete;
  SvfLineRun& operator=(const SvfLineRun&) = delete;
  // Interprets the next line; false once the text has ended and the run is
  // finished (its delayed compares flushed).
  bool Step();
  bool Done() const;
  // The run's result once Done: no statement in error, the text read whole.
  bool Ok() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads a text file into lines split at "\n" (the "\n" dropped).
bool ReadSvfLines(const std::string& path, std::vector<std::string>& lines);

// The most TCKs the statements of one LOOP may make: the player holds them
// while it repeats them.
inline constexpr uint64_t kMaxLoopTcks = uint64_t{1} << 22;
