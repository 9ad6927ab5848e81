// Both editors on a pseudo-terminal while their data file is shared: a second
// editor started on the same file, another program rewriting or cutting the
// file or putting a new file under its name while an editor waits for a key,
// a level file name that is a link to a missing file, and riddle numbers at
// the end of their 16-bit range.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "editor_screen.h"
#include "riddle_record.h"
#include "term_session.h"

namespace {

constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = sizeof(RiddleRecord);
const std::string kChoice = "Your Choice (Q=Quit, +/- to change program):";
constexpr int kChoiceRow = 7;
constexpr int kChoiceEnd = 45;

// A level file slot holding a program with this name and nothing else.
std::string LevelSlot(const std::string& name) {
  std::string slot(kLevelSlot, '\0');
  slot[0] = char(name.size());
  slot.replace(1, name.size(), name);
  return slot;
}

// A riddle file slot: one line, an answer and a clue; every other byte a
// pattern of the slot, so stray writes show.
std::string RiddleSlot(int slot, const std::string& line, const std::string& answer, const std::string& clue) {
  std::string bytes(kRiddleSlot, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(slot * 31 + int(i) * 7 + 1);
  RiddleRecord r;
  std::memcpy(&r, bytes.data(), kRiddleSlot);
  auto set = [](auto& field, const std::string& text) {
    field.length = uint8_t(text.size());
    std::memcpy(field.text, text.data(), text.size());
  };
  set(r.lines[0], line);
  r.lines[1].length = 0;
  set(r.answer, answer);
  set(r.clue, clue);
  std::memcpy(bytes.data(), &r, kRiddleSlot);
  return bytes;
}

std::string Slot(const std::string& file, size_t slot, size_t size) { return file.substr(slot * size, size); }

// Writes bytes into the file in place, as another program would while an
// editor has it open (the editors' lock keeps out editors only).
void OverwriteAt(const std::string& path, size_t offset, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
  close(fd);
}

bool ShowsProgram(const TermSession& s, int current, int count, const std::string& name) {
  std::string nameRow = "A] Program Name: " + name;
  nameRow.erase(nameRow.find_last_not_of(' ') + 1);
  return s.Row(0) == "Program Number: " + std::to_string(current) + " of " + std::to_string(count) &&
         s.Row(1) == nameRow && s.Row(kChoiceRow) == kChoice && s.Cursor() == std::make_pair(kChoiceRow, kChoiceEnd);
}

bool ShowsRiddle(const TermSession& s, int number, const std::string& line) {
  return s.Row(0) == "Riddle Number: " + std::to_string(number) && s.Row(1) == "1] " + line &&
         s.Row(3).starts_with("C] ") && s.Cursor() == std::make_pair(4, 0);
}

bool AtContinue(const TermSession& s) { return s.Row(4) == "Continue?" && s.Cursor() == std::make_pair(4, 10); }

std::string Screen(const TermSession& s) { return "\nscreen:\n" + s.ScreenText(); }

// An editor run in `directory`, with `typedAhead` waiting as keys.
SessionOptions EditorIn(const std::string& program, const std::string& directory, const std::string& typedAhead = "") {
  SessionOptions o;
  o.program = program;
  o.workDir = directory;
  o.typedAhead = typedAhead;
  return o;
}

// ------------------------------------------------------- one editor per file

struct EditorCase {
  const char* name;
  const char* program;
  const char* dataFile;
  std::string bytes;        // the data file before the runs
  const char* openKeys;     // typed ahead: what it takes to reach the first screen
  std::function<bool(const TermSession&)> opened;  // before or after the edit
  const char* editKeys;     // an edit that reaches the file
  std::function<bool(const TermSession&)> edited;
  std::string editedBytes;  // the data file after the edit
  const char* quitKeys;      // ends the editor after the edit
  const char* closeKeys;     // ends it from its first screen
  const char* lockedReport;
};

std::vector<EditorCase> EditorCases() {
  const std::string level = LevelSlot("") + LevelSlot("Alpha") + LevelSlot("Beta");
  const std::string riddles = RiddleSlot(0, "", "", "") + RiddleSlot(1, "First riddle", "ONE", "Clue one") +
                              RiddleSlot(2, "Second riddle", "TWO", "Clue two");
  std::string riddleAnswered = riddles;
  riddleAnswered[kRiddleSlot + 861] = 3;  // answer of riddle 1: "NEW"
  riddleAnswered.replace(kRiddleSlot + 862, 3, "NEW");
  return {
      {"leveledit", LEVELEDIT_PATH, "LEVEL1.DAT", level, "1\r",
       [](const TermSession& s) { return ShowsProgram(s, 1, 2, "Alpha") || ShowsProgram(s, 1, 2, "Renamed"); },
       "aRenamed\r+",
       [](const TermSession& s) { return ShowsProgram(s, 2, 2, "Beta"); },
       LevelSlot("") + LevelSlot("Renamed") + LevelSlot("Beta"), "q", "q",
       "Runtime error 005 at OpenExisting in OpenLevelFile."},
      {"riddleedit", RIDDLEEDIT_PATH, "RIDDLES.DAT", riddles, "",
       [](const TermSession& s) { return ShowsRiddle(s, 1, "First riddle"); }, "bnew\r",
       [](const TermSession& s) { return s.Row(5) == "Continue?" && s.Cursor() == std::make_pair(5, 10); },
       riddleAnswered, "n", "\rn", "Runtime error 005 at OpenExisting in OpenRiddleFile."},
  };
}

// While one editor has its file open, a second one on the same file ends at
// once with access denied and changes nothing; the first goes on. However
// the first ends, the next editor opens the file at once.
TEST(OneEditorPerFile, SecondEditorEndsWith5AndTheFileIsFreeOnceTheFirstEnds) {
  for (const EditorCase& c : EditorCases()) {
    for (bool killed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (killed ? ", first killed" : ", first quits"));
      ScopedTempDir dir;
      const std::string path = dir.File(c.dataFile);
      WriteFileBytes(path, c.bytes);
      SessionOptions o = EditorIn(c.program, dir.path, c.openKeys);

      TermSession first;
      ASSERT_TRUE(first.Start(o));
      ASSERT_TRUE(first.WaitFor([&] { return c.opened(first); })) << Screen(first);

      TermSession second;
      ASSERT_TRUE(second.Start(o));
      EXPECT_EQ(second.WaitExit(), 5) << Screen(second);
      EXPECT_NE(second.Output().find(std::string(c.lockedReport) + "\r"), std::string::npos) << Screen(second);
      EXPECT_EQ(ReadFileBytes(path), c.bytes);

      ASSERT_TRUE(first.Send(c.editKeys));
      ASSERT_TRUE(first.WaitFor([&] { return c.edited(first); })) << Screen(first);
      EXPECT_EQ(ReadFileBytes(path), c.editedBytes);
      if (killed) {
        first.Kill(SIGKILL);
        EXPECT_EQ(first.WaitExit(), 128 + SIGKILL);
      } else {
        ASSERT_TRUE(first.Send(c.quitKeys));
        EXPECT_EQ(first.WaitExit(), 0);
      }

      TermSession next;
      ASSERT_TRUE(next.Start(o));
      EXPECT_TRUE(next.WaitFor([&] { return c.opened(next); })) << Screen(next);
      EXPECT_FALSE(next.Exited());
      ASSERT_TRUE(next.Send(c.closeKeys));
      EXPECT_EQ(next.WaitExit(), 0);
      EXPECT_EQ(ReadFileBytes(path), c.editedBytes);
    }
  }
}

// A program that holds a record lock on the data file (fcntl, lockf; the
// process's kind or the open file's kind) keeps both editors out with access
// denied; and while an editor holds the file, neither kind can be taken.
TEST(RecordLocks, EitherKindKeepsTheEditorsOutAndTheEditorsKeepBothOut) {
  const struct {
    const char* what;
    int command;
  } locks[] = {{"process record lock", F_SETLK}, {"open file lock", F_OFD_SETLK}};
  for (const EditorCase& c : EditorCases()) {
    ScopedTempDir dir;
    const std::string path = dir.File(c.dataFile);
    WriteFileBytes(path, c.bytes);
    SessionOptions o = EditorIn(c.program, dir.path, c.openKeys);
    for (const auto& lock : locks) {
      SCOPED_TRACE(std::string(c.name) + ", " + lock.what);
      struct flock whole = {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      const int held = open(path.c_str(), O_RDWR);
      ASSERT_GE(held, 0);
      ASSERT_EQ(fcntl(held, lock.command, &whole), 0) << std::strerror(errno);
      TermSession refused;
      ASSERT_TRUE(refused.Start(o));
      EXPECT_EQ(refused.WaitExit(), 5) << Screen(refused);
      EXPECT_NE(refused.Output().find(std::string(c.lockedReport) + "\r"), std::string::npos) << Screen(refused);
      close(held);
    }
    TermSession editor;
    ASSERT_TRUE(editor.Start(o));
    ASSERT_TRUE(editor.WaitFor([&] { return c.opened(editor); })) << Screen(editor);
    for (const auto& lock : locks) {
      SCOPED_TRACE(std::string(c.name) + " holds the file, " + lock.what);
      struct flock whole = {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      const int other = open(path.c_str(), O_RDWR);
      ASSERT_GE(other, 0);
      EXPECT_EQ(fcntl(other, lock.command, &whole), -1);
      EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << std::strerror(errno);
      close(other);
    }
    ASSERT_TRUE(editor.Send(c.closeKeys));
    EXPECT_EQ(editor.WaitExit(), 0);
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
  }
}

// ------------------------------------------- the file changed under an editor

// Another program rewrites slots while leveledit waits: each page move shows
// the slot as the file holds it then, and writes back those bytes.
TEST(ChangedUnderAnEditor, LevelEditShowsAndWritesBackWhatTheFileHoldsNow) {
  ScopedTempDir dir;
  const std::string path = dir.File("LEVEL1.DAT");
  WriteFileBytes(path, LevelSlot("") + LevelSlot("Alpha") + LevelSlot("Beta") + LevelSlot("Gamma"));
  SessionOptions o = EditorIn(LEVELEDIT_PATH, dir.path, "1\r");
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 3, "Alpha"); })) << Screen(s);

  OverwriteAt(path, 2 * kLevelSlot, LevelSlot("Delta"));
  ASSERT_TRUE(s.Send("+"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 2, 3, "Delta"); })) << Screen(s);

  OverwriteAt(path, 3 * kLevelSlot, LevelSlot("Echo"));
  ASSERT_TRUE(s.Send("+"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 3, 3, "Echo"); })) << Screen(s);
  EXPECT_EQ(Slot(ReadFileBytes(path), 2, kLevelSlot), LevelSlot("Delta"));

  ASSERT_TRUE(s.Send("-"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 2, 3, "Delta"); })) << Screen(s);
  ASSERT_TRUE(s.Send("q"));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(path), LevelSlot("") + LevelSlot("Alpha") + LevelSlot("Delta") + LevelSlot("Echo"));
}

