// The command line of both editors, on a pseudo-terminal: -h, --help and
// --version print their text with status 0; any other command line is a
// usage error on standard error with status 2. Standard input is a pipe of
// keys that a started editor would act on, so that any file it touched or
// screen it drew shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "term_session.h"

namespace {

constexpr size_t kRiddleSlot = 912;

struct Editor {
  std::string name;
  std::string path;
  // Files the scratch directory starts with.
  std::map<std::string, std::string> files;
  // Keys that make the started editor change the directory and end with 0.
  std::string keys;
  // Text on the screen it leaves behind.
  std::string lastScreen;
};

std::vector<Editor> Editors() {
  return {
      {"leveledit", LEVELEDIT_PATH, {}, "1\rq", "Program Number: 1 of 0"},
      // Riddle 1 empty; "b" retypes its answer as "X", "n" ends.
      {"riddleedit", RIDDLEEDIT_PATH, {{"RIDDLES.DAT", std::string(2 * kRiddleSlot, '\0')}}, "bX\rn",
       "Riddle Number: 1"},
  };
}

std::map<std::string, std::string> DirectoryFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  return files;
}

// The pseudo-terminal shows each "\n" as "\r\n".
std::string AsTerminalShowsIt(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return shown;
}

struct EditorRun {
  int status = -1;
  std::string output;  // raw bytes
  std::string screen;  // as shown
  std::map<std::string, std::string> filesAfter;
};

// Runs the editor with `args`; with `drop` ("1" or "2") through a shell that
// sends that stream to /dev/null, so the screen shows the other one alone.
EditorRun RunEditor(const Editor& editor, const std::vector<std::string>& args, const std::string& drop = "") {
  ScopedTempDir dir;
  for (const auto& [name, bytes] : editor.files) WriteFileBytes(dir.File(name), bytes);
  TermSession session;
  SessionOptions options;
  options.program = editor.path;
  options.args = args;
  if (!drop.empty()) {
    options.program = "/bin/sh";
    options.args = {"-c", "exec \"$0\" \"$@\" " + drop + ">/dev/null", editor.path};
    options.args.insert(options.args.end(), args.begin(), args.end());
  }
  options.workDir = dir.path;
  options.stdinPipe = true;
  options.pipeInput = editor.keys;
  EditorRun run;
  if (!session.Start(options)) return run;
  run.status = session.WaitExit(10000);
  run.output = session.Output();
  run.screen = session.ScreenText();
  run.filesAfter = DirectoryFiles(dir.path);
  return run;
}

TEST(InfoOptions, VersionPrintsTheNameTheVersionTheCopyrightAndTheLicence) {
  for (const Editor& editor : Editors()) {
    SCOPED_TRACE(editor.name);
    EditorRun run = RunEditor(editor, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, AsTerminalShowsIt(editor.name + " " + PROJECT_VERSION +
                                            "\n"
                                            "Copyright (c) 2026 the leveledit and riddleedit authors\n"
                                            "License: MIT (the file LICENSE that comes with the programs).\n"
                                            "There is NO WARRANTY, to the extent permitted by law.\n"));
    EXPECT_EQ(run.filesAfter, editor.files);
  }
}

TEST(InfoOptions, HelpFitsOneScreenNamesTheManualAndTouchesNothing) {
  for (const Editor& editor : Editors()) {
    SCOPED_TRACE(editor.name);
    EditorRun run = RunEditor(editor, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "an escape sequence was written";
    EXPECT_EQ(run.filesAfter, editor.files);

    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');
    EXPECT_EQ(run.output.rfind("Usage: " + editor.name + " ", 0), 0u) << run.output;
    EXPECT_EQ(RunEditor(editor, {"-h"}).output, run.output) << "-h is not --help";
    for (const std::string& word : {std::string("-h, --help"), std::string("--version"), "man " + editor.name, std::string("datfile demo")})
      EXPECT_NE(run.output.find(word), std::string::npos) << "no \"" << word << "\" in\n" << run.output;
    std::istringstream lines(run.output);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
      ++rows;
      EXPECT_TRUE(!line.empty() && line.back() == '\r') << "a line end that is not CR LF";
      EXPECT_LT(line.size(), 81u) << "line wider than 79 columns: " << line;
    }
    EXPECT_LT(rows, 24) << "help longer than one screen";
  }
}

TEST(InfoOptions, NoArgumentsStartTheEditor) {
  for (const Editor& editor : Editors()) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
      SCOPED_TRACE(editor.name + (args.empty() ? "" : " --"));
      EditorRun run = RunEditor(editor, args);
      EXPECT_EQ(run.status, 0);
      EXPECT_NE(run.screen.find(editor.lastScreen), std::string::npos) << run.screen;
      EXPECT_NE(run.filesAfter, editor.files) << "the keys changed nothing";
    }
  }
}

// --help and --version into an output that takes nothing: status 1, and a
// line on standard error that says so.
TEST(InfoOptions, AWriteErrorIsToldAndAFailure) {
  if (!TermSession::Launcher().empty()) GTEST_SKIP() << "/dev/full is POSIX";
  for (const Editor& editor : Editors()) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(editor.name + " " + option);
      ScopedTempDir dir;
      TermSession session;
      SessionOptions options;
      options.program = "/bin/sh";
      options.args = {"-c", "exec \"$0\" \"$1\" >/dev/full", editor.path, option};
      options.workDir = dir.path;
      ASSERT_TRUE(session.Start(options));
      EXPECT_EQ(session.WaitExit(10000), 1);
      EXPECT_EQ(session.Output(), AsTerminalShowsIt(editor.name + ": write error on standard output\n"));
    }
  }
}

struct Misuse {
  std::vector<std::string> args;
  std::string complaint;  // after "NAME: "
};

// Any other command line: two lines on standard error, nothing on standard
// output, status 2, and the editor never starts (no screen, no file touched).
TEST(InfoOptions, OtherCommandLinesAreUsageErrors) {
  const std::vector<Misuse> cases = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x"}, "unrecognized option '-x'"},
      {{"--HELP"}, "unrecognized option '--HELP'"},
      {{"--version=1"}, "unrecognized option '--version=1'"},
      {{"--", "x"}, "extra operand 'x'"},
      {{"--", "--help"}, "extra operand '--help'"},
      {{"help"}, "extra operand 'help'"},
      {{"-"}, "extra operand '-'"},
      {{""}, "extra operand ''"},
      {{"x", "--help"}, "extra operand 'x'"},
      {{"--help", "--version"}, "extra operand '--version'"},
      {{"-h", "x"}, "extra operand 'x'"},
      {{"--version", "--version"}, "extra operand '--version'"},
      {{"\x1b[2J\x07"}, "extra operand '?[2J?'"},  // control bytes never reach the terminal
  };
  for (const Editor& editor : Editors()) {
    for (const Misuse& c : cases) {
      std::string shown;
      for (const std::string& arg : c.args) shown += " '" + arg + "'";
      SCOPED_TRACE(editor.name + shown);
      EditorRun errors = RunEditor(editor, c.args, "1");
      EXPECT_EQ(errors.status, 2);
      EXPECT_EQ(errors.output, AsTerminalShowsIt(editor.name + ": " + c.complaint + "\nTry '" + editor.name +
                                                 " --help' for more information.\n"));
      EXPECT_EQ(errors.filesAfter, editor.files);
      EditorRun output = RunEditor(editor, c.args, "2");
      EXPECT_EQ(output.status, 2);
      EXPECT_EQ(output.output, "") << "written to standard output";
    }
  }
}

}  // namespace
