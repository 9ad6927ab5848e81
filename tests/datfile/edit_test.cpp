// datfile edit: sessions with a scripted editor on a pseudo-terminal, each
// checking the data file byte for byte and what stays in the scratch
// directory (TMPDIR).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "run_datfile.h"
#include "term_session.h"

namespace {

const char* const kQuestion = "Edit again? (y/n) ";
const char* const kQuestionShown = "Edit again? (y/n)";  // a screen's row, trailing blank trimmed

// The scripted editor: each run is the next of step1, step2, ... in `dir`,
// sourced by sh with the scratch file as $1.
std::string WriteScriptedEditor(const std::string& dir, const std::vector<std::string>& steps) {
    for (size_t i = 0; i < steps.size(); ++i)
        WriteFileBytes(dir + "/step" + std::to_string(i + 1), steps[i] + "\n");
    WriteFileBytes(dir + "/editor.sh",
                   "n=$(cat '" + dir + "/count' 2>/dev/null || echo 0); n=$((n + 1)); echo $n >'" + dir +
                       "/count'\n"
                       ". '" + dir + "/step'$n\n");
    return "sh '" + dir + "/editor.sh'";
}

std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
    const size_t at = bytes.find(from);
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

const char* const kRename = "sed -i 's/\"Sentinel\"/\"Guardian\"/' \"$1\"";
const char* const kOutOfRange = "sed -i 's/\"reward\": 50/\"reward\": 5000000000/' \"$1\"";
const char* const kBackInRange = "sed -i 's/5000000000/50/' \"$1\"";

struct EditSession {
    const char* name;
    std::vector<std::string> steps;    // the editor's runs
    std::vector<std::string> answers;  // typed at each "Edit again?"
    int status;
    const char* told;                  // a regular expression the terminal shows; nullptr: no message at all
    bool renamed;                      // LEVEL1.DAT ends as the edited text ("Guardian"), else as it began
    const char* scratchHolds;          // what the one scratch file left holds; nullptr: none is left
    std::string editor = "";           // instead of the scripted one
    bool inputFromPipe = false;        // no terminal to ask on
    std::string appended = "";         // what the editor added to LEVEL1.DAT itself
};

void PrintTo(const EditSession& c, std::ostream* out) { *out << c.name; }

class EditSessions : public testing::TestWithParam<EditSession> {};

TEST_P(EditSessions, WriteOnlyCheckedTextOverTheFileAsExportedAndKeepEverythingElse) {
    const EditSession& c = GetParam();
    if (std::getenv("E2E_LAUNCHER") != nullptr) GTEST_SKIP() << "the scripted editor is a POSIX shell script";
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo", dir.path}, "").status, 0);
    ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 0700), 0);
    const std::string before = ReadFileBytes(dir.File("LEVEL1.DAT"));
    ASSERT_EQ(Count(before, "Sentinel"), 1u);
    const std::string scripted = WriteScriptedEditor(dir.path, c.steps);

    TermSession session;
    SessionOptions options;
    options.program = DATFILE_PATH;
    options.args = {"edit", "LEVEL1.DAT"};
    options.workDir = dir.path;
    options.cols = 200;
    // VISUAL comes before EDITOR: an EDITOR that fails shows it does.
    options.env = {{"TMPDIR", dir.File("tmp")},
                   {"VISUAL", c.editor.empty() ? scripted : ""},
                   {"EDITOR", c.editor.empty() ? "false" : c.editor}};
    options.stdinPipe = c.inputFromPipe;
    ASSERT_TRUE(session.Start(options));
    for (size_t i = 0; i < c.answers.size(); ++i) {
        ASSERT_TRUE(session.WaitFor([&] { return Count(session.Output(), kQuestion) > i; }, 10000))
            << session.ScreenText();
        ASSERT_TRUE(session.Send(c.answers[i]));
    }
    EXPECT_EQ(session.WaitExit(20000), c.status) << session.ScreenText();
    if (c.told == nullptr) EXPECT_EQ(session.ScreenText().find("datfile:"), std::string::npos) << session.ScreenText();
    else EXPECT_TRUE(std::regex_search(session.ScreenText(), std::regex(c.told))) << session.ScreenText();
    EXPECT_EQ(Count(session.Output(), kQuestion), c.answers.size()) << session.ScreenText();

    const std::string expected = (c.renamed ? Replaced(before, "Sentinel", "Guardian") : before) + c.appended;
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), expected);
    const std::vector<std::string> left = DirectoryNames(dir.File("tmp"));
    if (c.scratchHolds == nullptr) {
        EXPECT_TRUE(left.empty()) << left.front();
        return;
    }
    ASSERT_EQ(left.size(), 1u);
    const std::string scratch = dir.File("tmp/" + left[0]);
    EXPECT_TRUE(std::regex_match(left[0], std::regex("datfile-LEVEL1\\.DAT-[0-9A-Za-z]{6}\\.json"))) << left[0];
    EXPECT_NE(ReadFileBytes(scratch).find(c.scratchHolds), std::string::npos) << ReadFileBytes(scratch);
    EXPECT_NE(session.ScreenText().find("nothing written to LEVEL1.DAT; your text is kept in " + scratch),
              std::string::npos)
        << session.ScreenText();
    struct stat status;
    ASSERT_EQ(stat(scratch.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EditSessions,
    testing::Values(
        EditSession{"Unchanged", {":"}, {}, 0, "datfile: LEVEL1\\.DAT: no change made; nothing written", false, nullptr},
        EditSession{"LayoutChangedOnly",
                    {"sed -i 's/^ *//' \"$1\""},
                    {},
                    0,
                    "datfile: LEVEL1\\.DAT: no change made; nothing written",
                    false,
                    nullptr},
        EditSession{"ChangedAndValid", {kRename}, {}, 0, nullptr, true, nullptr},
        EditSession{"InvalidThenFixed",
                    {kOutOfRange, std::string(kBackInRange) + "; " + kRename},
                    {"y\r"},
                    0,
                    "records\\[0\\]\\.reward: 5000000000 is outside 32 bits",
                    true,
                    nullptr},
        EditSession{"InvalidTwiceThenGivenUp",
                    {kOutOfRange, "sed -i 's/\"records\"/\"recs\"/' \"$1\""},
                    {"y\r", "maybe\r", "n\r"},  // anything but yes or no asks again
                    1,
                    "reward: 5000000000 is outside 32 bits[\\s\\S]*recs: unknown field",
                    false,
                    "\"recs\""},
        EditSession{"InvalidWithNoTerminalToAsk",
                    {kOutOfRange},
                    {},
                    1,
                    "reward: 5000000000 is outside 32 bits",
                    false,
                    "5000000000",
                    "",
                    true},
        EditSession{"FileChangedMeanwhile",
                    {std::string("printf x >>LEVEL1.DAT; ") + kRename},
                    {},
                    1,
                    "LEVEL1\\.DAT: changed by another program while it was edited; left as it is",
                    false,
                    "Guardian",
                    "",
                    false,
                    "x"},
        EditSession{"EditorMissing",
                    {},
                    {},
                    1,
                    "the editor no-such-editor-here ended with status 127 \\(not found\\)",
                    false,
                    "\"Sentinel\"",
                    "no-such-editor-here"},
        EditSession{"EditorKilled",
                    {std::string(kRename) + "; kill -KILL $$"},
                    {},
                    1,
                    "ended (by signal 9 \\(Killed\\)|with status 137)",
                    false,
                    "Guardian"},
        // An editor given with options of its own, and the scratch file's name
        // as an argument of its own.
        EditSession{"EditorWithArguments", {}, {}, 0, nullptr, true, nullptr, "sed -i s/Sentinel/Guardian/"}),
    [](const testing::TestParamInfo<EditSession>& info) { return std::string(info.param.name); });

// The same sessions on the Windows build under wine, as far as a batch file
// plays the editor: each run of it is the next of step1.bat, step2.bat, ...
// with the scratch file as %1; TMP names the scratch directory.
struct WineSession {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> answers;
    int status;
    const char* told;          // a regular expression the console shows; nullptr: no message at all
    const char* endsAs;        // "before", "renamed" or "appended" (x and CR LF after the bytes before)
    const char* scratchHolds;  // nullptr: no scratch file is left
    std::string editor = "";   // instead of the batch file
};

void PrintTo(const WineSession& c, std::ostream* out) { *out << c.name; }

std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

class EditSessionsUnderWine : public testing::TestWithParam<WineSession> {};

TEST_P(EditSessionsUnderWine, WriteOnlyCheckedTextOverTheFileAsExported) {
    const WineSession& c = GetParam();
    if (std::getenv("E2E_LAUNCHER") == nullptr)
        GTEST_SKIP() << "the Windows build's sessions, run under wine; the POSIX build runs EditSessions";
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo", dir.path}, "").status, 0);
    ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 0700), 0);
    const std::string before = ReadFileBytes(dir.File("LEVEL1.DAT"));
    const RunResult exported = RunDatfile({"export", "LEVEL1.DAT"}, dir.path);
    ASSERT_EQ(exported.status, 0) << exported.err;
    WriteFileBytes(dir.File("guardian.json"), Replaced(exported.out, "\"Sentinel\"", "\"Guardian\""));
    WriteFileBytes(dir.File("huge.json"), Replaced(exported.out, "\"reward\": 50", "\"reward\": 5000000000"));
    const std::string win = WindowsPath(dir.path);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        std::string step = c.steps[i];
        for (size_t at = step.find("DIR"); at != std::string::npos; at = step.find("DIR", at)) step.replace(at, 3, win);
        WriteFileBytes(dir.File("step" + std::to_string(i + 1) + ".bat"), "@echo off\r\n" + step + "\r\n");
    }
    WriteFileBytes(dir.File("editor.bat"), "@echo off\r\nset n=0\r\nif exist " + win + "\\count set /p n=<" + win +
                                               "\\count\r\nset /a n=n+1\r\n>" + win + "\\count echo %n%\r\ncall " +
                                               win + "\\step%n%.bat %1\r\n");
    TermSession session;
    SessionOptions options;
    options.program = "cmd";  // through wine: its cmd, which sets TMP for datfile
    options.args = {"/c", "set TMP=" + WindowsPath(dir.File("tmp")) + "&& " + WindowsPath(DATFILE_PATH) +
                              " edit LEVEL1.DAT"};
    options.workDir = dir.path;
    options.cols = 200;
    options.env = {{"VISUAL", c.editor.empty() ? "cmd /c " + win + "\\editor.bat" : ""},
                   {"EDITOR", c.editor.empty() ? "no-such-editor-here" : c.editor}};
    ASSERT_TRUE(session.Start(options));
    for (size_t i = 0; i < c.answers.size(); ++i) {
        ASSERT_TRUE(session.WaitFor([&] { return Count(session.ScreenText(), kQuestionShown) > i; }, 20000))
            << session.ScreenText();
        // wine's console takes keys typed before the program reads as the
        // terminal's cooked input (Enter as LF, which ends no line there):
        // the answer goes once the console has been quiet a while.
        session.Settle(2000);
        ASSERT_TRUE(session.Send(c.answers[i]));
    }
    EXPECT_EQ(session.WaitExit(30000), c.status) << session.ScreenText();
    if (c.told == nullptr) EXPECT_EQ(session.ScreenText().find("datfile:"), std::string::npos) << session.ScreenText();
    else EXPECT_TRUE(std::regex_search(session.ScreenText(), std::regex(c.told))) << session.ScreenText();
    const std::string endsAs = c.endsAs;
    const std::string expected = endsAs == "renamed" ? Replaced(before, "Sentinel", "Guardian")
                                 : endsAs == "appended" ? before + "x\r\n"
                                                        : before;
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), expected);
    const std::vector<std::string> left = DirectoryNames(dir.File("tmp"));
    if (c.scratchHolds == nullptr) {
        EXPECT_TRUE(left.empty()) << left.front();
        return;
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(ReadFileBytes(dir.File("tmp/" + left[0])).find(c.scratchHolds), std::string::npos);
    EXPECT_NE(session.ScreenText().find("your text is kept in " + WindowsPath(dir.File("tmp/" + left[0]))),
              std::string::npos)
        << session.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EditSessionsUnderWine,
    testing::Values(
        WineSession{"Unchanged", {"rem"}, {}, 0, "LEVEL1\\.DAT: no change made; nothing written", "before", nullptr},
        WineSession{"ChangedAndValid", {"copy /y DIR\\guardian.json %1 >nul"}, {}, 0, nullptr, "renamed", nullptr},
        WineSession{"InvalidThenFixed",
                    {"copy /y DIR\\huge.json %1 >nul", "copy /y DIR\\guardian.json %1 >nul"},
                    {"y\r"},
                    0,
                    "records\\[0\\]\\.reward: 5000000000 is outside 32 bits",
                    "renamed",
                    nullptr},
        WineSession{"InvalidThenGivenUp",
                    {"copy /y DIR\\huge.json %1 >nul"},
                    {"n\r"},
                    1,
                    "records\\[0\\]\\.reward: 5000000000 is outside 32 bits",
                    "before",
                    "5000000000"},
        WineSession{"FileChangedMeanwhile",
                    {"copy /y DIR\\guardian.json %1 >nul\r\necho x>>DIR\\LEVEL1.DAT"},
                    {},
                    1,
                    "LEVEL1\\.DAT: changed by another program while it was edited; left as it is",
                    "appended",
                    "Guardian"},
        WineSession{"EditorMissing",
                    {},
                    {},
                    1,
                    "the editor no-such-editor-here cannot be started",
                    "before",
                    "\"Sentinel\"",
                    "no-such-editor-here"}),
    [](const testing::TestParamInfo<WineSession>& info) { return std::string(info.param.name); });

