// The line editor driven by arbitrary key results, over as many lines as the
// input has Enters. Checked against the screen its echo stream builds and
// against a template model kept in plain strings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "line_editor.h"

namespace {

// The row the echo and erase calls have drawn since the line started.
std::string screen;

void Echo(uint8_t ch) {
    FUZZ_CHECK(ch >= 32, "control byte %d echoed", ch);
    screen.push_back(char(ch));
}

void Erase() {
    FUZZ_CHECK(!screen.empty(), "erase at the start of the line");
    screen.pop_back();
}

const LineEchoSink kSink = {Echo, Erase};

// What the editor should hold: the line typed so far and the template, the
// last character held at each position.
struct Model {
    std::string line;
    std::string held;
    bool extended = false;

    void CopyHeld() { line.push_back(held[line.size()]); }
    bool CanCopy() const { return line.size() < held.size() && line.size() < size_t(kLineMax); }

    // Returns true on Enter.
    bool Key(uint8_t key) {
        if (extended) {
            extended = false;
            return false;
        }
        if (key >= 32) {
            if (line.size() < size_t(kLineMax)) {
                line.push_back(char(key));
                if (held.size() < line.size()) held.resize(line.size());
                held[line.size() - 1] = char(key);
            }
            return false;
        }
        switch (key) {
            case 0: extended = true; break;
            case 8: case 19: if (!line.empty()) line.pop_back(); break;        // Backspace, Ctrl-S
            case 27: case 1: line.clear(); break;                              // Escape, Ctrl-A
            case 4: if (CanCopy()) CopyHeld(); break;                          // Ctrl-D
            case 6: while (CanCopy()) CopyHeld(); break;                       // Ctrl-F
            case 13: held = line; return true;                                 // Enter
            default: break;
        }
        return false;
    }
};

std::string Buffer(const LineEditor& editor) {
    return std::string(reinterpret_cast<const char*>(editor.buffer), size_t(editor.length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LineEditor editor{};  // the console's editor is a zeroed program-wide object
    Model model;
    LineEditStart(editor);
    screen.clear();
    for (size_t i = 0; i < size; ++i) {
        uint8_t key = data[i];
        bool done = LineEditKey(editor, key, kSink);
        bool modelDone = model.Key(key);
        FUZZ_CHECK(done == modelDone, "key %d at %zu: done %d, model %d", key, i, done, modelDone);
        FUZZ_CHECK(0 <= editor.length && editor.length <= editor.heldLength && editor.heldLength <= kLineMax,
                   "length %d held %d", editor.length, editor.heldLength);
        FUZZ_CHECK(screen == Buffer(editor), "screen has %zu characters, the line %d", screen.size(),
                   editor.length);
        FUZZ_CHECK(Buffer(editor) == model.line, "line of %d characters, model %zu", editor.length,
                   model.line.size());
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(editor.buffer), size_t(editor.heldLength)) ==
                       model.held,
                   "template of %d characters, model %zu", editor.heldLength, model.held.size());
        if (done) {
            // The next line starts on a fresh screen row with the template kept.
            LineEditStart(editor);
            model.line.clear();
            model.extended = false;
            screen.clear();
        }
    }
    return 0;
}
