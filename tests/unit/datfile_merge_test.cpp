// The record-by-record merge of three data files, and its conflict report.
#include "merge.h"
#include "replace_file.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

// Bytes in one slot of each kind of file; FileOf and ShapeOf both count in these, so shapes
// convert there and back.
constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = 912;

// A file written as one letter per whole slot (the slot filled with it),
// then after "|" the tail's bytes: "0ab|xy" is slot 0, two records and a
// tail of two bytes.
std::string FileOf(DataKind kind, const std::string& shape) {
    const size_t size = kind == kLevelFile ? kLevelSlot : kRiddleSlot;
    std::string bytes;
    const size_t bar = shape.find('|');
    // Without a bar, find gives npos and substr takes the whole shape, so the file has no tail.
    for (char c : shape.substr(0, bar)) bytes += std::string(size, c);
    if (bar != std::string::npos) bytes += shape.substr(bar + 1);
    return bytes;
}

// The shape FileOf makes, of any bytes: "?" for a slot not filled with one letter.
std::string ShapeOf(DataKind kind, const std::string& bytes) {
    const size_t size = kind == kLevelFile ? kLevelSlot : kRiddleSlot;
    std::string shape;
    size_t at = 0;
    // The search runs on past the slot, so a first differing byte at or beyond at + size still
    // means a uniform slot. When nothing differs, npos is the largest size_t and passes the same
    // test.
    for (; at + size <= bytes.size(); at += size)
        shape += bytes.find_first_not_of(bytes[at], at) < at + size ? '?' : bytes[at];
    // A file that ends exactly at a slot boundary gets no bar, so the shape "Ya|" would read back
    // as "Ya".
    return at < bytes.size() ? shape + "|" + bytes.substr(at) : shape;
}

// Joins the conflicts in the order they were reported, so a comparison with the result checks
// their order as well as their number.
std::string ConflictWords(const MergedFile& merged) {
    std::string words;
    for (const MergeConflict& conflict : merged.conflicts) {
        if (!words.empty()) words += ", ";
        words += conflict.part == kSlotConflict ? "slot " + std::to_string(conflict.slot)
                 : conflict.part == kTailConflict ? "tail" : "count";
    }
    return words;
}

// One row of the table: the three input shapes, then the expected shape of the result and the
// expected ConflictWords, empty when the merge is clean.
struct MergeCase {
    const char* what;
    DataKind kind;
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
    const char* conflicts;
};

