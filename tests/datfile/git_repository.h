// A scratch git repository set up with the README's lines, for the tests of
// datfile as git's textconv and merge driver.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The line of docs/merging.md, where the README sends readers for the git
// set-up lines, that starts with `start`; "" when there is none.
std::string ReadmeLine(const std::string& start);

// Whether git can be started; `why` says what is missing when not.
bool HaveGit(std::string& why);

// A repository at `path` and the environment git runs in there: this
// build's datfile first on PATH, a home of its own, an author and committer.
struct GitRepository {
    std::string path;
    std::vector<std::pair<std::string, std::string>> env;
};

// The repository "game" under `home` (not made yet).
GitRepository GitRepositoryUnder(const std::string& home);

// Runs git with `args` in the repository; a failing git fails the test.
// Returns what git wrote on standard output.
std::string Git(const GitRepository& repository, const std::vector<std::string>& args);

// Makes the repository: `attributes` as its .gitattributes, the README's
// `configure` command run there, then the datfile demo files committed.
// When datfile runs through a launcher (the Windows build under wine), the
// git config value `key` that names datfile is made to start it through the
// launcher.
testing::AssertionResult MakeDemoRepository(const GitRepository& repository, const std::string& attributes,
                                            const std::string& configure, const std::string& key);