// The same for riddleedit, and a file cut short under it: going on to a
// riddle that is no longer there ends as going on past the last riddle, and
// the file keeps the length it was cut to.
TEST(ChangedUnderAnEditor, RiddleEditShowsWhatTheFileHoldsNowAndNeverGrowsItBack) {
  ScopedTempDir dir;
  const std::string path = dir.File("RIDDLES.DAT");
  const std::string first = RiddleSlot(0, "", "", "") + RiddleSlot(1, "First riddle", "ONE", "Clue one");
  WriteFileBytes(path, first + RiddleSlot(2, "Second riddle", "TWO", "Clue two") +
                           RiddleSlot(3, "Third riddle", "THREE", "Clue three"));
  SessionOptions o = EditorIn(RIDDLEEDIT_PATH, dir.path);
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 1, "First riddle"); })) << Screen(s);

  const std::string fresh = RiddleSlot(12, "Fresh riddle", "FRESH", "Fresh clue");
  OverwriteAt(path, 2 * kRiddleSlot, fresh);
  ASSERT_TRUE(s.Send("\r"));
  ASSERT_TRUE(s.WaitFor([&] { return AtContinue(s); })) << Screen(s);
  ASSERT_TRUE(s.Send("y"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 2, "Fresh riddle"); })) << Screen(s);
  ASSERT_TRUE(s.Send("\r"));
  ASSERT_TRUE(s.WaitFor([&] { return AtContinue(s); })) << Screen(s);
  EXPECT_EQ(ReadFileBytes(path), first + fresh + RiddleSlot(3, "Third riddle", "THREE", "Clue three"));

  ASSERT_EQ(truncate(path.c_str(), off_t(3 * kRiddleSlot)), 0);
  ASSERT_TRUE(s.Send("y"));
  EXPECT_EQ(s.WaitExit(), 100) << Screen(s);
  EXPECT_TRUE(ShowsRow(s, 0, "Runtime error 100 at ReadSlot in LoadRiddle.")) << Screen(s);
  EXPECT_EQ(ReadFileBytes(path), first + fresh);
}

