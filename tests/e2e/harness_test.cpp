// Checks the pty/libvterm harness itself against small stand-in programs.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "term_session.h"

namespace {

// Runs short shell scripts and a probe program through TermSession and compares the emulated
// screen, the exit status and the terminal settings with values known beforehand. Where the final
// screen counts, Shell() wraps a script as options, and RunToExit() starts it and waits for its
// end before cells, colours or the cursor are read, so those checks do not race the output. Tests
// of other exit statuses, typed keys or a running program call Start() and WaitExit() themselves.
// Sessions are never reused for a second program.
SessionOptions Shell(const std::string& script) {
  SessionOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

// Runs a program to completion so its final screen can be read.
testing::AssertionResult RunToExit(TermSession& s, const SessionOptions& o) {
  if (!s.Start(o)) return testing::AssertionFailure() << "could not start " << o.program;
  const int code = s.WaitExit();
  // Only status 0 passes, so a script given here must end with a command that succeeds.
  if (code != 0) return testing::AssertionFailure() << "exit code " << code << ", output: " << s.Output();
  return testing::AssertionSuccess();
}

TEST(TermSessionScreen, TextAndGlyphsLandInTheirCells) {
  TermSession s;
  // Cursor addresses in the escape sequences count from 1, Row() and CellText() from 0: "3;5H"
  // puts the é at row 2, column 4.
  ASSERT_TRUE(RunToExit(s, Shell(R"(printf 'A\033[3;5Hé╔x\033[5;1H漢y')")));
  EXPECT_EQ(s.Row(0), "A");
  EXPECT_EQ(s.Row(2), "    é╔x");
  // A skipped cell reads as a blank, unlike the second half of a wide glyph, which reads as "".
  EXPECT_EQ(s.CellText(2, 3), " ");
  EXPECT_EQ(s.CellText(2, 4), "é");
  EXPECT_EQ(s.CellText(2, 5), "╔");
  EXPECT_EQ(s.CellText(2, 6), "x");
  // A double-width glyph takes two cells; the second one has no text.
  EXPECT_EQ(s.Row(4), "漢y");
  EXPECT_EQ(s.CellText(4, 1), "");
  EXPECT_EQ(s.CellText(4, 2), "y");
  // The wide glyph fills columns 0 and 1 and the y column 2, which leaves the cursor in column 3.
  EXPECT_EQ(s.Cursor(), std::make_pair(4, 3));
  // 25 rows joined by 24 line feeds, with none after the last: 4 up to row 4, then one for each of
  // the 20 empty rows below.
  EXPECT_EQ(s.ScreenText(), "A\n\n    é╔x\n\n漢y" + std::string(20, '\n'));
  EXPECT_THROW(s.Row(25), std::out_of_range);
  EXPECT_THROW(s.CellText(0, 80), std::out_of_range);
}

TEST(TermSessionScreen, CursorFollowsOutput) {
  struct Case {
    const char* printfArg;
    int row, col;
  } cases[] = {
      {"abc", 0, 3},
      {"\\033[7;20H", 6, 19},
      {"\\033[2;3Hxy\\n", 2, 0},  // ONLCR turns the newline into CR LF
      {"\\033[25;80Hz", 24, 79},  // pending wrap keeps the cursor on the last column
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printfArg);
    TermSession s;
    // The doubled backslashes in the table reach the shell as written; its printf turns them into
    // control bytes.
    ASSERT_TRUE(RunToExit(s, Shell(std::string("printf '") + c.printfArg + "'")));
    EXPECT_EQ(s.Cursor(), std::make_pair(c.row, c.col));
  }
}

TEST(TermSessionScreen, ColoursAreReportedAsPaletteIndices) {
  TermSession s;
  ASSERT_TRUE(RunToExit(s, Shell(R"(printf '\033[31mR\033[91mB\033[39mD\033[1;31mb\033[22;92mG\033[0mN\033[44mK\033[49;38;5;200mX\033[38;2;1;2;3mT')")));
  // The table below finds each colour by its letter's column, so a row that came out shifted must
  // stop the test here.
  ASSERT_EQ(s.Row(0), "RBDbGNKXT");
  struct Case {
    int col, fg, bg;
  } cases[] = {
      {0, 1, -1},    // SGR 31
      {1, 9, -1},    // SGR 91
      {2, -1, -1},   // SGR 39 back to default
      {3, 1, -1},    // bold does not brighten the index
      {4, 10, -1},   // SGR 92
      {5, -1, -1},   // SGR 0
      {6, -1, 4},    // SGR 44
      {7, 200, -1},  // 256-colour index
      {8, -2, -1},   // direct RGB is not a palette index
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col);
    EXPECT_EQ(s.Fg(0, c.col), c.fg);
    EXPECT_EQ(s.Bg(0, c.col), c.bg);
  }
  EXPECT_EQ(s.Fg(1, 0), -1);  // never written
}

