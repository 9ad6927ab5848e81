// datfile git-setup: the whole git set-up written in one command, again
// without a change, and a criss-cross history merged through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git_repository.h"
#include "run_datfile.h"
#include "temp_files.h"

namespace {

constexpr size_t kLevelSlot = 776;

void SetName(std::string& file, size_t program, const std::string& name) {
    file[program * kLevelSlot] = char(name.size());
    file.replace(program * kLevelSlot + 1, name.size(), name);
}

// The reasons the tests here cannot run, or "".
std::string CannotRun() {
    std::string noGit;
    if (!HaveGit(noGit)) return noGit;
    // The Windows build would look for a Windows git, which wine has not.
    if (!LaunchedDatfileCommand().empty()) return "datfile runs through a launcher that has no git of its own";
    return "";
}

RunResult GitSetup(const GitRepository& repository, const std::vector<std::string>& args = {"git-setup"}) {
    return RunProgram(DATFILE_PATH, args, repository.path, "", repository.env);
}

// A repository with the demo files committed, set up by git-setup.
testing::AssertionResult SetUpRepository(const GitRepository& repository) {
    const std::string home = repository.path.substr(0, repository.path.rfind('/'));
    const RunResult init = RunProgram("git", {"init", "-q", "-b", "main", repository.path}, home, "", repository.env);
    if (init.status != 0) return testing::AssertionFailure() << "git init: " << init.err;
    const RunResult setup = GitSetup(repository);
    if (setup.status != 0) return testing::AssertionFailure() << "datfile git-setup: " << setup.err;
    const RunResult demo = RunDatfile({"demo", repository.path}, "");
    if (demo.status != 0) return testing::AssertionFailure() << "datfile demo: " << demo.err;
    Git(repository, {"add", "."});
    Git(repository, {"commit", "-q", "-m", "demo"});
    return testing::AssertionSuccess();
}

TEST(GitSetup, WritesTheWholeSetUpOnceAndMendsAnOldOne) {
    const std::string why = CannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    ScopedTempDir home;
    const GitRepository repository = GitRepositoryUnder(home.path);
    ASSERT_EQ(RunProgram("git", {"init", "-q", repository.path}, home.path, "", repository.env).status, 0);
    WriteFileBytes(repository.path + "/.gitattributes", "*.txt text");  // a line of its own, no line end
    const RunResult first = GitSetup(repository);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, "set diff.datfile.textconv to \"datfile show\"\n"
                         "set merge.datfile.name to \"datfile, record by record\"\n"
                         "set merge.datfile.driver to \"datfile merge -- %O %A %B %P\"\n"
                         "set merge.datfile.recursive to \"binary\"\n"
                         "added \"*.DAT diff=datfile merge=datfile\" to .gitattributes\n");
    EXPECT_EQ(ReadFileBytes(repository.path + "/.gitattributes"), "*.txt text\n*.DAT diff=datfile merge=datfile\n");
    EXPECT_EQ(Git(repository, {"check-attr", "diff", "merge", "--", "LEVEL1.DAT"}),
              "LEVEL1.DAT: diff: datfile\nLEVEL1.DAT: merge: datfile\n");

    const std::string config = ReadFileBytes(repository.path + "/.git/config");
    const RunResult again = GitSetup(repository);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "git is set up for datfile here already: nothing changed\n");
    EXPECT_EQ(ReadFileBytes(repository.path + "/.git/config"), config);
    EXPECT_EQ(ReadFileBytes(repository.path + "/.gitattributes"), "*.txt text\n*.DAT diff=datfile merge=datfile\n");

    // An old set-up, as the documents once gave it: no recursive driver, and
    // a driver line of its own.
    Git(repository, {"config", "--unset", "merge.datfile.recursive"});
    Git(repository, {"config", "merge.datfile.driver", "datfile merge %O %A %B %P"});
    const RunResult mended = GitSetup(repository);
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(mended.out, "set merge.datfile.driver to \"datfile merge -- %O %A %B %P\"\n"
                          "set merge.datfile.recursive to \"binary\"\n");
    EXPECT_EQ(ReadFileBytes(repository.path + "/.git/config"), config);
}

