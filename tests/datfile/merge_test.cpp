// datfile merge as git's merge driver, set up with the README's lines in a
// scratch repository; and the command's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "git_repository.h"
#include "run_datfile.h"
#include "temp_files.h"
#include "term_session.h"

namespace {

// Each test builds BASE, OURS and THEIRS as byte strings, runs a three-way merge through datfile
// and compares the bytes, messages and exit status it leaves. Two tests go through git, where the
// driver comes from README lines and the sides are commits on two branches; the others call
// datfile directly in a temporary directory. Expected files are made by applying edits to the
// starting bytes, so a byte changed elsewhere fails too. Edits must be committed on both branches
// before the merge, and repositories and directories are new for each run, so no state passes
// between cases.
constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = 912;

// A counted text written into a file: length byte at `at`, then the text.
void SetText(std::string& file, size_t at, const std::string& text) {
    // The length is one byte, so the text may have at most 255 characters. The text overwrites as
    // many bytes as it has, which keeps the file's size as long as it fits before the end. What a
    // longer old text had beyond it stays: "Worm" over "Crawler" gives length 4 and leaves "ler"
    // behind.
    file[at] = char(text.size());
    file.replace(at + 1, text.size(), text);
}

// A program appended to a level file: its name, everything else zero.
void AppendProgram(std::string& file, const std::string& name) {
    // A whole slot is added, so the file stays a multiple of 776 bytes and the new program's
    // number is the old size divided by 776. On a file of 3104 bytes it becomes program 4.
    std::string slot(kLevelSlot, '\0');
    SetText(slot, 0, name);
    file += slot;
}

using Edit = std::function<void(std::string&)>;

// Each edit gets its own copy of the demo bytes, so `merged` has to repeat whatever is expected to
// survive from either side. The report is compared as a whole with standard error, and whether it
// is empty selects the set of checks.
struct GitMergeCase {
    const char* what;
    const char* file;    // as the demo makes it
    Edit ours, theirs;   // made on two branches from the demo commit
    Edit merged;         // applied to the demo file: what the merge leaves
    std::string report;  // what datfile tells of a conflict; "" for a clean merge
};

// The demo files committed in a new repository set up with the README's
// lines, then each side's edit on a branch of its own, merged.
TEST(Merge, MergesBranchesInGitWithTheReadmeLines) {
    std::string noGit;
    if (!HaveGit(noGit)) GTEST_SKIP() << noGit;
    const std::string attributes = ReadmeLine("*.DAT diff=");
    const std::string configure = ReadmeLine("git config merge.datfile.driver ");
    // Git joins the two lines by the driver's name: the attribute merge=datfile selects the
    // command configured as merge.datfile.driver. If the README loses either line, the test stops
    // here with a clear message.
    ASSERT_NE(attributes.find("merge=datfile"), std::string::npos) << "README.md: " << attributes;
    ASSERT_NE(configure, "") << "README.md shows no git config line for the merge driver";

    // Slot offsets of the fields the cases edit.
    auto name = [](size_t program) { return program * kLevelSlot; };
    // The edits write one byte, enough for rewards up to 255. For program 3 it lies at 3 * 776 +
    // 772 = 3100.
    auto reward = [](size_t program) { return program * kLevelSlot + 772; };
    auto answer = [](size_t riddle) { return riddle * kRiddleSlot + 861; };
    // The clue starts 51 bytes before the answer, so after its length byte it has room for 50
    // characters; a longer one would run into the answer's length. For riddle 4 it starts at 4 *
    // 912 + 810 = 4458.
    auto clue = [](size_t riddle) { return riddle * kRiddleSlot + 810; };
    // The merge works by whole records. When both sides change program 2, ours is kept entire, so
    // their reward of 30 is reported but not taken, while changes to other records still go in:
    // Wraith lands in slot 5 although slot 4 is in conflict. Slot 0 is not counted as a program,
    // so a file cut to two slots has 1 program. A deletion is taken only if ours left all the
    // deleted records alone; a change to program 3 keeps program 2 as well, since dropping it
    // alone would leave a hole, and that makes three conflicts.
    const std::vector<GitMergeCase> cases = {
        {"different programs", "LEVEL1.DAT", [&](std::string& f) { SetText(f, name(1), "Guard"); },
         [&](std::string& f) { f[reward(3)] = char(250); },
         [&](std::string& f) { SetText(f, name(1), "Guard"), f[reward(3)] = char(250); }, ""},
        {"one program two ways", "LEVEL1.DAT",
         [&](std::string& f) { SetText(f, name(2), "Spider"), f[reward(3)] = 99; },
         [&](std::string& f) { SetText(f, name(2), "Worm"), f[reward(2)] = 30; },
         [&](std::string& f) { SetText(f, name(2), "Spider"), f[reward(3)] = 99; },
         "datfile: LEVEL1.DAT: 1 conflict, our side kept in it\n"
         "program 2:\n"
         "  base:   name: Crawler\n"
         "  ours:   name: Spider\n"
         "  theirs: name: Worm\n"
         "  base:   reward: 20\n"
         "  theirs: reward: 30\n"},
        {"programs appended on both sides", "LEVEL1.DAT", [&](std::string& f) { AppendProgram(f, "Imp"); },
         [&](std::string& f) { AppendProgram(f, "Ghost"), AppendProgram(f, "Wraith"); },
         [&](std::string& f) { AppendProgram(f, "Imp"), AppendProgram(f, "Wraith"); },
         "datfile: LEVEL1.DAT: 1 conflict, our side kept in it\n"
         "program 4:\n"
         "  base:   (none: the file ends before it)\n"
         "  ours:   name: Imp\n"
         "  theirs: name: Ghost\n"},
        {"a deletion on their side", "LEVEL1.DAT", [&](std::string& f) { SetText(f, name(1), "Guard"); },
         [&](std::string& f) { f.resize(2 * kLevelSlot); },
         [&](std::string& f) { SetText(f, name(1), "Guard"), f.resize(2 * kLevelSlot); }, ""},
        {"a deletion on their side under a change on ours", "LEVEL1.DAT",
         [&](std::string& f) { f[reward(3)] = char(250); }, [&](std::string& f) { f.resize(2 * kLevelSlot); },
         [&](std::string& f) { f[reward(3)] = char(250); },
         "datfile: LEVEL1.DAT: 3 conflicts, our side kept in each\n"
         "the number of programs: base 3 programs, ours 3 programs, theirs 1 program, and a deletion would leave a "
         "hole\n"
         "program 2:\n"
         "  theirs: (none: the file ends before it)\n"
         "  base, ours: name: Crawler\n"
         "  base, ours: deathLine: I only wanted to index you...\n"
         "  base, ours: killLine: You have been crawled.\n"
         "  base, ours: totalSize: 64\n"
         "  base, ours: reward: 20\n"
         "program 3:\n"
         "  theirs: (none: the file ends before it)\n"
         "  base:   reward: 200\n"
         "  ours:   reward: 250\n"},
        {"different riddles", "RIDDLES.DAT", [&](std::string& f) { SetText(f, answer(1), "KEYS"); },
         [&](std::string& f) { SetText(f, clue(4), "Over easy"); },
         [&](std::string& f) { SetText(f, answer(1), "KEYS"), SetText(f, clue(4), "Over easy"); }, ""},
        {"one riddle two ways", "RIDDLES.DAT", [&](std::string& f) { SetText(f, answer(2), "STEPS"); },
         [&](std::string& f) { SetText(f, answer(2), "TRACKS"), SetText(f, answer(3), "ECHO"); },
         [&](std::string& f) { SetText(f, answer(2), "STEPS"), SetText(f, answer(3), "ECHO"); },
         "datfile: RIDDLES.DAT: 1 conflict, our side kept in it\n"
         "riddle 2:\n"
         "  base:   answer: FOOTSTEPS\n"
         "  ours:   answer: STEPS\n"
         "  theirs: answer: TRACKS\n"},
    };

    for (const GitMergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir home;
        const GitRepository repository = GitRepositoryUnder(home.path);
        ASSERT_TRUE(MakeDemoRepository(repository, attributes, configure, "merge.datfile.driver"));
        auto git = [&](const std::vector<std::string>& args) { return Git(repository, args); };
        const std::string path = repository.path + "/" + c.file;
        // Read before any edit: these bytes are the common ancestor that git hands to the driver
        // as BASE.
        const std::string demo = ReadFileBytes(path);

        git({"switch", "-q", "-c", "theirs"});
        std::string edited = demo;
        c.theirs(edited);
        WriteFileBytes(path, edited);
        git({"commit", "-q", "-a", "-m", "theirs"});
        // "-" goes back to the branch before, whatever its name. The next edit starts again from
        // `demo`, because `edited` still holds their change.
        git({"switch", "-q", "-"});
        edited = demo;
        c.ours(edited);
        WriteFileBytes(path, edited);
        // This commit makes the branches diverge. Without it git would fast-forward and not call
        // the driver at all.
        git({"commit", "-q", "-a", "-m", "ours"});

        // Run directly, not through the helper, because the checks need the exit status and
        // standard error. --no-edit keeps git from opening an editor for the merge message.
        const RunResult merge = RunProgram("git", {"merge", "--no-edit", "theirs"}, repository.path, "", repository.env);
        std::string expected = demo;
        c.merged(expected);
        // Holds for conflicts too: the file must be a whole data file with no conflict markers in
        // it.
        EXPECT_EQ(ReadFileBytes(path), expected);
        const std::string status = git({"status", "--porcelain"});
        if (c.report.empty()) {
            EXPECT_EQ(merge.status, 0) << merge.out << merge.err;
            EXPECT_EQ(merge.err, "");
            EXPECT_EQ(status, "");
            // %p prints the parents separated by spaces, so a space means at least two of them,
            // which is a merge commit.
            EXPECT_NE(git({"log", "-1", "--format=%p"}).find(' '), std::string::npos) << "no merge commit";
        } else {
            EXPECT_NE(merge.status, 0);
            EXPECT_NE(merge.out.find(std::string("CONFLICT (content): Merge conflict in ") + c.file),
                      std::string::npos)
                << merge.out;
            EXPECT_EQ(merge.err, c.report);
            // UU is git's mark for a path changed on both sides and still unmerged.
            EXPECT_EQ(status, std::string("UU ") + c.file + "\n");
        }
    }
}

// Status 1 goes with a file that cannot be read, status 2 with arguments that cannot be used.
struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string message;  // the first line on standard error
};