TEST(TermSessionScreen, AnswersTerminalQueries) {
  // The program asks for the cursor position and reads the reply in raw mode.
  TermSession s;
  // Raw mode is needed because the reply holds no line end that would release it to a reader, and
  // -echo keeps it off the screen. ESC [ 3 ; 7 R is six bytes, hence dd's count; tr then makes the
  // ESC visible as E. The query leaves the cursor on row 2, so the CR LF puts the answer on row 3.
  ASSERT_TRUE(RunToExit(s, Shell(R"(stty raw -echo; printf '\033[3;7H\033[6n'; r=$(dd bs=1 count=6 2>/dev/null); stty sane; printf '\r\nreply=%s\r\n' "$r" | tr '\033' E)")));
  EXPECT_EQ(s.Row(3), "reply=E[3;7R");
}

TEST(TermSessionProcess, ExitCodes) {
  struct Case {
    const char* script;
    // Death by a signal is told as 128 plus its number, as a shell does: 143 for SIGTERM.
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TermSession s;
    ASSERT_TRUE(s.Start(Shell(c.script)));
    EXPECT_EQ(s.WaitExit(), c.code);
    EXPECT_TRUE(s.Exited());
  }
}

TEST(TermSessionProcess, WaitForGivesUpWhenTheProgramHasExited) {
  TermSession s;
  ASSERT_TRUE(s.Start(Shell("printf done")));
  EXPECT_FALSE(s.WaitForText("absent", 60000));
  EXPECT_TRUE(s.Exited());
  // Once the exit is seen the condition is checked a last time, not polled
  // on until the deadline.
  int checksAfterExit = 0;
  // The condition turns true at its 51st check after the exit, so a loop that polled on would fail
  // here quickly instead of running out the minute.
  EXPECT_FALSE(s.WaitFor([&] { return s.Exited() && ++checksAfterExit > 50; }, 60000));
  EXPECT_LE(checksAfterExit, 2);
  EXPECT_EQ(s.Row(0), "done");  // output was drained before giving up
  EXPECT_EQ(s.Output(), "done");
}

TEST(TermSessionProcess, StartFailsForMissingProgram) {
  TermSession s;
  SessionOptions o;
  o.program = "/nonexistent/program";
  EXPECT_FALSE(s.Start(o));
}

