// Ends that do not come from a file: the terminal hung up, SIGHUP, SIGTERM
// and SIGINT sent while a prompt waits, and standard input (a pipe) running
// out. The program must end at once without spinning, give the terminal back
// where it still exists, and lose nothing but edits held only in memory.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "fault_support.h"
#include "term_session.h"

namespace {

std::string WithText(std::string file, size_t at, const std::string& text) {
    file[at] = char(text.size());
    file.replace(at + 1, text.size(), text);
    return file;
}

struct Position {
    const char* name;
    const char* program;
    const char* dataFile;
    const char* keys;       // typed ahead
    const char* waitText;   // on the screen once the prompt waits (rows are read without trailing blanks)
    std::string (*expectedFile)();  // what the file must hold after the end
};

const Position kPositions[] = {
    {"LevelPrompt", LEVELEDIT_PATH, "LEVEL1.DAT", "", "What level will we be editting?", [] { return Demo().level1; }},
    {"ProgramScreen", LEVELEDIT_PATH, "LEVEL1.DAT", "1\r", "Your Choice (Q=Quit, +/- to change program):",
     [] { return Demo().level1; }},
    // Program 1 renamed and stored by "+"; the death line of program 2 is
    // being typed and lives only in memory.
    {"FieldPromptAfterPageMove", LEVELEDIT_PATH, "LEVEL1.DAT", "1\r" "a" "NewName\r" "+" "b" "half a line",
     "What will this program say when killed? half a line",
     [] { return WithText(Demo().level1, kLevelSlot + 0, "NewName"); }},
    // The new answer of riddle 1 is written back before "Continue? ".
    {"RiddleContinue", RIDDLEEDIT_PATH, "RIDDLES.DAT", "b" "echo\r", "Continue?",
     [] { return WithText(Demo().riddles, kRiddleSlot + 861, "ECHO"); }},
    {"RiddleFieldEditor", RIDDLEEDIT_PATH, "RIDDLES.DAT", "c" "half a clue", "What's the clue  : half a clue",
     [] { return Demo().riddles; }},
};

enum class Ending { kHangup, kSighup, kSigterm, kSigint, kInputEnded };
const char* const kEndingNames[] = {"Hangup", "Sighup", "Sigterm", "Sigint", "InputEnded"};
void PrintTo(Ending ending, std::ostream* out) { *out << kEndingNames[int(ending)]; }

std::set<std::string> Entries(const std::string& directory) {
    std::set<std::string> names;
    if (DIR* d = opendir(directory.c_str())) {
        while (dirent* entry = readdir(d))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
        closedir(d);
    }
    return names;
}

void PrintTo(const Position& position, std::ostream* out) { *out << position.name; }

class EndWhileWaiting : public testing::TestWithParam<std::tuple<Position, Ending>> {};

TEST_P(EndWhileWaiting, EndsAtOnceAndKeepsWhatWasWritten) {
    const auto& [position, ending] = GetParam();
    ScopedTempDir dir;
    WriteFileBytes(dir.File(position.dataFile), std::string(position.dataFile) == "RIDDLES.DAT" ? Demo().riddles : Demo().level1);

    SessionOptions options;
    options.program = position.program;
    options.workDir = dir.path;
    if (ending == Ending::kInputEnded) {
        options.stdinPipe = true;
        options.pipeInput = position.keys;
    } else {
        options.typedAhead = position.keys;
    }
    const long cpuBefore = ChildCpuMicros();
    TermSession session;
    ASSERT_TRUE(session.Start(options));

    int expectedExit = 100;
    if (ending != Ending::kInputEnded) {
        ASSERT_TRUE(session.WaitForText(position.waitText)) << session.ScreenText();
        // Let it sit at the prompt for a moment: a program that spins there
        // burns this time as CPU.
        ASSERT_TRUE(session.Settle(300));
        ASSERT_FALSE(session.Exited());
        switch (ending) {
            case Ending::kHangup: session.CloseMaster(); expectedExit = 128 + SIGHUP; break;
            case Ending::kSighup: session.Kill(SIGHUP); expectedExit = 128 + SIGHUP; break;
            case Ending::kSigterm: session.Kill(SIGTERM); expectedExit = 128 + SIGTERM; break;
            case Ending::kSigint: session.Kill(SIGINT); expectedExit = 255; break;
            case Ending::kInputEnded: break;
        }
    }
    ASSERT_EQ(session.WaitExit(10000), expectedExit) << session.Output();
    const long cpu = ChildCpuMicros() - cpuBefore;
    EXPECT_LT(cpu, 200000) << "CPU time " << cpu << " us";

    if (ending != Ending::kHangup) {
        EXPECT_TRUE(SameTerminalSettings(session.SlaveTermios(), session.InitialTermios()));
        const std::string& output = session.Output();
        if (ending == Ending::kInputEnded) {
            EXPECT_EQ(ReportedCode(output), 100) << output;
            EXPECT_NE(output.find("Runtime error 100 at ReadKey."), std::string::npos) << output;
        } else {
            EXPECT_EQ(ReportedCode(output), -1) << output;
            EXPECT_EQ(output.find("^C") != std::string::npos, ending == Ending::kSigint) << output;
        }
    }
    EXPECT_EQ(Entries(dir.path), std::set<std::string>{position.dataFile});
    EXPECT_TRUE(FileIfPresent(dir.File(position.dataFile)) == position.expectedFile())
        << position.dataFile << " does not hold exactly what was written before the end";
}

std::string ParamName(const testing::TestParamInfo<std::tuple<Position, Ending>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + kEndingNames[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Prompts, EndWhileWaiting,
                         testing::Combine(testing::ValuesIn(kPositions),
                                          testing::Values(Ending::kHangup, Ending::kSighup, Ending::kSigterm,
                                                          Ending::kSigint, Ending::kInputEnded)),
                         ParamName);

}  // namespace

namespace {

// Two ending signals back to back (SIGHUP, then SIGTERM at once), many times,
// once the level prompt waits and within the first moments of the start,
// while the terminal is being taken: whichever handler ends the editor, the
// terminal is given back, never left raw.
TEST(EndingSignals, TwoBackToBackAlwaysGiveTheTerminalBack) {
    constexpr int kRuns = 600;
    int leftChanged = 0;
    std::string firstDifference;
    for (int run = 0; run < kRuns; ++run) {
        ScopedTempDir dir;
        SessionOptions options;
        options.program = LEVELEDIT_PATH;
        options.workDir = dir.path;
        TermSession session;
        ASSERT_TRUE(session.Start(options));
        const bool atStart = run % 2 == 1;
        if (atStart) {
            usleep(useconds_t(run % 10) * 150);  // the first 1.5 ms: start-up, raw mode being taken
        } else {
            ASSERT_TRUE(session.WaitForText("What level will we be editting?")) << session.ScreenText();
        }
        // The second a few microseconds after the first: while its handler runs.
        kill(session.Pid(), SIGHUP);
        const auto sent = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - sent < std::chrono::microseconds(run % 20)) {
        }
        kill(session.Pid(), SIGTERM);
        const int status = session.WaitExit(10000);
        EXPECT_TRUE(status == 128 + SIGHUP || status == 128 + SIGTERM) << "run " << run << ": status " << status;
        const testing::AssertionResult same = SameTerminalSettings(session.SlaveTermios(), session.InitialTermios());
        if (!same) {
            if (leftChanged++ == 0) firstDifference = same.message();
        }
    }
    EXPECT_EQ(leftChanged, 0) << "of " << kRuns << " runs; the first: " << firstDifference;
}

}  // namespace
