// Every file operation of a scripted editor session is made to fail in turn
// (through the LD_PRELOAD shim fault_shim): the session is run once cleanly
// to list its operations, then once more for each of them with that one
// failing. Each run must end with the report and exit status the failure
// maps to, give the terminal back as it found it, and leave every slot of
// the data file holding either its old bytes or its new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fault_support.h"
#include "term_session.h"

namespace {

struct Scenario {
    const char* name;
    const char* editor;
    const char* program;
    const char* dataFile;
    bool startsWithFile;  // the data file is there (demo bytes) before the run
    bool fixedLength;     // the riddle file never changes its length
    size_t slotSize;
    const char* keys;     // typed ahead, the whole session
};

// Each slot is written with at most one new content, so "old or new" is
// exact: a slot written again is written with the same bytes, or its first
// write was of its old content.
const Scenario kScenarios[] = {
    // Level 1: edit two fields of program 1, page on, edit program 2, page
    // past the end (appending two empty programs) and back, edit program 3
    // and quit, which writes it.
    {"LevelEditExistingLevel", "leveledit", LEVELEDIT_PATH, "LEVEL1.DAT", true, false, kLevelSlot,
     "1\r" "a" "Renamed\r" "b" "Gone at last.\r" "+" "e" "-77\r" "+" "+" "+" "-" "-" "c" "Caught you\r" "q"},
    // Level 2 has no file yet: it is created, program 1 is stored by "-"
    // and again by "+", program 2 by the quit.
    {"LevelEditNewLevel", "leveledit", LEVELEDIT_PATH, "LEVEL2.DAT", false, false, kLevelSlot,
     "2\r" "a" "First\r" "-" "+" "d" "-5\r" "q"},
    // Lines of riddle 1, answer of riddle 2, clue of riddle 3, then "N".
    {"RiddleEditThreeRiddles", "riddleedit", RIDDLEEDIT_PATH, "RIDDLES.DAT", true, true, kRiddleSlot,
     "a" "A new first line\r" "\r" "y" "b" "an answer\r" "y" "c" "a new clue\r" "n"},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

enum class Kind { kEio, kEnospc, kShort, kEnoent };
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kEio: return "eio";
        case Kind::kEnospc: return "enospc";
        case Kind::kShort: return "short";
        case Kind::kEnoent: return "enoent";
    }
    return "?";
}

void PrintTo(Kind kind, std::ostream* out) { *out << KindName(kind); }

std::string InitialBytes(const Scenario& scenario) {
    return std::string(scenario.dataFile) == "RIDDLES.DAT" ? Demo().riddles : Demo().level1;
}