TEST(GitSetup, GlobalGoesIntoTheUsersConfigAndAttributes) {
    const std::string why = CannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    ScopedTempDir home;
    GitRepository outside = GitRepositoryUnder(home.path);
    outside.path = home.path;  // no repository here
    outside.env.push_back({"XDG_CONFIG_HOME", home.path + "/xdg"});
    const RunResult local = GitSetup(outside);
    EXPECT_EQ(local.status, 1);
    EXPECT_NE(local.err.find("datfile: not in a git work tree"), std::string::npos) << local.err;

    const RunResult global = GitSetup(outside, {"git-setup", "--global"});
    EXPECT_EQ(global.status, 0) << global.err;
    EXPECT_NE(global.out.find("set merge.datfile.recursive to \"binary\"\n"), std::string::npos) << global.out;
    EXPECT_EQ(ReadFileBytes(home.path + "/xdg/git/attributes"), "*.DAT diff=datfile merge=datfile\n");
    EXPECT_EQ(Git(outside, {"config", "--global", "merge.datfile.recursive"}), "binary\n");
    EXPECT_EQ(GitSetup(outside, {"git-setup", "--global"}).out,
              "git is set up for datfile for this user already: nothing changed\n");
    EXPECT_EQ(RunDatfile({"show", "--global", "LEVEL1.DAT"}, home.path).status, 2);  // the option is git-setup's
}

// Without git to run, git-setup is a refusal that says so. Under a launcher
// the Windows build looks for a Windows git, which wine has not.
TEST(GitSetup, WithoutGitIsARefusalThatSaysSo) {
    ScopedTempDir dir;
    const RunResult result = LaunchedDatfileCommand().empty()
                                 ? RunProgram(DATFILE_PATH, {"git-setup"}, dir.path, "", {{"PATH", dir.path}})
                                 : RunDatfile({"git-setup"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "datfile: git cannot be started: there is none on the PATH\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(DirectoryNames(dir.path), std::vector<std::string>{});
}

// Two branches each change program 2, then each merges the other and
// settles the conflict its own way: the next merge has two merge bases,
// which git merges first. Settled differently, the merge conflicts again;
// settled the same, it is clean and takes the other changes.
TEST(GitSetup, ACrissCrossMergeNeverHidesAConflict) {
    const std::string why = CannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const bool settledAlike : {false, true}) {
        SCOPED_TRACE(settledAlike ? "settled alike" : "settled differently");
        ScopedTempDir home;
        const GitRepository repository = GitRepositoryUnder(home.path);
        ASSERT_TRUE(SetUpRepository(repository));
        auto git = [&](const std::vector<std::string>& args) { return Git(repository, args); };
        const std::string path = repository.path + "/LEVEL1.DAT";
        const std::string demo = ReadFileBytes(path);
        auto commitWith = [&](const std::string& name, const std::string& message) {
            std::string file = demo;
            SetName(file, 2, name);
            WriteFileBytes(path, file);
            git({"commit", "-q", "-a", "-m", message});
        };
        git({"switch", "-q", "-c", "c"});
        commitWith("C", "C");
        git({"switch", "-q", "main"});
        commitWith("A", "A");
        const std::string mainA = git({"rev-parse", "HEAD"}), cC = git({"rev-parse", "c"});

        // main takes c and keeps A; c takes main's A and keeps C (or takes A).
        EXPECT_NE(RunProgram("git", {"merge", "-q", "--no-edit", "c"}, repository.path, "", repository.env).status, 0);
        commitWith("A", "main settles on A");
        git({"switch", "-q", "c"});
        EXPECT_NE(RunProgram("git", {"merge", "-q", "--no-edit", mainA.substr(0, 40)}, repository.path, "",
                             repository.env)
                      .status,
                  0);
        commitWith(settledAlike ? "A" : "C", "c settles");
        std::string more = ReadFileBytes(path);
        more[3 * kLevelSlot + 772] = char(250);  // program 3's reward: a change the driver must merge
        WriteFileBytes(path, more);
        git({"commit", "-q", "-a", "-m", "c pays more"});
        git({"switch", "-q", "main"});
        ASSERT_EQ(git({"merge-base", "--all", "main", "c"}).size(), 2 * cC.size()) << "no criss-cross";

        const RunResult merge = RunProgram("git", {"merge", "--no-edit", "c"}, repository.path, "", repository.env);
        std::string expected = demo;
        SetName(expected, 2, "A");
        if (settledAlike) {
            expected[3 * kLevelSlot + 772] = char(250);
            EXPECT_EQ(merge.status, 0) << merge.out << merge.err;
            EXPECT_EQ(git({"status", "--porcelain"}), "");
        } else {
            EXPECT_NE(merge.status, 0) << merge.out;
            EXPECT_EQ(git({"status", "--porcelain"}), "UU LEVEL1.DAT\n");
            EXPECT_NE(merge.err.find("program 2:\n  base:   name: Crawler\n  ours:   name: A\n  theirs: name: C\n"),
                      std::string::npos)
                << merge.err;
            expected[3 * kLevelSlot + 772] = char(250);  // taken: only c changed it
        }
        EXPECT_TRUE(ReadFileBytes(path) == expected) << RunDatfile({"show", "LEVEL1.DAT"}, repository.path).out;
    }
}

}  // namespace
