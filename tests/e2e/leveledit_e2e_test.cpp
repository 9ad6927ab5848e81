// leveledit run on a pseudo-terminal: what it draws and in which colours,
// the level file's bytes after each run, exit status and report line, keys
// typed, piped or typed ahead, failures, and the terminal left as found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor_screen.h"
#include "term_session.h"

namespace {

constexpr size_t kSlot = 776;
const std::string kLevelPrompt = "What level will we be editting? ";
// The choice prompt as Row() shows it (trailing blank trimmed); the cursor
// waits behind its blank, in column kChoiceEnd of kChoiceRow.
const std::string kChoice = "Your Choice (Q=Quit, +/- to change program):";
constexpr int kChoiceRow = 7;
constexpr int kChoiceEnd = 45;
// A field prompt starts below the echoed key and one empty row.
constexpr int kPromptRow = 9;

const std::string kNamePrompt = "What will this program be called? ";
const std::string kDeathPrompt = "What will this program say when killed? ";
const std::string kKillPrompt = "What will this program say when it kills? ";
const std::string kSizePrompt = "How big will this program be? ";
const std::string kRewardPrompt = "How much of a reward will the player get for killing this program? ";

std::string TrimRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Int32Bytes(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF), static_cast<char>((u >> 16) & 0xFF),
          static_cast<char>((u >> 24) & 0xFF)};
}

// One program as the level file holds it. Offsets of its fields in a slot.
struct Program {
  std::string name{}, deathLine{}, killLine{};
  int32_t totalSize = 0;
  int32_t reward = 0;
  bool operator==(const Program&) const = default;
};
constexpr size_t kNameAt = 0, kDeathAt = 256, kKillAt = 512, kSizeAt = 768, kRewardAt = 772;

void PrintTo(const Program& p, std::ostream* os) {
  *os << "{name \"" << Printable(p.name) << "\", death \"" << Printable(p.deathLine) << "\", kill \""
      << Printable(p.killLine) << "\", size " << p.totalSize << ", reward " << p.reward << "}";
}

// A text field: length byte, then 255 bytes; `behind` fills the bytes after the text.
std::string Field(const std::string& text, char behind = '\0') {
  std::string f(256, behind);
  f[0] = static_cast<char>(text.size());
  f.replace(1, text.size(), text);
  return f;
}

std::string Slot(const Program& p) {
  return Field(p.name) + Field(p.deathLine) + Field(p.killLine) + Int32Bytes(p.totalSize) + Int32Bytes(p.reward);
}

// A level file: slot 0 (never used by the editor) filled with `slot0`, then one slot per program.
std::string LevelFile(const std::vector<Program>& programs, char slot0 = '\0') {
  std::string bytes(kSlot, slot0);
  for (const auto& p : programs) bytes += Slot(p);
  return bytes;
}

int32_t Int32At(const std::string& bytes, size_t at) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(u);
}

// Program `slot` of a level file's bytes; a slot that is not all there reads
// as a program named "<missing>".
Program ProgramIn(const std::string& file, size_t slot) {
  if (file.size() < (slot + 1) * kSlot) return {"<missing>", "", "", 0, 0};
  const std::string s = file.substr(slot * kSlot, kSlot);
  auto text = [&](size_t at) { return s.substr(at + 1, static_cast<unsigned char>(s[at])); };
  return {text(kNameAt), text(kDeathAt), text(kKillAt), Int32At(s, kSizeAt), Int32At(s, kRewardAt)};
}

const Program kAlpha{"Alpha", "Argh, you got me", "Deleted!", 120, 35};
const Program kBeta{"Beta unit", "Beta down", "Beta wins", -20, 7};

// The eight rows of the program screen showing p.
std::vector<std::string> ProgramScreen(int current, int count, const Program& p) {
  return {"Program Number: " + std::to_string(current) + " of " + std::to_string(count),
          TrimRight("A] Program Name: " + p.name),
          TrimRight("B] Death Line: " + p.deathLine),
          TrimRight("C] Kill Line: " + p.killLine),
          "D] Total Size: " + std::to_string(p.totalSize),
          "E] Reward: " + std::to_string(p.reward),
          "",
          kChoice};
}

// One run of the editor in a scratch directory of its own.
class Editor {
 public:
  SessionOptions Options() const {
    SessionOptions o;
    o.program = LEVELEDIT_PATH;
    o.workDir = dir.path;
    return o;
  }
  std::string LevelPath(int level) const { return dir.File("LEVEL" + std::to_string(level) + ".DAT"); }
  std::string LevelBytes(int level) const { return ReadFileBytes(LevelPath(level)); }

  std::set<std::string> DirEntries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.insert(e.path().filename().string());
    return names;
  }

  // Starts the editor and waits for the level prompt, keys taken raw.
  testing::AssertionResult Start(const SessionOptions& o) {
    if (!s.Start(o)) return testing::AssertionFailure() << "could not start " << o.program;
    const auto behindPrompt = std::make_pair(0, static_cast<int>(kLevelPrompt.size()));
    if (!s.WaitFor([&] { return s.Row(0) == TrimRight(kLevelPrompt) && s.Cursor() == behindPrompt && TakesKeysRaw(s); }))
      return testing::AssertionFailure() << "no level prompt:\n" << s.ScreenText();
    return testing::AssertionSuccess();
  }

  // Starts the editor, chooses `level` and waits for the program screen.
  testing::AssertionResult Open(int level, SessionOptions o) {
    if (auto started = Start(o); !started) return started;
    if (!s.Send(std::to_string(level) + "\r")) return testing::AssertionFailure() << "could not type the level";
    if (!WaitForDrawn()) return testing::AssertionFailure() << "no program screen:\n" << s.ScreenText();
    return testing::AssertionSuccess();
  }
  testing::AssertionResult Open(int level) { return Open(level, Options()); }

  // The program screen is drawn when its last row is, the cursor waits
  // behind the choice prompt and the prompt is the last output: the colour
  // chosen for the echo goes out with the echo (on a terminal in the same
  // write; under wine as the console's attribute, which its console host
  // draws only with the next text).
  bool Drawn() const {
    const auto [row, col] = s.Cursor();
    if (col != kChoiceEnd || row < kChoiceRow || s.Row(row) != kChoice) return false;
    // As the editor wrote it; the prompt lies within the last few hundred bytes.
    const size_t tail = 1024;
    const std::string out = s.ProgramOutput(s.Output().size() > tail ? s.Output().size() - tail : 0);
    const size_t prompt = out.rfind("program): ");
    return prompt != std::string::npos && prompt + 10 == out.size();
  }
  bool WaitForDrawn(int timeoutMs = 5000) { return s.WaitFor([&] { return Drawn(); }, timeoutMs); }

  bool ShowsRows(const std::vector<std::string>& rows) const {
    for (size_t r = 0; r < rows.size(); ++r)
      if (s.Row(static_cast<int>(r)) != rows[r]) return false;
    return true;
  }
  // Waits, up to a bound, until the screen's first rows are `rows`.
  bool AwaitRows(const std::vector<std::string>& rows) { return s.WaitFor([&] { return ShowsRows(rows); }); }

  // Waits for the program screen showing p as program `current` of `count`.
  bool WaitForProgram(int current, int count, const Program& p) {
    const auto rows = ProgramScreen(current, count, p);
    return s.WaitFor([&] { return Drawn() && ShowsRows(rows); });
  }
  // Waits for the screen to be cleared and drawn again after output position
  // `mark`, for commands that leave the screen as it was.
  bool WaitForRedrawAfter(size_t mark, int timeoutMs = 5000) {
    return s.WaitFor(
        [&] { return s.ProgramOutput(mark).find("\x1b[2J") != std::string::npos && Drawn(); }, timeoutMs);
  }

  // Types a field command key and waits for its prompt to wait for input.
  bool StartPrompt(const std::string& key, const std::string& prompt) {
    return s.Send(key) && s.WaitFor([&] {
      return s.Row(kPromptRow) == TrimRight(prompt) &&
             s.Cursor() == std::make_pair(kPromptRow, static_cast<int>(prompt.size()));
    });
  }

  // Sends a command, field prompt answer and all, and waits for the redrawn screen.
  bool Command(const std::string& keys) {
    const size_t mark = s.Output().size();
    return s.Send(keys) && WaitForRedrawAfter(mark);
  }

  int Quit() {
    s.Send("q");
    return s.WaitExit();
  }

  std::string Screen() const {
    return "\ncursor " + std::to_string(s.Cursor().first) + "," + std::to_string(s.Cursor().second) + "\n" +
           s.ScreenText();
  }

  ScopedTempDir dir;
  TermSession s;
};

class LevelEdit : public testing::Test, public Editor {};

// ---------------------------------------------------------------------------
// Level prompt

