// Runs a program on a pseudo-terminal and keeps a libvterm screen of what it
// draws, so end-to-end tests can type keys and read the screen back.
#pragma once

#include "temp_files.h"  // MakeTempDir, ScopedTempDir, ReadFileBytes, WriteFileBytes

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

struct SessionOptions {
  // Path; a bare name is looked up in PATH. When the environment variable
  // E2E_LAUNCHER names a program (e.g. wine), that program is started
  // instead, with the program's path before the arguments.
  std::string program;
  std::vector<std::string> args;
  std::string workDir;  // child's cwd; empty keeps the test's cwd
  int rows = 25;
  int cols = 80;
  // Written to the terminal before the program execs, so it finds them
  // queued as keys typed ahead (echoed and CR->LF'd by the cooked tty).
  std::string typedAhead;
  // stdin becomes a pipe carrying pipeInput (closed after the last byte);
  // stdout and stderr stay on the terminal.
  bool stdinPipe = false;
  std::string pipeInput;
  // stdout and stderr become a pipe whose bytes the screen takes as the
  // terminal's output (the program finds no terminal or console to write
  // to); stdin stays as it is.
  bool stdoutPipe = false;
  // When not empty, stdin is this file, opened for reading.
  std::string stdinPath;
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes when >= 0
  // Under root, run as the user "nobody" so permission checks apply.
  // Otherwise the test already runs unprivileged and this changes nothing.
  bool asNobody = false;
  // Added to (or overriding) the inherited environment, after TERM.
  std::vector<std::pair<std::string, std::string>> env;
  // Leaves O_NONBLOCK set on the terminal's open file (shared by stdin,
  // stdout and stderr), as a careless parent may.
  bool nonBlocking = false;
};

class TermSession {
 public:
  TermSession();
  ~TermSession();
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;

  // Returns false (with the reason on stderr) if the pty, fork, any setup
  // step in the child or the exec itself failed.
  bool Start(const SessionOptions& options);

  // Writes bytes to the terminal as typed keys, reading output meanwhile if
  // the input queue is full. False if not everything could be written.
  bool Send(std::string_view bytes);

  // Feeds output to the screen until condition() holds. False on deadline,
  // or once the program has exited, all its output is drained and the
  // condition still fails.
  bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
  bool WaitForText(std::string_view utf8Text, int timeoutMs = 5000);
  // Feeds output until none arrived for quietMs (or no more can arrive).
  // False only if output never paused within 10 s.
  bool Settle(int quietMs = 150);

  // Screen access. Coordinates are 0-based; out-of-range ones throw
  // std::out_of_range, as does using the screen before Start.
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  std::string Row(int row) const;  // UTF-8, trailing blanks trimmed
  std::string ScreenText() const;  // rows joined with '\n'
  // " " for a blank cell, "" for the right half of a double-width glyph.
  std::string CellText(int row, int col) const;
  // Palette index (0-7 for SGR 30-37, 8-15 for SGR 90-97, up to 255 for
  // 256-colour SGR), -1 for the terminal default, -2 for a direct RGB colour.
  int Fg(int row, int col) const;
  int Bg(int row, int col) const;
  std::pair<int, int> Cursor() const;  // (row, col)

  // Changes the window size: the program gets SIGWINCH and the screen takes
  // the new size. Output that has already arrived is read at the old size
  // first. False if the session is not running or the size is bad.
  bool Resize(int rows, int cols);

  // Exit code, 128+signal if killed by a signal, -1 on timeout. Keeps
  // feeding output meanwhile and drains the rest once the program is gone.
  int WaitExit(int timeoutMs = 5000);
  bool Exited() const;
  void Kill(int sig);
  pid_t Pid() const { return pid_; }
  // Hangs up the terminal (the program gets SIGHUP); no more output is read.
  void CloseMaster();

  const std::string& Output() const { return output_; }  // raw bytes
  // Output, from its byte `from` on, as near to the bytes the program wrote
  // as can be told. The same as Output() unless the program runs through
  // E2E_LAUNCHER, whose console host (wine's) draws what the program writes
  // anew: its hiding and showing of the cursor around each write is taken
  // out, blanks at the end of a row's text, which it draws as erase to the
  // end of the row and cursor forward, are blanks again, and a window it
  // draws cleared (cursor home, every row erased) is a clear screen, "ESC[H
  // ESC[2J". Its colour sequences are taken out: the program chose colours
  // as the console's attributes, not with bytes (the screen shows them).
  // (Its terminal turns each LF into CR LF: see OnWire in the suites.)
  std::string ProgramOutput(size_t from = 0) const;

  // Current settings of the terminal (zeroed once the master is closed).
  termios SlaveTermios() const;
  termios InitialTermios() const { return initialTermios_; }

  static bool CanDropToNobody();
  // The program E2E_LAUNCHER names, "" when sessions start their programs themselves.
  static std::string Launcher();

 private:
  size_t Pump(int timeoutMs);
  size_t ReadOutput(int fd, bool& ended);
  void FeedPipe();
  void DrainAfterExit();
  bool WriteMaster(std::string_view bytes, bool mayPump);
  void CheckCell(int row, int col) const;
  static void OnTerminalReply(const char* bytes, size_t len, void* self);

  int master_ = -1;
  int pipeFd_ = -1;  // write end of the child's stdin pipe
  int outFd_ = -1;   // read end of the child's stdout pipe
  bool outEof_ = false;
  std::string pipePending_;
  size_t pipeOffset_ = 0;
  bool masterEof_ = false;
  pid_t pid_ = -1;
  mutable bool reaped_ = false;
  mutable int exitCode_ = -1;
  int rows_ = 0;
  int cols_ = 0;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::string output_;
  std::string launcher_;
  termios initialTermios_{};
};

