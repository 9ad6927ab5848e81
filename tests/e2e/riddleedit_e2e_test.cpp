// riddleedit end to end: the real program on a pseudo-terminal, over
// RIDDLES.DAT files built here byte by byte. Every byte of a fixture starts
// as a pattern that differs per slot and offset (slot 0 and the bytes behind
// each text included), so after each run the whole file is compared with what
// it must hold: only the edited length bytes and characters may change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor_screen.h"
#include "riddle_record.h"
#include "term_session.h"

namespace {

// Unit for all file offsets here: slot n starts at byte n * kSlotSize. Fixtures are raw copies of
// the struct, so its size and layout in memory are taken to be those of the file.
constexpr int kSlotSize = sizeof(RiddleRecord);

// ---------------------------------------------------------------- fixtures

uint8_t PatternByte(int slot, int offset) { return uint8_t(slot * 71 + offset * 13 + 0x35); }

// Stores a text the way the tests expect the editor to: a new length byte and the new characters,
// with everything behind them left alone. Setting "NEW" over "ANSWER ONE" gives length 3 and the
// bytes "NEWWER ONE". Expected files depend on those leftovers, so clearing the rest of the field
// here would make the comparisons fail.
template <int capacity>
void SetText(CountedString<capacity>& field, std::string_view text) {
  // A text beyond the capacity is cut, not refused: 100 characters put into an 80-character line
  // give length 80 and the first 80 characters.
  const size_t count = std::min<size_t>(text.size(), capacity);
  field.length = uint8_t(count);
  std::memcpy(field.text, text.data(), count);
}

// Riddle `slot`: lines from line 1 ("" stores an empty line, lines not given
// are empty), answer and clue; every other byte keeps the slot's pattern.
RiddleRecord MakeRiddle(int slot, const std::vector<std::string>& lines, std::string_view answer,
                        std::string_view clue) {
  // Left uninitialised because the loop below sets each byte of the struct through a byte pointer,
  // before any field is written.
  RiddleRecord r;
  auto* bytes = reinterpret_cast<uint8_t*>(&r);
  // The pattern must go in before the texts, since it also covers the length bytes. For slot 1 the
  // first byte is 71 + 0 + 53 = 124; larger sums wrap modulo 256.
  for (int i = 0; i < kSlotSize; ++i) bytes[i] = PatternByte(slot, i);
  // A line that was not given gets length 0 but keeps pattern bytes as its characters, so an
  // editor that read or cleared them would be noticed.
  for (int k = 0; k < kRiddleLines; ++k) SetText(r.lines[k], size_t(k) < lines.size() ? lines[k] : "");
  SetText(r.answer, answer);
  SetText(r.clue, clue);
  return r;
}

// The size is passed explicitly because a record may hold zero bytes, at which a plain C string
// conversion would stop.
std::string Bytes(const RiddleRecord& r) { return std::string(reinterpret_cast<const char*>(&r), kSlotSize); }

// Slot 0 is pure pattern (its length bytes too); riddle n goes into slot n.
std::string RiddleFile(const std::vector<RiddleRecord>& riddles, std::string_view tail = {}) {
  // Riddle numbers start at 1 because slot 0 is filled here and takes no riddle. The tail goes
  // behind the last whole slot and may have any length, which is how a file with a partial slot is
  // made.
  std::string file;
  for (int i = 0; i < kSlotSize; ++i) file += char(PatternByte(0, i));
  for (const RiddleRecord& r : riddles) file += Bytes(r);
  file += tail;
  return file;
}

// The count may be less than a slot, for a partial one, and the slot number need not exist in the
// file: Tamper asks for slot + 100.
std::string Pattern(int slot, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += char(PatternByte(slot, i));
  return bytes;
}

// Works on its own copy, so the caller's image stays usable as the starting point. The replaced
// range and the record have the same size, which keeps the later slots in place; the slot must
// already be in the file.
std::string WithSlot(std::string file, int slot, const RiddleRecord& r) {
  file.replace(size_t(slot) * kSlotSize, kSlotSize, Bytes(r));
  return file;
}

// Line 3 ends the list; lines 4 to 10 hold older text that is never listed.
RiddleRecord RiddleOne() {
  return MakeRiddle(1,
                    {"Alpha one", "Alpha two", "", "Old four", "Old five", "Old six", "Old seven", "Old eight",
                     "Old nine", "Old ten"},
                    "ANSWER ONE", "First clue");
}

// Ten lines, none empty; line 5 holds an ESC byte.
RiddleRecord RiddleTwo() {
  return MakeRiddle(2,
                    {"Line one", "Line two", "Line three", "Line four", "Esc\x1b-mark", "Line six", "Line seven",
                     "Line eight", "Line nine", "Line ten"},
                    "TEN", "Ten lines");
}

// Empty line 1, a lower-case answer ending in "." and an empty clue, as a
// file made elsewhere may hold them.
RiddleRecord RiddleThree() {
  return MakeRiddle(3, {"", "Gamma two", "Gamma three", "", "Gamma hidden"}, "lower.", "");
}

std::string StandardFile() { return RiddleFile({RiddleOne(), RiddleTwo(), RiddleThree()}); }

// Overwrites bytes of a file in place, as another program would while the
// editor has it open.
void OverwriteAt(const std::string& path, size_t offset, const std::string& bytes) {
  // Opened without truncating or creating, so the other slots stay and a wrong path fails. The
  // ASSERT macros need a void function and only leave this helper; the calling test goes on with
  // the failure recorded.
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
  close(fd);
}

// Replaces slot `slot` on disk with other bytes, as another program would;
// an editor that then writes back its riddle unedited leaves them there.
std::string Tamper(const std::string& path, std::string file, int slot) {
  // Slot + 100 shifts each pattern byte by 100 * 71, which is 188 modulo 256 and so never 0. Every
  // byte that still held the slot's pattern therefore changes.
  const std::string other = Pattern(slot + 100, kSlotSize);
  OverwriteAt(path, size_t(slot) * kSlotSize, other);
  // The same change is made to the in-memory image and returned, so calls can be nested or chained
  // to build up the expected file. Call it after the editor has loaded the slot, otherwise the
  // editor would simply load the changed bytes.
  file.replace(size_t(slot) * kSlotSize, kSlotSize, other);
  return file;
}

// Reports the first differing byte as slot and offset, which points to the riddle and field
// concerned. EXPECT_EQ on two binary strings would print both whole files instead.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure();
  if (actual.size() != expected.size())
    failure << "file is " << actual.size() << " bytes, expected " << expected.size() << "; ";
  // Only the shared length is compared, so when one file is the beginning of the other the message
  // holds just the two sizes.
  const size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      // The casts go through uint8_t so that a byte such as 0x82 prints as 130, not as a negative
      // number or a raw character.
      failure << "first difference at byte " << i << " (slot " << i / kSlotSize << ", offset " << i % kSlotSize
              << "): got " << int(uint8_t(actual[i])) << ", expected " << int(uint8_t(expected[i]));
      break;
    }
  }
  return failure;
}

