// Both editors where the terminal, the process or the descriptors misbehave:
// closed standard descriptors, a broken or stalled output, a terminal left
// non-blocking, signals that end or stop the process, and keys that arrive in
// awkward ways (bursts larger than one read, Alt pairs, Ctrl-J, a signal in
// the middle of an escape sequence, characters beyond ASCII).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor_screen.h"
#include "riddle_record.h"
#include "term_session.h"

namespace {

constexpr size_t kLevelSlot = 776;
const std::string kLevelPrompt = "What level will we be editting?";
const std::string kChoice = "Your Choice (Q=Quit, +/- to change program):";
const std::string kNamePrompt = "What will this program be called?";
const std::string kContinue = "Continue?";

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Tail(const std::string& output) { return Printable(output.substr(output.size() > 200 ? output.size() - 200 : 0)); }

// Whole-file comparison that names the first differing byte, not the bytes.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure() << "file of " << actual.size() << " bytes, expected " << expected.size()
                                     << "; first difference at byte " << at;
}

// The name stored in slot `slot` of a level file, or "<missing>".
std::string NameIn(const std::string& file, size_t slot) {
  if (file.size() < (slot + 1) * kLevelSlot) return "<missing>";
  return file.substr(slot * kLevelSlot + 1, static_cast<unsigned char>(file[slot * kLevelSlot]));
}

// A level file of one program named `name`; the other bytes are a pattern.
std::string LevelFile(const std::string& name) {
  std::string file(2 * kLevelSlot, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + 3);
  file[kLevelSlot] = static_cast<char>(name.size());
  file.replace(kLevelSlot + 1, name.size(), name);
  return file;
}

template <int capacity>
void SetText(CountedString<capacity>& field, const std::string& text) {
  field.length = uint8_t(text.size());
  std::memcpy(field.text, text.data(), text.size());
}

// RIDDLES.DAT with riddles 1..count; each lists `lines` lines of text.
// Bytes the editor never shows keep a pattern, so any stray write shows.
std::string RiddleFile(int count, int lines = 1) {
  std::string file(sizeof(RiddleRecord), '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 13 + 5);
  for (int n = 1; n <= count; ++n) {
    RiddleRecord r;
    std::memset(&r, 0x5A, sizeof r);
    for (int k = 0; k < kRiddleLines; ++k) {
      std::string text;
      if (k < lines) {
        text = "Riddle " + std::to_string(n) + " line " + std::to_string(k + 1) + " ";
        text.resize(lines > 1 ? 70 : text.size(), '.');  // one screen row each
      }
      SetText(r.lines[k], text);
    }
    SetText(r.answer, "ANSWER " + std::to_string(n));
    SetText(r.clue, "Clue " + std::to_string(n));
    file.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return file;
}

bool AtProgramScreen(const TermSession& s) {
  const auto [row, col] = s.Cursor();
  return s.Row(row) == kChoice && col == static_cast<int>(kChoice.size()) + 1;
}

// Starts leveledit, chooses level 1 and waits for the program screen.
testing::AssertionResult OpenLevelOne(TermSession& s, const SessionOptions& o) {
  if (!s.Start(o)) return testing::AssertionFailure() << "could not start " << o.program;
  if (!s.WaitForText(kLevelPrompt)) return testing::AssertionFailure() << "no level prompt:\n" << s.ScreenText();
  if (!s.Send("1\r") || !s.WaitFor([&] { return AtProgramScreen(s); }))
    return testing::AssertionFailure() << "no program screen:\n" << s.ScreenText();
  return testing::AssertionSuccess();
}

// Runs `keys` at the program screen and waits until the screen is drawn again.
testing::AssertionResult Command(TermSession& s, const std::string& keys) {
  const size_t mark = s.Output().size();
  if (!s.Send(keys) ||
      !s.WaitFor([&] { return s.Output().find("\x1b[2J", mark) != std::string::npos && AtProgramScreen(s); }))
    return testing::AssertionFailure() << "no new program screen after " << Printable(keys) << ":\n"
                                       << s.ScreenText();
  return testing::AssertionSuccess();
}

SessionOptions Editor(const char* program, const ScopedTempDir& dir) {
  SessionOptions o;
  o.program = program;
  o.workDir = dir.path;
  return o;
}

// The program run by a shell command line; "$0" is the program's path.
SessionOptions Shelled(const char* shell, const char* script, const char* program, const ScopedTempDir& dir) {
  SessionOptions o;
  o.program = shell;
  o.args = {"-c", script, program};
  o.workDir = dir.path;
  return o;
}

testing::AssertionResult TerminalAsFound(const TermSession& s) {
  const std::string difference = TermiosDifference(s.InitialTermios(), s.SlaveTermios());
  if (difference.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "terminal settings not restored: " << difference;
}

// Context switches of a process so far: how often it has woken up.
long ContextSwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long total = 0;
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
      total += std::atol(line.substr(line.find(':') + 1).c_str());
  }
  return total;
}

// The process whose parent is `parent` and whose command is `name`; -1 if none.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // Read with the system call: a process that ends meanwhile makes the
    // read fail (ESRCH), which a stream would throw for.
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) continue;
    const std::string text(buffer, size_t(got));
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && text.substr(open + 1, close - open - 1) == name) found = pid;
  }
  closedir(proc);
  return found;
}

