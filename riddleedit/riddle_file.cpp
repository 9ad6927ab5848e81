#include "riddle_file.h"

#include <cstdio>
#include <cstring>

#include "riddle_state.h"

namespace {

// The riddle as LoadRiddle read it, or as it was written back last: what the
// file holds of it, unless another program has changed it since.
RiddleRecord loadedRiddle = {};

// How many times a load that finds less than a slot looks at the file again.
constexpr int kReadTries = 3;

// Another program may have put a new file under the name, or be rewriting the
// file in place: the riddle is read from, and written back into, the file
// the name names now, once it is written.
void LookAtRiddleFile(const char* followPlace, const char* lengthPlace) {
    FollowName(riddleFile);
    CheckIo(followPlace);
    LookAtLength(riddleFile);
    CheckIo(lengthPlace);
}

}  // namespace

void OpenRiddleFile() {
    OpenExisting(riddleFile, "RIDDLES.DAT", kRiddleSlotSize);
    CheckIo("OpenExisting in OpenRiddleFile");
    KeepLength(riddleFile);  // the riddle file is never lengthened, even if another program cuts it
}

void LoadRiddle() {
    // Going on from riddle 32767 wraps the 16-bit number below 1: there is
    // no such riddle, and the load fails as one past the last riddle does.
    if (riddleNumber < 1) {
        SetIoFailure(kShortRead);
        CheckIo("ReadSlot in LoadRiddle");
    }
    // A read that finds less than the slot may have met a file being
    // rewritten in place: looked at again before it counts as past the end.
    for (int attempt = 1;; ++attempt) {
        LookAtRiddleFile("FollowName in LoadRiddle", "Length in LoadRiddle");
        SeekSlot(riddleFile, riddleNumber);
        CheckIo("SeekSlot in LoadRiddle");
        ReadSlot(riddleFile, &riddle);
        if (failureCode != kShortRead || attempt == kReadTries) break;
        IoResult();
    }
    CheckIo("ReadSlot in LoadRiddle");
    loadedRiddle = riddle;
}

// A riddle that another program has changed in the file since it was loaded
// is not written over: left as it is when unedited, and the end of the
// editor, its edit reported with the failure, when edited.
void WriteBackRiddle() {
    LookAtRiddleFile("FollowName in WriteBackRiddle", "Length in WriteBackRiddle");
    SeekSlot(riddleFile, riddleNumber);
    CheckIo("SeekSlot in WriteBackRiddle");
    const bool edited = std::memcmp(&riddle, &loadedRiddle, sizeof riddle) != 0;
    WriteShownSlot(riddleFile, &riddle, edited);
    CheckIo("WriteSlot in WriteBackRiddle");
    loadedRiddle = riddle;
}

namespace {

template <int capacity>
bool SameText(const CountedString<capacity>& typed, const CountedString<capacity>& loaded) {
    return ShownLength(typed) == ShownLength(loaded) &&
           std::memcmp(typed.text, loaded.text, size_t(ShownLength(typed))) == 0;
}

// How many lines the riddle's line list holds: line 1, and each after it up
// to the first empty one.
int ListedLines(const RiddleRecord& record) {
    int count = 1;
    while (count < kRiddleLines && record.lines[count].length != 0) ++count;
    return count;
}

bool SameLines(const RiddleRecord& typed, const RiddleRecord& loaded) {
    const int count = ListedLines(typed);
    if (count != ListedLines(loaded)) return false;
    for (int k = 0; k < count; ++k)
        if (!SameText(typed.lines[k], loaded.lines[k])) return false;
    return true;
}

// The fields of riddle `number` typed into `typed` that differ from
// `loaded`, the riddle it was loaded as.
void WriteKeptRiddle(int number, const RiddleRecord& typed, const RiddleRecord& loaded) {
    if (std::memcmp(&typed, &loaded, sizeof typed) == 0) return;
    const bool lines = !SameLines(typed, loaded);
    const bool answer = !SameText(typed.answer, loaded.answer);
    const bool clue = !SameText(typed.clue, loaded.clue);
    if (!lines && !answer && !clue) return;  // only bytes behind the texts differ
    char heading[64];
    std::snprintf(heading, sizeof heading, "Riddle %d of RIDDLES.DAT, not saved; as typed:", number);
    WriteKeptLine(heading, nullptr, 0);
    if (lines) {
        WriteKeptLine("A] Lines:", nullptr, 0);
        for (int k = 0; k < ListedLines(typed); ++k) {
            char label[8];
            std::snprintf(label, sizeof label, "%d] ", k + 1);
            WriteKeptLine(label, typed.lines[k].text, ShownLength(typed.lines[k]));
        }
    }
    if (answer) WriteKeptLine("B] Answer: ", typed.answer.text, ShownLength(typed.answer));
    if (clue) WriteKeptLine("C] Clue: ", typed.clue.text, ShownLength(typed.clue));
}

}  // namespace

void WriteUnsavedRiddle() {
    // A written edit that could not be made again in a file another program
    // put under the name: its riddle as written, over the one it replaced.
    const KeptWrite& kept = riddleFile.lastWrite;
    RiddleRecord written = {};
    if (kept.lost) {
        RiddleRecord base = {};
        std::memcpy(&written, kept.written, sizeof written);
        if (kept.hasBase) std::memcpy(&base, kept.base, sizeof base);
        WriteKeptRiddle(int(kept.start / kRiddleSlotSize), written, base);
        if (kept.start == int64_t(riddleNumber) * kRiddleSlotSize && std::memcmp(&written, &riddle, sizeof riddle) == 0)
            return;  // that write was this riddle's
    }
    WriteKeptRiddle(riddleNumber, riddle, loadedRiddle);
}
