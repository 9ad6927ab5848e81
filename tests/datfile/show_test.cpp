// datfile show: the records as text, safe for a terminal whatever the file
// holds, and usable as git's textconv so a changed field diffs as one line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "git_repository.h"
#include "run_datfile.h"
#include "temp_files.h"
#include "term_session.h"

namespace {

constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = 912;

TEST(Show, ListsEveryRecordWithItsFieldsByName) {
    ScopedTempDir dir;
    std::string riddles(2 * kRiddleSlot, '\0');
    riddles.replace(kRiddleSlot + 162, 6, "\x05Three");  // line 3 holds text, lines 1 and 2 do not
    riddles.replace(kRiddleSlot + 163 + 5, 4, "XYZW");   // behind line 3's text: not shown
    riddles[kRiddleSlot + 810] = char(200);              // clue: length above 50, the whole field shows
    riddles.replace(kRiddleSlot + 811, 50, std::string(49, 'c') + "\x82");
    riddles.replace(kRiddleSlot + 861, 3, "\x02" "A\x01");
    riddles += "tail";
    WriteFileBytes(dir.File("RIDDLES.DAT"), riddles);

    const RunResult result = RunDatfile({"show", "RIDDLES.DAT"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "riddle file: 1 riddle, then 4 bytes that make no whole slot\n"
              "\n"
              "riddle 1\n"
              "  line 1:\n"
              "  line 2:\n"
              "  line 3: Three\n"
              "  clue: " + std::string(49, 'c') + "é\n"
              "  answer: A☺\n");
    EXPECT_EQ(result.err, "");
}

TEST(Show, NamesEachFileWhenGivenSeveral) {
    ScopedTempDir dir;
    std::string level(2 * kLevelSlot, '\0');
    level.replace(kLevelSlot, 3, "\x02Hi");
    level.replace(kLevelSlot + 768, 8, std::string("\xFB\xFF\xFF\xFF\x07\x00\x00\x00", 8));
    WriteFileBytes(dir.File("LEVEL9.DAT"), level);
    WriteFileBytes(dir.File("empty.bin"), "");

    const RunResult result = RunDatfile({"show", "--kind", "level", "LEVEL9.DAT", "empty.bin", "missing"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "==> LEVEL9.DAT <==\n"
              "level file: 1 program\n"
              "\n"
              "program 1\n"
              "  name: Hi\n"
              "  deathLine:\n"
              "  killLine:\n"
              "  totalSize: -5\n"
              "  reward: 7\n"
              "\n"
              "==> empty.bin <==\n"
              "level file: 0 programs\n");
    EXPECT_EQ(result.err, "datfile: missing: no such file\n");
}

// Names beyond ASCII reach the file system and the messages as given, also
// where the command line is not in UTF-8 (Windows).
TEST(Show, TakesNamesBeyondAscii) {
    ScopedTempDir dir;
    const std::string folder = "Ébauche ☺";
    ASSERT_TRUE(std::filesystem::create_directory(dir.File(folder)));
    WriteFileBytes(dir.File(folder + "/LEVEL2.DAT"), "");

    const RunResult result = RunDatfile({"show", folder + "/LEVEL2.DAT", "Ωmega.DAT", "--kind", "level"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "==> " + AsShown("Ébauche ☺/LEVEL2.DAT") + " <==\nlevel file: 0 programs\n");
    EXPECT_EQ(result.err, "datfile: Ωmega.DAT: no such file\n");
}

// On a terminal (a console on Windows) the text shows as written, the
// messages after the output before them.
TEST(Show, ShowsItsTextOnATerminal) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), std::string(kLevelSlot, '\0') + "\x04\x82\x01\x7F\xE9" +
                                               std::string(kLevelSlot - 5, '\0'));
    TermSession session;
    SessionOptions options;
    options.program = DATFILE_PATH;
    options.args = {"show", "--kind", "level", "LEVEL1.DAT", "Ωmega.DAT"};
    options.workDir = dir.path;
    ASSERT_TRUE(session.Start(options));
    EXPECT_EQ(session.WaitExit(), 1);
    const std::string screen = session.ScreenText();
    const size_t name = screen.find("  name: é☺⌂Θ\n");
    const size_t message = screen.find("datfile: Ωmega.DAT: no such file");
    EXPECT_NE(name, std::string::npos) << screen;
    EXPECT_NE(message, std::string::npos) << screen;
    EXPECT_LT(name, message) << screen;
}

// Every byte value in every place, file names with escape sequences: the
// output is UTF-8 with no control character but the line ends.
TEST(Show, WritesNoControlCharacterWhateverTheFileHolds) {
    ScopedTempDir dir;
    std::mt19937 random(20261222);
    std::vector<std::string> names = {"LEVEL1.DAT", "RIDDLES.DAT", "\x1b]0;title\x07\x1b[31m.DAT", "\x9b" "2J"};
    // Windows file names hold no C0 control character (wine refuses them as
    // Windows does): there the title sequence begins and ends with the C1
    // controls CSI and ST, in UTF-8.
    if (!TermSession::Launcher().empty()) names[2] = "\xC2\x9B" "0;title\xC2\x9C\xC2\x9B" "31m.DAT";
    for (size_t i = 0; i < names.size(); ++i) {
        std::string bytes(40 * kRiddleSlot + 99, '\0');
        for (char& c : bytes) c = char(random() & 0xFF);
        WriteFileBytes(dir.File(names[i]), bytes);
    }
    for (const char* kind : {"level", "riddles"}) {
        std::vector<std::string> args = {"show", "--kind", kind};
        args.insert(args.end(), names.begin(), names.end());
        const RunResult result = RunDatfile(args, dir.path);
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_GT(result.out.size(), 40 * kRiddleSlot);
        const std::u32string decoded = [&] {
            std::u32string text;
            for (size_t at = 0; at < result.out.size();) {
                const auto b = uint8_t(result.out[at]);
                const size_t count = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
                if (count == 0 || at + count > result.out.size()) return std::u32string(U"\uFFFD invalid");
                char32_t cp = count == 1 ? b : b & (0x7F >> count);
                for (size_t k = 1; k < count; ++k) {
                    if ((uint8_t(result.out[at + k]) & 0xC0) != 0x80) return std::u32string(U"\uFFFD invalid");
                    cp = cp << 6 | (uint8_t(result.out[at + k]) & 0x3F);
                }
                text += cp;
                at += count;
            }
            return text;
        }();
        ASSERT_NE(decoded, U"\uFFFD invalid") << "not UTF-8";
        size_t controls = 0;
        for (char32_t cp : decoded)
            if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) ++controls;
        EXPECT_EQ(controls, 0u) << kind;
    }
}

