#include "merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string_view>

#include "data_io.h"
#include "datfile_platform.h"
#include "glyph_text.h"
#include "replace_file.h"
#include "show.h"

namespace {

// A slot's bytes, or none where the file has no such slot.
using Piece = std::optional<std::string_view>;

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

enum { kBase, kOurs, kTheirs };
const char* const kLabels[3] = {"base:   ", "ours:   ", "theirs: "};

// One file being read slot by slot.
struct SideReader {
    MergeInput* input = nullptr;
    std::string slot;  // the slot just read
    bool ended = false;
    uint64_t slots = 0;  // whole slots read so far
    std::string tail;    // what came after the last whole slot, once ended
};

bool NextSlot(SideReader& side, size_t size, std::string& error) {
    if (side.ended) return true;
    side.slot.resize(size);
    size_t got = 0;
    while (got < size) {
        size_t moved = 0;
        if (!side.input->read(side.slot.data() + got, size - got, moved, error)) return false;
        if (moved == 0) break;
        got += moved;
    }
    if (got == size) {
        ++side.slots;
        return true;
    }
    side.tail.assign(side.slot.data(), got);
    side.ended = true;
    return true;
}

Piece PieceOf(const SideReader& side) {
    if (side.ended) return std::nullopt;
    return std::string_view(side.slot);
}

// Reads the next slot of all three; false at the end of all three.
bool NextSlots(SideReader (&sides)[3], size_t size, Piece (&pieces)[3], bool& more, std::string& error) {
    more = false;
    for (int s = 0; s < 3; ++s) {
        if (!NextSlot(sides[s], size, error)) return false;
        pieces[s] = PieceOf(sides[s]);
        more = more || !sides[s].ended;
    }
    return true;
}

// What the first reading of the three files finds.
struct MergePlan {
    uint64_t anySlots = 0;               // slots of the longest file
    uint64_t firstNone = UINT64_MAX;     // the first slot the merge would delete
    bool hole = false;                   // a slot kept or added after it: from there on, ours
    bool changed = false;                // the merge differs from ours
    uint64_t slots[3] = {0, 0, 0};
    std::string tails[3];
};

bool PlanMerge(DataKind kind, MergeInput (&inputs)[3], MergePlan& plan, std::string& error) {
    const size_t size = LayoutOf(kind).slotSize;
    SideReader sides[3];
    for (int s = 0; s < 3; ++s) sides[s].input = &inputs[s];
    bool differsBeforeNone = false, oursFromNone = false;
    for (;;) {
        Piece pieces[3];
        bool more = false;
        if (!NextSlots(sides, size, pieces, more, error)) return false;
        if (!more) break;
        const uint64_t slot = plan.anySlots++;
        const Pick<Piece> pick = PickOne(pieces[kBase], pieces[kOurs], pieces[kTheirs]);
        if (!pick.value && plan.firstNone == UINT64_MAX) plan.firstNone = slot;
        if (pick.value && plan.firstNone < slot) plan.hole = true;
        if (slot < plan.firstNone && pick.value != pieces[kOurs]) differsBeforeNone = true;
        if (slot >= plan.firstNone && pieces[kOurs]) oursFromNone = true;
    }
    for (int s = 0; s < 3; ++s) {
        plan.slots[s] = sides[s].slots;
        plan.tails[s] = sides[s].tail;
    }
    const Pick<std::string> tail = PickOne(plan.tails[kBase], plan.tails[kOurs], plan.tails[kTheirs]);
    plan.changed = differsBeforeNone || (!plan.hole && oursFromNone) || tail.value != plan.tails[kOurs];
    return true;
}

std::string Records(uint64_t slots, const char* word) { return Counted(slots > 0 ? size_t(slots - 1) : 0, word); }

// The lines that tell one slot's conflict: which record, then each field that
// is not the same on all sides that have it, as show prints it.
std::string SlotConflictText(DataKind kind, uint64_t slot, const Piece (&pieces)[3]);

bool WriteMerge(DataKind kind, MergeInput (&inputs)[3], const MergePlan& plan, const MergeSink& sink,
                const ConflictSink& conflicts, std::string& error) {
    const KindLayout& layout = LayoutOf(kind);
    const size_t size = layout.slotSize;
    for (MergeInput& input : inputs)
        if (!input.restart(error)) return false;
    if (plan.hole)
        conflicts({kSlotCountConflict, 0}, "the number of " + std::string(layout.recordWord) +
                                               "s: base " + Records(plan.slots[kBase], layout.recordWord) +
                                               ", ours " + Records(plan.slots[kOurs], layout.recordWord) +
                                               ", theirs " + Records(plan.slots[kTheirs], layout.recordWord) +
                                               ", and a deletion would leave a hole\n");
    SideReader sides[3];
    for (int s = 0; s < 3; ++s) sides[s].input = &inputs[s];
    uint64_t written = 0;
    for (uint64_t slot = 0; slot < plan.anySlots; ++slot) {
        Piece pieces[3];
        bool more = false;
        if (!NextSlots(sides, size, pieces, more, error)) return false;
        const Pick<Piece> pick = PickOne(pieces[kBase], pieces[kOurs], pieces[kTheirs]);
        const bool ours = plan.hole && slot >= plan.firstNone;
        const Piece merged = ours ? pieces[kOurs] : pick.value;
        if (merged) {
            if (sink && !sink(written * size, merged->data(), size, error)) return false;
            ++written;
        }
        if (pick.conflict || (ours && pick.value != pieces[kOurs]))
            conflicts({kSlotConflict, size_t(slot)}, SlotConflictText(kind, slot, pieces));
    }
    const Pick<std::string> tail = PickOne(plan.tails[kBase], plan.tails[kOurs], plan.tails[kTheirs]);
    if (sink && !tail.value.empty() && !sink(written * size, tail.value.data(), tail.value.size(), error))
        return false;
    if (tail.conflict)
        conflicts({kTailConflict, 0}, "the bytes after the last whole slot: base " +
                                          Counted(plan.tails[kBase].size(), "byte") + ", ours " +
                                          Counted(plan.tails[kOurs].size(), "byte") + ", theirs " +
                                          Counted(plan.tails[kTheirs].size(), "byte") +
                                          ", changed differently on both sides\n");
    return true;
}

// The bytes of a field that show prints: a text's length byte and its text,
// a number's four bytes.
std::string_view FieldBytes(std::string_view slot, const TextField& field) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(slot.data());
    return slot.substr(field.offset, 1 + size_t(ShownTextLength(bytes, field)));
}