// Cut by another program below the riddle on the screen (in the middle of
// its slot or before it), the riddle file is not made longer again: the
// riddle is changed (gone) since it was shown, so an unedited one is left as
// the other program cut it, and going on ends as going on past the last
// riddle; an edited one ends the editor with 110. Nothing is written.
TEST(ChangedUnderAnEditor, RiddleWriteBackIntoACutFileWritesNothing) {
  const std::string riddles = RiddleSlot(0, "", "", "") + RiddleSlot(1, "First riddle", "ONE", "Clue one") +
                              RiddleSlot(2, "Second riddle", "TWO", "Clue two");
  for (size_t cutTo : {kRiddleSlot, kRiddleSlot + 500}) {
    for (bool edited : {false, true}) {
      SCOPED_TRACE("cut to " + std::to_string(cutTo) + " bytes" + (edited ? ", edited" : ""));
      ScopedTempDir dir;
      const std::string path = dir.File("RIDDLES.DAT");
      WriteFileBytes(path, riddles);
      SessionOptions o = EditorIn(RIDDLEEDIT_PATH, dir.path);
      TermSession s;
      ASSERT_TRUE(s.Start(o));
      ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 1, "First riddle"); })) << Screen(s);
      ASSERT_EQ(truncate(path.c_str(), off_t(cutTo)), 0);
      if (edited) {
        ASSERT_TRUE(s.Send("bmine\r"));
        EXPECT_EQ(s.WaitExit(), 110) << Screen(s);
        EXPECT_NE(s.Output().find("Runtime error 110 at WriteSlot in WriteBackRiddle.\r"), std::string::npos)
            << Screen(s);
      } else {
        ASSERT_TRUE(s.Send("x"));
        ASSERT_TRUE(s.WaitFor([&] { return AtContinue(s); })) << Screen(s);
        ASSERT_TRUE(s.Send("y"));
        EXPECT_EQ(s.WaitExit(), 100) << Screen(s);
        EXPECT_NE(s.Output().find("Runtime error 100 at ReadSlot in LoadRiddle.\r"), std::string::npos) << Screen(s);
      }
      EXPECT_EQ(ReadFileBytes(path), riddles.substr(0, cutTo));
    }
  }
}

// ------------------------------------------- another program cutting in a loop

// Whether the file system of `directory` gives this user write leases, which
// keep other programs from cutting the file while an editor writes a slot.
bool WriteLeasesIn(const std::string& directory, std::string& why) {
  const std::string path = directory + "/lease-probe";
  WriteFileBytes(path, "x");
  const int fd = open(path.c_str(), O_RDWR);
  const bool leased = fd >= 0 && fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  why = leased ? "" : std::strerror(errno);
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  return leased;
}

void SpinMicroseconds(int microseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// What a CutLoop finds wrong with the file a moment after its cut.
using CutJudge = std::function<bool(const std::string& file)>;

// Another program cutting the file in place in a tight loop: each round puts
// the whole file back (opened by name, written, closed, as cp and rsync
// --inplace do), leaves it whole a little longer than cut (so that the
// editor's looks mostly find it whole), cuts it (truncate by name), and a
// moment later reads it: what `wrong` finds there, the editor wrote after
// the cut. (That read may meet a write of the editor's half done.)
struct CutLoop {
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::atomic<long> wrongs{0};
  std::string firstWrong;
  std::thread thread;

  void Start(const std::string& path, const std::string& whole, size_t cutTo, const CutJudge& wrong) {
    thread = std::thread([this, path, whole, cutTo, wrong] {
      while (!stop) {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
          const bool written = pwrite(fd, whole.data(), whole.size(), 0) == ssize_t(whole.size());
          close(fd);
          if (!written) break;
        }
        SpinMicroseconds(300);
        if (truncate(path.c_str(), off_t(cutTo)) != 0) break;
        SpinMicroseconds(10);
        const std::string now = ReadFileBytes(path);
        if (wrong(now) && wrongs++ == 0) firstWrong = now;
        ++rounds;
      }
    });
  }
  ~CutLoop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// Runs the editor again and again, for a bounded time, on a file that a
// CutLoop cuts below some of its slots: a read or a count that meets a cut
// is taken as that cut, never a device failure (`ended` judges each run's
// ending), and no write goes out past a cut (`wrong`).
void RunUnderCutLoop(const char* program, const std::string& dataFile, const std::string& whole, size_t cutTo,
                     const CutJudge& wrong, const std::string& keys, const std::function<void(TermSession&)>& ended) {
  ScopedTempDir dir;
  std::string why;
  if (!WriteLeasesIn(dir.path, why))
    GTEST_SKIP() << "no write leases in " << dir.path << " (" << why
                 << "): a cut between the length's last look and the write is not kept out there";
  const std::string path = dir.File(dataFile);
  WriteFileBytes(path, whole);
  CutLoop cutter;
  cutter.Start(path, whole, cutTo, wrong);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  while (std::chrono::steady_clock::now() < until && !testing::Test::HasFailure()) {
    TermSession s;
    ASSERT_TRUE(s.Start(EditorIn(program, dir.path, keys)));
    ended(s);
    ++runs;
  }
  cutter.stop = true;
  cutter.thread.join();
  EXPECT_EQ(cutter.wrongs, 0) << "first seen: " << cutter.firstWrong.size() << " bytes";
  std::printf("%s under a cut loop: %d runs, %ld cuts\n", program, runs, long(cutter.rounds));
}

// riddleedit goes through riddles 1 to 3 while the file is cut to riddle 1
// and put back, over and over: it ends as going past the last riddle does
// (where the cut left it), and RIDDLES.DAT is never lengthened.
TEST(ChangedUnderAnEditor, RiddleEditUnderACutLoopNeverLengthensTheFile) {
  std::string whole = RiddleSlot(0, "", "", "");
  for (int n = 1; n <= 3; ++n) whole += RiddleSlot(n, "Riddle " + std::to_string(n), "A", "C");
  RunUnderCutLoop(
      RIDDLEEDIT_PATH, "RIDDLES.DAT", whole, 2 * kRiddleSlot,
      [](const std::string& file) { return file.size() > 2 * kRiddleSlot; }, "xyxyxyxy",
      [](TermSession& s) {
        EXPECT_EQ(s.WaitExit(30000), 100) << Screen(s);
        EXPECT_NE(s.Output().find("Runtime error 100 at ReadSlot in LoadRiddle.\r"), std::string::npos) << Screen(s);
      });
}

// leveledit pages up and down programs 1 to 4 (and the new one after them)
// while the file is cut to program 1 and put back, over and over: every page
// move goes on with the file as it is then, and the editor ends with 0 at
// "q". Past the cut it writes new programs only, one after the file's end
// each time (a new program's name is empty): a slot there that holds a named
// program is one it wrote past a cut.
TEST(ChangedUnderAnEditor, LevelEditUnderACutLoopCountsAgainAndWritesOnlyNewPrograms) {
  std::string whole = LevelSlot("");
  for (int n = 1; n <= 4; ++n) whole += LevelSlot("Program " + std::to_string(n));
  std::string keys = "1\r";
  for (int i = 0; i < 4; ++i) keys += "++++----";
  RunUnderCutLoop(
      LEVELEDIT_PATH, "LEVEL1.DAT", whole, 2 * kLevelSlot,
      [](const std::string& file) {
        for (size_t start = 2 * kLevelSlot; start < file.size(); start += kLevelSlot)
          if (file[start] != 0) return true;
        return false;
      },
      keys + "q", [](TermSession& s) { EXPECT_EQ(s.WaitExit(30000), 0) << Screen(s); });
}

// ---------------------------------------- a new file put under the editor's name

// The file holds `expected`, or the failure names the slots that differ.
testing::AssertionResult HoldsSlots(const std::string& path, const std::string& expected, size_t size) {
  const std::string actual = ReadFileBytes(path);
  if (actual == expected) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << path << " is " << actual.size() << " bytes (expected " << expected.size() << "); slots that differ:";
  for (size_t slot = 0; slot * size < std::max(actual.size(), expected.size()); ++slot)
    if (actual.substr(std::min(actual.size(), slot * size), size) !=
        expected.substr(std::min(expected.size(), slot * size), size))
      failure << " " << slot;
  return failure;
}

// What git checkout and merge, cp --remove-destination and rsync do: a new
// file written beside the old one and renamed over its name, with no lock.
// The replaced file keeps a second name, `kept`, to be looked at.
void PutNewFileUnderTheName(const std::string& path, const std::string& bytes, const std::string& kept = "") {
  if (!kept.empty()) {
    ASSERT_EQ(link(path.c_str(), kept.c_str()), 0) << std::strerror(errno);
  }
  const std::string fresh = path + ".new";
  WriteFileBytes(fresh, bytes);
  ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0) << std::strerror(errno);
}

