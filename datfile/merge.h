// Three-way merge of data files, record by record: git's merge driver.
//
// A file is read as its whole slots (slot 0, then one record per slot) and
// the bytes after the last whole slot (its tail, which may be empty). Each
// slot and the tail is merged on its own, from the base and the two sides:
// the same bytes on both sides give those bytes; a side that kept the base's
// bytes gives way to the other; both sides changing it differently is a
// conflict, and our side's bytes are kept. A slot past the end of a file is
// "none", which merges like any other bytes, so a record added on one side is
// taken, and records added on both at one number are one if they are equal.
//
// The number of whole slots: a level file has as many as its longer side
// (the editors never shorten one, so a side that lacks a slot the other
// holds is taken as having kept the base's bytes there). A riddle file's
// slot count is merged like a record; when that conflicts, or a record
// that one side changed lies past the merged count, our side's count is
// kept.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "data_kind.h"

enum MergePart {
    kSlotConflict,      // slot `slot` (0, or the record of that number)
    kSlotCountConflict, // the riddle file's number of slots
    kTailConflict,      // the bytes after the last whole slot
};

struct MergeConflict {
    MergePart part;
    size_t slot;  // for kSlotConflict
};

struct MergedFile {
    std::string bytes;                     // with our side's bytes in each conflict
    std::vector<MergeConflict> conflicts;  // the slot count first, then in file order
};

MergedFile MergeDataFiles(DataKind kind, const std::string& base, const std::string& ours, const std::string& theirs);

// The lines that tell one conflict: which record, then each field that is
// not the same on all sides, as show prints it, on each side that has it
// ("  base:   name: Crawler", and "ours"/"theirs" where that side changed it).
std::string ConflictText(DataKind kind, const MergeConflict& conflict, const std::string& base,
                         const std::string& ours, const std::string& theirs);

// datfile merge [--kind KIND] BASE OURS THEIRS [NAME]: merges into OURS.
// `kind` is the one --kind gave, else kNoKind: then NAME (or OURS) tells it.
// Returns the exit status: 0 merged, 1 a conflict or a file that could not
// be read or written (OURS then left as it was), or what `usageError` returns.
int MergeCommand(const std::vector<std::string>& operands, DataKind kind, int (*usageError)(const std::string&));