// The state of `pid` ('R', 'S', 'T', 'Z', ...) and, once it has ended (a
// zombie), its status as wait(2) gives it; false when it is gone.
bool ProcessState(pid_t pid, char& state, int& status) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return false;
  const std::string text(buffer, size_t(got));
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> fields;  // from the state (the third field) on
  for (std::string field; rest >> field;) fields.push_back(field);
  if (fields.empty()) return false;
  state = fields[0][0];
  status = fields.size() > 49 ? std::atoi(fields[49].c_str()) : -1;  // exit_code, the 52nd field
  return true;
}

// ---------------------------------------------------------------------------
// Descriptors and output

TEST(StandardDescriptors, ClosedOnesNeverBecomeTheDataFile) {
  struct Case {
    const char* what;
    const char* script;
    const char* keys;  // typed once it runs (nothing shows when stdout is closed)
    int status;
  } cases[] = {
      {"stdin closed", "exec \"$0\" <&-", "", 100},  // no keys at all: the end of the input
      {"stdout closed", "exec \"$0\" >&-", "xn", 0},
      {"all three closed", "exec \"$0\" <&- >&- 2>&-", "", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string file = RiddleFile(2);
    WriteFileBytes(dir.File("RIDDLES.DAT"), file);
    TermSession s;
    ASSERT_TRUE(s.Start(Shelled("/bin/sh", c.script, RIDDLEEDIT_PATH, dir)));
    ASSERT_TRUE(s.Send(c.keys));
    EXPECT_EQ(s.WaitExit(), c.status) << Tail(s.Output());
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir.File("RIDDLES.DAT")), file));
    EXPECT_TRUE(TerminalAsFound(s));
  }
}

TEST(BrokenOutput, PipeWithoutReaderEndsThroughTheReportWithTheTerminalRestored) {
  // The shell makes stdout a pipe, waits until its reader has gone, then
  // runs the editor with the keyboard still on the terminal.
  const char* script = "exec > >(:); wait $!; exec \"$0\"";
  for (const char* program : {LEVELEDIT_PATH, RIDDLEEDIT_PATH}) {
    SCOPED_TRACE(program);
    ScopedTempDir dir;
    const std::string riddles = RiddleFile(2);
    WriteFileBytes(dir.File("RIDDLES.DAT"), riddles);
    TermSession s;
    ASSERT_TRUE(s.Start(Shelled("bash", script, program, dir)));
    ASSERT_TRUE(s.Send("1\r"));
    EXPECT_EQ(s.WaitExit(), 162) << Tail(s.Output());  // the write failure's code, not death by SIGPIPE
    EXPECT_TRUE(TerminalAsFound(s));
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir.File("RIDDLES.DAT")), riddles));
  }
}

TEST(StalledOutput, EndingSignalsEndAtOnceWithTheTerminalRestored) {
  struct Case {
    int signal;
    int status;
  } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGINT, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    ScopedTempDir dir;
    TermSession s;
    ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));
    // Output stopped as by flow control: every write to the terminal waits.
    const int slave = open(("/proc/" + std::to_string(s.Pid()) + "/fd/1").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    ASSERT_TRUE(s.Send("a"));  // its echo and the prompt now wait
    Pause(100);
    s.Kill(c.signal);
    EXPECT_EQ(s.WaitExit(3000), c.status);
    EXPECT_TRUE(TerminalAsFound(s));
    tcflow(slave, TCOON);
    close(slave);
  }
}

TEST(NonBlockingTerminal, OutputThatMustWaitWaitsAndGoesOn) {
  ScopedTempDir dir;
  constexpr int kRiddles = 40;  // ten full lines each: far more than the terminal buffers
  const std::string file = RiddleFile(kRiddles, kRiddleLines);
  WriteFileBytes(dir.File("RIDDLES.DAT"), file);
  SessionOptions o = Editor(RIDDLEEDIT_PATH, dir);
  o.nonBlocking = true;
  for (int n = 1; n < kRiddles; ++n) o.typedAhead += "xy";
  o.typedAhead += "xn";
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  Pause(300);  // nobody reads the screen meanwhile: the output backs up
  EXPECT_EQ(s.WaitExit(10000), 0) << Tail(s.Output());
  EXPECT_TRUE(ShowsRow(s, 0, "Riddle Number: " + std::to_string(kRiddles)));
  EXPECT_TRUE(ShowsRow(s, kRiddleLines + 3, kContinue));
  EXPECT_EQ(s.Output().find("Runtime error"), std::string::npos);
  EXPECT_TRUE(SameBytes(ReadFileBytes(dir.File("RIDDLES.DAT")), file));
  EXPECT_TRUE(TerminalAsFound(s));
}

// ---------------------------------------------------------------------------
// Signals

class FatalSignal : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Signals that dump core by default: no core files in the scratch directory.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
};