// leveledit on a level file that another program replaces three times while
// a program is shown: with that program as it was (the edit is saved into
// the new file, not the old one), with it changed and not edited (left as
// the other program made it), and with it changed and edited (the editor
// ends with 110 and the other program's bytes stay).
TEST(NewFileUnderTheName, LevelEditGoesOnWithTheNewFileAndNeverWritesOverAChangedProgram) {
  ScopedTempDir dir;
  const std::string path = dir.File("LEVEL1.DAT");
  const std::string zero = LevelSlot("");
  WriteFileBytes(path, zero + LevelSlot("Alpha") + LevelSlot("Beta"));
  SessionOptions o = EditorIn(LEVELEDIT_PATH, dir.path, "1\r");
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Alpha"); })) << Screen(s);

  PutNewFileUnderTheName(path, zero + LevelSlot("Alpha") + LevelSlot("Bravo"), dir.File("old"));
  ASSERT_TRUE(s.Send("aRenamed\r+"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Bravo"); })) << Screen(s);
  EXPECT_TRUE(HoldsSlots(path, zero + LevelSlot("Renamed") + LevelSlot("Bravo"), kLevelSlot));
  EXPECT_TRUE(HoldsSlots(dir.File("old"), zero + LevelSlot("Alpha") + LevelSlot("Beta"), kLevelSlot));

  PutNewFileUnderTheName(path, zero + LevelSlot("Renamed") + LevelSlot("Charlie"));
  ASSERT_TRUE(s.Send("-"));  // program 2, not edited, is left as Charlie
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Renamed"); })) << Screen(s);
  ASSERT_TRUE(s.Send("+"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Charlie"); })) << Screen(s);
  EXPECT_TRUE(HoldsSlots(path, zero + LevelSlot("Renamed") + LevelSlot("Charlie"), kLevelSlot));

  ASSERT_TRUE(s.Send("aMine\r"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Mine"); })) << Screen(s);
  PutNewFileUnderTheName(path, zero + LevelSlot("Renamed") + LevelSlot("Theirs"));
  ASSERT_TRUE(s.Send("+"));
  EXPECT_EQ(s.WaitExit(), 110) << Screen(s);
  EXPECT_NE(s.Output().find("Runtime error 110 at WriteSlot in SaveProgram.\r"), std::string::npos) << Screen(s);
  EXPECT_TRUE(HoldsSlots(path, zero + LevelSlot("Renamed") + LevelSlot("Theirs"), kLevelSlot));
}

// The same for riddleedit, which writes back every riddle it shows.
TEST(NewFileUnderTheName, RiddleEditGoesOnWithTheNewFileAndNeverWritesOverAChangedRiddle) {
  ScopedTempDir dir;
  const std::string path = dir.File("RIDDLES.DAT");
  const std::string zero = RiddleSlot(0, "", "", "");
  const std::string one = RiddleSlot(1, "First riddle", "ONE", "Clue one");
  const std::string two = RiddleSlot(2, "Second riddle", "TWO", "Clue two");
  const std::string three = RiddleSlot(3, "Third riddle", "THREE", "Clue three");
  const std::string otherTwo = RiddleSlot(22, "Their second", "THEIRS", "Their clue");
  const std::string otherThree = RiddleSlot(33, "Their third", "THEIRS", "Their clue");
  WriteFileBytes(path, zero + one + two + three);
  SessionOptions o = EditorIn(RIDDLEEDIT_PATH, dir.path);
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 1, "First riddle"); })) << Screen(s);

  PutNewFileUnderTheName(path, zero + one + otherTwo + three, dir.File("old"));
  ASSERT_TRUE(s.Send("bnew\r"));
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(5) == "Continue?"; })) << Screen(s);
  std::string answered = one;
  answered[861] = 3;
  answered.replace(862, 3, "NEW");
  EXPECT_TRUE(HoldsSlots(path, zero + answered + otherTwo + three, kRiddleSlot));
  EXPECT_TRUE(HoldsSlots(dir.File("old"), zero + one + two + three, kRiddleSlot));

  ASSERT_TRUE(s.Send("y"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 2, "Their second"); })) << Screen(s);
  PutNewFileUnderTheName(path, zero + answered + two + three);
  ASSERT_TRUE(s.Send("x"));  // riddle 2, not edited, is left as it is now
  ASSERT_TRUE(s.WaitFor([&] { return AtContinue(s); })) << Screen(s);
  EXPECT_TRUE(HoldsSlots(path, zero + answered + two + three, kRiddleSlot));

  ASSERT_TRUE(s.Send("y"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 3, "Third riddle"); })) << Screen(s);
  PutNewFileUnderTheName(path, zero + answered + two + otherThree);
  ASSERT_TRUE(s.Send("bmine\r"));
  EXPECT_EQ(s.WaitExit(), 110) << Screen(s);
  EXPECT_NE(s.Output().find("Runtime error 110 at WriteSlot in WriteBackRiddle.\r"), std::string::npos) << Screen(s);
  EXPECT_TRUE(HoldsSlots(path, zero + answered + two + otherThree, kRiddleSlot));
}