struct RunResult {
    int exitCode = -1;
    std::string output;
    testing::AssertionResult terminal = testing::AssertionSuccess();
    std::vector<std::string> log;  // one entry per watched operation
    std::optional<std::string> file;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

RunResult RunSession(const Scenario& scenario, long failAt, Kind kind, const Environment& moreEnv = {}) {
    ScopedTempDir dir;
    if (scenario.startsWithFile) WriteFileBytes(dir.File(scenario.dataFile), InitialBytes(scenario));
    const std::string logPath = dir.File("operations.log");
    SessionOptions options;
    options.program = scenario.program;
    options.workDir = dir.path;
    options.typedAhead = scenario.keys;
    options.env = {{"LD_PRELOAD", FAULT_PRELOAD}, {"FAULT_LOG", logPath}};
    if (failAt > 0) {
        options.env.push_back({"FAULT_FAIL_AT", std::to_string(failAt)});
        options.env.push_back({"FAULT_KIND", KindName(kind)});
    }
    for (const auto& variable : moreEnv) options.env.push_back(variable);
    RunResult run;
    TermSession session;
    if (!session.Start(options)) {
        ADD_FAILURE() << "cannot start " << scenario.program;
        return run;
    }
    run.exitCode = session.WaitExit(10000);
    run.output = session.Output();
    run.terminal = SameTerminalSettings(session.SlaveTermios(), session.InitialTermios());
    std::istringstream lines(FileIfPresent(logPath).value_or(""));
    for (std::string line; std::getline(lines, line);) run.log.push_back(line);
    run.file = FileIfPresent(dir.File(scenario.dataFile));
    return run;
}

// The operation named in a log line "<n> <operation>[ fail <kind>]".
std::string OperationOf(const std::string& line) {
    std::istringstream words(line);
    std::string number, operation;
    words >> number >> operation;
    return operation;
}

// The failure code an injected failure of operation n must end the program
// with. ENOSPC (and a short write, whose rest then meets a full disk) is 101.
// EIO is a read fault (161) where the program was reading: opening an
// existing file, looking up its name (after the lock, and before a record is
// shown or written back: is it still the file held?), asking its length for
// AtEnd, reading bytes (also the bytes a slot write is about to replace);
// and a write fault (160) where it was
// writing: creating the file, the write's last look at the length right
// before it writes, the write, the flush, and closing.
int ExpectedCode(const std::vector<std::string>& cleanLog, size_t n, Kind kind) {
    if (kind != Kind::kEio) return 101;
    const std::string operation = OperationOf(cleanLog[n - 1]);
    if (operation == "open" || operation == "stat" || operation == "pread" || operation == "read") return 161;
    if (operation == "fstat") {
        auto at = [&](size_t i) { return i <= cleanLog.size() ? OperationOf(cleanLog[i - 1]) : ""; };
        return at(n + 1) == "pwrite" ? 160 : 161;
    }
    return 160;  // open-create, pwrite, write, ftruncate, fdatasync, close
}

struct Figures {
    long runs = 0;
    long faults = 0;
};
std::map<std::string, Figures> figures;  // by editor

class FaultInjection : public testing::TestWithParam<std::tuple<Scenario, Kind>> {};

TEST_P(FaultInjection, EveryFailingOperationEndsWithItsReportAndNoBrokenSlot) {
    if (std::string(FAULT_PRELOAD).empty())
        GTEST_SKIP() << "sanitized editors need the ASan runtime ahead of the shim in LD_PRELOAD, "
                        "and this compiler's runtime library was not found";
    const auto& [scenario, kind] = GetParam();
    const std::optional<std::string> before =
        scenario.startsWithFile ? std::optional<std::string>(InitialBytes(scenario)) : std::nullopt;

    const RunResult clean = RunSession(scenario, 0, kind);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    ASSERT_EQ(ReportedCode(clean.output), -1) << clean.output;
    ASSERT_TRUE(clean.terminal);
    ASSERT_TRUE(clean.file.has_value());
    ASSERT_FALSE(clean.log.empty());
    const std::string after = *clean.file;
    ASSERT_NE(before.value_or(""), after) << "the session changes nothing";
    if (scenario.fixedLength) {
        ASSERT_EQ(after.size(), before->size());
        ASSERT_EQ(after.substr(0, scenario.slotSize), before->substr(0, scenario.slotSize));
    }

    Figures mine{1, 0};
    for (size_t n = 1; n <= clean.log.size(); ++n) {
        const std::string operation = OperationOf(clean.log[n - 1]);
        if (kind == Kind::kShort && operation != "pwrite" && operation != "write") continue;
        SCOPED_TRACE("operation " + std::to_string(n) + " (" + operation + ") fails with " + KindName(kind));
        const RunResult run = RunSession(scenario, long(n), kind);
        ++mine.runs;
        // Up to the failure the run does exactly what the clean one did.
        const std::vector<std::string> prefix(clean.log.begin(), clean.log.begin() + long(n - 1));
        if (run.log.size() < n || !std::equal(prefix.begin(), prefix.end(), run.log.begin()) ||
            run.log[n - 1] != clean.log[n - 1] + " fail " + KindName(kind)) {
            ADD_FAILURE() << "the run did not reach the failure as the clean run did; its operations:\n"
                          << testing::PrintToString(run.log);
            continue;
        }
        ++mine.faults;

        const int expected = ExpectedCode(clean.log, n, kind);
        EXPECT_EQ(run.exitCode, expected) << run.output;
        EXPECT_EQ(ReportedCode(run.output), expected) << run.output;
        EXPECT_TRUE(run.terminal);
        EXPECT_TRUE(SlotsOldOrNew(before, after, run.file, scenario.slotSize, scenario.fixedLength));
    }
    std::printf("fault injection: %s %s, %s: runs %ld, faults injected %ld\n", scenario.editor, scenario.name,
                KindName(kind), mine.runs, mine.faults);
    figures[scenario.editor].runs += mine.runs;
    figures[scenario.editor].faults += mine.faults;
}

std::string ParamName(const testing::TestParamInfo<std::tuple<Scenario, Kind>>& info) {
    const char* kinds[] = {"Eio", "Enospc", "ShortWrite"};
    return std::string(std::get<0>(info.param).name) + "_" + kinds[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Sessions, FaultInjection,
                         testing::Combine(testing::ValuesIn(kScenarios),
                                          testing::Values(Kind::kEio, Kind::kEnospc, Kind::kShort)),
                         ParamName);

// Every slot write is followed at once by its flush to the device, and a
// flush that fails ends the program there with a write fault.
class SlotFlush : public testing::TestWithParam<Scenario> {};

TEST_P(SlotFlush, EverySlotWriteIsFlushedAndAFailedFlushEndsWith160) {
    if (std::string(FAULT_PRELOAD).empty())
        GTEST_SKIP() << "sanitized editors need the ASan runtime ahead of the shim in LD_PRELOAD, "
                        "and this compiler's runtime library was not found";
    const Scenario& scenario = GetParam();
    const RunResult clean = RunSession(scenario, 0, Kind::kEio);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    size_t firstFlush = 0;  // 1-based, as FAULT_FAIL_AT counts
    for (size_t i = 0; i < clean.log.size(); ++i) {
        if (OperationOf(clean.log[i]) != "pwrite") continue;
        const std::string next = i + 1 < clean.log.size() ? OperationOf(clean.log[i + 1]) : "(nothing)";
        EXPECT_EQ(next, "fdatasync") << "after operation " << i + 1 << " of " << testing::PrintToString(clean.log);
        if (firstFlush == 0 && next == "fdatasync") firstFlush = i + 2;
    }
    ASSERT_NE(firstFlush, 0u) << "no slot write was flushed: " << testing::PrintToString(clean.log);

    const RunResult run = RunSession(scenario, long(firstFlush), Kind::kEio);
    ASSERT_GE(run.log.size(), firstFlush);
    ASSERT_EQ(run.log[firstFlush - 1], clean.log[firstFlush - 1] + " fail eio");
    EXPECT_EQ(run.log.size(), firstFlush) << "the program went on after the failed flush";
    EXPECT_EQ(run.exitCode, 160) << run.output;
    EXPECT_EQ(ReportedCode(run.output), 160) << run.output;
    EXPECT_NE(run.output.find("Runtime error 160 at WriteSlot in "), std::string::npos) << run.output;
    EXPECT_TRUE(run.terminal);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SlotFlush, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A level file that another program makes between leveledit's failed open
// and its create (here: the open is made to find no file) is opened as it
// is: not cut, and counted, so paging writes back the programs it holds.
TEST(CreateAfterFailedOpen, LevelFileThatAppearsInBetweenIsOpenedAsItIs) {
    if (std::string(FAULT_PRELOAD).empty())
        GTEST_SKIP() << "sanitized editors need the ASan runtime ahead of the shim in LD_PRELOAD, "
                        "and this compiler's runtime library was not found";
    const Scenario scenario = {"LevelFileAppears", "leveledit", LEVELEDIT_PATH, "LEVEL1.DAT", true, false,
                               kLevelSlot,         "1\r" "+" "+" "q"};
    const RunResult run = RunSession(scenario, 1, Kind::kEnoent);
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[0], "1 open fail enoent");
    EXPECT_EQ(run.log[1], "2 open-create");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.file, Demo().level1);
}

bool ShimMissing() { return std::string(FAULT_PRELOAD).empty(); }
constexpr const char* kNoShim =
    "sanitized editors need the ASan runtime ahead of the shim in LD_PRELOAD, "
    "and this compiler's runtime library was not found";

// Where the file system cannot lock (flock and record locks fail with
// ENOLCK), both editors work without the lock: the sessions end normally
// with the same file as where locks work.
TEST(LocksUnsupported, EditorsGoOnWithoutTheLock) {
    if (ShimMissing()) GTEST_SKIP() << kNoShim;
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        const RunResult clean = RunSession(scenario, 0, Kind::kEio);
        ASSERT_EQ(clean.exitCode, 0) << clean.output;
        const RunResult run = RunSession(scenario, 0, Kind::kEio, {{"FAULT_LOCKS", "unsupported"}});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(ReportedCode(run.output), -1) << run.output;
        EXPECT_EQ(run.file, clean.file);
        EXPECT_TRUE(run.terminal);
    }
}