// Each slot is compared with the base: a change on one side is taken, and where both sides changed
// it differently our version stays and the slot is reported. With base "0ab", ours "0Ab" and
// theirs "0Xb", slot 1 went from a to A and to X, so the result is "0Ab" with "slot 1".
TEST(MergeDataFiles, MergesRecordByRecord) {
    // Slots are found by position, so a deletion can only shorten the file. With base "0abcd",
    // ours "0abcD" and theirs "0a", keeping our changed slot 4 while taking the deletion of 2 and
    // 3 would leave a hole. The result stays ours, and the count is reported before the slots
    // concerned.
    const MergeCase cases[] = {
        {"unchanged", kLevelFile, "0ab", "0ab", "0ab", "0ab", ""},
        {"changed on our side", kLevelFile, "0ab", "0Ab", "0ab", "0Ab", ""},
        {"changed on their side", kLevelFile, "0ab", "0ab", "0aB", "0aB", ""},
        {"each side another record", kLevelFile, "0ab", "0Ab", "0aB", "0AB", ""},
        {"both the same", kLevelFile, "0ab", "0Ab", "0Ab", "0Ab", ""},
        {"both differently", kLevelFile, "0ab", "0Ab", "0Xb", "0Ab", "slot 1"},
        {"slot 0 on one side", kLevelFile, "0ab", "Zab", "0aB", "ZaB", ""},
        {"slot 0 on both", kLevelFile, "0ab", "Zab", "Yab", "Zab", "slot 0"},
        {"added on our side", kLevelFile, "0ab", "0abc", "0Ab", "0Abc", ""},
        {"added on their side", kLevelFile, "0ab", "0ab", "0abcd", "0abcd", ""},
        {"added on both, alike", kLevelFile, "0ab", "0abc", "0abc", "0abc", ""},
        {"added on both, differently", kLevelFile, "0ab", "0abc", "0abde", "0abce", "slot 3"},
        {"into an empty file on both", kLevelFile, "", "0a", "0b", "0a", "slot 1"},
        // Deletions: a file that ends before a record has deleted it.
        {"deleted on one side, unchanged on the other", kLevelFile, "0abc", "0ab", "0abc", "0ab", ""},
        {"deleted on their side, another record changed", kLevelFile, "0abc", "0Abc", "0ab", "0Ab", ""},
        {"deleted on both sides, differently far", kLevelFile, "0abc", "0a", "0Ab", "0A", ""},
        {"deleted on one side, changed on the other", kLevelFile, "0ab", "0a", "0aB", "0a", "slot 2"},
        {"changed on our side, deleted on theirs", kLevelFile, "0ab", "0aB", "0a", "0aB", "slot 2"},
        {"a hole before a record the other side changed", kLevelFile, "0abcd", "0abcD", "0a", "0abcD",
         "count, slot 2, slot 3, slot 4"},
        {"a hole before a record the other side added", kLevelFile, "0abc", "0a", "0abcd", "0a", "count, slot 4"},
        {"a hole before a record our side added", kLevelFile, "0abc", "0abcd", "0a", "0abcd",
         "count, slot 2, slot 3"},
        {"slot 0 deleted under records", kLevelFile, "0a", "", "0A", "", "slot 1"},
        {"tail on one side", kLevelFile, "0a|xy", "0a|xz", "0A|xy", "0A|xz", ""},
        {"tail on both", kLevelFile, "0a|xy", "0a|xz", "0a|q", "0a|xz", "tail"},
        {"tail dropped on one side", kLevelFile, "0a|xy", "0a|xy", "0a", "0a", ""},
        {"tail stays behind a record added", kLevelFile, "0a|xy", "0ab|xy", "0A|xy", "0Ab|xy", ""},
        {"a short file grown to whole slots", kLevelFile, "|xy", "0a", "|xy", "0a", ""},
        {"riddles on each side", kRiddleFile, "0abc", "0Abc", "0abC", "0AbC", ""},
        {"riddle on both", kRiddleFile, "0abc", "0aBc", "0aXc", "0aBc", "slot 2"},
        {"riddle file cut on one side", kRiddleFile, "0abc", "0ab", "0Abc", "0Ab", ""},
        {"riddle added on one side", kRiddleFile, "0ab", "0aB", "0abc", "0aBc", ""},
        {"riddle file cut differently", kRiddleFile, "0abc", "0ab", "0a", "0a", ""},
        {"riddle ours changed, theirs cut", kRiddleFile, "0ab", "0aB", "0a", "0aB", "slot 2"},
        {"riddle theirs changed, ours cut", kRiddleFile, "0ab", "0a", "0aB", "0a", "slot 2"},
        {"riddle hole before a changed riddle", kRiddleFile, "0abc", "0abC", "0a", "0abC", "count, slot 2, slot 3"},
        {"riddles added differently", kRiddleFile, "0a", "0ab", "0aXc", "0abc", "slot 2"},
        {"riddle tail on both", kRiddleFile, "0a|x", "0a|y", "0a|z", "0a|y", "tail"},
    };
    // The row's description goes with both checks, as the loop would otherwise not tell which case
    // failed.
    for (const MergeCase& c : cases) {
        const MergedFile merged =
            MergeDataFiles(c.kind, FileOf(c.kind, c.base), FileOf(c.kind, c.ours), FileOf(c.kind, c.theirs));
        EXPECT_EQ(ShapeOf(c.kind, merged.bytes), c.merged) << c.what;
        EXPECT_EQ(ConflictWords(merged), c.conflicts) << c.what;
    }
}

// A program: its name and reward; everything else zero.
std::string Program(const std::string& name, int reward, char behind = '\0') {
    std::string slot(kLevelSlot, '\0');
    // The name is stored as a length byte followed by its characters, so "Imp" becomes 3, I, m, p.
    slot[0] = char(name.size());
    slot.replace(1, name.size(), name);
    // This byte lies just past the name's stored length: it makes two records differ without
    // changing any text that is printed.
    slot[1 + name.size()] = behind;
    // Sets only one byte of the reward, enough for the small values used here.
    slot[772] = char(reward);
    return slot;
}