// Starts datfile edit with `args` in `dir` (on a pseudo-terminal), the
// scripted editor as VISUAL, scratch files in dir/tmp.
bool StartEdit(TermSession& session, const std::string& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& steps) {
    SessionOptions options;
    options.program = DATFILE_PATH;
    options.args = args;
    options.workDir = dir;
    options.cols = 200;
    options.env = {{"TMPDIR", dir + "/tmp"}, {"VISUAL", WriteScriptedEditor(dir, steps)}, {"EDITOR", "false"}};
    return mkdir((dir + "/tmp").c_str(), 0700) == 0 && session.Start(options);
}

// leveledit opens the file while its text is in the editor: nothing is
// written, the text stays. A file an editor holds already is not edited at
// all.
TEST(EditHeldFile, NothingIsWrittenWhileLeveleditHoldsTheFile) {
    if (std::getenv("E2E_LAUNCHER") != nullptr) GTEST_SKIP() << "the scripted editor is a POSIX shell script";
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo", dir.path}, "").status, 0);
    const std::string before = ReadFileBytes(dir.File("LEVEL1.DAT"));
    // The editor says it has started, then waits (up to a bound) for the go.
    TermSession edit;
    ASSERT_TRUE(StartEdit(edit, dir.path, {"edit", "LEVEL1.DAT"},
                          {std::string(kRename) + "; : >started; i=0; while [ ! -e go ] && [ $i -lt 300 ]; do sleep 0.1; "
                                                  "i=$((i + 1)); done"}));
    ASSERT_TRUE(edit.WaitFor([&] { return access(dir.File("started").c_str(), F_OK) == 0; }, 10000));

    TermSession leveledit;
    SessionOptions options;
    options.program = LEVELEDIT_PATH;
    options.workDir = dir.path;
    ASSERT_TRUE(leveledit.Start(options));
    ASSERT_TRUE(leveledit.Send("1\r"));
    ASSERT_TRUE(leveledit.WaitForText("Sentinel")) << leveledit.ScreenText();
    WriteFileBytes(dir.File("go"), "");
    EXPECT_EQ(edit.WaitExit(20000), 1) << edit.ScreenText();
    EXPECT_NE(edit.ScreenText().find("LEVEL1.DAT: open in an editor or another datfile; left as it is"),
              std::string::npos)
        << edit.ScreenText();
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), before);
    const std::vector<std::string> left = DirectoryNames(dir.File("tmp"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(ReadFileBytes(dir.File("tmp/" + left[0])).find("Guardian"), std::string::npos);

    // Still held: refused before any editor runs or any scratch file is made.
    const RunResult refused = RunDatfile({"edit", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "datfile: LEVEL1.DAT: open in an editor or another datfile; close it and edit again\n");
    EXPECT_EQ(DirectoryNames(dir.File("tmp")), left);
    ASSERT_TRUE(leveledit.Send("q"));
    EXPECT_EQ(leveledit.WaitExit(), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), before);
}

// Ctrl-C while the editor runs ends the editor (datfile tells it), and at
// the question ends datfile: either way nothing is written and the text stays.
TEST(EditInterrupted, CtrlCWritesNothing) {
    if (std::getenv("E2E_LAUNCHER") != nullptr) GTEST_SKIP() << "the scripted editor is a POSIX shell script";
    const std::string waitForever = "; : >started; while :; do sleep 0.1; done";
    struct Case {
        std::vector<std::string> steps;
        int status;
        const char* told;
    };
    const Case cases[] = {
        {{std::string(kRename) + waitForever}, 1, "was ended by signal 2"},
        {{kOutOfRange}, 128 + SIGINT, kQuestion},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        ASSERT_EQ(RunDatfile({"demo", dir.path}, "").status, 0);
        const std::string before = ReadFileBytes(dir.File("LEVEL1.DAT"));
        TermSession edit;
        ASSERT_TRUE(StartEdit(edit, dir.path, {"edit", "LEVEL1.DAT"}, c.steps));
        ASSERT_TRUE(edit.WaitFor(
            [&] {
                return access(dir.File("started").c_str(), F_OK) == 0 ||
                       edit.Output().find(kQuestion) != std::string::npos;
            },
            10000));
        ASSERT_TRUE(edit.Send("\x03"));
        EXPECT_EQ(edit.WaitExit(20000), c.status) << edit.ScreenText();
        EXPECT_NE(edit.ScreenText().find(c.told), std::string::npos) << edit.ScreenText();
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), before);
        const std::vector<std::string> left = DirectoryNames(dir.File("tmp"));
        ASSERT_EQ(left.size(), 1u);
        const std::string text = ReadFileBytes(dir.File("tmp/" + left[0]));  // as the editor left it
        EXPECT_EQ(Count(text, "Guardian") + Count(text, "5000000000"), 1u) << text;
    }
}