// A new level file's directory is flushed right after the create, before
// anything is written into it; when that flush fails the create fails with
// a write fault and the file it made is gone.
TEST(CreatingTheLevelFile, DirectoryIsFlushedAndAFailedCreateLeavesNoFile) {
    if (ShimMissing()) GTEST_SKIP() << kNoShim;
    const Scenario& scenario = kScenarios[1];
    ASSERT_FALSE(scenario.startsWithFile);
    const Environment directories = {{"FAULT_WATCH_DIRECTORIES", "1"}};
    const RunResult clean = RunSession(scenario, 0, Kind::kEio, directories);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    std::vector<std::string> operations;
    for (const std::string& line : clean.log) operations.push_back(OperationOf(line));
    const auto create = std::find(operations.begin(), operations.end(), "open-create");
    const auto write = std::find(operations.begin(), operations.end(), "pwrite");
    const auto flush = std::find(create, write, "fsync");
    ASSERT_NE(create, operations.end()) << testing::PrintToString(clean.log);
    ASSERT_NE(flush, write) << "no flush between the create and the first write: " << testing::PrintToString(clean.log);
    EXPECT_EQ(*(flush - 1), "open-directory") << testing::PrintToString(clean.log);

    for (const auto& [failAt, code] : {std::pair{flush, 160}, std::pair{create + 1, 161}}) {
        SCOPED_TRACE(clean.log[size_t(failAt - operations.begin())] + " fails");
        const RunResult run = RunSession(scenario, long(failAt - operations.begin()) + 1, Kind::kEio, directories);
        EXPECT_EQ(run.exitCode, code) << run.output;
        EXPECT_NE(run.output.find("at Create in OpenLevelFile."), std::string::npos) << run.output;
        EXPECT_EQ(run.file, std::nullopt);
        EXPECT_TRUE(run.terminal);
    }
}