TEST_P(FatalSignal, RestoresTheTerminalThenEndsByTheSameSignal) {
  const int signal = GetParam();
  ScopedTempDir dir;
  const std::string file = LevelFile("Alpha");
  WriteFileBytes(dir.File("LEVEL1.DAT"), file);
  TermSession s;
  ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));
  ASSERT_TRUE(s.Send("aunsaved"));
  ASSERT_TRUE(s.WaitForText(kNamePrompt + " unsaved"));
  ASSERT_NE(TermiosDifference(s.InitialTermios(), s.SlaveTermios()), "");
  s.Kill(signal);
  EXPECT_EQ(s.WaitExit(), 128 + signal);
  EXPECT_TRUE(TerminalAsFound(s));
  EXPECT_TRUE(ForegroundIsDefaultAtEnd(s.Output())) << Tail(s.Output());
  EXPECT_TRUE(SameBytes(ReadFileBytes(dir.File("LEVEL1.DAT")), file));
}

INSTANTIATE_TEST_SUITE_P(DefaultFatal, FatalSignal,
                         testing::Values(SIGQUIT, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
                                         SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT,
                                         SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
                         [](const testing::TestParamInfo<int>& info) {
                           if (info.param >= SIGRTMIN) return "RT" + std::to_string(info.param);
                           return std::string(sigabbrev_np(info.param));
                         });

// An interactive shell on the terminal, at its prompt "shell> ".
testing::AssertionResult StartShell(TermSession& s, const ScopedTempDir& dir) {
  SessionOptions o;
  o.program = "bash";
  o.args = {"--norc", "--noprofile", "--noediting", "-i"};
  o.workDir = dir.path;
  o.env = {{"PS1", "shell> "}, {"HISTFILE", dir.File("history")}};
  if (!s.Start(o)) return testing::AssertionFailure() << "could not start bash";
  if (!s.WaitForText("shell>")) return testing::AssertionFailure() << "no shell prompt:\n" << s.ScreenText();
  return testing::AssertionSuccess();
}

// Every row with its colours, and the cursor.
std::string ScreenWithColours(const TermSession& s) {
  std::string screen;
  for (int row = 0; row < s.Rows(); ++row) screen += ColouredRow(s, row) + "\n";
  const auto [row, col] = s.Cursor();
  return screen + "cursor " + std::to_string(row) + "," + std::to_string(col);
}

struct StoppedEditor {
  const char* what;
  const char* program;
  const char* keys;          // typed once it runs: up to a prompt and part of a line
  const char* shown;         // what the cursor's row shows then
  bool wholeScreenIsOurs;    // the screen was cleared since the start
};

const StoppedEditor kStoppedEditors[] = {
    {"leveledit, name prompt", LEVELEDIT_PATH, "1\razed", "What will this program be called? zed", true},
    {"riddleedit, answer prompt", RIDDLEEDIT_PATH, "bans", "What's the answer: ans", true},
    {"leveledit, level prompt", LEVELEDIT_PATH, "1", "What level will we be editting? 1", false},
};

// Stopped from outside at a prompt, the shell writing meanwhile, then `fg`:
// the editor draws its screen again as it was, colours and cursor included,
// and what is typed next shows in the colour the prompt's line had.
TEST(JobControl, AfterFgTheScreenIsDrawnAgainAsItWas) {
  for (const StoppedEditor& c : kStoppedEditors) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFileBytes(dir.File("RIDDLES.DAT"), RiddleFile(2));
    TermSession s;
    ASSERT_TRUE(StartShell(s, dir));
    ASSERT_TRUE(s.Send(std::string(c.program) + "\r"));
    ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("\x1b[") != std::string::npos; })) << s.ScreenText();
    ASSERT_TRUE(s.Send(c.keys));
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(s.Cursor().first) == c.shown; })) << s.ScreenText();
    ASSERT_TRUE(s.Settle());
    const std::string before = ScreenWithColours(s);
    const auto [row, col] = s.Cursor();
    const int typedColour = PcColour(s.Fg(row, col - 1));
    const pid_t editor = ChildNamed(s.Pid(), std::filesystem::path(c.program).filename().string());
    ASSERT_GT(editor, 0);

    // Bracketed paste is on while the editor runs, off while it is stopped,
    // and on again after fg (the shell may turn it on and off for itself).
    const auto pasteOnAtEnd = [&] {
      const std::string& wire = s.Output();
      const size_t on = wire.rfind("\x1b[?2004h");
      const size_t off = wire.rfind("\x1b[?2004l");
      return on != std::string::npos && (off == std::string::npos || off < on);
    };
    EXPECT_TRUE(pasteOnAtEnd()) << Printable(s.Output());
    const size_t beforeStop = s.Output().size();
    ASSERT_EQ(kill(editor, SIGTSTP), 0);
    ASSERT_TRUE(s.WaitForText("Stopped")) << s.ScreenText();
    const size_t offAt = s.Output().find("\x1b[?2004l", beforeStop);
    EXPECT_TRUE(offAt != std::string::npos && offAt < s.Output().find("Stopped", beforeStop))
        << Printable(s.Output().substr(beforeStop));
    ASSERT_TRUE(s.Send("echo written meanwhile\r"));
    ASSERT_TRUE(s.WaitForText("written meanwhile")) << s.ScreenText();
    ASSERT_TRUE(s.Send("fg\r"));
    EXPECT_TRUE(s.WaitFor(pasteOnAtEnd)) << Printable(s.Output().substr(beforeStop));
    if (c.wholeScreenIsOurs) {
      EXPECT_TRUE(s.WaitFor([&] { return ScreenWithColours(s) == before; }))
          << "before the stop:\n" << before << "\nafter fg:\n" << ScreenWithColours(s);
    } else {
      EXPECT_TRUE(s.WaitFor([&, col = col] { return s.Row(s.Cursor().first) == c.shown && s.Cursor().second == col; }))
          << s.ScreenText();
      EXPECT_EQ(s.ScreenText().find("written meanwhile"), std::string::npos) << s.ScreenText();
    }
    ASSERT_TRUE(s.Send("x"));
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(s.Cursor().first) == std::string(c.shown) + "x"; })) << s.ScreenText();
    const auto [rowNow, colNow] = s.Cursor();
    EXPECT_EQ(PcColour(s.Fg(rowNow, colNow - 1)), typedColour);
    s.Kill(SIGKILL);
  }
}

