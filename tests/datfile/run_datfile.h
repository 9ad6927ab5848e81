// Runs the real datfile binary (and other programs) in a directory, with
// standard input from a string and standard output and error captured.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int status;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `directory`. `env` entries are added to (or
// replace) the environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                     const std::string& input = "",
                     const std::vector<std::pair<std::string, std::string>>& env = {});

// RunProgram on the datfile binary under test, through the program
// E2E_LAUNCHER names (e.g. wine) when it is set.
RunResult RunDatfile(const std::vector<std::string>& args, const std::string& directory,
                     const std::string& input = "");

// The launcher and the datfile binary as words for sh when datfile runs
// through a launcher; "" when it runs by itself.
std::string LaunchedDatfileCommand();

// A relative path as datfile's messages show it: with \ between names when
// the Windows build runs (through E2E_LAUNCHER), with / otherwise.
std::string AsShown(std::string path);

// The directory that holds the datfile binary.
std::string DatfileDirectory();

// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& directory);

// `names` sorted, as DirectoryNames gives them.
std::vector<std::string> SortedNames(std::vector<std::string> names);