// Another program puts a new file under the riddle file's name between the
// editor's open and its lock (as an import's rename does): the editor finds
// that the name no longer names the file it locked, opens the name again,
// and its edit lands in the file the name names.
TEST(ReplacedWhileOpening, TheEditorOpensTheNameAgain) {
    if (ShimMissing()) GTEST_SKIP() << kNoShim;
    const Scenario scenario = {"RiddleFileReplaced", "riddleedit", RIDDLEEDIT_PATH, "RIDDLES.DAT", true, true,
                               kRiddleSlot, "b" "an answer\r" "n"};
    std::string replacement = Demo().riddles;
    replacement.replace(2 * kRiddleSlot, kRiddleSlot, Demo().riddles.substr(3 * kRiddleSlot, kRiddleSlot));
    ASSERT_NE(replacement, Demo().riddles);

    ScopedTempDir source;
    const std::string newFile = source.File("riddles.new");
    WriteFileBytes(newFile, replacement);
    const RunResult run = RunSession(scenario, 0, Kind::kEio, {{"FAULT_REPLACE_WITH", newFile}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(run.file.has_value());
    ASSERT_EQ(run.file->size(), replacement.size());
    EXPECT_NE(run.file->substr(kRiddleSlot, kRiddleSlot), replacement.substr(kRiddleSlot, kRiddleSlot))
        << "the edit of riddle 1 went into the file that was replaced";
    EXPECT_EQ(run.file->substr(2 * kRiddleSlot), replacement.substr(2 * kRiddleSlot));
    EXPECT_NE(run.file->find("AN ANSWER"), std::string::npos);
}

// The totals of what ran in this process (ctest runs each test on its own).
class FiguresLine : public testing::Environment {
public:
    void TearDown() override {
        if (figures.empty()) return;
        std::string line = "fault injection:";
        const char* separator = " ";
        for (const auto& [editor, f] : figures) {
            line += separator + editor + " runs " + std::to_string(f.runs) + ", faults injected " + std::to_string(f.faults);
            separator = "; ";
        }
        std::printf("%s\n", line.c_str());
    }
};
[[maybe_unused]] testing::Environment* const figuresLine = testing::AddGlobalTestEnvironment(new FiguresLine);

}  // namespace
