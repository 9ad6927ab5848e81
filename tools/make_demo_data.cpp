// make-demo-data: writes a small RIDDLES.DAT and LEVEL1.DAT of our own
// writing into the current directory (or the directory given), so both
// editors can be tried without the game's files. Existing files are kept
// unless --force is given.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "little_endian.h"
#include "../leveledit/program_record.h"
#include "../riddleedit/riddle_record.h"

namespace {

struct DemoRiddle {
    // Lines in use come first and a null pointer ends them; entries left out of an initializer are
    // null too.
    const char* lines[kRiddleLines];
    const char* clue;
    const char* answer;
};

const DemoRiddle kRiddles[] = {
    {{"I have keys but open no locks,", "I have space but hold no room.", nullptr}, "You are typing on one", "KEYBOARD"},
    {{"The more you take of me,", "the more you leave behind.", nullptr}, "Think of a walk on a beach", "FOOTSTEPS"},
    {{"I speak without a mouth", "and hear without ears.", "I have no body, but come alive with wind.", nullptr},
     "Shout into a canyon", "AN ECHO"},
    {{"What has to be broken", "before you can use it?", nullptr}, "Breakfast", "AN EGG"},
};

struct DemoProgram {
    const char* name;
    const char* deathLine;
    const char* killLine;
    int32_t totalSize;
    int32_t reward;
};

const DemoProgram kPrograms[] = {
    {"Sentinel", "My watch is over.", "Access denied, permanently.", 120, 50},
    {"Crawler", "I only wanted to index you...", "You have been crawled.", 64, 20},
    {"Daemon", "I will respawn!", "Forked and terminated.", 512, 200},
};

// Stores the text as a length and its bytes, without a terminating zero: "KEYBOARD" gives length 8
// and eight bytes. Text longer than the capacity is cut to fit, and bytes past the length are left
// as they were.
template <int capacity>
void SetText(CountedString<capacity>& field, const char* text) {
    size_t length = std::strlen(text);
    if (length > size_t(capacity)) length = capacity;
    field.length = uint8_t(length);
    std::memcpy(field.text, text, length);
}

// Returns true only once every byte is written and the handle is closed without error.
bool WriteFile(const char* directory, const char* name, const void* bytes, size_t count, bool force) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s", directory, name);
    // With O_EXCL, open fails on a name that already exists, so O_TRUNC empties an old file only
    // under --force.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | (force ? 0 : O_EXCL);
    int handle = open(path, flags, 0644);
    if (handle < 0) {
        std::fprintf(stderr, "make-demo-data: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    const char* next = static_cast<const char*>(bytes);
    // One write may take fewer bytes than asked: if 600 of 1000 are taken, next moves on by 600
    // and 400 remain for another turn.
    while (count > 0) {
        ssize_t written = write(handle, next, count);
        if (written <= 0) {
            std::fprintf(stderr, "make-demo-data: %s: %s\n", path, std::strerror(errno));
            close(handle);
            return false;
        }
        next += written;
        count -= size_t(written);
    }
    if (close(handle) != 0) return false;
    std::printf("wrote %s\n", path);
    return true;
}

// Counted from the table, so a riddle added there gets its slot without further change.
constexpr int kRiddleCount = sizeof kRiddles / sizeof kRiddles[0];
constexpr int kProgramCount = sizeof kPrograms / sizeof kPrograms[0];

// Slot 0 of each file holds nothing; riddle or program n lies in slot n.
RiddleRecord riddleSlots[kRiddleCount + 1];
// Three programs make four slots, written out whole, slot 0 included, to keep program n at n times
// the record size.
ProgramRecord programSlots[kProgramCount + 1];

}  // namespace

int main(int argc, char** argv) {
    const char* directory = ".";
    bool force = false;
    // Options and directory may come in any order; the last directory given wins, and --help ends
    // the run before anything is written.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) force = true;
        else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: make-demo-data [--force] [DIRECTORY]\n"
                        "Writes a demo RIDDLES.DAT and LEVEL1.DAT into DIRECTORY (default: the current one).\n");
            return 0;
        } else directory = argv[i];
    }
    for (int n = 0; n < kRiddleCount; ++n) {
        RiddleRecord& slot = riddleSlots[n + 1];
        // The bound is tested before the pointer, so a riddle that uses all its lines needs no
        // null at the end.
        for (int k = 0; k < kRiddleLines && kRiddles[n].lines[k] != nullptr; ++k) SetText(slot.lines[k], kRiddles[n].lines[k]);
        SetText(slot.clue, kRiddles[n].clue);
        SetText(slot.answer, kRiddles[n].answer);
    }
    for (int n = 0; n < kProgramCount; ++n) {
        ProgramRecord& slot = programSlots[n + 1];
        SetText(slot.name, kPrograms[n].name);
        SetText(slot.deathLine, kPrograms[n].deathLine);
        SetText(slot.killLine, kPrograms[n].killLine);
        SetInt32(slot.totalSize, kPrograms[n].totalSize);
        SetInt32(slot.reward, kPrograms[n].reward);
    }
    bool ok = WriteFile(directory, "RIDDLES.DAT", riddleSlots, sizeof riddleSlots, force);
    // WriteFile stands before && ok so that it runs even when the first file failed: an existing
    // RIDDLES.DAT still lets LEVEL1.DAT be written, and the exit code is 1.
    ok = WriteFile(directory, "LEVEL1.DAT", programSlots, sizeof programSlots, force) && ok;
    return ok ? 0 : 1;
}
