// datfile's command line: help and version, usage errors, and the demo files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_datfile.h"
#include "temp_files.h"

namespace {

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    ScopedTempDir dir;
    const RunResult help = RunDatfile({"--help"}, dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(RunDatfile({"-h"}, dir.path).out, help.out);
    EXPECT_EQ(help.err, "");
    for (const char* command : {"datfile show", "datfile export", "datfile import", "datfile demo", "--kind"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;

    const RunResult version = RunDatfile({"--version"}, dir.path);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "datfile " PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

struct Misuse {
    std::vector<std::string> args;
    std::string message;  // the first of the two lines on standard error
};

TEST(CommandLine, UsageErrorsEndWithStatus2AndTouchNothing) {
    const std::vector<Misuse> cases = {
        {{}, "datfile: no command given"},
        {{"frobnicate", "LEVEL1.DAT"}, "datfile: unknown command frobnicate"},
        {{"show"}, "datfile: show takes one FILE or more"},
        {{"export", "LEVEL1.DAT", "LEVEL2.DAT"}, "datfile: export takes one FILE"},
        {{"import", "in.json"}, "datfile: import takes JSON and FILE"},
        {{"show", "LEVEL1.DAT", "notes.txt"},
         "datfile: notes.txt: the name tells no kind; give --kind level or --kind riddles"},
        {{"export", "LEVEL13.DAT"}, "datfile: LEVEL13.DAT: the name tells no kind; give --kind level or --kind riddles"},
        {{"show", "--kind", "levels", "LEVEL1.DAT"}, "datfile: unknown kind \"levels\": level or riddles"},
        {{"show", "LEVEL1.DAT", "--kind"}, "datfile: --kind needs a kind: level or riddles"},
        {{"show", "-x", "LEVEL1.DAT"}, "datfile: unknown option -x"},
        {{"demo", "--kind", "level"}, "datfile: demo takes no --kind"},
        {{"import", "--force", "in.json", "LEVEL1.DAT"}, "datfile: --force belongs to demo"},
        {{"show", "-"}, "datfile: standard input tells no kind; give --kind level or --kind riddles"},
        {{"export", "-"}, "datfile: standard input tells no kind; give --kind level or --kind riddles"},
        {{"show", "--", "--kind"}, "datfile: --kind: the name tells no kind; give --kind level or --kind riddles"},
    };
    for (const Misuse& c : cases) {
        ScopedTempDir dir;
        WriteFileBytes(dir.File("LEVEL1.DAT"), "level");
        WriteFileBytes(dir.File("in.json"), "{}");
        const RunResult result = RunDatfile(c.args, dir.path);
        const std::string command = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_EQ(result.err, c.message + "\nTry 'datfile --help' for more information.\n") << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "level") << command;
        EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.json"})) << command;
    }
}

// Four riddles in five slots and three programs in four, everything behind
// the texts zero; existing files are kept unless --force is given.
TEST(Demo, WritesTheDemoFilesAndKeepsExistingOnes) {
    ScopedTempDir dir;
    const RunResult made = RunDatfile({"demo", "."}, dir.path);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "wrote " + AsShown("./RIDDLES.DAT") + "\nwrote " + AsShown("./LEVEL1.DAT") + "\n");
    const std::string riddles = ReadFileBytes(dir.File("RIDDLES.DAT"));
    const std::string level = ReadFileBytes(dir.File("LEVEL1.DAT"));
    ASSERT_EQ(riddles.size(), 5u * 912);
    ASSERT_EQ(level.size(), 4u * 776);
    // Riddle 3: three lines, the clue and the answer, zero bytes everywhere else.
    std::string riddle3(912, '\0');
    riddle3.replace(0, 24, "\x17I speak without a mouth");
    riddle3.replace(81, 23, "\x16" "and hear without ears.");
    riddle3.replace(162, 42, "\x29I have no body, but come alive with wind.");
    riddle3.replace(810, 20, "\x13Shout into a canyon");
    riddle3.replace(861, 8, "\x07" "AN ECHO");
    EXPECT_EQ(riddles.substr(3 * 912, 912), riddle3);
    EXPECT_EQ(riddles.substr(0, 912), std::string(912, '\0'));
    // Program 3: "Daemon", 512, 200.
    std::string program3(776, '\0');
    program3.replace(0, 7, "\x06" "Daemon");
    program3.replace(256, 16, "\x0FI will respawn!");
    program3.replace(512, 23, "\x16" "Forked and terminated.");
    program3.replace(768, 8, std::string("\x00\x02\x00\x00\xC8\x00\x00\x00", 8));
    EXPECT_EQ(level.substr(3 * 776, 776), program3);

    const RunResult shown = RunDatfile({"show", "RIDDLES.DAT", "LEVEL1.DAT"}, dir.path);
    EXPECT_NE(shown.out.find("riddle file: 4 riddles\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("level file: 3 programs\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("program 2\n  name: Crawler\n"), std::string::npos) << shown.out;

    WriteFileBytes(dir.File("LEVEL1.DAT"), "mine");
    const RunResult kept = RunDatfile({"demo"}, dir.path);
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err, "datfile: " + AsShown("./RIDDLES.DAT") + ": exists; kept (--force replaces it)\n"
                        "datfile: " + AsShown("./LEVEL1.DAT") + ": exists; kept (--force replaces it)\n");
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "mine");

    const RunResult forced = RunDatfile({"demo", "--force"}, dir.path);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), level);
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "RIDDLES.DAT"}));
}

}  // namespace

namespace {

// A missing directory is made (its parents are not); a failure names it.
TEST(Demo, MakesAMissingDirectoryButNotItsParents) {
    ScopedTempDir dir;
    const RunResult made = RunDatfile({"demo", "fresh"}, dir.path);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "wrote " + AsShown("fresh/RIDDLES.DAT") + "\nwrote " + AsShown("fresh/LEVEL1.DAT") + "\n");
    EXPECT_EQ(DirectoryNames(dir.File("fresh")), (std::vector<std::string>{"LEVEL1.DAT", "RIDDLES.DAT"}));

    const RunResult refused = RunDatfile({"demo", "no/such"}, dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "datfile: " + AsShown("no/such") + ": cannot be made: no such file\n");
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"fresh"}));
}

}  // namespace