// ------------------------------------- the file shortened or grown under an editor

// What cp, rsync --inplace and truncate do: the same file (inode), cut and
// written again.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  if (!bytes.empty()) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  close(fd);
}

struct LevelChangeCase {
  const char* name;
  const char* keysBefore;  // from program 1 of Alpha, Beta, Gamma
  std::function<bool(const TermSession&)> before;
  bool renamed;            // a new file under the name, else rewritten in place
  std::string changedTo;
  const char* keysAfter;
  std::function<bool(const TermSession&)> after;  // unless it ends
  int status;              // once "q" is typed, or at once when not 0
  std::string expected;    // the file at the end, byte for byte
  std::vector<std::string> report;  // lines the output holds, in this order
};

std::vector<LevelChangeCase> LevelChangeCases() {
  const std::string zero = LevelSlot("");
  const std::string one = zero + LevelSlot("Alpha");
  const std::string grown = one + LevelSlot("Beta") + LevelSlot("Gamma") + LevelSlot("Delta");
  // Typed over the emptied program 4, whose name bytes behind the text still
  // hold program 3's.
  std::string fresh = LevelSlot("Gamma");
  fresh[0] = 3;
  fresh.replace(1, 3, "New");
  const auto shows = [](int current, int count, const char* name) {
    return [=](const TermSession& s) { return ShowsProgram(s, current, count, name); };
  };
  std::vector<LevelChangeCase> cases;
  for (bool renamed : {false, true}) {
    const std::string how = renamed ? "new file, " : "in place, ";
    cases.push_back({"cut below the program shown", "++", shows(3, 3, "Gamma"), renamed, one, "+", shows(2, 1, ""),
                     0, one, {}});
    cases.push_back({"cut below the edited program shown", "++aMine\r", shows(3, 3, "Mine"), renamed, one, "+",
                     nullptr, 110, one,
                     {"Runtime error 110 at WriteSlot in SaveProgram.\r", "Program 3 of LEVEL1.DAT, not saved; as typed:\r",
                      "A] Program Name: Mine\r"}});
    cases.push_back({"cut while the new program is shown", "+++aNew\r", shows(4, 3, "New"), renamed, one, "+",
                     shows(3, 2, ""), 0, one + fresh, {}});
    cases.push_back({"grown while the new program is shown", "+++", shows(4, 3, ""), renamed, grown, "-",
                     shows(3, 4, "Gamma"), 0, grown, {}});
    cases.push_back({"emptied while a program is shown", "+", shows(2, 3, "Beta"), renamed, "", "+",
                     shows(1, 1, ""), 0, "", {}});
  }
  return cases;
}

// Another program shortens, grows or empties the level file, in place or as a
// new file under its name, while a program is shown: the next page move
// counts the file as it is, a program past its end becomes the new program
// after its last, no slot write leaves a hole, and an edit of a program cut
// away ends the editor with 110 and is printed after the report.
TEST(ShortenedOrGrown, LevelEditCountsTheFileAsItIsAndNeverLeavesAHole) {
  for (const LevelChangeCase& c : LevelChangeCases()) {
    SCOPED_TRACE(std::string(c.renamed ? "new file: " : "in place: ") + c.name);
    ScopedTempDir dir;
    const std::string path = dir.File("LEVEL1.DAT");
    WriteFileBytes(path, LevelSlot("") + LevelSlot("Alpha") + LevelSlot("Beta") + LevelSlot("Gamma"));
    TermSession s;
    ASSERT_TRUE(s.Start(EditorIn(LEVELEDIT_PATH, dir.path, "1\r")));
    ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 3, "Alpha"); })) << Screen(s);
    ASSERT_TRUE(s.Send(c.keysBefore));
    ASSERT_TRUE(s.WaitFor([&] { return c.before(s); })) << Screen(s);
    if (c.renamed) PutNewFileUnderTheName(path, c.changedTo);
    else RewriteInPlace(path, c.changedTo);
    ASSERT_TRUE(s.Send(c.keysAfter));
    if (c.status == 0) {
      ASSERT_TRUE(s.WaitFor([&] { return c.after(s); })) << Screen(s);
      ASSERT_TRUE(s.Send("q"));
    }
    EXPECT_EQ(s.WaitExit(), c.status) << Screen(s);
    EXPECT_TRUE(HoldsSlots(path, c.expected, kLevelSlot));
    size_t at = 0;
    for (const std::string& line : c.report) {
      at = s.Output().find(line, at);
      EXPECT_NE(at, std::string::npos) << line << Screen(s);
    }
  }
}

// Every value typed into a program that cannot be saved is printed after the
// report, as the screen labels it, in the order of the screen.
TEST(CannotBeSaved, LevelEditPrintsEveryTypedValueAfterTheReport) {
  ScopedTempDir dir;
  const std::string path = dir.File("LEVEL1.DAT");
  WriteFileBytes(path, LevelSlot("") + LevelSlot("Alpha") + LevelSlot("Beta"));
  TermSession s;
  ASSERT_TRUE(s.Start(EditorIn(LEVELEDIT_PATH, dir.path, "1\r")));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Alpha"); })) << Screen(s);
  ASSERT_TRUE(s.Send("aMy name\rbMy death\rcMy kill\rd-5\re1234\r"));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 2, "My name"); })) << Screen(s);
  OverwriteAt(path, kLevelSlot, LevelSlot("Theirs"));
  ASSERT_TRUE(s.Send("+"));
  EXPECT_EQ(s.WaitExit(), 110) << Screen(s);
  const std::string expected =
      "Runtime error 110 at WriteSlot in SaveProgram.\r\r\n"
      "Program 1 of LEVEL1.DAT, not saved; as typed:\r\r\n"
      "A] Program Name: My name\r\r\n"
      "B] Death Line: My death\r\r\n"
      "C] Kill Line: My kill\r\r\n"
      "D] Total Size: -5\r\r\n"
      "E] Reward: 1234\r\r\n";
  const std::string& out = s.Output();
  EXPECT_TRUE(out.size() >= expected.size() && out.ends_with(expected)) << Screen(s);
  EXPECT_TRUE(HoldsSlots(path, LevelSlot("") + LevelSlot("Theirs") + LevelSlot("Beta"), kLevelSlot));
}