TEST_F(LevelEdit, NewLevelShowsEmptyProgramOneOfZeroAndQuitLeavesItEmpty) {
  ASSERT_TRUE(Start(Options()));
  EXPECT_TRUE(ShowsColouredRow(s, 0, "{10}What level will we be editting?"));
  ASSERT_TRUE(s.Send("5"));
  ASSERT_TRUE(s.WaitForText("editting? 5"));
  EXPECT_TRUE(ShowsColouredRow(s, 0, "{10}What level will we be editting? 5"));  // typing echoes in the prompt's colour
  ASSERT_TRUE(s.Send("\r"));
  ASSERT_TRUE(WaitForProgram(1, 0, {})) << Screen();
  EXPECT_TRUE(s.WaitFor([&] { return s.Cursor() == std::make_pair(kChoiceRow, kChoiceEnd); })) << s.ScreenText();
  for (int r = 8; r < s.Rows(); ++r) EXPECT_TRUE(ShowsRow(s, r, "")) << r;

  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(ShowsRow(s, kChoiceRow, kChoice + " Q"));  // quitting leaves the screen as it is
  EXPECT_EQ(DirEntries(), std::set<std::string>{"LEVEL5.DAT"});
  EXPECT_EQ(LevelBytes(5), "");  // a new program that was not edited is not stored
}

TEST_F(LevelEdit, LevelOutOfRangeIsAskedAgainOnTheNextRow) {
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(s.Send("0\r"));
  ASSERT_TRUE(s.WaitFor([&] { return s.Cursor() == std::make_pair(1, 0); })) << Screen();
  ASSERT_TRUE(s.Send("13\r"));
  ASSERT_TRUE(s.WaitFor([&] { return s.Cursor() == std::make_pair(2, 0); })) << Screen();
  EXPECT_TRUE(ShowsColouredRow(s, 0, "{10}What level will we be editting? 0"));
  EXPECT_TRUE(ShowsColouredRow(s, 1, "{10}13"));  // no new prompt, still light green
  EXPECT_TRUE(ShowsRow(s, 2, ""));
  EXPECT_TRUE(DirEntries().empty());
  ASSERT_TRUE(s.Send("3\r"));
  ASSERT_TRUE(WaitForProgram(1, 0, {})) << Screen();
  EXPECT_EQ(Quit(), 0);
  EXPECT_EQ(DirEntries(), std::set<std::string>{"LEVEL3.DAT"});
}

TEST(LevelEditLevelPrompt, NumberTypedSelectsLevelFile) {
  struct Case {
    const char* typed;
    const char* file;
  } cases[] = {
      {"65537\r", "LEVEL1.DAT"},        // the low 16 bits
      {"65535\r12\r", "LEVEL12.DAT"},   // 65535 is -1: asked again
      {"-65534\r", "LEVEL2.DAT"},
      // Empty lines are skipped; the rest of the line is dropped, not taken as keys.
      {"\r  \r7 quit and more\r", "LEVEL7.DAT"},
      {"$a\r", "LEVEL10.DAT"},
      {"+0011\r", "LEVEL11.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.typed));
    Editor e;
    TermSession& s = e.s;
    ASSERT_TRUE(e.Start(e.Options()));
    ASSERT_TRUE(s.Send(c.typed));
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "Program Number: 1 of 0" && e.Drawn(); }))
        << s.ScreenText();
    const size_t drawn = s.Output().size();
    EXPECT_TRUE(s.Settle());  // nothing of the line is left to run as keys
    EXPECT_FALSE(s.Exited());
    EXPECT_EQ(s.Output().size(), drawn) << Printable(s.Output().substr(drawn));
    EXPECT_EQ(e.Quit(), 0);
    EXPECT_EQ(e.DirEntries(), std::set<std::string>{c.file});
  }
}

TEST(LevelEditLevelPrompt, MalformedNumberEndsBeforeAnyFileIsOpened) {
  for (const char* typed : {"abc\r", "3x\r", "2147483648\r", "$\r"}) {
    SCOPED_TRACE(Printable(typed));
    Editor e;
    TermSession& s = e.s;
    ASSERT_TRUE(e.Start(e.Options()));
    ASSERT_TRUE(s.Send(typed));
    EXPECT_EQ(s.WaitExit(), 106);
    EXPECT_TRUE(ShowsRow(s, 1, "Runtime error 106 at ReadNumber in AskLevel."));
    const std::string out = s.ProgramOutput();
    // CR LF after the report; the restored terminal turns the LF into CR LF.
    const std::string tail = "\x1b[39mRuntime error 106 at ReadNumber in AskLevel.\r\r\n";
    EXPECT_TRUE(EndsWith(out, OnWire(tail))) << Printable(out);
    EXPECT_EQ(TermiosDifference(s.InitialTermios(), s.SlaveTermios()), "");
    EXPECT_TRUE(e.DirEntries().empty());
  }
}

// ---------------------------------------------------------------------------
// Opening and counting

