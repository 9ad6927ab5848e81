/*
 * Sets up a git repository by running child processes, with git and sh started there using the
 * path and environment held in a GitRepository. GitRepositoryUnder only works these values out;
 * MakeDemoRepository creates the directory, and its steps depend on their order: git init, the
 * attributes, the configure command, the launcher's edit of the config value, the demo files, the
 * commit. Its own checks end it early with a failure result, while Git records a failed
 * expectation and still returns the output.
 */
#include "git_repository.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "run_datfile.h"
#include "temp_files.h"

std::string ReadmeLine(const std::string& start) {
    std::ifstream readme(std::string(SOURCE_DIR) + "/docs/merging.md");  // the git set-up lines
    std::string line;
    // rfind from position 0 can match only there, which makes it a prefix test. A file that cannot
    // be opened fails the first getline, so it gives "" as well.
    while (std::getline(readme, line))
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

bool HaveGit(std::string& why) {
    try {
        ScopedTempDir dir;
        if (RunProgram("git", {"--version"}, dir.path).status == 0) return true;
        why = "git --version fails";
    } catch (const std::runtime_error& notStarted) {
        // Starting a program that is not there throws.
        why = std::string("no git (package git): ") + notStarted.what();
    }
    return false;
}

GitRepository GitRepositoryUnder(const std::string& home) {
    const char* path = std::getenv("PATH");
    return {home + "/game",
            {{"PATH", DatfileDirectory() + ":" + (path ? path : "/usr/bin:/bin")},
             {"HOME", home},
             {"GIT_CONFIG_NOSYSTEM", "1"},
             {"GIT_AUTHOR_NAME", "t"},
             {"GIT_AUTHOR_EMAIL", "t@example.invalid"},
             {"GIT_COMMITTER_NAME", "t"},
             {"GIT_COMMITTER_EMAIL", "t@example.invalid"}}};
}

std::string Git(const GitRepository& repository, const std::vector<std::string>& args) {
    const RunResult result = RunProgram("git", args, repository.path, "", repository.env);
    EXPECT_EQ(result.status, 0) << "git " << args[0] << ": " << result.err;
    return result.out;
}

testing::AssertionResult MakeDemoRepository(const GitRepository& repository, const std::string& attributes,
                                            const std::string& configure, const std::string& key) {
    // The repository's directory is not there before git init, so that command runs in the parent:
    // /tmp/a/game gives /tmp/a.
    const std::string home = repository.path.substr(0, repository.path.rfind('/'));
    const RunResult init = RunProgram("git", {"init", "-q", repository.path}, home, "", repository.env);
    if (init.status != 0) return testing::AssertionFailure() << "git init: " << init.err;
    WriteFileBytes(repository.path + "/.gitattributes", attributes + "\n");
    const RunResult configured = RunProgram("sh", {"-c", configure}, repository.path, "", repository.env);
    if (configured.status != 0) return testing::AssertionFailure() << configure << ": " << configured.err;
    // Through a launcher, the launcher and the binary take the place of the
    // value's first word, "datfile".
    const std::string launched = LaunchedDatfileCommand();
    if (!launched.empty()) {
        std::string value = Git(repository, {"config", key});
        if (value.rfind("datfile ", 0) != 0) return testing::AssertionFailure() << key << " is " << value;
        // git config ends its output with a newline, which must not go back into the value.
        value.erase(value.find_last_not_of('\n') + 1);
        // "datfile " has 8 characters and substr(7) keeps the space, so "datfile x" becomes the
        // launcher command followed by " x".
        Git(repository, {"config", key, launched + value.substr(7)});
    }
    const RunResult demo = RunDatfile({"demo", repository.path}, "");
    if (demo.status != 0) return testing::AssertionFailure() << "datfile demo: " << demo.err;
    Git(repository, {"add", "."});
    Git(repository, {"commit", "-q", "-m", "demo"});
    return testing::AssertionSuccess();
}