// ------------------------------------------------------------------ screen

// A PC colour as the libvterm palette index it shows as; -1, the terminal's
// default, stays -1.
int Vt(int pc) {
  // The PC order has blue in bit 0 and red in bit 2, the terminal palette the reverse, so the
  // table swaps these two bits. Bit 3, brightness, is kept: PC 12 is 4 + 8, 4 maps to 1, and the
  // result is 9.
  static const int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (pc == kLightGrey && ThroughWine()) return -1;  // wine's console host shows it as the default
  return pc < 0 ? -1 : kOrder[pc & 7] + (pc & 8);
}

// A screen row is described as a run of these, laid side by side without gaps. An empty text takes
// no cell, which is how a prompt with nothing typed behind it is written.
struct Seg {
  std::string text;  // UTF-8, one screen cell per code point
  int color;         // PC colour, -1 for the terminal default
};
using ScreenRow = std::vector<Seg>;

std::vector<std::string> CodePoints(std::string_view utf8) {
  std::vector<std::string> out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = uint8_t(utf8[i]);
    // The lead byte gives the length of the sequence: "é" starts with 0xC3 and takes 2 bytes, "←"
    // starts with 0xE2 and takes 3. The input must be valid UTF-8; a sequence cut off at the end
    // yields a short piece, because substr stops at the end of the text.
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.emplace_back(utf8.substr(i, n));
    i += n;
  }
  return out;
}

// The row holds exactly these segments from column 0, each in its colour,
// and only blanks behind them.
testing::AssertionResult RowIs(const TermSession& s, int row, const ScreenRow& expected) {
  // The column runs on through all segments and into the blank check at the end, so a segment of
  // the wrong width shifts everything behind it and is reported at the first cell that differs.
  int col = 0;
  for (const Seg& seg : expected) {
    for (const std::string& ch : CodePoints(seg.text)) {
      if (col >= s.Cols()) return testing::AssertionFailure() << "row " << row << " expected past the screen edge";
      // Blanks inside a segment are checked for colour too, so the trailing space of "1] " counts
      // even where no text follows. Behind the last segment only the characters matter, not their
      // colour.
      if (s.CellText(row, col) != ch || s.Fg(row, col) != Vt(seg.color))
        return testing::AssertionFailure()
               << "row " << row << " col " << col << ": expected '" << ch << "' in colour " << seg.color
               << " (index " << Vt(seg.color) << "), got '" << s.CellText(row, col) << "' index "
               << s.Fg(row, col) << "; row is \"" << s.Row(row) << "\"";
      ++col;
    }
  }
  for (; col < s.Cols(); ++col)
    if (s.CellText(row, col) != " ")
      return testing::AssertionFailure() << "row " << row << " goes on behind the expected text: \"" << s.Row(row)
                                         << "\"";
  return testing::AssertionSuccess();
}

// The screen shows these rows from the top and nothing below them.
testing::AssertionResult ScreenIs(const TermSession& s, const std::vector<ScreenRow>& rows) {
  // Walks the rows of the terminal, not of the list: a row without an entry is compared with an
  // empty one and must be blank. The expected list has to fit the terminal, because entries beyond
  // its last row are not looked at.
  for (int r = 0; r < s.Rows(); ++r) {
    auto result = RowIs(s, r, size_t(r) < rows.size() ? rows[r] : ScreenRow{});
    if (!result) return result << "\nscreen:\n" << s.ScreenText();
  }
  return testing::AssertionSuccess();
}

// Waits until the screen is `rows` with the cursor at (row, col) and, while
// the editor runs, keys are taken raw.
testing::AssertionResult AwaitScreen(TermSession& s, const std::vector<ScreenRow>& rows, int row, int col) {
  const auto place = std::make_pair(row, col);
  // Screen, cursor and raw mode must all hold at the same moment before the next keys are sent;
  // otherwise the terminal could still echo or buffer them itself. The outcome of the wait is not
  // used: the checks below decide, and they supply the message when it ran out.
  s.WaitFor([&] { return s.Cursor() == place && ScreenIs(s, rows) && TakesKeysRaw(s); });
  auto result = ScreenIs(s, rows);
  if (!result) return result;
  if (s.Cursor() != place)
    return testing::AssertionFailure() << "cursor at (" << s.Cursor().first << "," << s.Cursor().second
                                       << "), expected (" << row << "," << col << ")\nscreen:\n"
                                       << s.ScreenText();
  return testing::AssertionSuccess();
}

// Waits until the screen is `rows`, wherever the cursor is.
testing::AssertionResult ShowsScreen(TermSession& s, const std::vector<ScreenRow>& rows) {
  // The bool() is needed because AssertionResult converts only explicitly; without it the lambda
  // would return the whole result object.
  s.WaitFor([&] { return bool(ScreenIs(s, rows)); });
  return ScreenIs(s, rows);
}

// Waits for the listing: the cursor at the start of the row below it.
testing::AssertionResult AwaitListing(TermSession& s, const std::vector<ScreenRow>& listing) {
  // With rows counted from 0, the listing's size is also the number of the row below it: riddle 1
  // fills rows 0 to 4 and the cursor waits at (5, 0).
  return AwaitScreen(s, listing, int(listing.size()), 0);
}