TEST(MergeDataFiles, TellsEachConflictFieldByFieldAsShowPrintsIt) {
    const std::string zero(kLevelSlot, '\0');
    // The zero slot in front is slot 0, which holds no program, so Crawler is program 1 and Daemon
    // program 2.
    const std::string base = zero + Program("Crawler", 20) + Program("Daemon", 9);
    const std::string ours = zero + Program("Spider", 20) + Program("Daemon", 9, 'x');
    const std::string theirs = zero + Program("Worm", 30) + Program("Daemon", 9, 'y') + Program("Imp", 1);
    const MergedFile merged = MergeDataFiles(kLevelFile, base, ours, theirs);
    // Both conflicts keep our record, while Imp, added in slot 3 by their side alone, is taken
    // without a conflict.
    EXPECT_EQ(merged.bytes, ours + Program("Imp", 1));
    ASSERT_EQ(ConflictWords(merged), "slot 1, slot 2");
    // The name changed on both sides and gets all three lines. The reward is still 20 on our side,
    // so only base and theirs are listed for it.
    EXPECT_EQ(merged.texts[0],
              "program 1:\n"
              "  base:   name: Crawler\n"
              "  ours:   name: Spider\n"
              "  theirs: name: Worm\n"
              "  base:   reward: 20\n"
              "  theirs: reward: 30\n");
    // The two Daemon records differ only in the byte behind the name, x against y, so there is no
    // field to list and the report says so.
    EXPECT_EQ(merged.texts[1],
              "program 2:\n"
              "  (the sides differ only in bytes that show does not print, such as those behind a text)\n");

    // One side changed only bytes that show does not print, the other a
    // field: the field, and that the first side changed what is not shown.
    const MergedFile hidden = MergeDataFiles(kLevelFile, base, zero + Program("Crawler", 20, 'x') + Program("Daemon", 9),
                                             zero + Program("Crawler", 21) + Program("Daemon", 9));
    ASSERT_EQ(ConflictWords(hidden), "slot 1");
    // Our x behind the name is a change too, so the slot is a conflict although only the reward
    // can be shown as a field.
    EXPECT_EQ(hidden.texts[0],
              "program 1:\n"
              "  base:   reward: 20\n"
              "  theirs: reward: 21\n"
              "  ours:   (changed bytes that show does not print, such as those behind a text)\n");

    // Added on both sides: no base, and a side whose file ends before it.
    const std::string riddle(kRiddleSlot, '\0');
    std::string answered = riddle;
    // The literal is split so that the hex escape ends after 03; written together, the E of EGG
    // would be read as another hex digit.
    answered.replace(861, 4, "\x03" "EGG");
    // The base ends after riddle 1, and each side adds its own riddle 2, one with an answer and
    // one blank.
    const std::string rBase = riddle + riddle, rOurs = rBase + answered, rTheirs = rBase + riddle;
    const MergedFile riddles = MergeDataFiles(kRiddleFile, rBase, rOurs, rTheirs);
    ASSERT_EQ(ConflictWords(riddles), "slot 2");
    // With no base record to compare against, the sides are compared with each other: only the
    // answer differs, and the blank one is printed as a bare label.
    EXPECT_EQ(riddles.texts[0],
              "riddle 2:\n"
              "  base:   (none: the file ends before it)\n"
              "  ours:   answer: EGG\n"
              "  theirs: answer:\n");

    // Deleted on one side, changed on the other: the fields that differ.
    const std::string changed = zero + Program("Crawler", 20) + Program("Daemon", 10);
    // Our side ends after Crawler and so deletes program 2, whose reward their side raises from 9
    // to 10.
    const MergedFile deleted = MergeDataFiles(kLevelFile, base, zero + Program("Crawler", 20), changed);
    ASSERT_EQ(ConflictWords(deleted), "slot 2");
    // The name is the same wherever the record still exists, so only the reward is listed.
    EXPECT_EQ(deleted.texts[0],
              "program 2:\n"
              "  ours:   (none: the file ends before it)\n"
              "  base:   reward: 9\n"
              "  theirs: reward: 10\n");

    // A hole: the count, a record kept as it was (its fields, as the sides
    // that have it show it), and the record that made the hole.
    const std::string demon = zero + Program("Crawler", 20) + Program("Demon", 9);
    // Their file is slot 0 alone, which deletes both programs, while ours renames the second.
    // Demon can stay in slot 2 only if slot 1 stays as well.
    const MergedFile hole = MergeDataFiles(kLevelFile, base, demon, zero);
    EXPECT_EQ(hole.bytes, demon);
    ASSERT_EQ(ConflictWords(hole), "count, slot 1, slot 2");
    // Slot 0 is not counted as a program: base has three slots and is reported with 2 programs.
    EXPECT_EQ(hole.texts[0],
              "the number of programs: base 2 programs, ours 2 programs, theirs 0 programs, and a deletion would "
              "leave a hole\n");
    // Base and ours hold the same record here, so they share one line for each field instead of
    // repeating it.
    EXPECT_EQ(hole.texts[1],
              "program 1:\n"
              "  theirs: (none: the file ends before it)\n"
              "  base, ours: name: Crawler\n"
              "  base, ours: totalSize: 0\n"
              "  base, ours: reward: 20\n");
    // Here base and ours differ, so they get separate lines, and the equal reward of 9 is left
    // out.
    EXPECT_EQ(hole.texts[2],
              "program 2:\n"
              "  theirs: (none: the file ends before it)\n"
              "  base:   name: Daemon\n"
              "  ours:   name: Demon\n");

    // Slot 0 and the tail, which hold no fields.
    const MergedFile pieces = MergeDataFiles(kLevelFile, FileOf(kLevelFile, "0a|xy"), FileOf(kLevelFile, "Za|x"),
                                             FileOf(kLevelFile, "Ya|"));
    // Ours cuts the tail from two bytes to one and theirs drops it: two different changes, hence a
    // conflict.
    ASSERT_EQ(ConflictWords(pieces), "slot 0, tail");
    EXPECT_EQ(pieces.texts[0], "slot 0, before program 1: changed differently on both sides\n");
    // These parts have no fields to print, so the report gives just the place and, for the tail,
    // the size on each side, with "byte" in the singular for one.
    EXPECT_EQ(pieces.texts[1],
              "the bytes after the last whole slot: base 2 bytes, ours 1 byte, theirs 0 bytes, changed differently on "
              "both sides\n");
}