TEST(LevelEditOpening, ExistingFileIsCountedAndLeftAsItWas) {
  const std::string garbage(kSlot, 'G');
  struct Case {
    const char* what;
    std::string bytes;
    int count;
    Program first;
  } cases[] = {
      {"0 bytes", "", 1, {}},
      {"one slot", garbage, 1, {}},  // slot 0 is never read
      {"500 bytes", std::string(500, 'G'), 1, {}},
      {"three slots", LevelFile({kAlpha, kBeta}, 'G'), 2, kAlpha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    WriteFileBytes(e.LevelPath(4), c.bytes);
    ASSERT_TRUE(e.Open(4));
    EXPECT_TRUE(e.WaitForProgram(1, c.count, c.first)) << e.Screen();
    EXPECT_EQ(e.Quit(), 0);
    EXPECT_EQ(e.LevelBytes(4), c.bytes);
  }
}

TEST_F(LevelEdit, FileOfPartSlotsEndsWhileCounting) {
  const std::string bytes(1000, 'P');
  WriteFileBytes(LevelPath(2), bytes);
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(s.Send("2\r"));
  EXPECT_EQ(s.WaitExit(), 100);
  EXPECT_TRUE(ShowsRow(s, 1, "Runtime error 100 at ReadSlot in CountPrograms."));
  EXPECT_EQ(s.Output().find("Program Number"), std::string::npos);
  EXPECT_EQ(LevelBytes(2), bytes);
}

TEST_F(LevelEdit, ReadOnlyLevelFileIsReportedNotCut) {
  if (geteuid() == 0 && !TermSession::CanDropToNobody())
    GTEST_SKIP() << "runs as root with no 'nobody' user to drop to";
  const std::string bytes = LevelFile({kAlpha});
  WriteFileBytes(LevelPath(3), bytes);
  ASSERT_EQ(chmod(LevelPath(3).c_str(), 0444), 0);
  ASSERT_TRUE(Start(AsNobody(Options())));  // root could write it anyway
  ASSERT_TRUE(s.Send("3\r"));
  EXPECT_EQ(s.WaitExit(), 5);
  EXPECT_TRUE(ShowsRow(s, 1, "Runtime error 005 at OpenExisting in OpenLevelFile."));
  EXPECT_EQ(LevelBytes(3), bytes);
}

TEST_F(LevelEdit, DirectoryNamedLikeTheLevelFileIsReported) {
  ASSERT_TRUE(std::filesystem::create_directory(LevelPath(3)));
  WriteFileBytes(LevelPath(3) + "/inside", "kept");
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(s.Send("3\r"));
  EXPECT_EQ(s.WaitExit(), 5);
  EXPECT_TRUE(ShowsRow(s, 1, "Runtime error 005 at OpenExisting in OpenLevelFile."));
  EXPECT_TRUE(std::filesystem::is_directory(LevelPath(3)));
  EXPECT_EQ(ReadFileBytes(LevelPath(3) + "/inside"), "kept");
}

// ---------------------------------------------------------------------------
// The program screen

TEST_F(LevelEdit, EveryPieceOfTheScreenHasItsColour) {
  WriteFileBytes(LevelPath(6), LevelFile({kBeta, kAlpha}));
  ASSERT_TRUE(Open(6));
  ASSERT_TRUE(WaitForProgram(1, 2, kBeta)) << Screen();
  EXPECT_TRUE(ShowsColouredRow(s, 0, "{7}Program Number: {15}1{7} of {15}2"));
  EXPECT_TRUE(ShowsColouredRow(s, 1, "{5}A] Program Name: {13}Beta unit"));
  EXPECT_TRUE(ShowsColouredRow(s, 2, "{5}B] Death Line: {13}Beta down"));
  EXPECT_TRUE(ShowsColouredRow(s, 3, "{5}C] Kill Line: {13}Beta wins"));
  EXPECT_TRUE(ShowsColouredRow(s, 4, "{5}D] Total Size: {13}-20"));
  EXPECT_TRUE(ShowsColouredRow(s, 5, "{5}E] Reward: {13}7"));
  EXPECT_TRUE(ShowsColouredRow(s, 6, ""));
  EXPECT_TRUE(ShowsColouredRow(s, 7, "{15}" + kChoice));
  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(ShowsColouredRow(s, 7, "{15}" + kChoice + " {7}Q"));  // the echo is light grey
}

// The path of a program found on PATH, or "" when there is none.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The bytes of each write(1, ...) in a trace of `strace -xx`.
std::vector<std::string> TerminalWrites(const std::string& trace) {
  std::vector<std::string> writes;
  size_t at = 0;
  while ((at = trace.find("write(1, \"", at)) != std::string::npos) {
    at += 10;
    std::string bytes;
    while (at + 3 < trace.size() && trace.compare(at, 2, "\\x") == 0) {
      bytes += static_cast<char>(std::stoi(trace.substr(at + 2, 2), nullptr, 16));
      at += 4;
    }
    writes.push_back(bytes);
  }
  return writes;
}

// A colour selected shows nothing by itself: it goes out at the front of the
// write of the output after it. No write to the terminal is a colour alone,
// but the last (bracketed paste off and the terminal's own colour given
// back), and the screen still
// has its colours.
TEST_F(LevelEdit, AColourGoesOutInTheWriteOfTheOutputAfterIt) {
  if (ThroughWine()) GTEST_SKIP() << "under wine a colour is the console's attribute, not a write";
  const std::string strace = OnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "no strace (package strace)";
  if (std::system((strace + " -qq -o /dev/null true >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "strace cannot trace here (no ptrace)";
  WriteFileBytes(LevelPath(6), LevelFile({kBeta, kAlpha}));
  const std::string tracePath = dir.File("writes.trace");
  SessionOptions o = Options();
  o.program = strace;
  o.args = {"-qq", "-e", "trace=write", "-e", "signal=none", "-xx", "-s", "65536", "-o", tracePath, LEVELEDIT_PATH};
  // A sanitized build's leak check cannot run under a tracer and would fail the end.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"});
  ASSERT_TRUE(Open(6, o));
  EXPECT_TRUE(ShowsColouredRow(s, 0, "{7}Program Number: {15}1{7} of {15}2"));
  EXPECT_TRUE(ShowsColouredRow(s, 1, "{5}A] Program Name: {13}Beta unit"));
  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(ShowsColouredRow(s, 7, "{15}" + kChoice + " {7}Q"));

  const std::vector<std::string> writes = TerminalWrites(ReadFileBytes(tracePath));
  ASSERT_GT(writes.size(), 20u) << ReadFileBytes(tracePath);
  auto colourAlone = [](const std::string& w) {
    size_t at = 0;
    while (at < w.size() && w.compare(at, 2, "\x1b[") == 0) {
      const size_t end = w.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || w[end] != 'm') return false;
      at = end + 1;
    }
    return !w.empty() && at == w.size();
  };
  for (size_t i = 0; i + 1 < writes.size(); ++i)
    EXPECT_FALSE(colourAlone(writes[i])) << "write " << i << ": " << Printable(writes[i]);
  EXPECT_EQ(writes.back(), "\x1b[?2004l\x1b[39m");
  EXPECT_TRUE(writes.front().starts_with("\x1b[?2004h")) << Printable(writes.front());
  for (const std::string expected : {"\x1b[22;37mProgram Number: ", "\x1b[97m1", "\x1b[22;35mA] Program Name: ",
                                     "\x1b[95mBeta unit", "\x1b[97mYour Choice (Q=Quit, +/- to change program): ",
                                     "\x1b[22;37mQ"})
    EXPECT_NE(std::find(writes.begin(), writes.end(), expected), writes.end()) << Printable(expected);
}

// Rows that fill the window's width exactly (the name's and the kill
// line's), the label in one colour and the text in another, and one a cell
// short of it: each takes one row, with no blank row behind it.
TEST_F(LevelEdit, RowsOfTheWindowsWidthTakeOneRowEach) {
  const Program p{std::string(80 - 17, 'n'), std::string(80 - 15 - 1, 'd'), std::string(80 - 14, 'k'), 1, 2};
  WriteFileBytes(LevelPath(3), LevelFile({p}));
  ASSERT_TRUE(Open(3));
  EXPECT_TRUE(AwaitRows(ProgramScreen(1, 1, p))) << Screen();
  EXPECT_TRUE(ShowsColouredRow(s, 3, "{5}C] Kill Line: {13}" + p.killLine));
  EXPECT_EQ(Quit(), 0);
}

TEST_F(LevelEdit, HostileLevelFileShowsGlyphsAndKeepsTheLayout) {
  // Escape sequences, controls and bytes above 127, with bytes behind the texts.
  std::string name = std::string("\x1b[2J\x1b]0;HACKED\x07\x1b[31mX\r\n\b\t\x0b\x0c") + '\0' + "Z";
  std::string kill;
  for (int b = 1; b <= 255; ++b) kill += static_cast<char>(b);
  std::string slot1 = Field(name, '\xAA') + Field("\x80\x82\x9b\xb0\xdb\xe0\xfe\x7f", '\x1b') + Field(kill) +
                      Int32Bytes(7) + Int32Bytes(8);
  const std::string bytes = std::string(kSlot, '\x1b') + slot1;
  WriteFileBytes(LevelPath(9), bytes);

  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(s.Send("9\r"));
  ASSERT_TRUE(WaitForDrawn()) << Screen();
  const std::string nameGlyphs = "←[2J←]0;HACKED•←[31mX♪◙◘○♂♀ Z";
  EXPECT_TRUE(ShowsRow(s, 0, "Program Number: 1 of 1"));
  EXPECT_TRUE(ShowsColouredRow(s, 1, "{5}A] Program Name: {13}" + nameGlyphs));
  EXPECT_TRUE(ShowsRow(s, 2, "B] Death Line: Çé¢░█α■⌂"));
  // The kill line, 14 + 255 cells, wraps over rows 3 to 6, one cell per byte.
  auto killCell = [&](int b) {
    const int at = 14 + b - 1;
    return s.CellText(3 + at / 80, at % 80);
  };
  for (int b = 1; b <= 255; ++b) EXPECT_FALSE(killCell(b).empty()) << b;  // no glyph takes two cells
  EXPECT_EQ(killCell(0x07), "•");
  EXPECT_EQ(killCell(0x0A), "◙");
  EXPECT_EQ(killCell(0x0D), "♪");
  EXPECT_EQ(killCell(0x1B), "←");
  EXPECT_EQ(killCell('A'), "A");
  EXPECT_EQ(killCell(0x7F), "⌂");
  EXPECT_EQ(killCell(0x82), "é");
  EXPECT_EQ(killCell(0xB0), "░");
  EXPECT_EQ(killCell(0xFE), "■");
  EXPECT_EQ(killCell(0xFF), "\u00A0");
  EXPECT_TRUE(ShowsRow(s, 7, "D] Total Size: 7"));
  EXPECT_TRUE(ShowsRow(s, 8, "E] Reward: 8"));
  EXPECT_TRUE(ShowsRow(s, 9, ""));
  EXPECT_TRUE(s.WaitFor([&] { return s.Cursor() == std::make_pair(10, kChoiceEnd); })) << s.ScreenText();

  // No byte of the file reaches the terminal as a control code: no title,
  // no colour, no clearing but the editor's own.
  const std::string& out = s.Output();
  const auto control = std::find_if(out.begin(), out.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b < 0x20 && b != 0x1B && b != '\r' && b != '\n';
  });
  EXPECT_TRUE(control == out.end()) << "control byte at " << (control - out.begin()) << " of " << Printable(out);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[31m"), std::string::npos);
  size_t clears = 0, ownClears = 0;
  for (size_t at = out.find("\x1b[2J"); at != std::string::npos; at = out.find("\x1b[2J", at + 1)) ++clears;
  for (size_t at = out.find("\x1b[H\x1b[2J"); at != std::string::npos; at = out.find("\x1b[H\x1b[2J", at + 1))
    ++ownClears;
  EXPECT_EQ(clears, ownClears);

  // Paging writes the program back byte for byte, the bytes behind the texts too.
  ASSERT_TRUE(s.Send("+"));
  ASSERT_TRUE(WaitForProgram(2, 1, {})) << Screen();
  EXPECT_EQ(Quit(), 0);
  EXPECT_EQ(LevelBytes(9), bytes);
}

// ---------------------------------------------------------------------------
// Paging

TEST_F(LevelEdit, PagingWritesEachProgramAndAppendsNewOnes) {
  const std::string original = LevelFile({kAlpha, kBeta}, 'Z');
  WriteFileBytes(LevelPath(8), original);
  ASSERT_TRUE(Open(8));
  ASSERT_TRUE(WaitForProgram(1, 2, kAlpha)) << Screen();

  ASSERT_TRUE(s.Send("+"));
  ASSERT_TRUE(WaitForProgram(2, 2, kBeta)) << Screen();
  EXPECT_EQ(LevelBytes(8), original);  // program 1 rewritten as it was

  ASSERT_TRUE(s.Send("+"));  // past the end: an empty program, nothing written
  ASSERT_TRUE(WaitForProgram(3, 2, {})) << Screen();
  EXPECT_EQ(LevelBytes(8).size(), 3 * kSlot);

  ASSERT_TRUE(s.Send("+"));  // stores the empty program 3
  ASSERT_TRUE(WaitForProgram(4, 3, {})) << Screen();
  std::string file = LevelBytes(8);
  ASSERT_EQ(file.size(), 4 * kSlot);
  EXPECT_EQ(ProgramIn(file, 3), Program{});
  // Emptying left the bytes behind the length bytes as program 2 had them.
  EXPECT_EQ(file.substr(3 * kSlot, kSlot), std::string(1, '\0') + Slot(kBeta).substr(1, 255) + '\0' +
                                                Slot(kBeta).substr(257, 255) + '\0' + Slot(kBeta).substr(513, 255) +
                                                std::string(8, '\0'));

  ASSERT_TRUE(s.Send("-"));  // "-" stores the empty program 4 as well
  ASSERT_TRUE(WaitForProgram(3, 4, {})) << Screen();
  EXPECT_EQ(LevelBytes(8).size(), 5 * kSlot);

  ASSERT_TRUE(s.Send("--"));
  ASSERT_TRUE(WaitForProgram(1, 4, kAlpha)) << Screen();
  ASSERT_TRUE(Command("-"));  // stays on program 1
  EXPECT_TRUE(AwaitRows(ProgramScreen(1, 4, kAlpha))) << Screen();

  EXPECT_EQ(Quit(), 0);
  file = LevelBytes(8);
  ASSERT_EQ(file.size(), 5 * kSlot);
  EXPECT_EQ(file.substr(0, 3 * kSlot), original);  // slot 0 untouched, programs as they were
  EXPECT_EQ(ProgramIn(file, 4), Program{});
}

TEST_F(LevelEdit, MinusOnProgramOneWritesItAndStays) {
  ASSERT_TRUE(Open(1));
  ASSERT_TRUE(WaitForProgram(1, 0, {})) << Screen();
  ASSERT_TRUE(s.Send("-"));
  ASSERT_TRUE(WaitForProgram(1, 1, {})) << Screen();
  EXPECT_EQ(LevelBytes(1), std::string(2 * kSlot, '\0'));

  ASSERT_TRUE(Command("aOne\r"));
  ASSERT_TRUE(Command("-"));
  EXPECT_TRUE(AwaitRows(ProgramScreen(1, 1, {"One"}))) << Screen();
  EXPECT_EQ(ProgramIn(LevelBytes(1), 1), Program{"One"});
  EXPECT_EQ(LevelBytes(1).size(), 2 * kSlot);
  EXPECT_EQ(Quit(), 0);
}

TEST_F(LevelEdit, PagingForwardFromTheLastProgramNumberWritesItAndStays) {
  // 32768 slots: programs 1 to 32767, the most the counters hold.
  constexpr size_t kSlots = 32768;
  {
    WriteFileBytes(LevelPath(12), "");
    std::filesystem::resize_file(LevelPath(12), kSlots * kSlot);
  }
  if (ThroughWine()) {
    // Under wine the keys come from a file and the editor draws into a pipe,
    // whose bytes the screen takes as the terminal's: wine's console would
    // take minutes over handing the editor 32766 keys and drawing the screens.
    const std::string keys = dir.File("keys");
    WriteFileBytes(keys, "12\r" + std::string(32766, '+') + "aLast\r+q");
    SessionOptions o = Options();
    o.stdinPath = keys;
    o.stdoutPipe = true;
    ASSERT_TRUE(s.Start(o));
    EXPECT_EQ(s.WaitExit(300000), 0);
    // The '+' on the last number wrote it and stayed; then the quit.
    auto rows = ProgramScreen(32767, 32767, {"Last"});
    rows.back() += " Q";
    EXPECT_TRUE(AwaitRows(rows)) << Screen();
    const std::string file = LevelBytes(12);
    ASSERT_EQ(file.size(), kSlots * kSlot);
    EXPECT_EQ(ProgramIn(file, 32767), Program{"Last"});
    EXPECT_EQ(ProgramIn(file, 32766), Program{});
    return;
  }
  ASSERT_TRUE(Open(12));
  ASSERT_TRUE(WaitForProgram(1, 32767, {})) << Screen();
  // In pieces, each waited for: every page move flushes its slot write, so
  // the editor takes a while over them.
  for (int shown = 1; shown < 32767;) {
    const int keys = std::min(1000, 32767 - shown);
    ASSERT_TRUE(s.Send(std::string(size_t(keys), '+')));
    shown += keys;
    const std::string header = "Program Number: " + std::to_string(shown) + " of 32767";
    ASSERT_TRUE(s.WaitFor([&] { return Drawn() && s.Row(0) == header; }, 300000)) << Screen();
  }
  ASSERT_TRUE(Command("aLast\r"));
  ASSERT_TRUE(Command("+"));
  EXPECT_TRUE(AwaitRows(ProgramScreen(32767, 32767, {"Last"}))) << Screen();
  EXPECT_EQ(Quit(), 0);
  const std::string file = LevelBytes(12);
  ASSERT_EQ(file.size(), kSlots * kSlot);
  EXPECT_EQ(ProgramIn(file, 32767), Program{"Last"});
  EXPECT_EQ(ProgramIn(file, 32766), Program{});
}

// ---------------------------------------------------------------------------
// Field prompts and edits

TEST(LevelEditPrompts, EachFieldKeyRunsItsPromptInGreenWithTypingInGrey) {
  struct Case {
    const char* key;
    const char* echo;
    const std::string& prompt;
    const char* typed;
    Program edited;
  } cases[] = {
      {"a", "A", kNamePrompt, "New name", {"New name"}},
      {"B", "B", kDeathPrompt, "Argh", {"", "Argh"}},
      {"c", "C", kKillPrompt, "Gotcha", {"", "", "Gotcha"}},
      {"D", "D", kSizePrompt, "42", {"", "", "", 42, 0}},
      {"e", "E", kRewardPrompt, "-9", {"", "", "", 0, -9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Editor e;
    TermSession& s = e.s;
    ASSERT_TRUE(e.Open(1));
    ASSERT_TRUE(e.StartPrompt(c.key, c.prompt)) << e.Screen();
    EXPECT_TRUE(ShowsColouredRow(s, kChoiceRow, "{15}" + kChoice + " {7}" + c.echo));
    EXPECT_TRUE(ShowsRow(s, kChoiceRow + 1, ""));
    EXPECT_TRUE(ShowsColouredRow(s, kPromptRow, "{2}" + TrimRight(c.prompt)));
    ASSERT_TRUE(s.Send(c.typed));
    ASSERT_TRUE(s.WaitForText(c.prompt + c.typed));
    EXPECT_TRUE(ShowsColouredRow(s, kPromptRow, "{2}" + c.prompt + "{7}" + c.typed));
    ASSERT_TRUE(s.Send("\r"));
    EXPECT_TRUE(e.WaitForProgram(1, 0, c.edited)) << e.Screen();
    s.Send("Q");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ProgramIn(e.LevelBytes(1), 1), c.edited);  // "Q" after an edit writes
  }
}

TEST_F(LevelEdit, EditShowsAtOnceButReachesTheFileWithThePageMoveOrQuit) {
  const std::string original = LevelFile({kAlpha, kBeta});
  WriteFileBytes(LevelPath(2), original);
  ASSERT_TRUE(Open(2));
  ASSERT_TRUE(Command("aNew name\r"));
  ASSERT_TRUE(Command("d-5\r"));
  Program edited = kAlpha;
  edited.name = "New name";
  edited.totalSize = -5;
  EXPECT_TRUE(AwaitRows(ProgramScreen(1, 2, edited))) << Screen();
  EXPECT_EQ(LevelBytes(2), original);

  ASSERT_TRUE(s.Send("+"));  // one write takes both edits
  ASSERT_TRUE(WaitForProgram(2, 2, kBeta)) << Screen();
  std::string file = LevelBytes(2);
  EXPECT_EQ(ProgramIn(file, 1), edited);
  EXPECT_EQ(file.substr(kSlot + kSizeAt, 4), "\xFB\xFF\xFF\xFF");
  EXPECT_EQ(file.substr(2 * kSlot), original.substr(2 * kSlot));

  ASSERT_TRUE(Command("e99\r"));
  EXPECT_EQ(LevelBytes(2), file);
  EXPECT_EQ(Quit(), 0);
  Program beta = kBeta;
  beta.reward = 99;
  file = LevelBytes(2);
  EXPECT_EQ(ProgramIn(file, 2), beta);
  EXPECT_EQ(file.size(), 3 * kSlot);
}

TEST_F(LevelEdit, QuitStoresAnEditedNewProgramPastTheEnd) {
  const std::string original = LevelFile({kAlpha, kBeta});
  WriteFileBytes(LevelPath(2), original);
  ASSERT_TRUE(Open(2));
  ASSERT_TRUE(s.Send("++"));
  ASSERT_TRUE(WaitForProgram(3, 2, {})) << Screen();
  ASSERT_TRUE(Command("bLast words\r"));
  EXPECT_TRUE(AwaitRows(ProgramScreen(3, 2, {"", "Last words"}))) << Screen();
  EXPECT_EQ(Quit(), 0);
  const std::string file = LevelBytes(2);
  ASSERT_EQ(file.size(), 4 * kSlot);
  EXPECT_EQ(file.substr(0, 3 * kSlot), original);
  EXPECT_EQ(ProgramIn(file, 3), (Program{"", "Last words"}));
}

TEST(LevelEditPrompts, NumberFieldsStoreTheWholeNumberRead) {
  struct Case {
    const char* keys;
    bool reward;  // else the total size
    int32_t value;
  } cases[] = {
      {"d-5\r", false, -5},
      {"D12 words here\r", false, 12},  // the rest of the line is dropped, not taken as keys
      {"e2147483647\r", true, INT32_MAX},
      {"E-2147483648\r", true, INT32_MIN},
      {"d\r  \r$ff\r", false, 255},  // empty lines are skipped
      {"e-$1\r", true, -1},
      {"d$FFFFFFFF\r", false, -1},
      {"E+00017\r", true, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.keys));
    Editor e;
    TermSession& s = e.s;
    ASSERT_TRUE(e.Open(1));
    ASSERT_TRUE(s.Send(c.keys));
    const std::string shown = (c.reward ? "E] Reward: " : "D] Total Size: ") + std::to_string(c.value);
    EXPECT_TRUE(s.WaitFor([&] { return s.Row(c.reward ? 5 : 4) == shown && e.Drawn(); })) << s.ScreenText();
    const size_t drawn = s.Output().size();
    EXPECT_TRUE(s.Settle());  // nothing of the line is left to run as keys
    EXPECT_FALSE(s.Exited());
    EXPECT_EQ(s.Output().size(), drawn) << Printable(s.Output().substr(drawn));
    EXPECT_EQ(e.Quit(), 0);
    const std::string file = e.LevelBytes(1);
    ASSERT_EQ(file.size(), 2 * kSlot);
    EXPECT_EQ(file.substr(kSlot + (c.reward ? kRewardAt : kSizeAt), 4), Int32Bytes(c.value));
    EXPECT_EQ(file.substr(kSlot + (c.reward ? kSizeAt : kRewardAt), 4), Int32Bytes(0));
  }
}

TEST(LevelEditPrompts, MalformedNumberEndsAndLosesTheUnwrittenEdits) {
  struct Case {
    const char* keys;
    const char* place;
  } cases[] = {
      {"d12abc\r", "EnterTotalSize"},
      {"e2147483648\r", "EnterReward"},
      {"D$100000000\r", "EnterTotalSize"},
      {"E-\r", "EnterReward"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.keys));
    Editor e;
    TermSession& s = e.s;
    WriteFileBytes(e.LevelPath(2), LevelFile({kAlpha, kBeta}));
    ASSERT_TRUE(e.Open(2));
    ASSERT_TRUE(e.Command("aChanged\r"));
    ASSERT_TRUE(e.Command("+"));  // writes it
    ASSERT_TRUE(e.Command("aAlso changed\r"));  // only in memory
    ASSERT_TRUE(e.WaitForProgram(2, 2, {"Also changed", "Beta down", "Beta wins", -20, 7})) << e.Screen();
    ASSERT_TRUE(s.Send(c.keys));
    EXPECT_EQ(s.WaitExit(), 106);
    EXPECT_TRUE(ShowsRow(s, kPromptRow + 1, std::string("Runtime error 106 at ReadNumber in ") + c.place + "."))
        << s.ScreenText();
    Program changed = kAlpha;
    changed.name = "Changed";
    EXPECT_EQ(e.LevelBytes(2), LevelFile({changed, kBeta}));
  }
}

// ---------------------------------------------------------------------------
// Line editing

TEST(LevelEditLineEditing, KeysEditTheLineBeforeItIsStored) {
  struct Case {
    const char* what;
    std::string keys;  // typed at the name prompt, after level "1"
    std::string stored;
    std::string shown;  // the stored bytes as glyphs
  } cases[] = {
      {"backspace, both codes", "abc\x7f\bX\r", "aX", "aX"},
      {"Ctrl-S erases", "abc\x13\x13Y\r", "aY", "aY"},
      // In one burst ESC and a key are Alt and that key: Alt-Backspace is
      // ignored, never an Escape that clears the line.
      {"Alt-Backspace is ignored", "abc\x1b\x7fxy\r", "abcxy", "abcxy"},
      {"Ctrl-A clears", "abc\x01z\r", "z", "z"},
      {"Ctrl-D brings back one held character", "abcd\b\b\x04\r", "abc", "abc"},
      {"Ctrl-F brings back the rest", "abcd\x01\x06\r", "abcd", "abcd"},
      {"Ctrl-F from the line typed before", "\x06x\r", "1x", "1x"},
      {"plain control keys are ignored", "a\x1a\x11\x1c\t\x10" "b\r", "ab", "ab"},
      {"both results of two-part keys are ignored", "a\x1b[21~\x1bOQ\x1b[A\x1b[6~" "b\r", "ab", "ab"},
      {"typed UTF-8 becomes its code page byte", "n\xC3\xA9" "e\xE2\x98\x83!\r", "n\x82" "e!", "née!"},
      {"empty line empties the field", "\r", "", ""},
      {"at most 126 characters", std::string(130, 'x') + "\r", std::string(126, 'x'), std::string(126, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Under wine, ESC and DEL in one burst reach the editor as a Backspace
    // that erases, not as Alt-Backspace; wine's console host also drops the
    // keys before a Ctrl-Z in one burst, and its terminal takes Ctrl-\ as
    // SIGQUIT. (Escape alone clears the line:
    // LoneEscapeClearsTheLineOnceNoSequenceFollows.)
    std::string keys = c.keys;
    if (ThroughWine() && keys.find("\x1b\x7f") != std::string::npos) continue;
    if (ThroughWine()) std::erase_if(keys, [](char k) { return k == '\x1c' || k == '\x1a'; });
    Editor e;
    TermSession& s = e.s;
    ASSERT_TRUE(e.Open(1));
    ASSERT_TRUE(s.Send("a"));
    ASSERT_TRUE(s.WaitForText(TrimRight(kNamePrompt)));
    ASSERT_TRUE(s.Send(keys));
    // The name may wrap: it shows on the rows down to the death line's.
    std::string shownName;
    EXPECT_TRUE(s.WaitFor([&] {
      const auto [row, col] = s.Cursor();
      if (col != kChoiceEnd || s.Row(row) != kChoice) return false;
      shownName.clear();
      for (int r = 1; r < row; ++r) {
        if (s.Row(r).starts_with("B] Death Line:")) return true;
        shownName += s.Row(r);
      }
      return false;
    })) << s.ScreenText();
    EXPECT_EQ(shownName, TrimRight("A] Program Name: " + c.shown));
    EXPECT_EQ(e.Quit(), 0);
    const std::string file = e.LevelBytes(1);
    EXPECT_EQ(ProgramIn(file, 1).name, c.stored) << Printable(ProgramIn(file, 1).name);
  }
}

TEST_F(LevelEdit, LoneEscapeClearsTheLineOnceNoSequenceFollows) {
  ASSERT_TRUE(Open(1));
  ASSERT_TRUE(StartPrompt("a", kNamePrompt));
  ASSERT_TRUE(s.Send("abc"));
  ASSERT_TRUE(s.WaitForText(kNamePrompt + "abc"));
  ASSERT_TRUE(s.Send("\x1b"));
  ASSERT_TRUE(s.WaitFor([&] {
    return s.Row(kPromptRow) == TrimRight(kNamePrompt) &&
           s.Cursor() == std::make_pair(kPromptRow, static_cast<int>(kNamePrompt.size()));
  })) << Screen();
  ASSERT_TRUE(Command("ok\r"));
  EXPECT_TRUE(AwaitRows(ProgramScreen(1, 0, {"ok"}))) << Screen();
  EXPECT_EQ(Quit(), 0);
  EXPECT_EQ(ProgramIn(LevelBytes(1), 1).name, "ok");
}

// Typing across the right edge and back at the reward prompt, whose 67
// characters leave a short first row at 80 columns and wrap at 50.
TEST(LevelEditLineEditing, TypingAndErasingAcrossTheRightEdge) {
  struct Case {
    int cols;
    int resizeTo;  // 0: no resize once the program runs
  } cases[] = {{80, 0}, {50, 0}, {80, 50}, {50, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " columns, then " + std::to_string(c.resizeTo));
    if (c.resizeTo && ThroughWine()) continue;  // wine's console keeps the size it started with
    Editor e;
    TermSession& s = e.s;
    SessionOptions o = e.Options();
    o.cols = c.cols;
    ASSERT_TRUE(e.Open(1, o));
    if (c.resizeTo) {
      ASSERT_TRUE(s.Resize(25, c.resizeTo));
    }
    const int w = c.resizeTo ? c.resizeTo : c.cols;
    // Cell of the k-th character written from the prompt's start.
    auto cell = [&](int k) { return std::make_pair(kPromptRow + k / w, k % w); };
    const int promptLength = static_cast<int>(kRewardPrompt.size());

    ASSERT_TRUE(s.Send("e"));
    ASSERT_TRUE(s.WaitFor([&] { return s.Cursor() == cell(promptLength); })) << s.ScreenText();
    for (int r = 0; r * w < promptLength; ++r) {
      const std::string part = kRewardPrompt.substr(static_cast<size_t>(r * w), static_cast<size_t>(w));
      EXPECT_TRUE(ShowsRow(s, kPromptRow + r, TrimRight(part)));
    }

    // Fill the row to its last cell, then five more on the next row.
    const int edge = (promptLength / w + 1) * w;  // first cell of the next row
    const int edgeRow = kPromptRow + edge / w - 1;
    const int typedCount = edge - promptLength + 5;
    const std::string typed = std::string(static_cast<size_t>(typedCount - 7), '0') + "9abcdef";
    ASSERT_TRUE(s.Send(typed));
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(edgeRow + 1) == "bcdef"; })) << s.ScreenText();
    for (int i = 0; i < typedCount; ++i) {
      const auto [row, col] = cell(promptLength + i);
      EXPECT_EQ(s.CellText(row, col), std::string(1, typed[static_cast<size_t>(i)])) << i;
    }
    EXPECT_EQ(s.CellText(edgeRow, w - 1), "a");
    EXPECT_TRUE(s.WaitFor([&] { return s.Cursor() == std::make_pair(edgeRow + 1, 5); })) << s.ScreenText();

    // Six erased: back over the edge to the last cell of the row above.
    ASSERT_TRUE(s.Send("\x7f\x7f\x7f\x7f\x7f\x7f"));
    ASSERT_TRUE(s.WaitFor([&] {
      return s.Row(edgeRow + 1).empty() && s.CellText(edgeRow, w - 1) == " " &&
             s.Cursor() == std::make_pair(edgeRow, w - 1);
    })) << s.ScreenText();
    EXPECT_EQ(s.CellText(edgeRow, w - 2), "9");

    ASSERT_TRUE(s.Send("7"));  // lands in the last cell
    ASSERT_TRUE(s.WaitFor([&] { return s.CellText(edgeRow, w - 1) == "7"; })) << s.ScreenText();
    EXPECT_TRUE(ShowsRow(s, edgeRow + 1, ""));
    ASSERT_TRUE(s.Send("8"));  // wraps
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(edgeRow + 1) == "8" && s.Cursor() == std::make_pair(edgeRow + 1, 1); }))
        << s.ScreenText();
    ASSERT_TRUE(s.Send("\b\b"));
    ASSERT_TRUE(s.WaitFor([&] {
      return s.Row(edgeRow + 1).empty() && s.CellText(edgeRow, w - 1) == " " &&
             s.Cursor() == std::make_pair(edgeRow, w - 1);
    })) << s.ScreenText();
    EXPECT_EQ(s.CellText(edgeRow, w - 2), "9");

    ASSERT_TRUE(s.Send("\r"));
    EXPECT_TRUE(s.WaitFor([&] { return s.Row(5) == "E] Reward: 9" && e.Drawn(); }))
        << s.ScreenText();
    EXPECT_EQ(e.Quit(), 0);
    EXPECT_EQ(ProgramIn(e.LevelBytes(1), 1).reward, 9);
  }
}