// The same for riddleedit: the lines typed, one by one, as the line editor
// numbers them.
TEST(CannotBeSaved, RiddleEditPrintsTheTypedLinesAfterTheReport) {
  ScopedTempDir dir;
  const std::string path = dir.File("RIDDLES.DAT");
  const std::string zero = RiddleSlot(0, "", "", "");
  const std::string theirs = RiddleSlot(11, "Their riddle", "THEIRS", "Their clue");
  WriteFileBytes(path, zero + RiddleSlot(1, "First riddle", "ONE", "Clue one"));
  TermSession s;
  ASSERT_TRUE(s.Start(EditorIn(RIDDLEEDIT_PATH, dir.path)));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 1, "First riddle"); })) << Screen(s);
  OverwriteAt(path, kRiddleSlot, theirs);
  ASSERT_TRUE(s.Send("aWhat has keys\rOh, beware\r\r"));
  EXPECT_EQ(s.WaitExit(), 110) << Screen(s);
  const std::string expected =
      "Runtime error 110 at WriteSlot in WriteBackRiddle.\r\r\n"
      "Riddle 1 of RIDDLES.DAT, not saved; as typed:\r\r\n"
      "A] Lines:\r\r\n"
      "1] What has keys\r\r\n"
      "2] Oh, beware\r\r\n";
  const std::string& out = s.Output();
  EXPECT_TRUE(out.size() >= expected.size() && out.ends_with(expected)) << Screen(s);
  EXPECT_TRUE(HoldsSlots(path, zero + theirs, kRiddleSlot));
}

// An edit already written, then a new file put under the name before the
// editor looks again (git had checked the file as it was before the write and
// replaces it after): at the editor's end the record in the new file decides.
// As it was before the edit: the edit is written into the new file, status 0.
// Changed there too: 110, and the edit, no longer on the screen, is printed.
TEST(WrittenThenReplaced, LevelEditWritesTheEditAgainOrPrintsIt) {
  const std::string zero = LevelSlot("");
  std::string mine = LevelSlot("Alpha");  // typed over "Alpha": the bytes behind the text stay
  mine[0] = 4;
  mine.replace(1, 4, "Mine");
  const struct {
    const char* what;
    std::string fresh;  // program 1 in the new file
    int status;
    std::string after;  // program 1 in the file afterwards
  } cases[] = {
      {"left as it was", LevelSlot("Alpha"), 0, mine},
      {"changed", LevelSlot("Theirs"), 110, LevelSlot("Theirs")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string path = dir.File("LEVEL1.DAT");
    WriteFileBytes(path, zero + LevelSlot("Alpha") + LevelSlot("Beta"));
    TermSession s;
    ASSERT_TRUE(s.Start(EditorIn(LEVELEDIT_PATH, dir.path, "1\r")));
    ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Alpha"); })) << Screen(s);
    ASSERT_TRUE(s.Send("aMine\r+"));
    ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Beta"); })) << Screen(s);
    PutNewFileUnderTheName(path, zero + c.fresh + LevelSlot("Beta"));
    ASSERT_TRUE(s.Send("q"));
    EXPECT_EQ(s.WaitExit(), c.status) << Screen(s);
    EXPECT_TRUE(HoldsSlots(path, zero + c.after + LevelSlot("Beta"), kLevelSlot));
    if (c.status == 110) {
      const std::string expected =
          "Runtime error 110 at FollowName in Quit.\r\r\n"
          "Program 1 of LEVEL1.DAT, not saved; as typed:\r\r\n"
          "A] Program Name: Mine\r\r\n";
      EXPECT_TRUE(s.Output().ends_with(expected)) << Screen(s);
    }
  }
}

// The same for riddleedit, whose end ("N") looks at the name once more.
TEST(WrittenThenReplaced, RiddleEditWritesTheEditAgainOrPrintsIt) {
  const std::string zero = RiddleSlot(0, "", "", "");
  const std::string one = RiddleSlot(1, "First riddle", "ONE", "Clue one");
  std::string answered = one;
  answered[861] = 3;
  answered.replace(862, 3, "NEW");
  const std::string theirs = RiddleSlot(11, "Their riddle", "THEIRS", "Their clue");
  const struct {
    const char* what;
    std::string fresh;
    int status;
    std::string after;
  } cases[] = {
      {"left as it was", one, 0, answered},
      {"changed", theirs, 110, theirs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string path = dir.File("RIDDLES.DAT");
    WriteFileBytes(path, zero + one);
    TermSession s;
    ASSERT_TRUE(s.Start(EditorIn(RIDDLEEDIT_PATH, dir.path)));
    ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 1, "First riddle"); })) << Screen(s);
    ASSERT_TRUE(s.Send("bNEW\r"));
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(5) == "Continue?"; })) << Screen(s);
    PutNewFileUnderTheName(path, zero + c.fresh);
    ASSERT_TRUE(s.Send("n"));
    EXPECT_EQ(s.WaitExit(), c.status) << Screen(s);
    EXPECT_TRUE(HoldsSlots(path, zero + c.after, kRiddleSlot));
    if (c.status == 110) {
      const std::string expected =
          "Runtime error 110 at FollowName in riddleedit.\r\r\n"
          "Riddle 1 of RIDDLES.DAT, not saved; as typed:\r\r\n"
          "B] Answer: NEW\r\r\n";
      EXPECT_TRUE(s.Output().ends_with(expected)) << Screen(s);
    }
  }
}

// ----------------------------------------------------- git checkout in a loop

// git for the test: a home of its own, no system configuration, an author.
void UseScratchGit(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) setenv(name, "t", 1);
  for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) setenv(name, "t@example.invalid", 1);
}

int Shell(const std::string& directory, const std::string& script) {
  return std::system(("cd '" + directory + "' && " + script).c_str());
}

// Switches the repository between branches a and b until `stop` exists,
// counting the checkouts that went through into `count`.
pid_t StartCheckoutLoop(const std::string& repository, const std::string& stop, const std::string& count) {
  const std::string script = "n=0; while [ ! -e '" + stop +
                             "' ]; do for b in b a; do git checkout -q $b 2>/dev/null && n=$((n+1)); done; done; "
                             "echo $n > '" + count + "'";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(repository.c_str()) == 0) execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Two branches whose level files differ only in program 1, switched by git