std::string_view FieldBytes(std::string_view slot, const NumberField& field) { return slot.substr(field.offset, 4); }

// Each field whose bytes differ among the sides that have the record: the
// base's value, then each side's that differs from it (every side's when
// the base has none). False when no field differs.
template <typename Field>
bool DifferingFields(const std::vector<Field>& fields, const Piece (&pieces)[3], std::string& text) {
    bool any = false;
    for (const Field& field : fields) {
        std::string_view first;
        bool seen = false, same = true;
        for (const Piece& piece : pieces) {
            if (!piece) continue;
            const std::string_view bytes = FieldBytes(*piece, field);
            if (seen) same = same && bytes == first;
            first = seen ? first : bytes;
            seen = true;
        }
        if (same) continue;
        any = true;
        for (int s = 0; s < 3; ++s) {
            if (!pieces[s]) continue;
            const bool shown = s == kBase || !pieces[kBase] || FieldBytes(*pieces[s], field) != FieldBytes(*pieces[kBase], field);
            if (shown)
                text += std::string("  ") + kLabels[s] +
                        ShownField(reinterpret_cast<const uint8_t*>(pieces[s]->data()), field) + "\n";
        }
    }
    return any;
}

// Whether two slots differ in bytes that show does not print: with every
// byte that either of them shows (a field's length byte, its text, a number)
// set aside, the rest is not the same.
bool HiddenBytesDiffer(const KindLayout& layout, std::string_view a, std::string_view b) {
    std::string left(a), right(b);
    const auto* aBytes = reinterpret_cast<const uint8_t*>(a.data());
    const auto* bBytes = reinterpret_cast<const uint8_t*>(b.data());
    for (const TextField& field : layout.texts) {
        const size_t shown = 1 + size_t(std::max(ShownTextLength(aBytes, field), ShownTextLength(bBytes, field)));
        left.replace(field.offset, shown, shown, '\0');
        right.replace(field.offset, shown, shown, '\0');
    }
    for (const NumberField& field : layout.numbers) {
        left.replace(field.offset, 4, 4, '\0');
        right.replace(field.offset, 4, 4, '\0');
    }
    return left != right;
}

