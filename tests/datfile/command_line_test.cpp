// datfile's command line: help and version, usage errors, and the demo files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_datfile.h"
#include "temp_files.h"

namespace {

// Both requests must succeed, write to standard output and leave standard error empty. The output
// of -h is compared with that of --help, so the two cannot drift apart.
TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    ScopedTempDir dir;
    const RunResult help = RunDatfile({"--help"}, dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(RunDatfile({"-h"}, dir.path).out, help.out);
    EXPECT_EQ(help.err, "");
    // Only these words are looked for, so the rest of the help can be reworded freely.
    for (const char* command : {"datfile show", "datfile export", "datfile import", "datfile demo", "--kind", "--output"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    // The manual: the page on POSIX, the zip's text file on Windows.
    const std::string manual = LaunchedDatfileCommand().empty()
                                   ? "The manual: man datfile\n"
                                   : "The manual: datfile.txt, in the folder of datfile.exe\n";
    // Stops the test here if the help is too short: the unsigned subtraction below would wrap
    // round and substr would throw. The manual's line must be the very end of the help.
    ASSERT_GE(help.out.size(), manual.size());
    EXPECT_EQ(help.out.substr(help.out.size() - manual.size()), manual);

    const RunResult version = RunDatfile({"--version"}, dir.path);
    EXPECT_EQ(version.status, 0);
    // PROJECT_VERSION has to be a string literal, as the compiler joins it to its neighbours.
    EXPECT_EQ(version.out, "datfile " PROJECT_VERSION "\n"
                           "Copyright (c) 2026 the leveledit and riddleedit authors\n"
                           "License: MIT (the file LICENSE that comes with the programs).\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(version.err, "");
}

// One wrong command line, without the program's name, and the complaint it must bring.
struct Misuse {
    std::vector<std::string> args;
    std::string message;  // the first of the two lines on standard error
};

TEST(CommandLine, UsageErrorsEndWithStatus2AndTouchNothing) {
    // Some cases mark a boundary. LEVEL1.DAT tells its kind by name, LEVEL13.DAT does not. After
    // "--" the word --kind is a file name and no longer an option. An empty "--output=" is
    // reported as -o, while a trailing --output is reported under its own name.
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
        {{"show", "-x", "LEVEL1.DAT"}, "datfile: unrecognized option '-x'"},
        {{"show", "--bogus", "LEVEL1.DAT"}, "datfile: unrecognized option '--bogus'"},
        {{"import", "-o", "out", "in.json", "LEVEL1.DAT"}, "datfile: -o belongs to show and export"},
        {{"demo", "--output=out"}, "datfile: -o belongs to show and export"},
        {{"show", "LEVEL1.DAT", "-o"}, "datfile: option '-o' needs a file name"},
        {{"export", "LEVEL1.DAT", "--output"}, "datfile: option '--output' needs a file name"},
        {{"show", "--output=", "LEVEL1.DAT"}, "datfile: -o needs a file name"},
        {{"demo", "--kind", "level"}, "datfile: demo takes no --kind"},
        {{"import", "--force", "in.json", "LEVEL1.DAT"}, "datfile: --force belongs to demo"},
        {{"show", "-"}, "datfile: standard input tells no kind; give --kind level or --kind riddles"},
        {{"export", "-"}, "datfile: standard input tells no kind; give --kind level or --kind riddles"},
        {{"show", "--", "--kind"}, "datfile: --kind: the name tells no kind; give --kind level or --kind riddles"},
    };
    for (const Misuse& c : cases) {
        // A new directory for each case, so that nothing left by one can affect the next.
        // LEVEL2.DAT and notes.txt are named in cases but not made here: the command line must be
        // refused before a missing file is noticed.
        ScopedTempDir dir;
        WriteFileBytes(dir.File("LEVEL1.DAT"), "level");
        WriteFileBytes(dir.File("in.json"), "{}");
        const RunResult result = RunDatfile(c.args, dir.path);
        // The first case has no arguments, so args[0] must not be read for it.
        const std::string command = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_EQ(result.err, c.message + "\nTry 'datfile --help' for more information.\n") << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "level") << command;
        // Catches a stray output file, such as "out" from the cases that pass it to import and
        // demo.
        EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.json"})) << command;
    }
}

// Four riddles in five slots and three programs in four, everything behind
// the texts zero; existing files are kept unless --force is given.
TEST(Demo, WritesTheDemoFilesAndKeepsExistingOnes) {
    // Three runs in one directory, in this order: into an empty one, over existing files without
    // --force, and over them with it.
    ScopedTempDir dir;
    const RunResult made = RunDatfile({"demo", "."}, dir.path);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "wrote " + AsShown("./RIDDLES.DAT") + "\nwrote " + AsShown("./LEVEL1.DAT") + "\n");
    const std::string riddles = ReadFileBytes(dir.File("RIDDLES.DAT"));
    const std::string level = ReadFileBytes(dir.File("LEVEL1.DAT"));
    // Slot 0 is present but holds no record, so 4 riddles take 5 * 912 = 4560 bytes and 3 programs
    // take 4 * 776 = 3104. A wrong size stops the test before substr reads at fixed offsets.
    ASSERT_EQ(riddles.size(), 5u * 912);
    ASSERT_EQ(level.size(), 4u * 776);
    // Riddle 3: three lines, the clue and the answer, zero bytes everywhere else.
    std::string riddle3(912, '\0');
    // Each text is a length byte and then its characters: \x17 is 23, so 24 bytes are replaced. A
    // line takes 81 bytes, which puts lines at 0, 81 and 162, the clue at 10 * 81 = 810 and the
    // answer at 810 + 51 = 861.
    riddle3.replace(0, 24, "\x17I speak without a mouth");
    // The literal is split after the length because a hex escape takes in every hex digit that
    // follows, and the "a" of "and" is one.
    riddle3.replace(81, 23, "\x16" "and hear without ears.");
    riddle3.replace(162, 42, "\x29I have no body, but come alive with wind.");
    riddle3.replace(810, 20, "\x13Shout into a canyon");
    riddle3.replace(861, 8, "\x07" "AN ECHO");
    // Riddle n starts at n * 912, with no header before the slots.
    EXPECT_EQ(riddles.substr(3 * 912, 912), riddle3);
    EXPECT_EQ(riddles.substr(0, 912), std::string(912, '\0'));
    // Program 3: "Daemon", 512, 200.
    std::string program3(776, '\0');
    // The three texts take 256 bytes each, so they start at 0, 256 and 512 and the two numbers at
    // 768 and 772.
    program3.replace(0, 7, "\x06" "Daemon");
    program3.replace(256, 16, "\x0FI will respawn!");
    program3.replace(512, 23, "\x16" "Forked and terminated.");
    // Low byte first: 00 02 00 00 is 2 * 256 = 512 and C8 00 00 00 is 200. The length 8 is given
    // because the literal starts with a zero byte, where a plain conversion to std::string would
    // stop.
    program3.replace(768, 8, std::string("\x00\x02\x00\x00\xC8\x00\x00\x00", 8));
    EXPECT_EQ(level.substr(3 * 776, 776), program3);

    // The counts leave out the empty slot 0: 4 and 3, not 5 and 4.
    const RunResult shown = RunDatfile({"show", "RIDDLES.DAT", "LEVEL1.DAT"}, dir.path);
    EXPECT_NE(shown.out.find("riddle file: 4 riddles\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("level file: 3 programs\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("program 2\n  name: Crawler\n"), std::string::npos) << shown.out;

    // Content that demo would not write itself, so that keeping the file and replacing it can be
    // told apart.
    WriteFileBytes(dir.File("LEVEL1.DAT"), "mine");
    // Without a directory demo takes the current one, and the messages show the same ./ paths as
    // for "demo ." above.
    const RunResult kept = RunDatfile({"demo"}, dir.path);
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err, "datfile: " + AsShown("./RIDDLES.DAT") + ": exists; kept (--force replaces it)\n"
                        "datfile: " + AsShown("./LEVEL1.DAT") + ": exists; kept (--force replaces it)\n");
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "mine");

