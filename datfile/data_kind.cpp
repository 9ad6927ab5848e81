/*
 * Tells which kind of data file a word or path means, and describes that kind's slots by offsets
 * taken from the record structs. A DataKind found by KindFromWord or KindFromName selects a layout
 * through LayoutOf, whose slot size CountSlots divides by and whose text fields FieldKey and
 * ShownTextLength take.
 */
#include "data_kind.h"

#include <cstddef>

#include "program_record.h"
#include "riddle_record.h"

namespace {

KindLayout MakeLevelLayout() {
    return KindLayout{kLevelFile,
                      "level",
                      "level file",
                      "program",
                      sizeof(ProgramRecord),
                      {{"name", -1, offsetof(ProgramRecord, name), 255},
                       {"deathLine", -1, offsetof(ProgramRecord, deathLine), 255},
                       {"killLine", -1, offsetof(ProgramRecord, killLine), 255}},
                      {{"totalSize", offsetof(ProgramRecord, totalSize)}, {"reward", offsetof(ProgramRecord, reward)}}};
}

KindLayout MakeRiddleLayout() {
    KindLayout layout{kRiddleFile, "riddles", "riddle file", "riddle", sizeof(RiddleRecord), {}, {}};
    // One entry for each riddle line, stepping by the size of a whole counted string, length byte
    // included.
    for (int k = 0; k < kRiddleLines; ++k)
        layout.texts.push_back({"lines", k, offsetof(RiddleRecord, lines) + size_t(k) * sizeof(CountedString<80>), 80});
    layout.texts.push_back({"clue", -1, offsetof(RiddleRecord, clue), 50});
    layout.texts.push_back({"answer", -1, offsetof(RiddleRecord, answer), 50});
    return layout;
}

// Built at run time because they hold vectors, so LayoutOf must not be called from another file's
// static initializers.
const KindLayout levelLayout = MakeLevelLayout();
const KindLayout riddleLayout = MakeRiddleLayout();

// Changes ASCII letters only, so the result does not depend on the locale.
std::string UpperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

// Any kind but kRiddleFile gets the level layout, kNoKind included: check the kind first.
const KindLayout& LayoutOf(DataKind kind) { return kind == kRiddleFile ? riddleLayout : levelLayout; }

DataKind KindFromWord(const std::string& word) {
    if (word == "level") return kLevelFile;
    if (word == "riddles") return kRiddleFile;
    return kNoKind;
}

DataKind KindFromName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = UpperCased(slash == std::string::npos ? path : path.substr(slash + 1));
    if (name == "RIDDLES.DAT") return kRiddleFile;
    const std::string prefix = "LEVEL", suffix = ".DAT";
    // The size test uses <= so that at least one character is left between prefix and suffix,
    // which digits[0] below relies on.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return kNoKind;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // LEVEL07.DAT is refused for its leading zero, and two digits at most keep the number below
    // 100.
    if (digits.size() > 2 || digits[0] == '0') return kNoKind;
    int level = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return kNoKind;
        level = level * 10 + (c - '0');
    }
    return level >= 1 && level <= 12 ? kLevelFile : kNoKind;
}

std::string FieldKey(const TextField& field) {
    if (field.line < 0) return field.name;
    return std::string(field.name) + "[" + std::to_string(field.line) + "]";
}

SlotCount CountSlots(DataKind kind, size_t length) {
    const size_t size = LayoutOf(kind).slotSize;
    SlotCount count;
    count.wholeSlots = length / size;
    // Slot 0 is not a record; without the test, an empty or partial file would wrap the unsigned
    // count round. Two slots and 5 bytes give wholeSlots 2, records 1, trailingBytes 5.
    count.records = count.wholeSlots > 0 ? count.wholeSlots - 1 : 0;
    count.trailingBytes = length % size;
    return count;
}

// A length byte of 200 in an 80-byte field gives 80, so readers stay within the field.
int ShownTextLength(const uint8_t* slot, const TextField& field) {
    const int length = slot[field.offset];
    return length <= field.capacity ? length : field.capacity;
}