// An ending signal for a stopped editor ends it once it is continued (the
// shell's kill sends SIGCONT after SIGTERM and SIGHUP itself), still in the
// background: it does not stop itself again on the way out.
TEST(JobControl, KillOfAStoppedEditorEndsIt) {
  const struct {
    const char* command;
    const char* shellSays;
    int exitStatus;  // or -1
    int signal;      // or 0
  } cases[] = {{"kill %1", "Exit 143", 143, 0},
               {"kill -HUP %1", "Exit 129", 129, 0},
               {"kill -USR1 %1; kill -CONT %1", "User defined signal 1", -1, SIGUSR1},
               {"kill -SYS %1; kill -CONT %1", "Bad system call", -1, SIGSYS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ScopedTempDir dir;
    TermSession s;
    ASSERT_TRUE(StartShell(s, dir));
    const termios shellSettings = s.SlaveTermios();
    ASSERT_TRUE(s.Send(std::string(LEVELEDIT_PATH) + "\r"));
    ASSERT_TRUE(s.WaitForText(kLevelPrompt)) << s.ScreenText();
    const pid_t editor = ChildNamed(s.Pid(), "leveledit");
    ASSERT_GT(editor, 0);
    ASSERT_EQ(kill(editor, SIGTSTP), 0);
    ASSERT_TRUE(s.WaitForText("Stopped")) << s.ScreenText();
    ASSERT_TRUE(s.Send(std::string(c.command) + "\r"));
    // Ended: gone, collected by the shell, or a zombie that the shell has
    // not collected yet (under load an interactive shell waiting in its
    // line editor may leave it so for long), whose status is then read here.
    bool zombie = false;
    int status = -1;
    EXPECT_TRUE(s.WaitFor([&] {
      char state = 0;
      if (!ProcessState(editor, state, status)) return true;
      zombie = state == 'Z';
      return zombie;
    })) << s.ScreenText();
    if (zombie && c.exitStatus >= 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitStatus) << status;
    } else if (zombie) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    // The shell tells how the job ended at its next prompt, once it has
    // collected it.
    ASSERT_TRUE(s.Send("echo listed\r"));
    ASSERT_TRUE(s.WaitFor([&] {
      for (int row = 0; row < s.Rows(); ++row)
        if (s.Row(row) == "listed") return true;
      return false;
    })) << s.ScreenText();
    if (!zombie) {
      EXPECT_TRUE(s.WaitForText(c.shellSays)) << s.ScreenText();
    }
    EXPECT_EQ(s.ScreenText().find("tty output"), std::string::npos) << s.ScreenText();
    EXPECT_EQ(TermiosDifference(shellSettings, s.SlaveTermios()), "");
    // A shell that still counts the job as stopped refuses the first exit
    // ("There are stopped jobs.") and takes a second; the status is given,
    // since a bare exit would pass on the refused one's status 1.
    ASSERT_TRUE(s.Send("exit 0\r"));
    ASSERT_TRUE(s.WaitFor([&] { return s.Exited() || s.ScreenText().find("There are stopped jobs") != std::string::npos; }))
        << s.ScreenText();
    if (!s.Exited()) {
      ASSERT_TRUE(s.Send("exit 0\r"));
    }
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

// `text` as rows of `width` columns, as a terminal wraps it.
std::vector<std::string> Wrapped(const std::string& text, int width) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size(); at += size_t(width)) {
    std::string row = text.substr(at, size_t(width));
    while (!row.empty() && row.back() == ' ') row.pop_back();  // as Row() reads it
    rows.push_back(row);
  }
  return rows;
}

// The rows up to the cursor's read `text` wrapped at the window's width, and
// the row below is blank.
bool ShowsTypedLine(const TermSession& s, const std::string& text) {
  const std::vector<std::string> rows = Wrapped(text, s.Cols());
  const int last = s.Cursor().first;
  const int first = last + 1 - int(rows.size());
  for (int row = first < 0 ? 0 : first; row <= last; ++row)
    if (s.Row(row) != rows[size_t(row - first)]) return false;
  return last + 1 >= s.Rows() || s.Row(last + 1).empty();
}