    const RunResult forced = RunDatfile({"demo", "--force"}, dir.path);
    EXPECT_EQ(forced.status, 0) << forced.err;
    // Equal to the first run's bytes, so the demo content must not vary from run to run.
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
    // The parent "no" must not have been made on the way to the failure.
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"fresh"}));
}

}  // namespace

namespace {

// -o FILE, --output FILE and --output=FILE put into FILE the very bytes that
// standard output gets, UTF-8 text beyond ASCII included, on every system;
// a FILE that exists is emptied first.
TEST(Output, ShowAndExportWriteIntoTheFileWhatStandardOutputGets) {
    ScopedTempDir dir;
    // The later runs need these files, so the test stops here if they were not made.
    ASSERT_EQ(RunDatfile({"demo"}, dir.path).status, 0);
    const RunResult made = RunDatfile({"import", "-", "LEVEL2.DAT"}, dir.path,
                                      "{\"kind\": \"level\", \"records\": [{\"name\": \"Caf\u00e9 \u263a\"}]}");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::vector<std::string>> commands = {
        {"show", "LEVEL1.DAT", "RIDDLES.DAT"}, {"show", "LEVEL2.DAT"}, {"export", "LEVEL2.DAT"}, {"export", "RIDDLES.DAT"}};
    const std::vector<std::vector<std::string>> forms = {
        {"-o", "out.txt"}, {"-oout.txt"}, {"--output", "out.txt"}, {"--output=out.txt"}};
    for (const std::vector<std::string>& command : commands) {
        // The run without an output option is the reference for all four spellings.
        const RunResult plain = RunDatfile(command, dir.path);
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const std::vector<std::string>& form : forms) {
            std::vector<std::string> args = command;
            // Puts the option right behind the command: show LEVEL2.DAT becomes show -o out.txt
            // LEVEL2.DAT.
            args.insert(args.begin() + 1, form.begin(), form.end());
            SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
            // Old content that would still show behind a shorter output if the file were not
            // emptied first.
            WriteFileBytes(dir.File("out.txt"), std::string(100000, 'x'));
            const RunResult written = RunDatfile(args, dir.path);
            EXPECT_EQ(written.status, 0);
            EXPECT_EQ(written.out, "");
            EXPECT_EQ(written.err, "");
            EXPECT_EQ(ReadFileBytes(dir.File("out.txt")), plain.out);
        }
    }
    // Here the option comes after the file name, the order the loop above does not try.
    RunDatfile({"show", "LEVEL2.DAT", "-o", "level2.txt"}, dir.path);
    // Fixed UTF-8 bytes, c3 a9 and e2 98 ba: comparing two outputs with each other would miss an
    // encoding mistake made in both.
    EXPECT_NE(ReadFileBytes(dir.File("level2.txt")).find("  name: Caf\xc3\xa9 \xe2\x98\xba\n"), std::string::npos);
}

