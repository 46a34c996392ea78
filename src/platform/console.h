// Terminal layer of the console line editor: raw mode on a terminal,
// terminal size, and decoding of the bytes a terminal sends into key codes.
//
// Raw mode clears ICANON, ECHO, ISIG, IEXTEN, IXON, ICRNL and OPOST, so that
// every control key (Ctrl-C, Ctrl-S, Ctrl-V, Ctrl-Z, ...) reaches the editor
// as a byte and output line ends are written as "\r\n" by the caller.  The
// saved mode is put back by RestoreTerminalMode, at process exit, and when
// SIGTERM, SIGHUP, SIGQUIT or SIGINT end the process (their default action
// then goes on as before).
#pragma once

#include <cstddef>
#include <string_view>

namespace qn_platform {

// Key codes of special keys; characters are their code points (0-255 for
// the Latin-1 range).  0 stands for keys without a character.
enum KeyCode : int {
  kKeyFail = -1,
  kKeyUp = -20,
  kKeyDown = -21,
  kKeyLeft = -22,
  kKeyRight = -23,
  kKeyDelete = -24,
  kKeyHome = -25,
  kKeyEnd = -26,
  kKeyInsert = -27,
  kKeyPageUp = -28,
  kKeyPageDown = -29,
  kKeyWordLeft = 226,   // Alt-b, Ctrl-Left, Alt-Left
  kKeyWordRight = 230,  // Alt-f, Ctrl-Right, Alt-Right
};

// A source of input bytes.  ReadByte returns 0-255, kByteEnd at the end of
// input or on a read error, kByteTimeout when nothing came within
// timeout_ms (timeout_ms < 0 waits without limit).
class ByteSource {
 public:
  static constexpr int kByteEnd = -1;
  static constexpr int kByteTimeout = -2;
  virtual ~ByteSource() = default;
  virtual int ReadByte(int timeout_ms) = 0;
};

// Reads bytes from a file descriptor.
class FdByteSource : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  int ReadByte(int timeout_ms) override;

 private:
  int fd_;
};

// Reads one key: a plain byte, a UTF-8 sequence (its code point; code
// points above 255 give 0), or an escape sequence (VT100/xterm cursor and
// editing keys, Alt-b/Alt-f).  A lone Esc gives 27; an unknown escape
// sequence gives 0.  The end of input gives kKeyFail.
int DecodeKey(ByteSource& in, int escape_timeout_ms = 60);

bool IsTerminal(int fd);

// Puts the terminal of fd into raw mode, saving the current mode first
// (only the first call saves).  False when fd is not a terminal.
bool EnterRawMode(int fd);
// Puts the saved mode back (no-op when raw mode is not on).
void RestoreTerminalMode();
// Async-signal-safe form for signal handlers (tcsetattr only).
void RestoreTerminalFromSignal();

// Interrupts (SIGINT): handler runs inside the signal handler on every
// interrupt, so it must be async-signal-safe (atomics, write(2)); system
// calls that the interrupt breaks are restarted where the system allows.
// An interrupt that the process was started with ignored (a background job
// of a script) stays ignored.  nullptr puts the default action back.
void SetInterruptHandler(void (*handler)());
// Ends the process the way an unhandled interrupt does (terminal mode put
// back first).  Async-signal-safe.
[[noreturn]] void EndByInterrupt();
// Milliseconds of a clock that never goes back.  Async-signal-safe.
long long MonotonicMilliseconds();

// Columns and rows of the terminal of fd; false when unknown.
bool TerminalSize(int fd, int* cols, int* rows);

// Writes all bytes, retrying on EINTR and short writes.
bool WriteAll(int fd, const char* data, size_t len);
inline bool WriteAll(int fd, std::string_view text) { return WriteAll(fd, text.data(), text.size()); }

}  // namespace qn_platform
