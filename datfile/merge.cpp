#include "merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "data_io.h"
#include "glyph_text.h"
#include "show.h"

namespace {

// A slot's bytes, or none where the file has no such slot.
using Piece = std::optional<std::string_view>;

// One file as slots and tail.
struct Sides {
    const std::string* bytes;
    size_t slots;
    std::string_view tail;
};

Sides SidesOf(DataKind kind, const std::string& bytes) {
    const SlotCount count = CountSlots(kind, bytes.size());
    return Sides{&bytes, count.wholeSlots, std::string_view(bytes).substr(bytes.size() - count.trailingBytes)};
}

Piece SlotOf(DataKind kind, const Sides& file, size_t slot) {
    if (slot >= file.slots) return std::nullopt;
    const size_t size = LayoutOf(kind).slotSize;
    return std::string_view(*file.bytes).substr(slot * size, size);
}

// The three-way choice for one piece: what it becomes, and whether both
// sides changed it differently (our side is then kept).
template <typename Value>
struct Pick {
    Value value;
    bool conflict;
};

template <typename Value>
Pick<Value> PickOne(const Value& base, const Value& ours, const Value& theirs) {
    if (ours == theirs) return {ours, false};
    if (ours == base) return {theirs, false};
    if (theirs == base) return {ours, false};
    return {ours, true};
}

}  // namespace

MergedFile MergeDataFiles(DataKind kind, const std::string& base, const std::string& ours, const std::string& theirs) {
    const Sides b = SidesOf(kind, base), o = SidesOf(kind, ours), t = SidesOf(kind, theirs);
    MergedFile merged;
    std::vector<Pick<Piece>> picks;
    const size_t anySlots = std::max({b.slots, o.slots, t.slots});
    for (size_t slot = 0; slot < anySlots; ++slot) {
        const Piece inBase = SlotOf(kind, b, slot);
        Piece inOurs = SlotOf(kind, o, slot), inTheirs = SlotOf(kind, t, slot);
        if (kind == kLevelFile) {
            // A level file is never shortened: a slot a side lacks is as the base has it.
            if (!inOurs) inOurs = inBase;
            if (!inTheirs) inTheirs = inBase;
        }
        picks.push_back(PickOne(inBase, inOurs, inTheirs));
    }

    size_t slots = std::max(o.slots, t.slots);
    if (kind == kRiddleFile) {
        Pick<size_t> count = PickOne(b.slots, o.slots, t.slots);
        // A record our side changed and theirs cut off stays, and with it our length.
        for (size_t slot = count.value; slot < o.slots; ++slot)
            if (picks[slot].conflict) count = {o.slots, true};
        slots = count.value;
        if (count.conflict) {
            merged.conflicts.push_back({kSlotCountConflict, 0});
            // Within our length, a slot that the other side cut off and ours kept is ours.
            for (size_t slot = 0; slot < slots; ++slot)
                if (!picks[slot].value) picks[slot] = {SlotOf(kind, o, slot), true};
            // Past it, a record the other side has stays out, and is listed.
            for (size_t slot = slots; slot < anySlots; ++slot)
                if (picks[slot].value) picks[slot] = {std::nullopt, true};
        }
    }

    for (size_t slot = 0; slot < anySlots; ++slot) {
        if (picks[slot].conflict) merged.conflicts.push_back({kSlotConflict, slot});
        if (slot < slots) merged.bytes.append(*picks[slot].value);
    }
    const Pick<std::string_view> tail = PickOne(b.tail, o.tail, t.tail);
    if (tail.conflict) merged.conflicts.push_back({kTailConflict, 0});
    merged.bytes.append(tail.value);
    return merged;
}