TEST(TermSessionProcess, SizeEnvironmentAndWorkingDirectory) {
  const ScopedTempDir dir;
  // The temporary directory may lie behind a symbolic link, while pwd -P prints the resolved path,
  // so the expected value is resolved too. Given a null buffer, realpath allocates the result,
  // which must be freed.
  char* real = realpath(dir.path.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string realDir = real;
  free(real);

  SessionOptions o = Shell(R"(stty size; printf '%s\n%s\n' "$TERM" "$E2E_VALUE"; pwd -P)");
  o.rows = 10;
  o.cols = 40;
  o.workDir = dir.path;
  o.env = {{"E2E_VALUE", "two words"}};
  TermSession s;
  ASSERT_TRUE(RunToExit(s, o));
  EXPECT_EQ(s.Row(0), "10 40");
  EXPECT_EQ(s.Row(1), "xterm-256color");
  EXPECT_EQ(s.Row(2), "two words");
  EXPECT_EQ(s.Row(3), realDir);
  // The bounds follow the size asked for: row 10 is already outside a screen of 10 rows.
  EXPECT_THROW(s.Row(10), std::out_of_range);
}

TEST(TermSessionProcess, NonBlockingLeavesTheFlagOnTheTerminal) {
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking);
    // fdinfo gives the open file's flags in octal; O_NONBLOCK is 04000.
    SessionOptions o = Shell("sed -n 's/^flags:[[:space:]]*/flags=/p' /proc/self/fdinfo/1");
    // sed looks at its own descriptor 1, inherited from the shell, so it sees the flags of the
    // open terminal that the session handed over.
    o.nonBlocking = nonBlocking;
    TermSession s;
    ASSERT_TRUE(RunToExit(s, o));
    const std::string row = s.Row(0);
    ASSERT_TRUE(row.starts_with("flags=")) << row;
    // Skips the six characters of "flags=" and reads octal: 04002, for instance, has the 04000 bit
    // set.
    const unsigned long flags = std::strtoul(row.c_str() + 6, nullptr, 8);
    EXPECT_EQ((flags & 04000) != 0, nonBlocking) << row;
  }
}

TEST(TermSessionInput, TypedAheadIsQueuedBeforeTheProgramStarts) {
  SessionOptions o;
  o.program = PROBE_PATH;
  o.args = {"pending-line"};
  o.typedAhead = "hello\r";
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText("pending=1 line=[hello]")) << s.ScreenText();
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(TermSessionInput, SentKeysReachTheProgram) {
  TermSession s;
  ASSERT_TRUE(s.Start(Shell(R"(read -r a; echo "got[$a]")")));
  // It does not matter whether the shell already waits in read, as the terminal queues the keys.
  // Its input mapping turns the CR into the LF that ends the line.
  ASSERT_TRUE(s.Send("typed later\r"));
  EXPECT_TRUE(s.WaitForText("got[typed later]")) << s.ScreenText();
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(TermSessionInput, LargePipedStdinIsReadCompletely) {
  const ScopedTempDir dir;
  std::string input;
  // Running numbers make a lost or repeated chunk show in the comparison. The input exceeds the
  // usual 64 KiB of a Linux pipe, so it has to be fed while the program reads.
  for (int i = 0; input.size() < 200000; ++i) input += std::to_string(i) + (i % 17 ? ' ' : '\n');
  input.resize(200000);

  SessionOptions o = Shell(R"([ -t 0 ] && echo in=tty || echo in=other; [ -t 1 ] && echo out=tty; tee copy.bin | wc -c)");
  o.workDir = dir.path;
  o.stdinPipe = true;
  o.pipeInput = input;
  TermSession s;
  ASSERT_TRUE(RunToExit(s, o));
  EXPECT_EQ(s.Row(0), "in=other");
  EXPECT_EQ(s.Row(1), "out=tty");
  EXPECT_EQ(s.Row(2), "200000");
  const std::string copy = ReadFileBytes(dir.File("copy.bin"));
  EXPECT_EQ(copy.size(), input.size());
  // EXPECT_EQ would print both 200000-byte strings on a mismatch.
  EXPECT_TRUE(copy == input);
}

TEST(TermSessionInput, StdinFromAFileAndStdoutIntoAPipeThatTheScreenDraws) {
  const ScopedTempDir dir;
  WriteFileBytes(dir.File("in.txt"), "from the file\r\n");
  SessionOptions o = Shell(
      R"(for fd in 0 1 2; do [ -t $fd ] && printf 'tty ' || printf 'other '; done; printf '\r\n'; cat; )"
      R"(printf '\033[31mred\r\n' >&2)");
  o.stdinPath = dir.File("in.txt");
  // The script must find standard error to be no terminal either. A pipe does not turn LF into CR
  // LF, so the texts bring their own CR.
  o.stdoutPipe = true;
  TermSession s;
  ASSERT_TRUE(RunToExit(s, o));
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(0) == "other other other" && s.Row(1) == "from the file" && s.Row(2) == "red"; }))
      << s.ScreenText();
  EXPECT_EQ(s.Fg(2, 0), 1);
}