// Takes the first list by value and appends to that copy, so a shared listing can be extended
// again and again without growing.
std::vector<ScreenRow> Plus(std::vector<ScreenRow> rows, const std::vector<ScreenRow>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The number has a segment of its own because its colour differs; the listing test also reads it
// from there, as segment 2, to label its trace.
ScreenRow Header(int n) { return {{"Riddle Number", 4}, {": ", 15}, {std::to_string(n), 12}}; }
ScreenRow Listed(const std::string& text) { return {{text, 12}}; }
// Ten cells with the trailing space, which is why the tests wait for the cursor at column 10 on
// this row.
const ScreenRow kContinue = {{"Continue? ", 5}};
const ScreenRow kLinesHeading = {{"Enter your lines:", 14}};
// With a one-digit number the typed text starts at column 3, behind "1> ". What is passed is the
// text as echoed, which may be longer than what the file keeps.
ScreenRow LinePrompt(int k, const std::string& typed) { return {{std::to_string(k), 10}, {"> ", 2}, {typed, 13}}; }
// Error reports are expected in the terminal's default colour, not in one of the editor's own.
ScreenRow Report(const std::string& text) { return {{text, -1}}; }

std::vector<ScreenRow> ListingOne() {
  return {Header(1), Listed("1] Alpha one"), Listed("2] Alpha two"), Listed("B] ANSWER ONE"), Listed("C] First clue")};
}

std::vector<ScreenRow> ListingTwo() {
  return {Header(2),          Listed("1] Line one"),   Listed("2] Line two"),  Listed("3] Line three"),
          Listed("4] Line four"), Listed("5] Esc←-mark"), Listed("6] Line six"),  Listed("7] Line seven"),
          Listed("8] Line eight"), Listed("9] Line nine"), Listed("10] Line ten"), Listed("B] TEN"),
          Listed("C] Ten lines")};
}

std::vector<ScreenRow> ListingThree() {
  return {Header(3), Listed("1] "), Listed("2] Gamma two"), Listed("3] Gamma three"), Listed("B] lower."),
          Listed("C] ")};
}

// ------------------------------------------------------------------ runs

struct EditorRun {
  // Declared before the session, so it is destroyed after it: members go in reverse order, and the
  // session is gone before its working directory.
  ScopedTempDir dir;
  TermSession s;
  std::string Path() const { return dir.File("RIDDLES.DAT"); }
  // Reads the disk anew at each call, so a test can look at the file while the editor is still
  // running and again after it has ended.
  std::string File() const { return ReadFileBytes(Path()); }
  // The tests with long texts ask for 132 columns: "1] " and 80 characters make 83 cells, which
  // would wrap at 80 and shift all later rows.
  SessionOptions Options(int cols = 80) const {
    SessionOptions o;
    o.program = RIDDLEEDIT_PATH;
    o.workDir = dir.path;
    o.rows = 40;
    o.cols = cols;
    return o;
  }
};

// The number in this text is also the exit code the tests expect with it, 100.
const char kLoadFailure[] = "Runtime error 100 at ReadSlot in LoadRiddle.";

// ----------------------------------------------------------------- listing

TEST(RiddleEditListing, ShowsEachRiddleAsStoredInItsColours) {
  EditorRun run;
  const std::string file = StandardFile();
  WriteFileBytes(run.Path(), file);
  ASSERT_TRUE(run.s.Start(run.Options()));

  // Enter at the command key edits nothing, so each step only looks at a riddle and then answers
  // "Continue?"; the last answer, "n", ends the run.
  struct Step {
    std::vector<ScreenRow> listing;
    const char* goOn;
  } steps[] = {{ListingOne(), "y"}, {ListingTwo(), "y"}, {ListingThree(), "n"}};
  for (const Step& step : steps) {
    SCOPED_TRACE("riddle " + step.listing[0][2].text);
    ASSERT_TRUE(AwaitListing(run.s, step.listing));
    ASSERT_TRUE(run.s.Send("\r"));
    ASSERT_TRUE(AwaitScreen(run.s, Plus(step.listing, {kContinue}), int(step.listing.size()), 10));
    ASSERT_TRUE(run.s.Send(step.goOn));
  }
  EXPECT_EQ(run.s.WaitExit(), 0);
  // The last screen must survive the exit, and the file must be unchanged after all three riddles
  // were visited.
  EXPECT_TRUE(ShowsScreen(run.s, Plus(ListingThree(), {kContinue})));
  EXPECT_TRUE(SameBytes(run.File(), file));
}

TEST(RiddleEditListing, OversizedLengthBytesShowOnlyTheFieldAndAreWrittenBackAsTheyWere) {
  // Line 1 claims 200 characters, the clue 99 and the answer 255; line 10 of
  // the second riddle claims 81, one past its capacity. Each field is
  // followed by bytes that would show if read (a length byte, other text).
  RiddleRecord first = MakeRiddle(1, {std::string(80, 'L'), "Second"}, std::string(50, 'A'), std::string(50, 'C'));
  // Set directly, since SetText would cut the length to the capacity. The characters are already
  // there in full, so the listing must show exactly 80, 50 and 50 of them.
  first.lines[0].length = 200;
  first.clue.length = 99;
  first.answer.length = 255;
  RiddleRecord second =
      MakeRiddle(2, {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", std::string(80, 'T')}, "ANS", "Clue");
  second.lines[9].length = 81;

  EditorRun run;
  const std::string file = RiddleFile({first, second});
  WriteFileBytes(run.Path(), file);
  ASSERT_TRUE(run.s.Start(run.Options(132)));

  const std::vector<ScreenRow> listingOne = {Header(1), Listed("1] " + std::string(80, 'L')), Listed("2] Second"),
                                           Listed("B] " + std::string(50, 'A')), Listed("C] " + std::string(50, 'C'))};
  ASSERT_TRUE(AwaitListing(run.s, listingOne));
  ASSERT_TRUE(run.s.Send("\r"));
  ASSERT_TRUE(AwaitScreen(run.s, Plus(listingOne, {kContinue}), 5, 10));
  // The length bytes must still be 200, 99 and 255 here: the editor may limit what it shows, but
  // must not store the limited values.
  EXPECT_TRUE(SameBytes(run.File(), file));

  ASSERT_TRUE(run.s.Send("y"));
  std::vector<ScreenRow> listingTwo = {Header(2)};
  for (int k = 1; k <= 9; ++k) listingTwo.push_back(Listed(std::to_string(k) + "] l" + std::to_string(k)));
  listingTwo = Plus(listingTwo, {Listed("10] " + std::string(80, 'T')), Listed("B] ANS"), Listed("C] Clue")});
  ASSERT_TRUE(AwaitListing(run.s, listingTwo));
  ASSERT_TRUE(run.s.Send("\r"));
  ASSERT_TRUE(AwaitScreen(run.s, Plus(listingTwo, {kContinue}), 13, 10));
  ASSERT_TRUE(run.s.Send("n"));
  EXPECT_EQ(run.s.WaitExit(), 0);
  EXPECT_TRUE(SameBytes(run.File(), file));
}

// ------------------------------------------------------------- command key

TEST(RiddleEditCommandKey, LettersInEitherCaseStartTheirEditorThenTheNextRiddleShows) {
  struct Case {
    const char* key;
    const char* typed;
    std::vector<ScreenRow> editorRows;
    std::function<void(RiddleRecord&)> edit;
  };
  const Case cases[] = {
      {"a", "New\r\r", {kLinesHeading, LinePrompt(1, "New"), LinePrompt(2, "")},
       [](RiddleRecord& r) { SetText(r.lines[0], "New");
         SetText(r.lines[1], ""); }},
      {"A", "New\r\r", {kLinesHeading, LinePrompt(1, "New"), LinePrompt(2, "")},
       [](RiddleRecord& r) { SetText(r.lines[0], "New");
         SetText(r.lines[1], ""); }},
      {"b", "new\r", {{{"What's the answer: ", 9}, {"new", 3}}}, [](RiddleRecord& r) { SetText(r.answer, "NEW"); }},
      {"B", "new\r", {{{"What's the answer: ", 9}, {"new", 3}}}, [](RiddleRecord& r) { SetText(r.answer, "NEW"); }},
      {"c", "New clue\r", {{{"What's the clue  : ", 7}, {"New clue", 15}}},
       [](RiddleRecord& r) { SetText(r.clue, "New clue"); }},
      {"C", "New clue\r", {{{"What's the clue  : ", 7}, {"New clue", 15}}},
       [](RiddleRecord& r) { SetText(r.clue, "New clue"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options()));
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
    // The command key and the whole input go out in one piece, so the editor must take its keys in
    // order without losing any when it moves from the listing to the prompt.
    ASSERT_TRUE(run.s.Send(std::string(c.key) + c.typed));
    const auto screen = Plus(Plus(ListingOne(), c.editorRows), {kContinue});
    ASSERT_TRUE(AwaitScreen(run.s, screen, int(screen.size()) - 1, 10));
    RiddleRecord edited = RiddleOne();
    c.edit(edited);
    // Compared while the editor waits at "Continue?", which shows that the edit is in the file by
    // then and not only at exit. The answer is stored as "NEW" although the screen keeps showing
    // "new".
    EXPECT_TRUE(SameBytes(run.File(), WithSlot(file, 1, edited)));

    // The next screen is riddle 2, not the edited one again.
    ASSERT_TRUE(run.s.Send("y"));
    ASSERT_TRUE(AwaitListing(run.s, ListingTwo()));
    ASSERT_TRUE(run.s.Send("\rn"));
    EXPECT_EQ(run.s.WaitExit(), 0);
    EXPECT_TRUE(SameBytes(run.File(), WithSlot(file, 1, edited)));
  }
}

TEST(RiddleEditCommandKey, AnyOtherKeyEditsNothingAndLeavesAnotherProgramsChange) {
  // "n" here is only a command key: it does not end the program.
  for (const char* key : {"\r", "x", "n", "N", " ", "1", "\x1b", "d"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(key)));
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options()));
    // Riddle 1 must be on the screen, and so loaded, before the file is changed; otherwise the
    // editor would pick up the changed bytes and nothing would be shown.
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
    // Slot 0 and slot 1 changed behind the editor's back: the unedited
    // riddle 1 is not written over the change, slot 0 is never written.
    const std::string expected = Tamper(run.Path(), Tamper(run.Path(), file, 0), 1);
    ASSERT_TRUE(run.s.Send(key));
    ASSERT_TRUE(AwaitScreen(run.s, Plus(ListingOne(), {kContinue}), 5, 10));
    EXPECT_TRUE(SameBytes(run.File(), expected));
    // Gives a wrong exit time to happen: if "n" as a command key also answered "Continue?", the
    // program would be gone after this pause.
    ASSERT_TRUE(run.s.Settle(200));
    EXPECT_FALSE(run.s.Exited());
    ASSERT_TRUE(run.s.Send("n"));
    EXPECT_EQ(run.s.WaitExit(), 0);
    EXPECT_TRUE(SameBytes(run.File(), expected));
  }
}

// ---------------------------------------------------------------- the loop

TEST(RiddleEditLoop, EveryVisitedRiddleIsWrittenBackOnlyOverWhatWasLoadedAndGoingOnPastTheLastEndsWith100) {
  EditorRun run;
  const std::string file = StandardFile();
  WriteFileBytes(run.Path(), file);
  ASSERT_TRUE(run.s.Start(run.Options()));

  // May happen before or after riddle 1 is loaded, as slot 0 is no riddle. The image then collects
  // a change to each slot in turn, so a late write to an earlier slot would also be noticed.
  std::string expected = Tamper(run.Path(), file, 0);
  const std::vector<ScreenRow> listings[] = {ListingOne(), ListingTwo(), ListingThree()};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const auto& listing = listings[n - 1];
    ASSERT_TRUE(AwaitListing(run.s, listing));
    // Changed by another program since it was loaded: left as that program made it.
    expected = Tamper(run.Path(), expected, n);
    ASSERT_TRUE(run.s.Send("\r"));
    ASSERT_TRUE(AwaitScreen(run.s, Plus(listing, {kContinue}), int(listing.size()), 10));
    EXPECT_TRUE(SameBytes(run.File(), expected));
    ASSERT_TRUE(run.s.Send("y"));
  }
  // The next pass clears the screen, then fails to load riddle 4.
  ASSERT_TRUE(AwaitScreen(run.s, {Report(kLoadFailure)}, 1, 0));
  // The file holds slots 0 to 3, so going on after riddle 3 asks for a slot that starts exactly at
  // the end of the file.
  EXPECT_EQ(run.s.WaitExit(), 100);
  EXPECT_TRUE(SameBytes(run.File(), expected));
}