// checkout in a loop (git unlinks the file and writes a new one: for a moment
// the name names nothing, then a file not yet written) while leveledit pages
// between programs 1 and 2 and then edits program 2, which both branches
// share. Every page move goes on with the file as git left it; the edit is
// saved once the loop ends, and the editor ends with status 0.
TEST(GitCheckoutLoop, LevelEditWaitsOutGitAndSavesTheEdit) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git (package git)";
  ScopedTempDir dir;
  const std::string repository = dir.File("game");
  ASSERT_EQ(mkdir(repository.c_str(), 0777), 0);
  UseScratchGit(dir.path);
  const std::string path = repository + "/LEVEL1.DAT";
  const std::string zero = LevelSlot("");
  const std::string shared = LevelSlot("Shared");
  WriteFileBytes(path, zero + LevelSlot("Alpha") + shared);
  ASSERT_EQ(Shell(repository, "git init -q -b a . && git add LEVEL1.DAT && git commit -qm a && git checkout -qb b"), 0);
  WriteFileBytes(path, zero + LevelSlot("Other") + shared);
  ASSERT_EQ(Shell(repository, "git commit -qam b && git checkout -q a"), 0);

  TermSession s;
  ASSERT_TRUE(s.Start(EditorIn(LEVELEDIT_PATH, repository, "1\r")));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Alpha"); })) << Screen(s);
  const std::string stop = dir.File("stop");
  const std::string count = dir.File("count");
  const pid_t loop = StartCheckoutLoop(repository, stop, count);
  ASSERT_GT(loop, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  int moves = 0;
  bool going = true;
  while (going && std::chrono::steady_clock::now() < until) {
    going = s.Send("+") && s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Shared"); }, 20000) && s.Send("-") &&
            s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Alpha") || ShowsProgram(s, 1, 2, "Other"); }, 20000);
    moves += 2;
  }
  if (going) {
    going = s.Send("+aMine\r") && s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Mine"); }, 20000);
  }
  std::ofstream(stop).put('\n');
  int status = 0;
  for (int waited = 0; waitpid(loop, &status, WNOHANG) == 0; ++waited) {
    if (waited == 2000) kill(loop, SIGKILL);  // bounded: 20 s
    usleep(10000);
  }
  ASSERT_TRUE(going) << "after " << moves << " page moves" << Screen(s);
  ASSERT_TRUE(s.Send("q"));
  EXPECT_EQ(s.WaitExit(), 0) << Screen(s);
  const std::string file = ReadFileBytes(path);
  std::string mine = shared;  // typed over "Shared": the bytes behind the text stay
  mine[0] = 4;
  mine.replace(1, 4, "Mine");
  EXPECT_TRUE(HoldsSlots(path, file.substr(0, 2 * kLevelSlot) + mine, kLevelSlot));
  EXPECT_TRUE(file.substr(0, 2 * kLevelSlot) == zero + LevelSlot("Alpha") ||
              file.substr(0, 2 * kLevelSlot) == zero + LevelSlot("Other"));
  std::string checkouts = ReadFileBytes(count);
  checkouts.erase(checkouts.find_last_not_of('\n') + 1);
  std::printf("git checkout loop: %s checkouts during %d page moves\n", checkouts.c_str(), moves);
}

// A repository whose branches a and b differ only in record 1 of `name`
// (`onA`, `onB`: the whole file on each), left on a.
void MakeTwoBranches(const std::string& repository, const std::string& name, const std::string& onA,
                     const std::string& onB) {
  ASSERT_EQ(mkdir(repository.c_str(), 0777), 0);
  WriteFileBytes(repository + "/" + name, onA);
  ASSERT_EQ(Shell(repository, "git init -q -b a . && git add " + name + " && git commit -qm a && git checkout -qb b"),
            0);
  WriteFileBytes(repository + "/" + name, onB);
  ASSERT_EQ(Shell(repository, "git commit -qam b && git checkout -q a"), 0);
}

// Stops the checkout loop (bounded: 20 s, then killed) and returns how many
// checkouts went through.
std::string StopCheckoutLoop(pid_t loop, const std::string& stop, const std::string& count) {
  std::ofstream(stop).put('\n');
  int status = 0;
  for (int waited = 0; waitpid(loop, &status, WNOHANG) == 0; ++waited) {
    if (waited == 2000) kill(loop, SIGKILL);
    usleep(10000);
  }
  std::string checkouts = std::filesystem::exists(count) ? ReadFileBytes(count) : "?";
  checkouts.erase(checkouts.find_last_not_of('\n') + 1);
  return checkouts;
}

// Sleeps until `until`.
void WaitUntil(std::chrono::steady_clock::time_point until) {
  while (std::chrono::steady_clock::now() < until) usleep(10000);
}

// git checkout switching branches in a loop while leveledit edits program 2,
// which both branches share, and pages away from it (the write lands in the
// middle of the loop: git may have checked the file just before it and
// replace it just after). Once the loop has stopped the editor ends: the edit
// is in the working tree's file, or the editor ended with 110 and printed it;
// never status 0 with the edit lost.
TEST(GitCheckoutLoop, LevelEditNeverLosesAnEditWrittenDuringTheLoop) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git (package git)";
  ScopedTempDir dir;
  UseScratchGit(dir.path);
  const std::string repository = dir.File("game");
  const std::string zero = LevelSlot("");
  const std::string shared = LevelSlot("Shared");
  MakeTwoBranches(repository, "LEVEL1.DAT", zero + LevelSlot("Alpha") + shared, zero + LevelSlot("Other") + shared);
  TermSession s;
  ASSERT_TRUE(s.Start(EditorIn(LEVELEDIT_PATH, repository, "1\r")));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Alpha"); })) << Screen(s);
  const std::string stop = dir.File("stop");
  const std::string count = dir.File("count");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const pid_t loop = StartCheckoutLoop(repository, stop, count);
  ASSERT_GT(loop, 0);
  usleep(300000);
  const bool typed = s.Send("+") && s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Shared"); }, 20000) &&
                     s.Send("aName7\r") && s.WaitFor([&] { return ShowsProgram(s, 2, 2, "Name7"); }, 20000) &&
                     s.Send("-") &&
                     s.WaitFor([&] { return ShowsProgram(s, 1, 2, "Alpha") || ShowsProgram(s, 1, 2, "Other"); }, 20000);
  WaitUntil(end);
  const std::string checkouts = StopCheckoutLoop(loop, stop, count);
  ASSERT_TRUE(typed) << Screen(s);
  ASSERT_TRUE(s.Send("q"));
  const int status = s.WaitExit(20000);
  std::printf("git checkout loop: %s checkouts, leveledit ended with %d\n", checkouts.c_str(), status);
  if (status == 110) {
    EXPECT_NE(s.Output().find("A] Program Name: Name7\r"), std::string::npos) << Screen(s);
    return;
  }
  ASSERT_EQ(status, 0) << Screen(s);
  const std::string file = ReadFileBytes(repository + "/LEVEL1.DAT");
  ASSERT_EQ(file.size(), 3 * kLevelSlot);
  std::string mine = shared;  // typed over "Shared": the bytes behind the text stay
  mine[0] = 5;
  mine.replace(1, 5, "Name7");
  EXPECT_TRUE(Slot(file, 2, kLevelSlot) == mine) << "the edit is lost";
  EXPECT_TRUE(Slot(file, 1, kLevelSlot) == LevelSlot("Alpha") || Slot(file, 1, kLevelSlot) == LevelSlot("Other"));
}