// ---------------------------------------------------------------------------
// Pasted text

// A bracketed paste as a terminal sends it.
std::string Pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

// A paste into a line prompt gives its first line (CR LF is one line end,
// control keys are dropped) and the rest of it is dropped; at the command
// key a paste is dropped whole. Typed keys after it work as ever.
TEST(LevelEditPaste, APasteIsTextAndNeverCommands) {
  if (ThroughWine()) GTEST_SKIP() << "the Windows console hands a paste over as key events of its own";
  struct Case {
    const char* what;
    std::string keys;  // at the program screen
    Program stored;    // program 1 after q
  } cases[] = {
      {"two lines into the name", "a" + Pasted("The web\nspider"), {"The web", "Argh, you got me", "Deleted!", 120, 35}},
      {"CR LF and commands into the name", "a" + Pasted("Web\r\n+q-e\r\n"), {"Web", "Argh, you got me", "Deleted!", 120, 35}},
      {"control keys in a pasted line are no edits", "a" + Pasted("ab\x01" "c\x7f\x1b\x06" "d\tq\r+"),
       {"abcdq", "Argh, you got me", "Deleted!", 120, 35}},
      {"a Ctrl-C in a paste is no break key", "b" + Pasted("Ouch\x03" "!\r"), {"Alpha", "Ouch!", "Deleted!", 120, 35}},
      {"a number", "d" + Pasted("250\r\n+q\r\n"), {"Alpha", "Argh, you got me", "Deleted!", 250, 35}},
      {"at the command key", Pasted("+q-eaxyz\r\n") + "c" + Pasted("Got you\r\nq"),
       {"Alpha", "Argh, you got me", "Got you", 120, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    TermSession& s = e.s;
    WriteFileBytes(e.LevelPath(2), LevelFile({kAlpha, kBeta}));
    ASSERT_TRUE(e.Open(2));
    EXPECT_NE(s.Output().find("\x1b[?2004h"), std::string::npos) << Printable(s.Output());
    ASSERT_TRUE(e.Command(c.keys));
    ASSERT_TRUE(e.WaitForProgram(1, 2, c.stored)) << e.Screen();
    // Nothing of the paste is left to run: the screen stays as drawn.
    ASSERT_TRUE(s.Settle());
    const size_t mark = s.Output().size();
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.Output().size(), mark) << Printable(s.Output().substr(mark));
    EXPECT_EQ(e.Quit(), 0);
    // Program 1 as typed (the bytes behind a text stay as they were), the rest as it was.
    const std::string file = e.LevelBytes(2);
    const std::string before = LevelFile({kAlpha, kBeta});
    EXPECT_EQ(ProgramIn(file, 1), c.stored);
    ASSERT_EQ(file.size(), before.size());
    EXPECT_EQ(file.substr(2 * kSlot), before.substr(2 * kSlot));
  }
}

// A paste whose end never comes is over once the input has been quiet for a
// second: what is typed after that counts as typed, the break key too.
TEST(LevelEditPaste, APasteWithoutItsEndIsOverOnceTheInputIsQuiet) {
  if (ThroughWine()) GTEST_SKIP() << "the Windows console hands a paste over as key events of its own";
  for (const char* ending : {"q", "\x03"}) {
    SCOPED_TRACE(Printable(ending));
    Editor e;
    TermSession& s = e.s;
    WriteFileBytes(e.LevelPath(2), LevelFile({kAlpha, kBeta}));
    ASSERT_TRUE(e.Open(2));
    ASSERT_TRUE(s.Send("\x1b[200~+aq\x03"));
    // Each key sent within the quiet second is still part of the paste and
    // starts the second anew; one sent after it ends the editor.
    for (int tries = 0; tries < 8 && !s.Exited(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      ASSERT_TRUE(s.Send(ending));
      s.WaitFor([&] { return s.Exited(); }, 1000);
    }
    EXPECT_EQ(s.WaitExit(), std::string(ending) == "q" ? 0 : 255);
    EXPECT_TRUE(ShowsRow(s, 0, "Program Number: 1 of 2"));
    EXPECT_EQ(e.LevelBytes(2), LevelFile({kAlpha, kBeta}));
  }
}

// The string capabilities of a terminfo entry's keys (k...), as the bytes the
// terminal sends, from `infocmp -1 -x` output.
std::vector<std::pair<std::string, std::string>> KeyCapabilities(const std::string& listing) {
  std::vector<std::pair<std::string, std::string>> keys;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    const size_t name = line.find_first_not_of(" \t");
    const size_t equals = line.find('=');
    if (name == std::string::npos || line[name] != 'k' || equals == std::string::npos) continue;
    std::string bytes;
    for (size_t i = equals + 1; i < line.size() && line[i] != ',';) {
      const char ch = line[i++];
      if (ch == '^' && i < line.size()) {
        const char c = line[i++];
        bytes += c == '?' ? '\x7f' : static_cast<char>(c & 0x1f);
      } else if (ch == '\\' && i < line.size()) {
        const char c = line[i++];
        if (c == 'E' || c == 'e') bytes += '\x1b';
        else if (c == 'n' || c == 'l') bytes += '\n';
        else if (c == 'r') bytes += '\r';
        else if (c == 't') bytes += '\t';
        else if (c == 'b') bytes += '\b';
        else if (c == 'f') bytes += '\f';
        else if (c == 's') bytes += ' ';
        else if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int digits = 1; digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++digits)
            value = value * 8 + (line[i++] - '0');
          bytes += static_cast<char>(value == 0 ? 0x80 : value);
        } else bytes += c;  // \\ \^ \, \:
      } else {
        bytes += ch;
      }
    }
    keys.emplace_back(line.substr(name, equals - name), bytes);
  }
  return keys;
}