TEST(RiddleEditLoop, OnlyNEndsTheLoopAtContinue) {
  struct Case {
    const char* key;
    bool ends;
  } cases[] = {{"n", true}, {"N", true}, {"y", false}, {"Y", false}, {"\r", false},
               {" ", false}, {"x", false}, {"\x1b", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.key)));
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options()));
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
    ASSERT_TRUE(run.s.Send("\r"));
    const auto waiting = Plus(ListingOne(), {kContinue});
    ASSERT_TRUE(AwaitScreen(run.s, waiting, 5, 10));
    // It waits for the answer.
    ASSERT_TRUE(run.s.Settle(300));
    EXPECT_FALSE(run.s.Exited());
    ASSERT_TRUE(run.s.Send(c.key));
    if (c.ends) {
      EXPECT_EQ(run.s.WaitExit(), 0);
      // The last screen stays, the cursor behind "Continue? ".
      EXPECT_TRUE(AwaitScreen(run.s, waiting, 5, 10));
    } else {
      ASSERT_TRUE(AwaitListing(run.s, ListingTwo()));
      // Enter passes the command key of riddle 2 without an edit and "n" answers its "Continue?",
      // so this path ends with exit code 0 too.
      ASSERT_TRUE(run.s.Send("\rn"));
      EXPECT_EQ(run.s.WaitExit(), 0);
    }
    EXPECT_TRUE(SameBytes(run.File(), file));
  }
}