// A file that cannot be made, or written, is a failure: one line and status 1.
TEST(Output, AFileThatCannotBeMadeIsAFailure) {
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo"}, dir.path).status, 0);
    for (const char* command : {"show", "export"}) {
        SCOPED_TRACE(command);
        const RunResult refused = RunDatfile({command, "-o", "no/such/out.txt", "LEVEL1.DAT"}, dir.path);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        // The system's reason follows this start and is left open, as its wording is not the same
        // everywhere.
        const std::string start = "datfile: " + AsShown("no/such/out.txt") + ": cannot be written: ";
        // With position 0, rfind can match only at the very start, so this tests the prefix.
        EXPECT_EQ(refused.err.rfind(start, 0), 0u) << refused.err;
        // The first line feed is also the last character, so the message is a single line.
        EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
        EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "RIDDLES.DAT"}));
    }
}

// The -o file is emptied as it opens: never when it is a file to be read.
TEST(Output, TheFileReadIsNeverTheOutput) {
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo"}, dir.path).status, 0);
    // Kept to prove afterwards that a refused run left both files byte for byte as they were.
    const std::string level = ReadFileBytes(dir.File("LEVEL1.DAT"));
    const std::string riddles = ReadFileBytes(dir.File("RIDDLES.DAT"));
    // In the last case the output is the second of two files to be read, so checking only the
    // first would not be enough.
    const std::vector<std::vector<std::string>> commands = {
        {"export", "-o", "LEVEL1.DAT", "LEVEL1.DAT"},
        {"show", "--output=LEVEL1.DAT", "LEVEL1.DAT"},
        {"show", "-o", "RIDDLES.DAT", "LEVEL1.DAT", "RIDDLES.DAT"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        const RunResult refused = RunDatfile(command, dir.path);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        // The name stands alone behind "-o"; the one case that joins it with "=" uses LEVEL1.DAT.
        const std::string output = command[1] == "-o" ? command[2] : "LEVEL1.DAT";
        EXPECT_EQ(refused.err, "datfile: " + output + ": is the file read, " + output + "; nothing written\n");
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), level);
        EXPECT_EQ(ReadFileBytes(dir.File("RIDDLES.DAT")), riddles);
    }
}

TEST(Output, AFailedWriteIsAFailure) {
    // On Linux /dev/full opens normally and then fails each write for lack of space. This reaches
    // the failure after the opening, which a path in a missing directory cannot.
    if (!LaunchedDatfileCommand().empty()) GTEST_SKIP() << "/dev/full is POSIX";
    ScopedTempDir dir;
    ASSERT_EQ(RunDatfile({"demo"}, dir.path).status, 0);
    for (const char* command : {"show", "export"}) {
        SCOPED_TRACE(command);
        const RunResult full = RunDatfile({command, "-o", "/dev/full", "LEVEL1.DAT"}, dir.path);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "datfile: /dev/full: write error: No space left on device\n");
    }
}

}  // namespace