// Every key that the terminal database gives for common terminal types,
// typed at the name prompt with a letter behind each: only the letters are
// stored. Backspace is left out (it erases, as it should), and so is kmous,
// the start of a mouse report rather than a key.
TEST(LevelEditKeys, EveryKeyOfTheTerminalDatabaseLeavesOnlyTheTypedText) {
  if (ThroughWine()) GTEST_SKIP() << "wine's console host reads the terminal's keys itself";
  const std::string infocmp = OnPath("infocmp");
  if (infocmp.empty()) GTEST_SKIP() << "no infocmp (package ncurses-bin)";
  const char* types[] = {"xterm",  "xterm-256color", "rxvt",   "rxvt-unicode", "rxvt-unicode-256color",
                         "Eterm",  "linux",          "screen", "screen-256color", "tmux",
                         "tmux-256color", "putty",   "putty-256color", "konsole", "vt100",
                         "vt220",  "gnome",          "st",     "alacritty",    "mlterm",
                         "cygwin", "ansi",           "iterm2", "teraterm"};
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> entries;
  for (const char* type : types) {
    const std::string command = infocmp + " -1 -x " + type + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) listing.append(buffer, n);
    if (pclose(pipe) != 0 || listing.empty())
      GTEST_SKIP() << "no terminfo entry " << type << " (package ncurses-term)";
    auto keys = KeyCapabilities(listing);
    std::erase_if(keys, [](const auto& key) { return key.first == "kbs" || key.first == "kmous"; });
    ASSERT_FALSE(keys.empty()) << type;
    entries.emplace_back(type, keys);
  }
  constexpr size_t kPerLine = 60;  // letters per name: the name row stays within 80 columns
  for (const auto& [type, keys] : entries) {
    SCOPED_TRACE(type);
    Editor e;
    TermSession& s = e.s;
    ASSERT_TRUE(e.Open(1));
    std::string name;
    for (size_t first = 0; first < keys.size(); first += kPerLine) {
      ASSERT_TRUE(e.StartPrompt("a", kNamePrompt));
      std::string letters;
      std::string sent;
      for (size_t i = first; i < keys.size() && i < first + kPerLine; ++i) {
        const char letter = static_cast<char>('a' + i % 26);
        letters += letter;
        sent += keys[i].first + " ";
        ASSERT_TRUE(s.Send(keys[i].second + letter));
      }
      ASSERT_TRUE(e.Command("\r")) << e.Screen();
      EXPECT_TRUE(ShowsRow(s, 1, "A] Program Name: " + letters)) << sent;
      name = letters;
    }
    EXPECT_EQ(e.Quit(), 0);
    EXPECT_EQ(ProgramIn(e.LevelBytes(1), 1).name, name);
  }
}