// ------------------------------------------------------------ field editors

TEST(RiddleEditLines, PromptsUntilAnEmptyLineOrTen) {
  // Longer than the 80 characters a line keeps, yet it fits one row of 132 columns together with
  // its prompt: 3 + 100 = 103 cells.
  std::string longLine;
  for (int i = 0; i < 10; ++i) longLine += "0123456789";  // 100 characters
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // one line each, the last ends the input
    std::function<void(RiddleRecord&)> edit;
    std::vector<ScreenRow> nextRun;  // the listing of riddle 1 in a new run, if checked
  };
  const Case cases[] = {
      {"empty first line",
       {""},
       [](RiddleRecord& r) { SetText(r.lines[0], ""); },
       {Header(1), Listed("1] "), Listed("2] Alpha two"), Listed("B] ANSWER ONE"), Listed("C] First clue")}},
      {"three lines then an empty one",
       {"one", "Two", "THREE", ""},
       [](RiddleRecord& r) {
         SetText(r.lines[0], "one");
         SetText(r.lines[1], "Two");
         SetText(r.lines[2], "THREE");
         SetText(r.lines[3], "");
       },
       {Header(1), Listed("1] one"), Listed("2] Two"), Listed("3] THREE"), Listed("B] ANSWER ONE"),
        Listed("C] First clue")}},
      {"ten lines",
       {"a1", "B2", "c3", "D4", "e5", "F6", "g7", "H8", "i9", "J10 Last"},
       [](RiddleRecord& r) {
         // All ten lines are filled and no empty one follows: the tenth ends the input by itself,
         // so the next thing on the screen is "Continue?" and not another prompt.
         const char* texts[] = {"a1", "B2", "c3", "D4", "e5", "F6", "g7", "H8", "i9", "J10 Last"};
         for (int k = 0; k < 10; ++k) SetText(r.lines[k], texts[k]);
       },
       {}},
      {"a line longer than 80",
       {longLine, ""},
       [&](RiddleRecord& r) {
         SetText(r.lines[0], longLine.substr(0, 80));
         SetText(r.lines[1], "");
       },
       {Header(1), Listed("1] " + longLine.substr(0, 80)), Listed("B] ANSWER ONE"), Listed("C] First clue")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options(132)));
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
    std::string keys = "a";
    std::vector<ScreenRow> screen = Plus(ListingOne(), {kLinesHeading});
    // Keys and expected rows are built from the same list, one prompt for each line sent, numbered
    // from 1. A closing empty line has its prompt row too.
    for (size_t k = 0; k < c.typed.size(); ++k) {
      keys += c.typed[k] + "\r";
      screen.push_back(LinePrompt(int(k) + 1, c.typed[k]));
    }
    screen.push_back(kContinue);
    ASSERT_TRUE(run.s.Send(keys));
    ASSERT_TRUE(AwaitScreen(run.s, screen, int(screen.size()) - 1, 10));
    ASSERT_TRUE(run.s.Send("n"));
    EXPECT_EQ(run.s.WaitExit(), 0);
    RiddleRecord edited = RiddleOne();
    c.edit(edited);
    const std::string expected = WithSlot(file, 1, edited);
    EXPECT_TRUE(SameBytes(run.File(), expected));

    // Only the ten-line case leaves this list empty and skips the second run.
    if (c.nextRun.empty()) continue;
    TermSession again;
    ASSERT_TRUE(again.Start(run.Options(132)));
    ASSERT_TRUE(AwaitListing(again, c.nextRun));
    ASSERT_TRUE(again.Send("\rn"));
    EXPECT_EQ(again.WaitExit(), 0);
    EXPECT_TRUE(SameBytes(run.File(), expected));
  }
}

// A bracketed paste as a terminal sends it.
std::string Pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