// The same for riddleedit: riddle 1 differs between the branches, riddle 2
// gets a new answer during the loop, and "N" ends the editor after it.
TEST(GitCheckoutLoop, RiddleEditNeverLosesAnEditWrittenDuringTheLoop) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git (package git)";
  ScopedTempDir dir;
  UseScratchGit(dir.path);
  const std::string repository = dir.File("game");
  const std::string zero = RiddleSlot(0, "", "", "");
  const std::string two = RiddleSlot(2, "Second riddle", "TWO", "Clue two");
  const std::string oneA = RiddleSlot(1, "First riddle", "ONE", "Clue one");
  const std::string oneB = RiddleSlot(1, "Other riddle", "ONE", "Clue one");
  MakeTwoBranches(repository, "RIDDLES.DAT", zero + oneA + two, zero + oneB + two);
  TermSession s;
  ASSERT_TRUE(s.Start(EditorIn(RIDDLEEDIT_PATH, repository)));
  ASSERT_TRUE(s.WaitFor([&] { return ShowsRiddle(s, 1, "First riddle"); })) << Screen(s);
  const std::string stop = dir.File("stop");
  const std::string count = dir.File("count");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const pid_t loop = StartCheckoutLoop(repository, stop, count);
  ASSERT_GT(loop, 0);
  usleep(300000);
  const bool typed = s.Send("x") && s.WaitFor([&] { return AtContinue(s); }, 20000) && s.Send("y") &&
                     s.WaitFor([&] { return ShowsRiddle(s, 2, "Second riddle"); }, 20000) && s.Send("bans7\r") &&
                     s.WaitFor([&] { return s.Row(5) == "Continue?"; }, 20000);
  WaitUntil(end);
  const std::string checkouts = StopCheckoutLoop(loop, stop, count);
  ASSERT_TRUE(typed) << Screen(s);
  ASSERT_TRUE(s.Send("n"));
  const int status = s.WaitExit(20000);
  std::printf("git checkout loop: %s checkouts, riddleedit ended with %d\n", checkouts.c_str(), status);
  if (status == 110) {
    EXPECT_NE(s.Output().find("B] Answer: ANS7\r"), std::string::npos) << Screen(s);
    return;
  }
  ASSERT_EQ(status, 0) << Screen(s);
  const std::string file = ReadFileBytes(repository + "/RIDDLES.DAT");
  ASSERT_EQ(file.size(), 3 * kRiddleSlot);
  std::string answered = two;
  answered[861] = 4;
  answered.replace(862, 4, "ANS7");  // answers are kept in capitals
  EXPECT_TRUE(Slot(file, 2, kRiddleSlot) == answered) << "the edit is lost";
  EXPECT_TRUE(Slot(file, 1, kRiddleSlot) == oneA || Slot(file, 1, kRiddleSlot) == oneB);
}

// ------------------------------------------------------------ creating files

// LEVEL3.DAT names a missing file through a symbolic link: the editor does
// not create that file, it ends with access denied.
TEST(CreatingTheLevelFile, LinkToAMissingFileEndsWith5AndCreatesNothing) {
  ScopedTempDir dir;
  ASSERT_EQ(symlink("MISSING.DAT", dir.File("LEVEL3.DAT").c_str()), 0);
  SessionOptions o = EditorIn(LEVELEDIT_PATH, dir.path, "3\r");
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_EQ(s.WaitExit(), 5) << Screen(s);
  EXPECT_NE(s.Output().find("Runtime error 005 at Create in OpenLevelFile.\r"), std::string::npos) << Screen(s);
  EXPECT_FALSE(std::filesystem::exists(dir.File("MISSING.DAT")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("LEVEL3.DAT")));
}

// ------------------------------------------------------------ riddle numbers

// A scratch directory in memory where there is one (/dev/shm): a run that
// flushes tens of thousands of slot writes takes seconds on a disk and
// behaves the same.
struct MemoryScratchDir {
  MemoryScratchDir() : path(Make()) {}
  ~MemoryScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  static std::string Make() {
    char name[] = "/dev/shm/e2e-XXXXXX";
    if (mkdtemp(name) != nullptr) return name;
    return MakeTempDir();
  }
  std::string File(const std::string& file) const { return path + "/" + file; }
  const std::string path;
};

// Going on from riddle 32767, the last number a 16-bit counter holds, ends
// as going on past the last riddle does, even though the file holds more.
TEST(RiddleNumbers, GoingOnFromRiddle32767EndsAsPastTheLastRiddle) {
  MemoryScratchDir dir;
  const std::string path = dir.File("RIDDLES.DAT");
  constexpr size_t kSlots = 32770;
  {
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, kSlots * kRiddleSlot);  // sparse: zero bytes
  }
  const std::string last = RiddleSlot(32767, "Riddle at the top", "TOP", "Clue at the top");
  const std::string beyond = RiddleSlot(32768, "Beyond the counter", "BEYOND", "Clue beyond");
  OverwriteAt(path, 32767 * kRiddleSlot, last + beyond);

  SessionOptions o = EditorIn(RIDDLEEDIT_PATH, dir.path);
  o.stdinPipe = true;
  std::string keys;
  for (int riddle = 1; riddle <= 32767; ++riddle) keys += "xy";  // no edit, go on
  o.pipeInput = keys;
  TermSession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_EQ(s.WaitExit(600000), 100) << Screen(s);
  EXPECT_EQ(s.ScreenText().find_first_not_of('\n', s.Row(0).size()), std::string::npos) << Screen(s);
  EXPECT_TRUE(ShowsRow(s, 0, "Runtime error 100 at ReadSlot in LoadRiddle.")) << Screen(s);
  EXPECT_NE(s.Output().find("Riddle at the top"), std::string::npos);
  EXPECT_EQ(s.Output().find("Beyond the counter"), std::string::npos);

  std::string expected(kSlots * kRiddleSlot, '\0');
  expected.replace(32767 * kRiddleSlot, 2 * kRiddleSlot, last + beyond);
  EXPECT_TRUE(ReadFileBytes(path) == expected) << "the riddle file changed";
}

}  // namespace