// The two set-up lines of the README, run as they stand, make git diff a
// level file as text: a renamed program is one line out, one line in.
TEST(Show, ServesAsGitTextconvWithTheReadmeLines) {
    ScopedTempDir home;
    std::string noGit;
    if (!HaveGit(noGit)) GTEST_SKIP() << noGit;
    const std::string attributes = ReadmeLine("*.DAT diff=");
    const std::string configure = ReadmeLine("git config diff.datfile.textconv ");
    ASSERT_NE(attributes, "") << "README.md shows no .gitattributes line";
    ASSERT_NE(configure, "") << "README.md shows no git config line";

    const GitRepository repository = GitRepositoryUnder(home.path);
    ASSERT_TRUE(MakeDemoRepository(repository, attributes, configure, "diff.datfile.textconv"));
    const std::string& repo = repository.path;

    const RunResult exported = RunDatfile({"export", "LEVEL1.DAT"}, repo);
    std::string json = exported.out;
    json.replace(json.find("\"Crawler\""), 9, "\"Spider\"");
    WriteFileBytes(home.File("renamed.json"), json);
    ASSERT_EQ(RunDatfile({"import", home.File("renamed.json"), "LEVEL1.DAT"}, repo).status, 0);

    const std::string diff = Git(repository, {"diff", "--no-color", "-U0", "LEVEL1.DAT"});
    std::vector<std::string> changed;
    std::istringstream lines(diff);
    for (std::string line; std::getline(lines, line);)
        if ((line[0] == '-' || line[0] == '+') && line.rfind("---", 0) != 0 && line.rfind("+++", 0) != 0)
            changed.push_back(line);
    EXPECT_EQ(changed, (std::vector<std::string>{"-  name: Crawler", "+  name: Spider"})) << diff;
}

}  // namespace