// A paste fills the line prompts that follow one another, CR LF being one
// line end, up to the ten lines or an empty one; what is left of it is
// dropped, and no part of a paste is a command key or answers "Continue? ".
TEST(RiddleEditPaste, PastedLinesFillThePromptsAndNothingOfAPasteIsAKey) {
  if (ThroughWine()) GTEST_SKIP() << "the Windows console hands a paste over as key events of its own";
  std::string twelve;
  for (int k = 1; k <= 12; ++k) twelve += "line " + std::to_string(k) + "\n";
  struct Case {
    const char* name;
    std::string keys;                 // sent at riddle 1's listing
    std::vector<ScreenRow> rows;      // what the editors show below the listing
    std::function<void(RiddleRecord&)> edit;
  };
  const Case cases[] = {
      {"CR LF lines, then a typed empty line",
       "a" + Pasted("What has keys\r\nOh, beware\r\n") + "\r",
       {kLinesHeading, LinePrompt(1, "What has keys"), LinePrompt(2, "Oh, beware"), LinePrompt(3, "")},
       [](RiddleRecord& r) {
         SetText(r.lines[0], "What has keys");
         SetText(r.lines[1], "Oh, beware");
         SetText(r.lines[2], "");
       }},
      {"a blank line in the paste ends the lines",
       "a" + Pasted("One\r\n\r\nThree\r\nnb\r\n"),
       {kLinesHeading, LinePrompt(1, "One"), LinePrompt(2, "")},
       [](RiddleRecord& r) {
         SetText(r.lines[0], "One");
         SetText(r.lines[1], "");
       }},
      {"twelve lines fill the ten prompts",
       "a" + Pasted(twelve),
       {kLinesHeading, LinePrompt(1, "line 1"), LinePrompt(2, "line 2"), LinePrompt(3, "line 3"),
        LinePrompt(4, "line 4"), LinePrompt(5, "line 5"), LinePrompt(6, "line 6"), LinePrompt(7, "line 7"),
        LinePrompt(8, "line 8"), LinePrompt(9, "line 9"), LinePrompt(10, "line 10")},
       [](RiddleRecord& r) {
         for (int k = 0; k < 10; ++k) SetText(r.lines[k], "line " + std::to_string(k + 1));
       }},
      {"a paste at the command key, then one into the answer",
       Pasted("a\r\nb") + "b" + Pasted("keys\r\nc\r\n"),
       {{{"What's the answer: ", 9}, {"keys", 3}}},  // echoed as typed, stored in capitals
       [](RiddleRecord& r) { SetText(r.answer, "KEYS"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options()));
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
    ASSERT_TRUE(run.s.Send(c.keys));
    const std::vector<ScreenRow> screen = Plus(Plus(ListingOne(), c.rows), {kContinue});
    ASSERT_TRUE(AwaitScreen(run.s, screen, int(screen.size()) - 1, 10));
    // Nothing of a paste answers "Continue? ", there or here.
    ASSERT_TRUE(run.s.Send(Pasted("n")));
    ASSERT_TRUE(run.s.Settle());
    EXPECT_FALSE(run.s.Exited());
    EXPECT_TRUE(AwaitScreen(run.s, screen, int(screen.size()) - 1, 10));
    ASSERT_TRUE(run.s.Send("n"));
    EXPECT_EQ(run.s.WaitExit(), 0);
    RiddleRecord edited = RiddleOne();
    c.edit(edited);
    EXPECT_TRUE(SameBytes(run.File(), WithSlot(file, 1, edited)));
  }
}

TEST(RiddleEditAnswerAndClue, AskedAgainUntilAcceptable) {
  // The 50 characters that fit end in ".", so this answer is asked for again although what was
  // typed ends in "f". The check applies to the cut text, not to the typed one.
  const std::string a49dot = std::string(49, 'a') + ".bcdef";  // 55 typed, the 50th is "."
  // Here the cut drops the final ".", leaving 50 letters, and the answer is accepted at once.
  const std::string a50dot = std::string(50, 'a') + ".";       // 51 typed, the 51st is "."
  // 60 characters, of which "Clue " and 45 of the x are kept.
  const std::string clue60 = "Clue " + std::string(50, 'x') + "yyyyy";
  struct Case {
    char key;  // 'b' answer, 'c' clue
    std::vector<std::string> typed;   // each attempt, UTF-8 as typed
    std::vector<std::string> stored;  // the field's text after each attempt, as bytes
  };
  // An answer is refused only when its last stored character is ".": "a.b", "abc. " and an empty
  // answer pass. A clue is refused only when empty, so a single space passes. The "é" is stored as
  // its one-byte code page 437 value 0x82 and is not upper-cased.
  const Case cases[] = {
      {'b', {"abc"}, {"ABC"}},
      {'b', {"abc.", "abc"}, {"ABC.", "ABC"}},
      {'b', {".", "a.b"}, {".", "A.B"}},
      {'b', {"abc. "}, {"ABC. "}},
      {'b', {""}, {""}},
      {'b', {"x9,;!?-é"}, {"X9,;!?-\x82"}},
      {'b', {a49dot, "ok"}, {std::string(49, 'A') + ".", "OK"}},
      {'b', {a50dot}, {std::string(50, 'A')}},
      {'c', {"", "", "", "Found It"}, {"", "", "", "Found It"}},
      {'c', {" "}, {" "}},
      {'c', {clue60}, {clue60.substr(0, 50)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    const bool answer = c.key == 'b';
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options(132)));
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));

    std::string keys(1, c.key);
    std::vector<ScreenRow> screen = ListingOne();
    for (size_t i = 0; i < c.typed.size(); ++i) {
      keys += c.typed[i] + "\r";
      ScreenRow row;
      // The prompt once, each attempt on its own row.
      if (i == 0) row.push_back(answer ? Seg{"What's the answer: ", 9} : Seg{"What's the clue  : ", 7});
      // A retry starts at column 0 with no prompt before it, so its row holds just this segment.
      // It shows the answer as typed, not in the upper case that is stored.
      row.push_back({c.typed[i], answer ? 3 : 15});
      screen.push_back(row);
    }
    screen.push_back(kContinue);
    ASSERT_TRUE(run.s.Send(keys));
    ASSERT_TRUE(AwaitScreen(run.s, screen, int(screen.size()) - 1, 10));
    ASSERT_TRUE(run.s.Send("n"));
    EXPECT_EQ(run.s.WaitExit(), 0);

    RiddleRecord edited = RiddleOne();
    // Refused attempts count too, because each one is written into the field before it is judged.
    // "abc." and then "abc" over "ANSWER ONE" leave length 3 and the bytes "ABC.ER ONE"; setting
    // just the last text would expect "ABCWER ONE".
    for (const std::string& text : c.stored) SetText(answer ? edited.answer : edited.clue, text);
    EXPECT_TRUE(SameBytes(run.File(), WithSlot(file, 1, edited)));
  }
}

// -------------------------------------------------------------- bad files

TEST(RiddleEditFileErrors, MissingFileEndsWith2BeforeClearingAndCreatesNothing) {
  EditorRun run;
  // A file of another spelling is not the riddle file; on Windows, whose
  // file names ignore case, it would be, so there the directory stays empty.
  const bool otherSpelling = !ThroughWine();
  const std::string other = StandardFile();
  if (otherSpelling) WriteFileBytes(run.dir.File("riddles.dat"), other);
  SessionOptions o = run.Options();
  // These two characters stand at the start of row 0 with the report right behind them, which
  // shows that the screen was not cleared before the failure.
  o.typedAhead = "zz";  // echoed by the terminal before the program starts
  ASSERT_TRUE(run.s.Start(o));
  EXPECT_EQ(run.s.WaitExit(), 2);
  EXPECT_TRUE(ShowsRow(run.s, 0, "zzRuntime error 002 at OpenExisting in OpenRiddleFile."));
  // The escape sequence that clears the whole screen must be missing from the program's own
  // output: opening the file comes before the first clearing.
  EXPECT_EQ(run.s.ProgramOutput().find("\x1b[2J"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(run.Path()));
  // Counts the directory entries, so a file created under any other name is noticed as well.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir.path), std::filesystem::directory_iterator{}),
            otherSpelling ? 1 : 0);
  if (otherSpelling) {
    EXPECT_TRUE(SameBytes(ReadFileBytes(run.dir.File("riddles.dat")), other));
  }
}