// The three files are read slot by slot: no read asks for more than a slot.
TEST(MergeStreams, ReadsNoMoreThanASlotAtATime) {
    // Our side changes slot 1 and theirs slot 3, so the merge has to take something from each and
    // still finds no conflict.
    const std::string base = FileOf(kLevelFile, "0abc|t"), ours = FileOf(kLevelFile, "0Abc|t"),
                      theirs = FileOf(kLevelFile, "0abC|t");
    const std::string* files[3] = {&base, &ours, &theirs};
    // Each input has its own read position; largest records the biggest capacity asked for by any
    // read of the three.
    size_t at[3] = {0, 0, 0}, largest = 0;
    MergeInput inputs[3];
    for (int s = 0; s < 3; ++s)
        inputs[s] = {[&, s](char* into, size_t capacity, size_t& moved, std::string&) {
                         largest = std::max(largest, capacity);
                         // At the end of the file this gives 0 bytes while the callback still
                         // returns true, so the end is not reported as an error.
                         moved = std::min(capacity, files[s]->size() - at[s]);
                         files[s]->copy(into, moved, at[s]);
                         at[s] += moved;
                         return true;
                     },
                     [&, s](std::string&) {
                         // The second callback goes back to the start, so that the input can be
                         // read again from its first byte.
                         at[s] = 0;
                         return true;
                     }};
    std::string written, error;
    bool changed = false;
    ASSERT_TRUE(MergeStreams(
        kLevelFile, inputs,
        [&](uint64_t offset, const char* bytes, size_t count, std::string&) {
            // Each piece has to begin where the last one ended, so the output comes in order,
            // without gaps or rewrites.
            EXPECT_EQ(offset, written.size());
            written.append(bytes, count);
            return true;
        },
        [](const MergeConflict&, const std::string&) { ADD_FAILURE() << "no conflict here"; }, changed, error))
        << error;
    // The result takes a change from either side, so it is equal to none of the three inputs.
    EXPECT_TRUE(changed);
    EXPECT_EQ(ShapeOf(kLevelFile, written), "0AbC|t");
    // Equality also shows that a whole slot was asked for at least once, so the limit was really
    // reached.
    EXPECT_EQ(largest, kLevelSlot);
}

}  // namespace

namespace {

// Running out of memory while the merge is written is a one-line refusal:
// the target as it was, the new file gone.
TEST(MergeStreams, OutOfMemoryWhileWritingIsARefusal) {
    ScopedTempDir dir;
    const std::string target = dir.File("LEVEL1.DAT");
    // The old content is kept to show afterwards that the failed replacement left every byte of
    // the target alone.
    const std::string before = FileOf(kLevelFile, "0ab");
    WriteFileBytes(target, before);
    std::string error;
    // The callback that should fill the new file throws at once, and ReplaceFile has to turn that
    // into a false return and a message rather than let the exception out.
    const bool replaced = ReplaceFile(
        target, [](NewFile&, std::string&) -> bool { throw std::bad_alloc(); }, error);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(error, target + ": out of memory; left as it is");
    EXPECT_EQ(ReadFileBytes(target), before);
    int names = 0;
    // Counts the entries other than the target; a new file left behind in this directory would
    // make it 1.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names += entry.path() == target ? 0 : 1;
    EXPECT_EQ(names, 0);
}

}  // namespace
