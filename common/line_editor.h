// The line editor as a small state machine: keys in, echo actions out.
// The buffer outlives each line, so its old contents serve as a template
// for Ctrl-D (one held character) and Ctrl-F (all the rest).
#pragma once
#include <cstdint>

constexpr int kLineMax = 126;

struct LineEditor {
    uint8_t buffer[kLineMax];
    int length;           // characters of the line being typed
    int heldLength;       // characters held in buffer (template), >= length while typing
    bool extendedPending; // a 0 was seen: the next key is an extended code, ignored
};

// What the console must show for one key.
struct LineEchoSink {
    void (*echo)(uint8_t ch);  // write ch at the cursor
    void (*erase)();           // remove the character before the cursor
};

// Starts a new line: length 0, the template kept.
void LineEditStart(LineEditor& editor);

// Applies one key result from ReadKey. Returns true when the line is finished
// (Enter, 13); the line is then buffer[0..length).
bool LineEditKey(LineEditor& editor, uint8_t key, const LineEchoSink& sink);