TEST(RiddleEditFileErrors, ReadOnlyFileEndsWith5AndStaysAsItWas) {
  // Root may write to a file whatever its mode bits say, so the case needs a run under an ordinary
  // user; without one the test is skipped, not passed.
  if (geteuid() == 0 && !TermSession::CanDropToNobody())
    GTEST_SKIP() << "running as root without a 'nobody' user: a read-only file would still open for writing";
  EditorRun run;
  const std::string file = StandardFile();
  WriteFileBytes(run.Path(), file);
  // The bits leave reading allowed and take away writing, so the expected failure shows that the
  // editor asks for write access when it opens the file, before any edit.
  ASSERT_EQ(chmod(run.Path().c_str(), 0444), 0);
  ASSERT_TRUE(run.s.Start(AsNobody(run.Options())));
  EXPECT_EQ(run.s.WaitExit(), 5);
  EXPECT_TRUE(ShowsScreen(run.s, {Report("Runtime error 005 at OpenExisting in OpenRiddleFile.")}));
  EXPECT_EQ(run.s.ProgramOutput().find("\x1b[2J"), std::string::npos);
  EXPECT_TRUE(SameBytes(run.File(), file));
}

TEST(RiddleEditFileErrors, DirectoryNamedLikeTheFileEndsWith5) {
  EditorRun run;
  // The name exists but cannot be opened as a file for writing; this must give error 5, unlike the
  // 2 for a missing name.
  ASSERT_TRUE(std::filesystem::create_directory(run.Path()));
  ASSERT_TRUE(run.s.Start(run.Options()));
  EXPECT_EQ(run.s.WaitExit(), 5);
  EXPECT_TRUE(ShowsScreen(run.s, {Report("Runtime error 005 at OpenExisting in OpenRiddleFile.")}));
  EXPECT_TRUE(std::filesystem::is_directory(run.Path()));
}

TEST(RiddleEditFileErrors, FileWithoutAWholeRiddleEndsWith100AndShowsNone) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"slot 0 only", Pattern(0, kSlotSize)},
      {"slot 0 and one byte short of riddle 1", Pattern(0, kSlotSize) + Bytes(RiddleOne()).substr(0, kSlotSize - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    WriteFileBytes(run.Path(), c.bytes);
    ASSERT_TRUE(run.s.Start(run.Options()));
    EXPECT_EQ(run.s.WaitExit(), 100);
    EXPECT_TRUE(ShowsScreen(run.s, {Report(kLoadFailure)}));
    // Unlike the open failures, these files open normally and the error comes from loading, so
    // here the clearing must be in the output. The riddle header must not be, not even for a
    // record that is one byte short.
    EXPECT_NE(run.s.ProgramOutput().find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(run.s.Output().find("Riddle Number"), std::string::npos);
    EXPECT_TRUE(SameBytes(run.File(), c.bytes));
  }
}

TEST(RiddleEditFileErrors, TrailingPartialSlotIsNoRiddleAndIsNeverTouched) {
  EditorRun run;
  // The last 100 bytes start where riddle 3 would be, but are too few to make one.
  const std::string file = RiddleFile({RiddleOne(), RiddleTwo()}, Pattern(3, 100));
  WriteFileBytes(run.Path(), file);
  ASSERT_TRUE(run.s.Start(run.Options()));
  ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
  ASSERT_TRUE(run.s.Send("cEdited\r"));
  ASSERT_TRUE(AwaitScreen(run.s, Plus(ListingOne(), {{{"What's the clue  : ", 7}, {"Edited", 15}}, kContinue}), 6, 10));
  ASSERT_TRUE(run.s.Send("y"));
  ASSERT_TRUE(AwaitListing(run.s, ListingTwo()));
  // Enter and "y" move on to the partial slot. Loading it must fail just as at a clean end of
  // file, and the 100 bytes must still be there afterwards.
  ASSERT_TRUE(run.s.Send("\ry"));
  ASSERT_TRUE(AwaitScreen(run.s, {Report(kLoadFailure)}, 1, 0));
  EXPECT_EQ(run.s.WaitExit(), 100);
  RiddleRecord edited = RiddleOne();
  SetText(edited.clue, "Edited");
  EXPECT_TRUE(SameBytes(run.File(), WithSlot(file, 1, edited)));
}

// ------------------------------------------------------------------- break

TEST(RiddleEditBreak, CtrlCEndsWith255AndOnlyWrittenRiddlesKeepTheirEdits) {
  // Each case stops the editor at a different point of a riddle. Whatever was typed for a riddle
  // stays in memory until its editor is done, so only the break at "Continue?" finds the edit in
  // the file.
  struct Case {
    const char* name;
    const char* keys;     // typed before the break key
    const char* showing;  // on the screen once the keys are taken
    bool clueWritten;     // the edit reached the file before the break
  } cases[] = {
      {"at the command key", "", "C] First clue", false},
      {"in the lines editor", "aNew first\rhalf", "2> half", false},
      {"in the answer editor after a retry", "bend.\rmore", "more", false},
      {"in the clue editor after empty clues", "c\r\rhalf", "half", false},
      {"at Continue after a clue edit", "cKept\r", "Continue?", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options()));
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
    ASSERT_TRUE(run.s.Send(c.keys));
    // The break must not overtake the keys: once this text shows, the editor has taken them and is
    // at the point the case names.
    ASSERT_TRUE(run.s.WaitForText(c.showing));
    ASSERT_TRUE(run.s.Send("\x03"));
    EXPECT_EQ(run.s.WaitExit(), 255);
    EXPECT_TRUE(run.s.WaitForText("^C"));
    RiddleRecord expected = RiddleOne();
    if (c.clueWritten) SetText(expected.clue, "Kept");
    EXPECT_TRUE(SameBytes(run.File(), WithSlot(file, 1, expected)));
  }
}

// -------------------------------------------------------------------- keys