// The fields of a record that hold anything, under the labels of the sides
// that have it alike: for a record that one side lacks.
std::string RecordFields(const KindLayout& layout, const Piece (&pieces)[3]) {
    static const char* const names[3] = {"base", "ours", "theirs"};
    const uint8_t* bytes = nullptr;
    std::string sides;
    for (int s = 0; s < 3; ++s) {
        if (!pieces[s]) continue;
        sides += (sides.empty() ? "" : ", ") + std::string(names[s]);
        bytes = reinterpret_cast<const uint8_t*>(pieces[s]->data());
    }
    sides += ": ";
    std::string text;
    for (const TextField& field : layout.texts)
        if (ShownTextLength(bytes, field) > 0) text += "  " + sides + ShownField(bytes, field) + "\n";
    for (const NumberField& field : layout.numbers) text += "  " + sides + ShownField(bytes, field) + "\n";
    return text;
}

std::string SlotConflictText(DataKind kind, uint64_t slot, const Piece (&pieces)[3]) {
    const KindLayout& layout = LayoutOf(kind);
    if (slot == 0) return "slot 0, before " + std::string(layout.recordWord) + " 1: changed differently on both sides\n";
    std::string text = std::string(layout.recordWord) + " " + std::to_string(slot) + ":\n";
    for (int s = 0; s < 3; ++s)
        if (!pieces[s]) text += std::string("  ") + kLabels[s] + "(none: the file ends before it)\n";
    bool alike = true;
    for (const Piece& piece : pieces)
        for (const Piece& other : pieces)
            alike = alike && (!piece || !other || *piece == *other);
    if (alike) return text + RecordFields(layout, pieces);  // what the other side deleted
    std::string fields;
    bool any = DifferingFields(layout.texts, pieces, fields);
    any = DifferingFields(layout.numbers, pieces, fields) || any;
    if (!any) return text + "  (the sides differ only in bytes that show does not print, such as those behind a text)\n";
    // A side that also changed what show does not print says so.
    for (int s = kOurs; s <= kTheirs; ++s)
        if (pieces[s] && pieces[kBase] && HiddenBytesDiffer(layout, *pieces[kBase], *pieces[s]))
            fields += std::string("  ") + kLabels[s] + "(changed bytes that show does not print, such as those behind a text)\n";
    return text + fields;
}

// An input in memory.
MergeInput InputOf(const std::string& bytes, size_t& at) {
    return MergeInput{[&bytes, &at](char* into, size_t capacity, size_t& moved, std::string&) {
                          moved = std::min(capacity, bytes.size() - at);
                          bytes.copy(into, moved, at);
                          at += moved;
                          return true;
                      },
                      [&at](std::string&) {
                          at = 0;
                          return true;
                      }};
}

}  // namespace

bool MergeStreams(DataKind kind, MergeInput (&inputs)[3], const MergeSink& sink, const ConflictSink& conflicts,
                  bool& changed, std::string& error) {
    MergePlan plan;
    if (!PlanMerge(kind, inputs, plan, error)) return false;
    changed = plan.changed;
    return WriteMerge(kind, inputs, plan, changed ? sink : MergeSink(), conflicts, error);
}

MergedFile MergeDataFiles(DataKind kind, const std::string& base, const std::string& ours, const std::string& theirs) {
    size_t at[3] = {0, 0, 0};
    MergeInput inputs[3] = {InputOf(base, at[0]), InputOf(ours, at[1]), InputOf(theirs, at[2])};
    MergedFile merged;
    bool changed = false;
    std::string error;
    MergeStreams(
        kind, inputs,
        [&](uint64_t offset, const char* bytes, size_t count, std::string&) {
            merged.bytes.resize(size_t(offset));
            merged.bytes.append(bytes, count);
            return true;
        },
        [&](const MergeConflict& conflict, const std::string& text) {
            merged.conflicts.push_back(conflict);
            merged.texts.push_back(text);
        },
        changed, error);
    if (!changed) merged.bytes = ours;
    return merged;
}

namespace {

void Report(const std::string& message) {
    std::fflush(stdout);  // as main's messages: see WriteText
    const std::string text = "datfile: " + message + "\n";
    WriteText(stderr, text.data(), text.size());
    std::fflush(stderr);
}

// The conflicts' texts as they come, kept in a temporary file (a merge of
// many conflicts does not grow in memory), or in memory where none can be made.
struct ConflictReport {
    std::FILE* spool = std::tmpfile();
    std::string kept;
    size_t count = 0;