// The file's name goes to the editor's command as an argument, never as
// words of its own: a name with quotes and a command substitution in it.
TEST(EditFileName, ReachesTheEditorAsOneArgument) {
    if (std::getenv("E2E_LAUNCHER") != nullptr) GTEST_SKIP() << "the scripted editor is a POSIX shell script";
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo", dir.path}, "").status, 0);
    const std::string name = "it's \"$(touch pwned)\" `touch pwned`.dat";
    const std::string before = ReadFileBytes(dir.File("LEVEL1.DAT"));
    ASSERT_EQ(rename(dir.File("LEVEL1.DAT").c_str(), dir.File(name).c_str()), 0);
    TermSession edit;
    ASSERT_TRUE(StartEdit(edit, dir.path, {"edit", "--kind", "level", name}, {kRename}));
    EXPECT_EQ(edit.WaitExit(20000), 0) << edit.ScreenText();
    EXPECT_EQ(ReadFileBytes(dir.File(name)), Replaced(before, "Sentinel", "Guardian"));
    EXPECT_EQ(access(dir.File("pwned").c_str(), F_OK), -1);
    EXPECT_EQ(DirectoryNames(dir.File("tmp")), std::vector<std::string>{});
}

// What edit refuses before it makes anything.
TEST(EditCommandLine, RefusesWhatItCannotEdit) {
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo", dir.path}, "").status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"edit"}, 2, "datfile: edit takes one FILE\nTry 'datfile --help' for more information.\n"},
        {{"edit", "-"}, 2, "datfile: edit takes a FILE, not standard input\nTry 'datfile --help' for more information.\n"},
        {{"edit", "notes.txt"}, 2,
         "datfile: notes.txt: the name tells no kind; give --kind level or --kind riddles\nTry 'datfile --help' for "
         "more information.\n"},
        {{"edit", "LEVEL2.DAT"}, 1, "datfile: " + AsShown("LEVEL2.DAT") + ": no such file\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = RunDatfile(c.args, dir.path);
        EXPECT_EQ(result.status, c.status) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
    }
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "RIDDLES.DAT"}));
}

}  // namespace