// A window resized in the middle of a long typed line (also while the editor
// is stopped): the line is drawn again whole, wrapped at the new width from
// the prompt's place, and erasing and typing go on over what the screen
// shows; what is stored is what was seen.
TEST(Resize, TheLineBeingTypedIsDrawnAgainWholeAndEditedAsShown) {
  const struct Case {
    const char* what;
    int typed;  // characters typed before the resize
    int cols;   // the window's width then
    int erased;
    bool whileStopped;
  } cases[] = {
      {"41 typed, to 70 columns", 41, 70, 3, false},
      {"100 typed, to 60 columns", 100, 60, 60, false},
      {"100 typed, to 10 columns", 100, 10, 60, false},
      {"100 typed, to 132 columns", 100, 132, 60, false},
      {"100 typed, to 60 columns while stopped", 100, 60, 60, true},
  };
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    TermSession s;
    std::string typed;
    while (typed.size() < size_t(c.typed)) typed += alphabet;
    typed.resize(size_t(c.typed));
    if (c.whileStopped) {
      ASSERT_TRUE(StartShell(s, dir));
      ASSERT_TRUE(s.Send(std::string(LEVELEDIT_PATH) + "\r"));
      ASSERT_TRUE(s.WaitForText(kLevelPrompt)) << s.ScreenText();
      ASSERT_TRUE(s.Send("1\r"));
      ASSERT_TRUE(s.WaitFor([&] { return AtProgramScreen(s); })) << s.ScreenText();
    } else {
      ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));
    }
    ASSERT_TRUE(s.Send("a"));
    ASSERT_TRUE(s.WaitForText(kNamePrompt));
    ASSERT_TRUE(s.Send(typed));
    const std::string prompt = kNamePrompt + " ";
    ASSERT_TRUE(s.WaitFor([&] { return ShowsTypedLine(s, prompt + typed); })) << s.ScreenText();

    if (c.whileStopped) {
      const pid_t editor = ChildNamed(s.Pid(), "leveledit");
      ASSERT_GT(editor, 0);
      ASSERT_EQ(kill(editor, SIGTSTP), 0);
      ASSERT_TRUE(s.WaitForText("Stopped")) << s.ScreenText();
      ASSERT_TRUE(s.Resize(25, c.cols));
      ASSERT_TRUE(s.Send("fg\r"));
    } else {
      ASSERT_TRUE(s.Resize(25, c.cols));
    }
    EXPECT_TRUE(s.WaitFor([&] { return ShowsTypedLine(s, prompt + typed); }))
        << "after the resize to " << c.cols << " columns:\n" << s.ScreenText();

    ASSERT_TRUE(s.Send(std::string(size_t(c.erased), '\x7f')));
    const std::string kept = typed.substr(0, typed.size() - size_t(c.erased));
    EXPECT_TRUE(s.WaitFor([&] { return ShowsTypedLine(s, prompt + kept); })) << s.ScreenText();
    ASSERT_TRUE(s.Send("!"));
    EXPECT_TRUE(s.WaitFor([&] { return ShowsTypedLine(s, prompt + kept + "!"); })) << s.ScreenText();
    // Enter, then "q" once the program screen (wrapped as the window is) is back.
    const size_t mark = s.Output().size();
    ASSERT_TRUE(s.Send("\r"));
    ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("\x1b[2J", mark) != std::string::npos; }));
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(s.Cursor().first).ends_with(":"); })) << s.ScreenText();
    ASSERT_TRUE(s.Send("q"));
    if (c.whileStopped) {
      ASSERT_TRUE(s.WaitFor([&] { return ChildNamed(s.Pid(), "leveledit") < 0; })) << s.ScreenText();
    } else {
      EXPECT_EQ(s.WaitExit(), 0);
    }
    EXPECT_EQ(NameIn(ReadFileBytes(dir.File("LEVEL1.DAT")), 1), kept + "!");
    s.Kill(SIGKILL);
  }
}