    ~ConflictReport() {
        if (spool != nullptr) std::fclose(spool);
    }
    void Add(const std::string& text) {
        ++count;
        if (spool == nullptr || std::fwrite(text.data(), 1, text.size(), spool) != text.size()) kept += text;
    }
    // The heading, then every text, on standard error.
    void Tell(const std::string& name) {
        std::fflush(stdout);
        const std::string heading = "datfile: " + TerminalSafe(name) + ": " + Counted(count, "conflict") +
                                    ", our side kept in " + (count == 1 ? "it" : "each") + "\n";
        WriteText(stderr, heading.data(), heading.size());
        if (spool != nullptr && std::fflush(spool) == 0 && std::fseek(spool, 0, SEEK_SET) == 0) {
            char buffer[65536];
            size_t moved;
            while ((moved = std::fread(buffer, 1, sizeof buffer, spool)) > 0) WriteText(stderr, buffer, moved);
        }
        WriteText(stderr, kept.data(), kept.size());
        std::fflush(stderr);
    }
};

// Merges the three open files into OURS (written only when the merge
// differs from it), telling each conflict to `report`. False with `error` set.
bool MergeInto(const std::string& oursPath, DataKind kind, InputFile (&files)[3], ConflictReport& report,
               std::string& error) {
    MergeInput inputs[3];
    for (int s = 0; s < 3; ++s) {
        InputFile& file = files[s];
        inputs[s] = {[&file](char* bytes, size_t capacity, size_t& moved, std::string& problem) {
                         return ReadInput(file, bytes, capacity, moved, problem);
                     },
                     [&file](std::string& problem) { return RereadInput(file, problem); }};
    }
    const ConflictSink told = [&](const MergeConflict&, const std::string& text) { report.Add(text); };
    MergePlan plan;
    if (!PlanMerge(kind, inputs, plan, error)) {
        error += "; " + oursPath + " left as it is";
        return false;
    }
    if (!plan.changed) {
        if (WriteMerge(kind, inputs, plan, MergeSink(), told, error)) return true;
        error += "; " + oursPath + " left as it is";
        return false;
    }
    return ReplaceFile(
        oursPath,
        [&](NewFile& file, std::string& problem) {
            const MergeSink sink = [&](uint64_t offset, const char* bytes, size_t count, std::string& e) {
                return WriteNewFile(file, offset, bytes, count, e);
            };
            if (WriteMerge(kind, inputs, plan, sink, told, problem)) {
                // Read to the end: let go of them before OURS is renamed over
                // (Windows renames no file that is open elsewhere).
                for (InputFile& input : files) CloseInput(input);
                return true;
            }
            if (!file.writeFailed) problem += "; " + oursPath + " left as it is";
            return false;
        },
        error);
}

int Merge(const std::vector<std::string>& operands, DataKind kind, const std::string& name) {
    const std::string& oursPath = operands[1];
    if (operands.size() == 4 && name != oursPath && FileHeldElsewhere(name.c_str())) {
        Report(TerminalSafe(name + ": open in an editor: close it and merge again; " + oursPath + " left as it is"));
        return 1;
    }
    std::string error = RefusalOfTarget(oursPath);
    InputFile files[3];
    bool merged = error.empty();
    for (int s = 0; s < 3 && merged; ++s) {
        merged = OpenInput(operands[size_t(s)], files[s], error) && KeepForRereading(files[s], error);
        if (!merged) error += "; " + oursPath + " left as it is";
    }
    ConflictReport report;
    if (merged) merged = MergeInto(oursPath, kind, files, report, error);
    for (InputFile& file : files) CloseInput(file);
    if (!merged) {
        Report(TerminalSafe(error));
        return 1;
    }
    if (report.count == 0) return 0;
    report.Tell(name);
    return 1;
}

}  // namespace

int MergeCommand(const std::vector<std::string>& operands, DataKind kind, int (*usageError)(const std::string&)) {
    if (operands.size() < 3 || operands.size() > 4)
        return usageError("merge takes BASE, OURS and THEIRS, then at most a NAME");
    const std::string& oursPath = operands[1];
    const std::string& name = operands.size() == 4 ? operands[3] : oursPath;
    if (kind == kNoKind) kind = KindFromName(name);
    if (kind == kNoKind) return usageError(name + ": the name tells no kind; give --kind level or --kind riddles");
    try {
        return Merge(operands, kind, name);
    } catch (const std::bad_alloc&) {
        Report(TerminalSafe(name + ": out of memory; " + oursPath + " left as it is"));
        return 1;
    }
}