TEST(TermSessionLimits, FileSizeLimitStopsWritesPastIt) {
  struct Case {
    long limit;
    const char* report;
    size_t fileSize;
  } cases[] = {{-1, "wrote=4096 errno=0", 4096}, {1000, "wrote=1000 errno=EFBIG", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const ScopedTempDir dir;
    const std::string file = dir.File("out.bin");
    SessionOptions o;
    o.program = PROBE_PATH;
    o.args = {"write", file, "4096"};
    // Writing past the limit raises SIGXFSZ, which kills a process by default; the probe must
    // survive it, since RunToExit() wants status 0.
    o.fileSizeLimit = c.limit;
    TermSession s;
    ASSERT_TRUE(RunToExit(s, o));
    EXPECT_EQ(s.Row(0), c.report);
    EXPECT_EQ(ReadFileBytes(file).size(), c.fileSize);
  }
}

TEST(TermSessionLimits, AsNobodyDropsRootPrivileges) {
  // This check also guards the lookup below, whose result is used without a null test.
  if (!TermSession::CanDropToNobody()) GTEST_SKIP() << "needs to run as root with a 'nobody' user";
  const passwd* pw = getpwnam("nobody");
  const std::string uid = std::to_string(pw->pw_uid), gid = std::to_string(pw->pw_gid);
  const ScopedTempDir dir;
  WriteFileBytes(dir.File("root-owned"), "x");
  // Others may read but not write, whatever the umask was, so "denied" shows that root's rights
  // are gone.
  chmod(dir.File("root-owned").c_str(), 0644);

  SessionOptions o = Shell("id -u; id -g; id -G; (echo y >> root-owned) 2>/dev/null && echo wrote || echo denied");
  o.workDir = dir.path;
  o.asNobody = true;
  TermSession s;
  ASSERT_TRUE(RunToExit(s, o));
  EXPECT_EQ(s.Row(0), uid);
  EXPECT_EQ(s.Row(1), gid);
  EXPECT_EQ(s.Row(2), gid);  // root's supplementary groups are gone
  EXPECT_EQ(s.Row(3), "denied");
  EXPECT_EQ(ReadFileBytes(dir.File("root-owned")), "x");
}

// Compares flags and control characters only; line speeds are left out.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(TermSessionTermios, SettingsLeftBehindAreVisibleAfterExit) {
  struct Case {
    const char* script;
    bool changed;
  } cases[] = {{"true", false}, {"stty raw -echo", true}, {"s=$(stty -g); stty raw -echo; stty \"$s\"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TermSession s;
    ASSERT_TRUE(RunToExit(s, Shell(c.script)));
    const termios initial = s.InitialTermios();
    const termios after = s.SlaveTermios();
    // Both flags must be on at the start, or "stty raw -echo" might change nothing and its case
    // would prove nothing.
    EXPECT_TRUE(initial.c_lflag & ICANON);
    EXPECT_TRUE(initial.c_lflag & ECHO);
    EXPECT_EQ(!SameSettings(initial, after), c.changed);
    EXPECT_EQ(!(after.c_lflag & ICANON), c.changed);
  }
}

TEST(TermSessionLifecycle, HangUpSendsSighup) {
  SessionOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_FALSE(s.Exited());
  s.CloseMaster();
  // sleep does not catch the signal, so the status is 129; without a hang-up it would be 0 after
  // 30 seconds.
  EXPECT_EQ(s.WaitExit(), 128 + SIGHUP);
}

TEST(TermSessionLifecycle, DestructorKillsAndReapsARunningProgram) {
  pid_t pid;
  {
    SessionOptions o;
    o.program = "/bin/sleep";
    o.args = {"30"};
    TermSession s;
    ASSERT_TRUE(s.Start(o));
    // Kept outside the block, because the session is destroyed at its end.
    pid = s.Pid();
    ASSERT_GT(pid, 0);
  }
  errno = 0;
  // Signal 0 only asks whether the process exists. A killed but unreaped child still does, so
  // ESRCH shows that it was reaped as well.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