// Files that cannot be read and names that tell no kind leave OURS as it was
// and nothing beside it.
TEST(Merge, RefusesWithOursLeftAsItIs) {
    // The three files are filled with different letters, so bytes taken from another side would
    // show in OURS.
    const std::string ours = std::string(2 * kLevelSlot, 'o');
    // A NAME, when given, decides the kind even if OURS would tell one: notes.txt is refused
    // although OURS is LEVEL1.DAT. Without a NAME, OURS decides, which is why the last case
    // complains about "theirs".
    const std::vector<Refusal> cases = {
        {{"merge", "base", "LEVEL1.DAT", "missing"}, 1, "datfile: missing: no such file; LEVEL1.DAT left as it is"},
        {{"merge", "missing", "LEVEL1.DAT", "theirs", "LEVEL1.DAT"}, 1,
         "datfile: missing: no such file; LEVEL1.DAT left as it is"},
        {{"merge", "base", "LEVEL1.DAT"}, 2, "datfile: merge takes BASE, OURS and THEIRS, then at most a NAME"},
        {{"merge", "base", "LEVEL1.DAT", "theirs", "LEVEL1.DAT", "more"}, 2,
         "datfile: merge takes BASE, OURS and THEIRS, then at most a NAME"},
        {{"merge", "base", "LEVEL1.DAT", "theirs", "notes.txt"}, 2,
         "datfile: notes.txt: the name tells no kind; give --kind level or --kind riddles"},
        {{"merge", "base", "theirs", "LEVEL1.DAT"}, 2,
         "datfile: theirs: the name tells no kind; give --kind level or --kind riddles"},
    };
    for (const Refusal& c : cases) {
        ScopedTempDir dir;
        WriteFileBytes(dir.File("base"), std::string(2 * kLevelSlot, 'b'));
        WriteFileBytes(dir.File("theirs"), std::string(2 * kLevelSlot, 't'));
        WriteFileBytes(dir.File("LEVEL1.DAT"), ours);
        const RunResult result = RunDatfile(c.args, dir.path);
        EXPECT_EQ(result.status, c.status) << c.message;
        // With no newline in the output, find gives npos and the whole text is compared.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.message);
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), ours) << c.message;
        EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "base", "theirs"})) << c.message;
    }
}