// Rows of any length come back whole at any width: a 255-character name,
// longer than a row of 256 columns holds with its label, at 300 columns and
// then wrapped at 60.
TEST(Resize, EveryRowComesBackWholeAtAnyWidth) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name;
  while (name.size() < 255) name += alphabet;
  name.resize(255);
  ScopedTempDir dir;
  WriteFileBytes(dir.File("LEVEL1.DAT"), LevelFile(name));
  TermSession s;
  ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));
  for (const int cols : {300, 60}) {
    SCOPED_TRACE(std::to_string(cols) + " columns");
    ASSERT_TRUE(s.Resize(25, cols));
    const std::vector<std::string> rows = Wrapped("A] Program Name: " + name, cols);
    EXPECT_TRUE(s.WaitFor([&] {
      for (size_t k = 0; k < rows.size(); ++k)
        if (s.Row(1 + int(k)) != rows[k]) return false;
      return s.Row(1 + int(rows.size())).starts_with("B] Death Line:");
    })) << s.ScreenText();
  }
  ASSERT_TRUE(s.Send("q"));
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(JobControl, StoppedFromOutsideAndContinuedTheEditorTakesKeysRawAgain) {
  ScopedTempDir dir;
  SessionOptions o;
  o.program = "bash";
  o.args = {"--norc", "--noprofile", "--noediting", "-i"};
  o.workDir = dir.path;
  o.env = {{"PS1", "shell> "}, {"HISTFILE", dir.File("history")}};
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(s.WaitForText("shell>")) << s.ScreenText();
  const termios shellSettings = s.SlaveTermios();

  ASSERT_TRUE(s.Send(std::string(LEVELEDIT_PATH) + "\r"));
  ASSERT_TRUE(s.WaitForText(kLevelPrompt)) << s.ScreenText();
  ASSERT_TRUE(s.Send("1\r"));
  ASSERT_TRUE(s.WaitFor([&] { return AtProgramScreen(s); })) << s.ScreenText();
  const pid_t editor = ChildNamed(s.Pid(), "leveledit");
  ASSERT_GT(editor, 0);

  const size_t beforeStop = s.Output().size();
  ASSERT_EQ(kill(editor, SIGTSTP), 0);
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("shell> ", beforeStop) != std::string::npos; }))
      << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("Stopped"), std::string::npos) << s.ScreenText();
  EXPECT_TRUE(ForegroundIsDefaultAtEnd(s.Output())) << Tail(s.Output());

  ASSERT_TRUE(s.Send("fg\r"));
  // Raw mode again without a key typed: the first key goes straight to it.
  EXPECT_TRUE(s.WaitFor([&] { return (s.SlaveTermios().c_lflag & ICANON) == 0; }))
      << TermiosDifference(shellSettings, s.SlaveTermios());
  ASSERT_TRUE(s.Send("a"));
  ASSERT_TRUE(s.WaitForText(kNamePrompt)) << s.ScreenText();
  ASSERT_TRUE(Command(s, "Zed\r"));
  ASSERT_TRUE(s.Send("q"));
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(s.Cursor().first) == "shell>"; })) << s.ScreenText();
  EXPECT_EQ(TermiosDifference(shellSettings, s.SlaveTermios()), "");
  EXPECT_EQ(NameIn(ReadFileBytes(dir.File("LEVEL1.DAT")), 1), "Zed");
  ASSERT_TRUE(s.Send("exit\r"));
  EXPECT_EQ(s.WaitExit(), 0);
}

