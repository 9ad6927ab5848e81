// The record-by-record merge of three data files, and its conflict report.
#include "merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = 912;

// A file written as one letter per whole slot (the slot filled with it),
// then after "|" the tail's bytes: "0ab|xy" is slot 0, two records and a
// tail of two bytes.
std::string FileOf(DataKind kind, const std::string& shape) {
    const size_t size = kind == kLevelFile ? kLevelSlot : kRiddleSlot;
    std::string bytes;
    const size_t bar = shape.find('|');
    for (char c : shape.substr(0, bar)) bytes += std::string(size, c);
    if (bar != std::string::npos) bytes += shape.substr(bar + 1);
    return bytes;
}

// The shape FileOf makes, of any bytes: "?" for a slot not filled with one letter.
std::string ShapeOf(DataKind kind, const std::string& bytes) {
    const size_t size = kind == kLevelFile ? kLevelSlot : kRiddleSlot;
    std::string shape;
    size_t at = 0;
    for (; at + size <= bytes.size(); at += size)
        shape += bytes.find_first_not_of(bytes[at], at) < at + size ? '?' : bytes[at];
    return at < bytes.size() ? shape + "|" + bytes.substr(at) : shape;
}

std::string ConflictWords(const MergedFile& merged) {
    std::string words;
    for (const MergeConflict& conflict : merged.conflicts) {
        if (!words.empty()) words += ", ";
        words += conflict.part == kSlotConflict ? "slot " + std::to_string(conflict.slot)
                 : conflict.part == kTailConflict ? "tail" : "count";
    }
    return words;
}

struct MergeCase {
    const char* what;
    DataKind kind;
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
    const char* conflicts;
};

TEST(MergeDataFiles, MergesRecordByRecord) {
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
        {"a level file cut on one side", kLevelFile, "0ab", "0a", "0aB", "0aB", ""},
        {"a level file cut on both", kLevelFile, "0abc", "0a", "0Ab", "0Ab", ""},
        {"tail on one side", kLevelFile, "0a|xy", "0a|xz", "0A|xy", "0A|xz", ""},
        {"tail on both", kLevelFile, "0a|xy", "0a|xz", "0a|q", "0a|xz", "tail"},
        {"tail dropped on one side", kLevelFile, "0a|xy", "0a|xy", "0a", "0a", ""},
        {"tail stays behind a record added", kLevelFile, "0a|xy", "0ab|xy", "0A|xy", "0Ab|xy", ""},
        {"a short file grown to whole slots", kLevelFile, "|xy", "0a", "|xy", "0a", ""},
        {"riddles on each side", kRiddleFile, "0abc", "0Abc", "0abC", "0AbC", ""},
        {"riddle on both", kRiddleFile, "0abc", "0aBc", "0aXc", "0aBc", "slot 2"},
        {"riddle file cut on one side", kRiddleFile, "0abc", "0ab", "0Abc", "0Ab", ""},
        {"riddle added on one side", kRiddleFile, "0ab", "0aB", "0abc", "0aBc", ""},
        {"riddle file cut differently", kRiddleFile, "0abc", "0ab", "0a", "0ab", "count, slot 2"},
        {"riddle ours changed, theirs cut", kRiddleFile, "0ab", "0aB", "0a", "0aB", "count, slot 2"},
        {"riddle theirs changed, ours cut", kRiddleFile, "0ab", "0a", "0aB", "0a", "slot 2"},
        {"riddles added differently", kRiddleFile, "0a", "0ab", "0aXc", "0ab", "count, slot 2, slot 3"},
        {"riddle tail on both", kRiddleFile, "0a|x", "0a|y", "0a|z", "0a|y", "tail"},
    };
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
    slot[0] = char(name.size());
    slot.replace(1, name.size(), name);
    slot[1 + name.size()] = behind;
    slot[772] = char(reward);
    return slot;
}

TEST(MergeDataFiles, TellsEachConflictFieldByFieldAsShowPrintsIt) {
    const std::string zero(kLevelSlot, '\0');
    const std::string base = zero + Program("Crawler", 20) + Program("Daemon", 9);
    const std::string ours = zero + Program("Spider", 20) + Program("Daemon", 9, 'x');
    const std::string theirs = zero + Program("Worm", 30) + Program("Daemon", 9, 'y') + Program("Imp", 1);
    const MergedFile merged = MergeDataFiles(kLevelFile, base, ours, theirs);
    EXPECT_EQ(merged.bytes, ours + Program("Imp", 1));
    ASSERT_EQ(ConflictWords(merged), "slot 1, slot 2");
    EXPECT_EQ(ConflictText(kLevelFile, merged.conflicts[0], base, ours, theirs),
              "program 1:\n"
              "  base:   name: Crawler\n"
              "  ours:   name: Spider\n"
              "  theirs: name: Worm\n"
              "  base:   reward: 20\n"
              "  theirs: reward: 30\n");
    EXPECT_EQ(ConflictText(kLevelFile, merged.conflicts[1], base, ours, theirs),
              "program 2:\n"
              "  (the sides differ only in bytes that show does not print, such as those behind a text)\n");

    // Added on both sides: no base; a side the file ends before; the count.
    const std::string riddle(kRiddleSlot, '\0');
    std::string answered = riddle;
    answered.replace(861, 4, "\x03" "EGG");
    std::string clued = riddle;
    clued.replace(810, 5, "\x04" "Eggs");
    const std::string rBase = riddle + riddle, rOurs = rBase + answered, rTheirs = rBase + riddle + clued;
    const MergedFile riddles = MergeDataFiles(kRiddleFile, rBase, rOurs, rTheirs);
    ASSERT_EQ(ConflictWords(riddles), "count, slot 2, slot 3");
    EXPECT_EQ(ConflictText(kRiddleFile, riddles.conflicts[0], rBase, rOurs, rTheirs),
              "the number of riddles: base 1 riddle, ours 2 riddles, theirs 3 riddles\n");
    EXPECT_EQ(ConflictText(kRiddleFile, riddles.conflicts[1], rBase, rOurs, rTheirs),
              "riddle 2:\n"
              "  base:   (none: the file ends before it)\n"
              "  ours:   answer: EGG\n"
              "  theirs: answer:\n");
    EXPECT_EQ(ConflictText(kRiddleFile, riddles.conflicts[2], rBase, rOurs, rTheirs),
              "riddle 3:\n"
              "  base:   (none: the file ends before it)\n"
              "  ours:   (none: the file ends before it)\n"
              "  theirs: clue: Eggs\n");

    // Slot 0 and the tail, which hold no fields.
    const std::string sBase = FileOf(kLevelFile, "0a|xy"), sOurs = FileOf(kLevelFile, "Za|x"),
                      sTheirs = FileOf(kLevelFile, "Ya|");
    const MergedFile pieces = MergeDataFiles(kLevelFile, sBase, sOurs, sTheirs);
    ASSERT_EQ(ConflictWords(pieces), "slot 0, tail");
    EXPECT_EQ(ConflictText(kLevelFile, pieces.conflicts[0], sBase, sOurs, sTheirs),
              "slot 0, before program 1: changed differently on both sides\n");
    EXPECT_EQ(ConflictText(kLevelFile, pieces.conflicts[1], sBase, sOurs, sTheirs),
              "the bytes after the last whole slot: base 2 bytes, ours 1 byte, theirs 0 bytes, changed differently on "
              "both sides\n");
}

}  // namespace