// By hand, with the kind given: only OURS changes, and nothing is left
// beside it.
TEST(Merge, WritesOnlyOursWithTheKindGiven) {
    ScopedTempDir dir;
    const std::string slot0(kRiddleSlot, '\0'), a(kRiddleSlot, 'a'), b(kRiddleSlot, 'b');
    const std::string changed(kRiddleSlot, 'A');
    WriteFileBytes(dir.File("base"), slot0 + a + b);
    WriteFileBytes(dir.File("ours"), slot0 + changed + b);
    // Ours left this riddle unchanged, so the deletion is taken without a conflict and the result
    // has 2 * 912 = 1824 bytes.
    WriteFileBytes(dir.File("theirs"), slot0 + a);  // the last riddle cut off
    // None of these file names tells a kind, so the option is required here.
    const RunResult result = RunDatfile({"merge", "--kind", "riddles", "base", "ours", "theirs"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(ReadFileBytes(dir.File("ours")), slot0 + changed);
    EXPECT_EQ(ReadFileBytes(dir.File("base")), slot0 + a + b);
    EXPECT_EQ(ReadFileBytes(dir.File("theirs")), slot0 + a);
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"base", "ours", "theirs"}));
}

}  // namespace

namespace {

// While the working tree's file is open in an editor, the driver refuses as
// a conflict that names the file, and the file stays as the editor has it.
TEST(Merge, RefusesWhileAnEditorHoldsTheWorkingTreeFile) {
    std::string noGit;
    if (!HaveGit(noGit)) GTEST_SKIP() << noGit;
    ScopedTempDir home;
    const GitRepository repository = GitRepositoryUnder(home.path);
    ASSERT_TRUE(MakeDemoRepository(repository, ReadmeLine("*.DAT diff="),
                                   ReadmeLine("git config merge.datfile.driver "), "merge.datfile.driver"));
    const std::string path = repository.path + "/LEVEL1.DAT";
    const std::string demo = ReadFileBytes(path);
    // Reads the file as the current branch has it and changes one byte, so the size stays the
    // same.
    auto commitEdit = [&](size_t at, char value, const char* message) {
        std::string edited = ReadFileBytes(path);
        edited[at] = value;
        WriteFileBytes(path, edited);
        Git(repository, {"commit", "-q", "-a", "-m", message});
    };
    Git(repository, {"switch", "-q", "-c", "theirs"});
    commitEdit(kLevelSlot + 772, char(99), "theirs");
    Git(repository, {"switch", "-q", "-"});
    // The sides change programs 1 and 3, which would merge cleanly. A refusal can therefore come
    // only from the open editor.
    commitEdit(3 * kLevelSlot + 772, char(250), "ours");
    const std::string ours = ReadFileBytes(path);

    TermSession editor;
    SessionOptions options;
    options.program = LEVELEDIT_PATH;
    options.workDir = repository.path;
    ASSERT_TRUE(editor.Start(options));
    ASSERT_TRUE(editor.Send("1\r"));
    // The merge must not start until the level is on the screen, or it could run before the editor
    // has opened the file.
    ASSERT_TRUE(editor.WaitForText("Sentinel")) << editor.ScreenText();
    struct stat held = {};
    ASSERT_EQ(stat(path.c_str(), &held), 0);

    const RunResult merge = RunProgram("git", {"merge", "--no-edit", "theirs"}, repository.path, "", repository.env);
    EXPECT_NE(merge.status, 0);
    // rfind from position 0 tests only the beginning; the rest of the message is left open.
    EXPECT_EQ(merge.err.rfind("datfile: LEVEL1.DAT: open in an editor: close it and merge again; ", 0), 0u)
        << merge.err;
    EXPECT_EQ(ReadFileBytes(path), ours);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Equal bytes alone would not show that a new file had taken the name, leaving the editor with
    // an unlinked one. The inode number does.
    EXPECT_EQ(after.st_ino, held.st_ino) << "the editor's file was replaced";
    EXPECT_EQ(Git(repository, {"status", "--porcelain"}), "UU LEVEL1.DAT\n");
    editor.Send("q");
    // The editor has to be gone before the next merge, or its hold on the file could cause a
    // second refusal.
    editor.WaitExit();

    // Once the editor has ended, the merge goes through.
    Git(repository, {"merge", "--abort"});
    // The abort before this cleared the unmerged state, with which git would refuse to start
    // another merge.
    const RunResult again = RunProgram("git", {"merge", "--no-edit", "theirs"}, repository.path, "", repository.env);
    EXPECT_EQ(again.status, 0) << again.err;
    std::string expected = ours;
    expected[kLevelSlot + 772] = char(99);
    EXPECT_EQ(ReadFileBytes(path), expected);
}

// "--" ends the options, so a path that starts with "-" is a path.
TEST(Merge, TakesPathsAfterTheEndOfOptions) {
    ScopedTempDir dir;
    const std::string slot0(kLevelSlot, '\0'), a(kLevelSlot, 'a'), changed(kLevelSlot, 'A');
    WriteFileBytes(dir.File("-base"), slot0 + a);
    WriteFileBytes(dir.File("-ours"), slot0 + a);
    WriteFileBytes(dir.File("-theirs"), slot0 + changed);
    // The fourth path is the NAME. No directory "-dir" exists here: the name serves to tell the
    // kind and need not be a file.
    const RunResult result = RunDatfile({"merge", "--", "-base", "-ours", "-theirs", "-dir/LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Ours equals the base, so their changed program is taken whole.
    EXPECT_EQ(ReadFileBytes(dir.File("-ours")), slot0 + changed);
}

}  // namespace
