// Three-way merge of data files, record by record: git's merge driver.
//
// A file is read as its whole slots (slot 0, then one record per slot) and
// the bytes after the last whole slot (its tail, which may be empty). Each
// slot and the tail is merged on its own, from the base and the two sides:
// the same bytes on both sides give those bytes; a side that kept the base's
// bytes gives way to the other; both sides changing it differently is a
// conflict, and our side's bytes are kept. A slot past the end of a file is
// "none", which merges like any other bytes: a record added on one side is
// taken, records added on both at one number are one if they are equal, a
// record deleted on one side (the file ends before it) and unchanged on the
// other is deleted, and one deleted on one side and changed on the other is a
// conflict (our side kept).
//
// The slots of a file have no gaps: when a deletion would leave a hole
// before a record that the other side kept or added, the number of slots is
// a conflict too, and from the first such hole on every slot is our side's
// (each one where that drops the other side's record or deletion is listed).
// Both kinds of file merge alike.
//
// The three files are read slot by slot, twice (the second time to write),
// never whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data_kind.h"

enum MergePart {
    kSlotConflict,      // slot `slot` (0, or the record of that number)
    kSlotCountConflict, // the number of slots
    kTailConflict,      // the bytes after the last whole slot
};

struct MergeConflict {
    MergePart part;
    size_t slot;  // for kSlotConflict
};

// One of the three files, read from its start slot by slot: `read` gives up
// to `capacity` bytes, fewer only at its end; `restart` goes back to the start.
struct MergeInput {
    std::function<bool(char* bytes, size_t capacity, size_t& moved, std::string& error)> read;
    std::function<bool(std::string& error)> restart;
};

// Where the merge goes: `count` bytes at `offset`. False to stop.
using MergeSink = std::function<bool(uint64_t offset, const char* bytes, size_t count, std::string& error)>;

// Told each conflict once the merge has been written, in file order (the
// slot count first), with the text ConflictText gives.
using ConflictSink = std::function<void(const MergeConflict& conflict, const std::string& text)>;

// Merges the three inputs into `sink`, or into nothing when `sink` is empty
// (`changed` then tells whether the merge differs from ours at all, and only
// the conflicts are told). False with `error` set when an input could not be
// read or the sink refused.
bool MergeStreams(DataKind kind, MergeInput (&inputs)[3], const MergeSink& sink, const ConflictSink& conflicts,
                  bool& changed, std::string& error);

struct MergedFile {
    std::string bytes;                     // with our side's bytes in each conflict
    std::vector<MergeConflict> conflicts;  // the slot count first, then in file order
    std::vector<std::string> texts;        // the text of each conflict
};

// MergeStreams on three files in memory.
MergedFile MergeDataFiles(DataKind kind, const std::string& base, const std::string& ours, const std::string& theirs);

// datfile merge [--kind KIND] BASE OURS THEIRS [NAME]: merges into OURS.
// `kind` is the one --kind gave, else kNoKind: then NAME (or OURS) tells it.
// While NAME (git's %P, the working tree's file) is open in an editor, the
// merge is refused as a conflict. Returns the exit status: 0 merged, 1 a
// conflict or a file that could not be read or written (OURS then left as it
// was), or what `usageError` returns.
int MergeCommand(const std::vector<std::string>& operands, DataKind kind, int (*usageError)(const std::string&));