// ---------------------------------------------------------------------------
// Command keys

TEST_F(LevelEdit, KeysOtherThanTheCommandsAreIgnoredUnseen) {
  const std::string original = LevelFile({kAlpha, kBeta});
  WriteFileBytes(LevelPath(2), original);
  ASSERT_TRUE(Open(2));
  const std::string keys[] = {
      "\r", "\n", "\x1b", "x", "5", " ", "\t", "\x7f", "\x1a" /* Ctrl-Z */, "\x1c" /* Ctrl-\ */,
      "\x13" /* Ctrl-S */, "\x11" /* Ctrl-Q */, "\x01", "\xC3\xA9" /* é */,
      // Two-part keys whose code is no command; an A, D or Q in them is no key.
      "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOD", "\x1bOQ" /* F2 */, "\x1bOP", "\x1b[1;2Q",
      "\x1b[[A" /* F1 */, "\x1b[[D" /* F4 */, "\x1b[5~", "\x1b[2~", "\x1b[3~", "\x1b[H", "\x1b[F", "\x1b[1;5A",
      "\x1b[17~" /* F6: 64 */, "\x1b[23~", "\x1b[24~",
      // Not keys at all.
      "\x1b[99~", "\x1b[12;40R", "\x1b[?1;2c", "\x1b[200~\x1b[201~" /* an empty paste */, "\x1b[201~",
  };
  const size_t before = s.Output().size();
  for (const auto& key : keys) {
    SCOPED_TRACE(Printable(key));
    if (ThroughWine() && key == "\x1c") continue;  // wine's terminal takes Ctrl-\ as SIGQUIT
    ASSERT_TRUE(s.Send(key));
    EXPECT_TRUE(s.Settle());
    EXPECT_EQ(s.Output().size(), before) << Printable(s.Output().substr(before));
    ASSERT_FALSE(s.Exited());
  }
  EXPECT_TRUE(AwaitRows(ProgramScreen(1, 2, kAlpha))) << Screen();
  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(ShowsRow(s, kChoiceRow, kChoice + " Q"));
  EXPECT_EQ(LevelBytes(2), original);
}