// The state letter of a process ('T' when stopped), or 0 once it is gone.
char ProcessState(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  const ssize_t got = read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return 0;
  const std::string text(buffer, size_t(got));
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// Started in the background and brought forward with `fg`, or stopped and
// continued in the background with `bg` first: from then on the editor
// takes keys raw, what is typed is what is stored, and at the end the
// terminal is as the shell had it in the foreground. The shell edits its
// own lines (readline), so the terminal is not cooked while it waits.
TEST(JobControl, TheTerminalIsTheEditorsHoweverItStarts) {
  const struct {
    const char* what;
    const char* program;
    bool inBackground;  // started with "&"; otherwise started, stopped and sent on with `bg`
  } cases[] = {
      {"leveledit &, fg", LEVELEDIT_PATH, true},
      {"riddleedit &, fg", RIDDLEEDIT_PATH, true},
      {"leveledit, stopped, bg, fg", LEVELEDIT_PATH, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string riddles = RiddleFile(2);
    WriteFileBytes(dir.File("RIDDLES.DAT"), riddles);
    SessionOptions o;
    o.program = "bash";
    o.args = {"--norc", "--noprofile", "-i"};
    o.workDir = dir.path;
    o.env = {{"PS1", "shell> "}, {"HISTFILE", dir.File("history")}, {"INPUTRC", "/dev/null"}};
    TermSession s;
    ASSERT_TRUE(s.Start(o));
    ASSERT_TRUE(s.WaitForText("shell>")) << s.ScreenText();
    // Each command's answer is spelt apart on its line, so that the line
    // itself does not read as the answer.
    ASSERT_TRUE(s.Send("stty -g > before; echo sa''ved\r"));
    ASSERT_TRUE(s.WaitForText("saved")) << s.ScreenText();
    const std::string name = std::filesystem::path(c.program).filename().string();
    pid_t editor = -1;
    auto stopped = [&] { return (editor = ChildNamed(s.Pid(), name)) > 0 && ProcessState(editor) == 'T'; };
    if (c.inBackground) {
      ASSERT_TRUE(s.Send(std::string(c.program) + " &\r"));
    } else {
      ASSERT_TRUE(s.Send(std::string(c.program) + "\r"));
      ASSERT_TRUE(s.WaitForText(kLevelPrompt)) << s.ScreenText();
      ASSERT_EQ(kill(ChildNamed(s.Pid(), name), SIGTSTP), 0);
      ASSERT_TRUE(s.WaitFor(stopped)) << s.ScreenText();
      ASSERT_TRUE(s.WaitForText("shell>")) << s.ScreenText();
      const long switches = ContextSwitches(editor);
      ASSERT_TRUE(s.Send("bg\r"));
      // Continued in the background it tries to take the terminal, which
      // stops it again until it is brought forward.
      ASSERT_TRUE(s.WaitFor([&] { return ContextSwitches(editor) > switches && ProcessState(editor) == 'T'; }))
          << s.ScreenText();
    }
    ASSERT_TRUE(s.WaitFor(stopped)) << s.ScreenText();
    ASSERT_TRUE(s.Send("fg\r"));
    ASSERT_TRUE(s.WaitForText(c.program == std::string(LEVELEDIT_PATH) ? kLevelPrompt : "Clue 1")) << s.ScreenText();
    // Raw: not the shell's line editor's settings either, which keep ISIG.
    EXPECT_TRUE(s.WaitFor([&] { return (s.SlaveTermios().c_lflag & (ICANON | ECHO | ISIG)) == 0; }))
        << TermiosDifference(s.InitialTermios(), s.SlaveTermios());
    if (c.program == std::string(LEVELEDIT_PATH)) {
      ASSERT_TRUE(s.Send("1\r"));
      ASSERT_TRUE(s.WaitFor([&] { return AtProgramScreen(s); })) << s.ScreenText();
      ASSERT_TRUE(s.Send("a"));
      ASSERT_TRUE(s.WaitForText(kNamePrompt)) << s.ScreenText();
      ASSERT_TRUE(Command(s, "Zed\r"));
      ASSERT_TRUE(s.Send("q"));
    } else {
      ASSERT_TRUE(s.Send("b"));
      ASSERT_TRUE(s.WaitForText("What's the answer:")) << s.ScreenText();
      ASSERT_TRUE(s.Send("zed\r"));
      ASSERT_TRUE(s.WaitForText(kContinue)) << s.ScreenText();
      ASSERT_TRUE(s.Send("n"));
    }
    ASSERT_TRUE(s.WaitFor([&] { return ChildNamed(s.Pid(), name) < 0; })) << s.ScreenText();
    ASSERT_TRUE(s.Send("stty -g > after; echo com''pared\r"));
    ASSERT_TRUE(s.WaitForText("compared")) << s.ScreenText();
    EXPECT_EQ(ReadFileBytes(dir.File("after")), ReadFileBytes(dir.File("before")));
    if (c.program == std::string(LEVELEDIT_PATH)) {
      EXPECT_EQ(NameIn(ReadFileBytes(dir.File("LEVEL1.DAT")), 1), "Zed");
    } else {
      RiddleRecord r;
      const std::string file = ReadFileBytes(dir.File("RIDDLES.DAT"));
      ASSERT_EQ(file.size(), riddles.size());
      std::memcpy(&r, file.data() + sizeof r, sizeof r);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.answer.text), r.answer.length), "ZED");
    }
    ASSERT_TRUE(s.Send("exit\r"));
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

// ---------------------------------------------------------------------------
// Keys

TEST(BreakKey, SeenBehindMoreTypedAheadKeysThanOneReadTakes) {
  ScopedTempDir dir;
  TermSession s;
  ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));  // a new, empty level file
  // "+" would append program 1; the break key behind 8 KiB of ignored keys
  // must end the editor first.
  ASSERT_TRUE(s.Send("+" + std::string(8192, 'z') + "\x03"));
  EXPECT_EQ(s.WaitExit(), 255);
  EXPECT_TRUE(ShowsRow(s, s.Cursor().first - 1, kChoice + " ^C")) << s.ScreenText();
  EXPECT_TRUE(SameBytes(ReadFileBytes(dir.File("LEVEL1.DAT")), ""));
  EXPECT_TRUE(TerminalAsFound(s));
}

TEST(CtrlJ, FromTheKeyboardIsAnEnterOfItsOwnFromAPipeCrLfIsOne) {
  ScopedTempDir dir;
  WriteFileBytes(dir.File("RIDDLES.DAT"), RiddleFile(3));
  {
    TermSession s;
    ASSERT_TRUE(s.Start(Editor(RIDDLEEDIT_PATH, dir)));
    ASSERT_TRUE(s.WaitForText("Clue 1"));
    ASSERT_TRUE(s.Send("\r"));  // the command key
    ASSERT_TRUE(s.WaitForText(kContinue));
    ASSERT_TRUE(s.Send("\n"));  // Ctrl-J answers "Continue? "
    EXPECT_TRUE(s.WaitForText("Riddle Number: 2")) << s.ScreenText();
    ASSERT_TRUE(s.Send("\rn"));
    EXPECT_EQ(s.WaitExit(), 0);
  }
  {
    SessionOptions o = Editor(RIDDLEEDIT_PATH, dir);
    o.stdinPipe = true;
    o.pipeInput = "\r\nn";  // one Enter as the command key, then "n"
    TermSession s;
    ASSERT_TRUE(s.Start(o));
    EXPECT_EQ(s.WaitExit(), 0) << s.ScreenText();
    EXPECT_TRUE(ShowsRow(s, 0, "Riddle Number: 1"));
  }
}

