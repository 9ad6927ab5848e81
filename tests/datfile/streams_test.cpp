// show and export read any readable file to its end: a pipe, a FIFO,
// /dev/stdin and "-" give what the file itself gives. Standard output that
// cannot be written is a failure with its reason; a pipe its reader closed
// ends the output quietly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_datfile.h"
#include "temp_files.h"
#include "term_session.h"

namespace {

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string DatfileCommand() {
    const std::string launched = LaunchedDatfileCommand();
    return launched.empty() ? Quoted(DATFILE_PATH) : launched;
}

RunResult Shell(const std::string& script, const std::string& dir) {
    return RunProgram("/bin/sh", {"-c", script}, dir);
}

// A level file of `programs` programs, each named by its number.
std::string LevelFile(int programs) {
    std::string bytes(size_t(programs + 1) * 776, '\0');
    for (int i = 1; i <= programs; ++i) {
        const std::string name = "P" + std::to_string(i);
        bytes[size_t(i) * 776] = char(name.size());
        bytes.replace(size_t(i) * 776 + 1, name.size(), name);
    }
    return bytes + "tail";
}

struct Stream {
    const char* label;
    std::string script;  // DATFILE becomes datfile, CMD show or export
    bool posixOnly;
};

TEST(Streams, EveryReadableFileReadsToItsEnd) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), LevelFile(400));  // far beyond a pipe's buffer and datfile's piece of input
    const std::vector<Stream> streams = {
        {"a pipe to -", "cat LEVEL1.DAT | DATFILE CMD --kind level -", false},
        {"a file as -", "DATFILE CMD --kind level - <LEVEL1.DAT", false},
        {"a pipe as /dev/stdin", "cat LEVEL1.DAT | DATFILE CMD --kind level /dev/stdin", true},
        {"a FIFO", "rm -f p; mkfifo p && { cat LEVEL1.DAT >p & } && DATFILE CMD --kind level p", true},
    };
    for (const char* command : {"show", "export"}) {
        const RunResult direct = RunDatfile({command, "LEVEL1.DAT"}, dir.path);
        ASSERT_EQ(direct.status, 0) << direct.err;
        ASSERT_NE(direct.out.find("P400"), std::string::npos);
        for (const Stream& stream : streams) {
            if (stream.posixOnly && !TermSession::Launcher().empty()) continue;
            std::string script = stream.script;
            script.replace(script.find("CMD"), 3, command);
            script.replace(script.find("DATFILE"), 7, DatfileCommand());
            const RunResult streamed = Shell(script, dir.path);
            EXPECT_EQ(streamed.status, 0) << command << " " << stream.label << ": " << streamed.err;
            EXPECT_EQ(streamed.err, "") << command << " " << stream.label;
            EXPECT_TRUE(streamed.out == direct.out) << command << " " << stream.label;
        }
    }
}

// Standard input is one more name of the file it reads: an output or an
// import target that is that file is refused, the file untouched. So is an
// import whose target is its JSON, by whatever name.
TEST(Streams, TheFileReadAsStandardInputOrJsonIsNeverWritten) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), LevelFile(3));
    const std::string json = R"({"kind": "level", "records": [{"name": "P1"}]})";
    WriteFileBytes(dir.File("l1.json"), json);
    struct Case {
        const char* script;  // DATFILE becomes datfile
        const char* err;
        bool posixOnly;
    } cases[] = {
        {"DATFILE export --kind level -o LEVEL1.DAT - <LEVEL1.DAT",
         "datfile: LEVEL1.DAT: is the file read, standard input; nothing written\n", false},
        {"DATFILE show --kind level -o LEVEL1.DAT - <LEVEL1.DAT",
         "datfile: LEVEL1.DAT: is the file read, standard input; nothing written\n", false},
        {"DATFILE import - LEVEL1.DAT <LEVEL1.DAT",
         "datfile: LEVEL1.DAT: is the file the JSON is read from, standard input; left as it is\n", false},
        {"DATFILE import --kind level l1.json l1.json",
         "datfile: l1.json: is the file the JSON is read from, l1.json; left as it is\n", false},
        {"DATFILE import --kind level - l1.json <l1.json",
         "datfile: l1.json: is the file the JSON is read from, standard input; left as it is\n", false},
        {"ln -sf l1.json LEVEL2.DAT && DATFILE import l1.json LEVEL2.DAT",
         "datfile: LEVEL2.DAT: is the file the JSON is read from, l1.json; left as it is\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        if (c.posixOnly && !TermSession::Launcher().empty()) continue;
        std::string script = c.script;
        script.replace(script.find("DATFILE"), 7, DatfileCommand());
        const RunResult refused = Shell(script, dir.path);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, c.err);
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), LevelFile(3));
        EXPECT_EQ(ReadFileBytes(dir.File("l1.json")), json);
    }
    // A pipe on standard input is no file that a name could name.
    const RunResult piped = Shell("cat LEVEL1.DAT | " + DatfileCommand() + " export --kind level -o out.json -", dir.path);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(ReadFileBytes(dir.File("out.json")).find("\"P3\""), std::string::npos);
}

