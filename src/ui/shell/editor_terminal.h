// The terminal interface of the line editor (ui/shell/linenoise.h): the
// process's own terminal (ui/shell/linenoise_terminal.h) and the scripted
// terminals of the tests implement it.
#pragma once

#include <string_view>

// The terminal the editor draws on and reads keys from.
class EditorTerminal {
 public:
  virtual ~EditorTerminal() = default;
  // Enters raw mode; false when there is no terminal (plain reading).
  virtual bool Begin() = 0;
  // Leaves raw mode.
  virtual void End() = 0;
  // One key (see platform/console.h for the codes); -1 when reading failed.
  virtual int ReadKey() = 0;
  virtual void Write(std::string_view bytes) = 0;
  // Width of the terminal in columns.
  virtual int Columns() = 0;
};