TEST(AltKeys, FromTheKeyboardAreTwoPartKeysFromAPipeEscapeStaysEscape) {
  ScopedTempDir dir;
  {
    TermSession s;
    ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));
    const size_t mark = s.Output().size();
    for (const char* alt : {"\x1bq", "\x1bQ", "\x1b" "a", "\x1b+", "\x1b-", "\x1b" "1"}) {
      SCOPED_TRACE(Printable(alt));
      ASSERT_TRUE(s.Send(alt));
      EXPECT_TRUE(s.Settle());
      ASSERT_FALSE(s.Exited());
    }
    EXPECT_EQ(s.Output().size(), mark) << Printable(s.Output().substr(mark));
    ASSERT_TRUE(s.Send("a"));
    ASSERT_TRUE(s.WaitForText(kNamePrompt));
    ASSERT_TRUE(s.Send("ab"));
    ASSERT_TRUE(s.Send("\x1bx"));
    ASSERT_TRUE(Command(s, "c\r"));
    EXPECT_TRUE(ShowsRow(s, 1, "A] Program Name: abc"));
    ASSERT_TRUE(s.Send("q"));
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(NameIn(ReadFileBytes(dir.File("LEVEL1.DAT")), 1), "abc");
  }
  {
    SessionOptions o = Editor(LEVELEDIT_PATH, dir);
    o.stdinPipe = true;
    o.pipeInput = "1\raab\x1bxc\r\x1bq";  // Escape erases the line, "q" quits
    TermSession s;
    ASSERT_TRUE(s.Start(o));
    EXPECT_EQ(s.WaitExit(), 0) << s.ScreenText();
    EXPECT_EQ(NameIn(ReadFileBytes(dir.File("LEVEL1.DAT")), 1), "xc");
  }
}

// Alt-Shift-O (ESC O that nothing completes) is the two-part key 0, 24 as
// Alt-o is: at riddleedit's command key the 0 changes nothing and the 24
// answers "Continue? ", so the next riddle shows.
TEST(AltKeys, AltShiftOIsATwoPartKeyLikeAltO) {
  for (const char* alt : {"\x1bO", "\x1bo"}) {
    SCOPED_TRACE(Printable(alt));
    ScopedTempDir dir;
    const std::string file = RiddleFile(3);
    WriteFileBytes(dir.File("RIDDLES.DAT"), file);
    TermSession s;
    ASSERT_TRUE(s.Start(Editor(RIDDLEEDIT_PATH, dir)));
    ASSERT_TRUE(s.WaitForText("Clue 1"));
    ASSERT_TRUE(s.Send(alt));
    EXPECT_TRUE(s.WaitForText("Riddle Number: 2")) << s.ScreenText();
    ASSERT_TRUE(s.Send("\rn"));
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir.File("RIDDLES.DAT")), file));
  }
}

TEST(EscapeSequence, ASignalWhileItsRestIsAwaitedDoesNotSplitIt) {
  ScopedTempDir dir;
  TermSession s;
  ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));
  ASSERT_TRUE(s.Send("a"));
  ASSERT_TRUE(s.WaitForText(kNamePrompt));
  ASSERT_TRUE(s.Send("ab"));
  ASSERT_TRUE(s.WaitForText(kNamePrompt + " ab"));
  // Left arrow, its last byte late; a resize (SIGWINCH) comes in between.
  ASSERT_TRUE(s.Send("\x1b["));
  Pause(10);
  ASSERT_TRUE(s.Resize(25, 81));
  Pause(10);
  ASSERT_TRUE(s.Send("D"));
  ASSERT_TRUE(Command(s, "\r"));
  EXPECT_TRUE(ShowsRow(s, 1, "A] Program Name: ab")) << s.ScreenText();
}

TEST(HouseCharacter, TypedIsByte127StoredAndShown) {
  ScopedTempDir dir;
  TermSession s;
  ASSERT_TRUE(OpenLevelOne(s, Editor(LEVELEDIT_PATH, dir)));
  ASSERT_TRUE(s.Send("a"));
  ASSERT_TRUE(s.WaitForText(kNamePrompt));
  ASSERT_TRUE(s.Send("x\xE2\x8C\x82y"));
  EXPECT_TRUE(s.WaitForText(kNamePrompt + " x⌂y")) << s.ScreenText();
  ASSERT_TRUE(Command(s, "\r"));
  EXPECT_TRUE(ShowsRow(s, 1, "A] Program Name: x⌂y"));
  ASSERT_TRUE(s.Send("q"));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(NameIn(ReadFileBytes(dir.File("LEVEL1.DAT")), 1), "x\x7fy");
}

// ---------------------------------------------------------------------------
// Waiting

TEST(ContinuePrompt, WaitsWithoutWakingUp) {
  ScopedTempDir dir;
  WriteFileBytes(dir.File("RIDDLES.DAT"), RiddleFile(2));
  TermSession s;
  ASSERT_TRUE(s.Start(Editor(RIDDLEEDIT_PATH, dir)));
  ASSERT_TRUE(s.WaitForText("Clue 1"));
  ASSERT_TRUE(s.Send("x"));
  ASSERT_TRUE(s.WaitForText(kContinue));
  ASSERT_TRUE(s.Settle(100));
  // Asleep until a key comes: not one wake-up over more than a second.
  const long before = ContextSwitches(s.Pid());
  Pause(1500);
  EXPECT_EQ(ContextSwitches(s.Pid()), before);
  ASSERT_TRUE(s.Send("n"));
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