TEST(RiddleEditKeys, KeysTypedAheadAreTakenInOrder) {
  RiddleRecord one = RiddleOne();
  SetText(one.clue, "Typed clue");
  RiddleRecord two = RiddleTwo();
  // Both attempts are replayed because the refused one leaves characters behind: "FINE" over
  // "TYPED ANSWER." gives length 4 and the bytes "FINED ANSWER.".
  SetText(two.answer, "TYPED ANSWER.");
  SetText(two.answer, "FINE");
  struct Case {
    const char* typed;
    std::vector<ScreenRow> finalScreen;
    std::string edited;  // the file after the run, from the standard one
  } cases[] = {
      {"xn", Plus(ListingOne(), {kContinue}), StandardFile()},
      {"cTyped clue\ryBtyped answer.\rfine\rn",
       Plus(ListingTwo(), {{{"What's the answer: ", 9}, {"typed answer.", 3}}, {{"fine", 3}}, kContinue}),
       WithSlot(WithSlot(StandardFile(), 1, one), 2, two)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EditorRun run;
    WriteFileBytes(run.Path(), StandardFile());
    SessionOptions o = run.Options();
    // The keys wait in the terminal before the program starts, so switching to raw mode or
    // clearing the screen must not discard them. In the longer case they answer two command keys,
    // a clue, two attempts at the answer and two "Continue?" questions.
    o.typedAhead = c.typed;
    ASSERT_TRUE(run.s.Start(o));
    EXPECT_EQ(run.s.WaitExit(), 0);
    EXPECT_TRUE(AwaitScreen(run.s, c.finalScreen, int(c.finalScreen.size()) - 1, 10));
    EXPECT_TRUE(SameBytes(run.File(), c.edited));
  }
}

const char kF1[] = "\x1bOP";    // 0, then 59
const char kF7[] = "\x1b[18~";  // 0, then 65: "A"

// Such a key gives two results, and each is taken by the next read. At the command key the 0 edits
// nothing, and the 59 then answers "Continue?"; as it is not "n", riddle 2 follows after a single
// key press.
TEST(RiddleEditKeys, TwoPartCommandKeyEditsNothingAndItsSecondResultAnswersContinue) {
  EditorRun run;
  const std::string file = StandardFile();
  WriteFileBytes(run.Path(), file);
  ASSERT_TRUE(run.s.Start(run.Options()));
  ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
  const std::string tampered = Tamper(run.Path(), file, 1);
  ASSERT_TRUE(run.s.Send(kF1));
  // Riddle 2 waits for its command key.
  ASSERT_TRUE(AwaitListing(run.s, ListingTwo()));
  // If a further result were left over, it would act as the command key here and bring up
  // "Continue?"; the screen must still be the bare listing after the pause.
  ASSERT_TRUE(run.s.Settle(200));
  EXPECT_TRUE(ShowsScreen(run.s, ListingTwo()));
  EXPECT_FALSE(run.s.Exited());
  EXPECT_TRUE(SameBytes(run.File(), tampered));  // riddle 1, unedited, is not written over another's change
  ASSERT_TRUE(run.s.Send("\rn"));
  EXPECT_EQ(run.s.WaitExit(), 0);
  EXPECT_TRUE(SameBytes(run.File(), tampered));
}

// The same pair shifted by one read: the 0 answers "Continue?" and goes on, and the second result
// becomes the command key of riddle 2. With 59 nothing is edited; 65 is "A" and opens the lines
// editor.
TEST(RiddleEditKeys, TwoPartKeyAtContinueGoesOnAndGivesTheNextCommandKey) {
  struct Case {
    const char* name;
    const char* key;
    std::vector<ScreenRow> riddleTwoRows;  // below the listing, the cursor behind the last
    int cursorCol;
    const char* then;  // typed next, ending the run
    std::vector<ScreenRow> finalRows;
    std::function<void(RiddleRecord&)> edit;
  };
  const Case cases[] = {
      {"F1: 59 edits nothing", kF1, {kContinue}, 10, "n", {kContinue}, [](RiddleRecord&) {}},
      {"F7: 65 starts the lines editor", kF7, {kLinesHeading, LinePrompt(1, "")}, 3, "\rn",
       {kLinesHeading, LinePrompt(1, ""), kContinue}, [](RiddleRecord& r) { SetText(r.lines[0], ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    const std::string file = StandardFile();
    WriteFileBytes(run.Path(), file);
    ASSERT_TRUE(run.s.Start(run.Options()));
    ASSERT_TRUE(AwaitListing(run.s, ListingOne()));
    ASSERT_TRUE(run.s.Send("\r"));
    ASSERT_TRUE(AwaitScreen(run.s, Plus(ListingOne(), {kContinue}), 5, 10));
    ASSERT_TRUE(run.s.Send(c.key));
    const auto screen = Plus(ListingTwo(), c.riddleTwoRows);
    ASSERT_TRUE(AwaitScreen(run.s, screen, int(screen.size()) - 1, c.cursorCol));
    ASSERT_TRUE(run.s.Send(c.then));
    EXPECT_EQ(run.s.WaitExit(), 0);
    EXPECT_TRUE(ShowsScreen(run.s, Plus(ListingTwo(), c.finalRows)));
    RiddleRecord two = RiddleTwo();
    c.edit(two);
    EXPECT_TRUE(SameBytes(run.File(), WithSlot(file, 2, two)));
  }
}

TEST(RiddleEditKeys, PipedInputWorksAndItsEndEndsWith100) {
  // This edit must be in the file even though the run ends with an error: riddle 1 was written
  // before riddle 2 was shown.
  RiddleRecord one = RiddleOne();
  SetText(one.clue, "Piped clue");
  struct Case {
    const char* input;
    int exitCode;
    std::vector<ScreenRow> finalScreen;
    std::string file;  // after the run
  } cases[] = {
      {"\rn", 0, Plus(ListingOne(), {kContinue}), StandardFile()},
      {"cPiped clue\ry\r", 100,
       Plus(ListingTwo(), {{{"Continue? ", 5}, {"Runtime error 100 at ReadKey.", -1}}}),
       WithSlot(StandardFile(), 1, one)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    EditorRun run;
    WriteFileBytes(run.Path(), StandardFile());
    SessionOptions o = run.Options();
    // Standard input is a pipe here instead of the terminal. In the second case it runs dry at the
    // "Continue?" of riddle 2, so the report follows on the same row and the run ends with 100
    // instead of waiting for a key.
    o.stdinPipe = true;
    o.pipeInput = c.input;
    ASSERT_TRUE(run.s.Start(o));
    EXPECT_EQ(run.s.WaitExit(), c.exitCode);
    EXPECT_TRUE(ShowsScreen(run.s, c.finalScreen));
    EXPECT_TRUE(SameBytes(run.File(), c.file));
  }
}

}  // namespace