TEST(LevelEditKeys, TwoPartKeysWhoseCodeIsACommandRunIt) {
  struct Case {
    const char* what;
    const char* key;
    const char* echo;
    std::string prompt;  // "" when the key quits
  } cases[] = {
      {"PgDn", "\x1b[6~", "Q", ""},
      {"F7", "\x1b[18~", "A", kNamePrompt},
      {"F8", "\x1b[19~", "B", kDeathPrompt},
      {"F9", "\x1b[20~", "C", kKillPrompt},
      {"F10", "\x1b[21~", "D", kSizePrompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    TermSession& s = e.s;
    ASSERT_TRUE(e.Open(1));
    if (c.prompt.empty()) {
      ASSERT_TRUE(s.Send(c.key));
      EXPECT_EQ(s.WaitExit(), 0);
      EXPECT_EQ(e.LevelBytes(1), "");
    } else {
      EXPECT_TRUE(e.StartPrompt(c.key, c.prompt)) << e.Screen();
    }
    EXPECT_TRUE(ShowsRow(s, kChoiceRow, kChoice + " " + c.echo));
  }
}

// ---------------------------------------------------------------------------
// Endings: the terminal is restored and the screen stays as left

TEST(LevelEditEndings, EveryEndRestoresTheTerminal) {
  // Bracketed paste goes off with the colour (wine's console host keeps it to itself).
  const std::string off = ThroughWine() ? "\x1b[39m" : "\x1b[?2004l\x1b[39m";
  struct Case {
    const char* what;
    std::function<void(TermSession&)> end;
    int status;
    int row;
    std::string rowText;
    std::string outputTail;
  } cases[] = {
      {"quit", [](TermSession& t) { t.Send("q"); }, 0, kChoiceRow, kChoice + " Q", "Q\r\n\r\n" + off},
      {"failure report",
       [](TermSession& t) {
         t.Send("e");
         EXPECT_TRUE(t.WaitForText("program?"));
         t.Send("x\r");
       },
       106, kPromptRow + 1, "Runtime error 106 at ReadNumber in EnterReward.",
       off + "Runtime error 106 at ReadNumber in EnterReward.\r\r\n"},  // LF made CR LF once restored
      {"break key", [](TermSession& t) { t.Send("\x03"); }, 255, kChoiceRow, kChoice + " ^C", "^C\r\n" + off},
      {"SIGINT", [](TermSession& t) { t.Kill(SIGINT); }, 255, kChoiceRow, kChoice + " ^C", "^C\r\n" + off},
      {"SIGTERM", [](TermSession& t) { t.Kill(SIGTERM); }, 128 + SIGTERM, kChoiceRow, kChoice, off},
      {"SIGHUP", [](TermSession& t) { t.Kill(SIGHUP); }, 128 + SIGHUP, kChoiceRow, kChoice, off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    TermSession& t = e.s;
    WriteFileBytes(e.LevelPath(2), LevelFile({kAlpha}));
    ASSERT_TRUE(e.Open(2));
    EXPECT_NE(TermiosDifference(t.InitialTermios(), t.SlaveTermios()), "");  // raw while it runs
    c.end(t);
    EXPECT_EQ(t.WaitExit(), c.status);
    EXPECT_EQ(TermiosDifference(t.InitialTermios(), t.SlaveTermios()), "");
    // SIGTERM and SIGHUP end wine itself at once: no program of its runs on
    // to put the colour back (Windows has neither signal).
    const bool endsWine = ThroughWine() && (c.status == 128 + SIGTERM || c.status == 128 + SIGHUP);
    if (!endsWine) {
      const std::string& wire = t.Output();
      EXPECT_TRUE(ForegroundIsDefaultAtEnd(wire)) << Printable(wire.substr(wire.size() > 160 ? wire.size() - 160 : 0));
      const std::string out = t.ProgramOutput();
      EXPECT_TRUE(EndsWith(out, OnWire(c.outputTail))) << Printable(out.substr(out.size() > 80 ? out.size() - 80 : 0));
    }
    const auto rows = ProgramScreen(1, 1, kAlpha);
    for (int r = 0; r < kChoiceRow; ++r) EXPECT_TRUE(ShowsRow(t, r, rows[static_cast<size_t>(r)]));
    EXPECT_TRUE(ShowsRow(t, c.row, c.rowText));
    EXPECT_EQ(e.LevelBytes(2), LevelFile({kAlpha}));
  }
}

TEST(LevelEditBreak, BreakKeyEndsWith255AndLosesUnwrittenEdits) {
  struct Case {
    const char* what;
    const char* typed;  // before the break key
    int row;            // where the cursor waits once that is taken,
    std::string shown;  // behind this text
    std::string nameRow = "";  // row 1 by then, if it matters
  } cases[] = {
      {"at the level prompt", "5", 0, kLevelPrompt + "5"},
      {"while typing a name", "2\raLost", kPromptRow, kNamePrompt + "Lost"},
      {"after an edit", "2\raEdited\r", kChoiceRow, kChoice + " ", "A] Program Name: Edited"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    TermSession& s = e.s;
    const std::string original = LevelFile({kAlpha});
    WriteFileBytes(e.LevelPath(2), original);
    ASSERT_TRUE(e.Start(e.Options()));
    ASSERT_TRUE(s.Send(c.typed));
    const auto behind = std::make_pair(c.row, static_cast<int>(c.shown.size()));
    ASSERT_TRUE(s.WaitFor([&] {
      return s.Row(c.row) == TrimRight(c.shown) && s.Cursor() == behind && (c.nameRow.empty() || s.Row(1) == c.nameRow);
    })) << e.Screen();
    ASSERT_TRUE(s.Send("\x03"));
    EXPECT_EQ(s.WaitExit(), 255);
    EXPECT_TRUE(ShowsRow(s, c.row, c.shown + "^C")) << s.ScreenText();
    EXPECT_EQ(s.Output().find("Runtime error"), std::string::npos);
    EXPECT_EQ(e.LevelBytes(2), original);
    EXPECT_EQ(e.DirEntries(), std::set<std::string>{"LEVEL2.DAT"});  // no LEVEL5.DAT
  }
}

// ---------------------------------------------------------------------------
// Input that does not come key by key

TEST_F(LevelEdit, KeysTypedAheadAndInOneBurstAreAllTaken) {
  SessionOptions o = Options();
  o.typedAhead = "4\rbTyped ahead\r+q";  // before the program starts
  ASSERT_TRUE(s.Start(o));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(ShowsRow(s, 0, "Program Number: 2 of 1"));
  EXPECT_TRUE(ShowsRow(s, kChoiceRow, kChoice + " Q"));
  std::string file = LevelBytes(4);
  ASSERT_EQ(file.size(), 2 * kSlot);
  EXPECT_EQ(ProgramIn(file, 1), (Program{"", "Typed ahead"}));

  TermSession again;  // keys sent all at once while it runs
  ASSERT_TRUE(again.Start(Options()));
  ASSERT_TRUE(again.WaitForText(TrimRight(kLevelPrompt)));
  ASSERT_TRUE(again.Send("4\rcBurst\rd-3\r+-q"));
  EXPECT_EQ(again.WaitExit(), 0);
  EXPECT_TRUE(ShowsRow(again, 0, "Program Number: 1 of 2"));
  file = LevelBytes(4);
  ASSERT_EQ(file.size(), 3 * kSlot);
  EXPECT_EQ(ProgramIn(file, 1), (Program{"", "Typed ahead", "Burst", -3, 0}));
  EXPECT_EQ(ProgramIn(file, 2), Program{});
}

TEST(LevelEditPipedInput, PipedKeysDriveTheEditorUntilTheInputEnds) {
  struct Case {
    const char* input;
    int status;
    int row;
    std::string rowText;
    bool fileMade;
    Program stored;  // program 1 when the file holds it
    size_t fileSize;
  } cases[] = {
      {"", 100, 0, kLevelPrompt + "Runtime error 100 at ReadKey.", false, {}, 0},
      {"7", 100, 0, kLevelPrompt + "7Runtime error 100 at ReadKey.", false, {}, 0},
      {"2\rq", 0, kChoiceRow, kChoice + " Q", true, {}, 0},
      {"2\rbpiped\r+", 100, kChoiceRow, kChoice + " Runtime error 100 at ReadKey.", true, {"", "piped"}, 2 * kSlot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.input));
    Editor e;
    TermSession& s = e.s;
    SessionOptions o = e.Options();
    o.stdinPipe = true;
    o.pipeInput = c.input;
    ASSERT_TRUE(s.Start(o));
    EXPECT_EQ(s.WaitExit(), c.status);
    EXPECT_TRUE(ShowsRow(s, c.row, c.rowText)) << s.ScreenText();
    EXPECT_EQ(TermiosDifference(s.InitialTermios(), s.SlaveTermios()), "");
    EXPECT_TRUE(ForegroundIsDefaultAtEnd(s.Output()));
    EXPECT_EQ(std::filesystem::exists(e.LevelPath(2)), c.fileMade);
    if (c.fileMade) {
      const std::string file = e.LevelBytes(2);
      EXPECT_EQ(file.size(), c.fileSize);
      if (c.fileSize) {
        EXPECT_EQ(ProgramIn(file, 1), c.stored);
      }
    } else {
      EXPECT_TRUE(e.DirEntries().empty());
    }
  }
}

// ---------------------------------------------------------------------------
// A full disk

TEST(LevelEditFullDisk, FailedAppendEndsWith101AndLeavesWholeSlots) {
  if (ThroughWine())
    GTEST_SKIP() << "wine does not keep to a file size limit: it writes past it and reports error 22 (bad command)";
  struct Case {
    const char* what;
    bool existing;  // a level of two programs, paged to the new program 3
    long limit;
  } cases[] = {
      {"no room at all", true, static_cast<long>(3 * kSlot)},
      {"room for part of the slot", true, static_cast<long>(3 * kSlot + 100)},
      {"new level, room for part of slot 1", false, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    TermSession& s = e.s;
    const std::string original = c.existing ? LevelFile({kAlpha, kBeta}) : "";
    if (c.existing) WriteFileBytes(e.LevelPath(2), original);
    SessionOptions o = e.Options();
    o.fileSizeLimit = c.limit;
    ASSERT_TRUE(e.Open(2, o));
    if (c.existing) {
      ASSERT_TRUE(s.Send("++"));  // rewrites programs 1 and 2 within the limit
      ASSERT_TRUE(e.WaitForProgram(3, 2, {})) << e.Screen();
    }
    ASSERT_TRUE(e.Command("aOverflow\r"));
    ASSERT_TRUE(s.Send("+"));
    EXPECT_EQ(s.WaitExit(), 101);
    EXPECT_TRUE(ShowsRow(s, kPromptRow, "Runtime error 101 at WriteSlot in SaveProgram.")) << s.ScreenText();
    EXPECT_EQ(e.LevelBytes(2), original);
    EXPECT_EQ(TermiosDifference(s.InitialTermios(), s.SlaveTermios()), "");
  }
}

}  // namespace