TEST(Streams, AnUnwritableOutputIsAFailureAndAClosedPipeIsQuiet) {
    if (!TermSession::Launcher().empty()) GTEST_SKIP() << "/dev/full and SIGPIPE are POSIX";
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), LevelFile(2000));
    for (const char* command : {"show", "export", "--help"}) {
        const std::string operand = std::string(command) == "--help" ? "" : " LEVEL1.DAT";
        const RunResult result =
            Shell(DatfileCommand() + " " + command + operand + " >/dev/full", dir.path);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.err, "datfile: write error: No space left on device\n") << command;
    }
    const RunResult closed =
        Shell("{ " + DatfileCommand() + " show LEVEL1.DAT 2>err; echo $? >status; } | head -1", dir.path);
    EXPECT_EQ(closed.out, "level file: 2000 programs, then 4 bytes that make no whole slot\n");
    EXPECT_EQ(ReadFileBytes(dir.File("err")), "");
    EXPECT_EQ(ReadFileBytes(dir.File("status")), "141\n");  // ended by SIGPIPE, as other tools in a pipe
}

}  // namespace

namespace {

// Closed standard streams get the null device: a closed standard input read
// as "-" is a refusal, and the target never takes descriptor 0's place.
TEST(Streams, AClosedStandardInputIsARefusal) {
    if (!TermSession::Launcher().empty()) GTEST_SKIP() << "closing a descriptor is the POSIX shell's";
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), LevelFile(2));
    const std::string before = LevelFile(2);
    struct Case {
        const char* command;
        std::string err;
    } cases[] = {
        {"show --kind level -", "datfile: standard input: closed\n"},
        {"export --kind level -", "datfile: standard input: closed\n"},
        {"import - LEVEL1.DAT", "datfile: standard input: closed; LEVEL1.DAT left as it is\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = Shell(DatfileCommand() + " " + c.command + " <&-", dir.path);
        EXPECT_EQ(result.status, 1) << c.command;
        EXPECT_EQ(result.err, c.err) << c.command;
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), before) << c.command;
    }
    // Closed output streams: the messages go nowhere, the file is still written whole.
    WriteFileBytes(dir.File("in.json"), R"({"records": [{"name": "P1"}, {"name": "P2"}]})");
    const RunResult written = Shell(DatfileCommand() + " import in.json LEVEL1.DAT >&- 2>&-", dir.path);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), LevelFile(2).substr(0, 3 * 776));
}

// demo checks its output as the other commands do, and a DIRECTORY that is a
// file is refused as no directory.
TEST(Streams, DemoChecksItsOutputAndItsDirectory) {
    if (!TermSession::Launcher().empty()) GTEST_SKIP() << "/dev/full is POSIX";
    ScopedTempDir dir;
    RunResult result = Shell(DatfileCommand() + " demo made >/dev/full", dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "datfile: write error: No space left on device\n");
    WriteFileBytes(dir.File("afile"), "a file");
    result = RunDatfile({"demo", "afile"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "datfile: afile: not a directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFileBytes(dir.File("afile")), "a file");
}

}  // namespace