namespace {

struct Side {
    const char* label;  // padded to one width
    Piece slot;
};

std::string SlotConflictText(DataKind kind, size_t slot, const Side (&sides)[3]) {
    const KindLayout& layout = LayoutOf(kind);
    if (slot == 0) return "slot 0, before " + std::string(layout.recordWord) + " 1: changed differently on both sides\n";
    std::string text = std::string(layout.recordWord) + " " + std::to_string(slot) + ":\n";
    for (const Side& side : sides)
        if (!side.slot) text += std::string("  ") + side.label + "(none: the file ends before it)\n";

    // Each field that is not the same on all sides that have the record: the
    // base's value, then each side's that differs from it.
    std::vector<std::string> fields[3];
    for (int s = 0; s < 3; ++s) {
        if (!sides[s].slot) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(sides[s].slot->data());
        for (const TextField& field : layout.texts) fields[s].push_back(ShownField(bytes, field));
        for (const NumberField& field : layout.numbers) fields[s].push_back(ShownField(bytes, field));
    }
    const size_t fieldCount = layout.texts.size() + layout.numbers.size();
    int present = 0;
    for (const Side& side : sides) present += side.slot ? 1 : 0;
    if (present == 1) {
        // Nothing to compare it with: its texts that hold anything, and its numbers.
        for (int s = 0; s < 3; ++s) {
            if (!sides[s].slot) continue;
            const auto* bytes = reinterpret_cast<const uint8_t*>(sides[s].slot->data());
            for (size_t f = 0; f < fieldCount; ++f)
                if (f >= layout.texts.size() || ShownTextLength(bytes, layout.texts[f]) > 0)
                    text += std::string("  ") + sides[s].label + fields[s][f] + "\n";
        }
        return text;
    }
    bool anyShown = false;
    for (size_t f = 0; f < fieldCount; ++f) {
        const std::string* first = nullptr;
        bool same = true;
        for (int s = 0; s < 3; ++s) {
            if (!sides[s].slot) continue;
            if (first == nullptr) first = &fields[s][f];
            same = same && fields[s][f] == *first;
        }
        if (same) continue;
        anyShown = true;
        const bool inBase = bool(sides[0].slot);
        for (int s = 0; s < 3; ++s)
            if (sides[s].slot && (s == 0 || !inBase || fields[s][f] != fields[0][f]))
                text += std::string("  ") + sides[s].label + fields[s][f] + "\n";
    }
    if (!anyShown)
        text += "  (the sides differ only in bytes that show does not print, such as those behind a text)\n";
    return text;
}

}  // namespace

std::string ConflictText(DataKind kind, const MergeConflict& conflict, const std::string& base,
                         const std::string& ours, const std::string& theirs) {
    const Sides b = SidesOf(kind, base), o = SidesOf(kind, ours), t = SidesOf(kind, theirs);
    const KindLayout& layout = LayoutOf(kind);
    if (conflict.part == kSlotCountConflict) {
        auto records = [&](const Sides& file) { return Counted(file.slots > 0 ? file.slots - 1 : 0, layout.recordWord); };
        return "the number of " + std::string(layout.recordWord) + "s: base " + records(b) + ", ours " + records(o) +
               ", theirs " + records(t) + "\n";
    }
    if (conflict.part == kTailConflict)
        return "the bytes after the last whole slot: base " + Counted(b.tail.size(), "byte") + ", ours " +
               Counted(o.tail.size(), "byte") + ", theirs " + Counted(t.tail.size(), "byte") +
               ", changed differently on both sides\n";
    const Side sides[3] = {{"base:   ", SlotOf(kind, b, conflict.slot)},
                           {"ours:   ", SlotOf(kind, o, conflict.slot)},
                           {"theirs: ", SlotOf(kind, t, conflict.slot)}};
    return SlotConflictText(kind, conflict.slot, sides);
}

namespace {

void Report(const std::string& message) {
    std::fflush(stdout);  // as main's messages: see StandardStreamsAsBytes
    std::fprintf(stderr, "datfile: %s\n", message.c_str());
    std::fflush(stderr);
}

// Every file of a merge is read here, and the result written here.
bool ReadSide(const std::string& path, std::string& bytes, std::string& error) {
    InputFile input;
    if (!OpenInput(path, input, error)) return false;
    char buffer[65536];
    size_t moved = 0;
    bool read;
    while ((read = ReadInput(input, buffer, sizeof buffer, moved, error)) && moved > 0) bytes.append(buffer, moved);
    CloseInput(input);
    return read;
}

bool WriteMerged(const std::string& path, const std::string& bytes, std::string& error) {
    return WriteDataFile(path, bytes, error);
}

}  // namespace

int MergeCommand(const std::vector<std::string>& operands, DataKind kind, int (*usageError)(const std::string&)) {
    if (operands.size() < 3 || operands.size() > 4)
        return usageError("merge takes BASE, OURS and THEIRS, then at most a NAME");
    const std::string& oursPath = operands[1];
    const std::string& name = operands.size() == 4 ? operands[3] : oursPath;
    if (kind == kNoKind) kind = KindFromName(name);
    if (kind == kNoKind) return usageError(name + ": the name tells no kind; give --kind level or --kind riddles");

    std::string sides[3], error;
    for (int s = 0; s < 3; ++s)
        if (!ReadSide(operands[size_t(s)], sides[s], error)) {
            Report(TerminalSafe(error + "; " + oursPath + " left as it is"));
            return 1;
        }
    const MergedFile merged = MergeDataFiles(kind, sides[0], sides[1], sides[2]);
    if (merged.bytes != sides[1] && !WriteMerged(oursPath, merged.bytes, error)) {
        Report(TerminalSafe(error));
        return 1;
    }
    if (merged.conflicts.empty()) return 0;

    std::string text = TerminalSafe(name) + ": " + Counted(merged.conflicts.size(), "conflict") +
                       ", our side kept in " + (merged.conflicts.size() == 1 ? "it" : "each") + "\n";
    for (const MergeConflict& conflict : merged.conflicts)
        text += ConflictText(kind, conflict, sides[0], sides[1], sides[2]);
    text.pop_back();
    Report(text);
    return 1;
}
