/*
 * Applies one key at a time to a buffer whose old characters double as the template, and reports
 * each visible change through the sink. Erasing only lowers length, so the bytes beyond it stay
 * available to Ctrl-D and Ctrl-F. LineEditStart comes before each new line, because Enter leaves
 * length standing for the caller to read.
 */
#include "line_editor.h"

namespace {

constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kCtrlF = 6;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlS = 19;
constexpr uint8_t kEscape = 27;

// Ctrl-D: appends the held character at the cursor, if the template has one.
bool CopyHeldChar(LineEditor& editor, const LineEchoSink& sink) {
    if (editor.length >= editor.heldLength || editor.length >= kLineMax) return false;
    uint8_t ch = editor.buffer[editor.length];
    ++editor.length;
    sink.echo(ch);
    return true;
}

}  // namespace

void LineEditStart(LineEditor& editor) {
    editor.length = 0;
    editor.extendedPending = false;
}

bool LineEditKey(LineEditor& editor, uint8_t key, const LineEchoSink& sink) {
    // Tested before the key's value: Alt-1 arrives as 0 then 120, and 120 would otherwise be typed
    // as x.
    if (editor.extendedPending) {  // second result of a two-part key
        editor.extendedPending = false;
        return false;
    }
    if (key >= 32) {
        if (editor.length < kLineMax) {
            editor.buffer[editor.length] = key;
            ++editor.length;
            // Typing overwrites the template in place. With HELLO held, J makes it JELLO and
            // heldLength stays 5, so Ctrl-F then adds ELLO.
            if (editor.heldLength < editor.length) editor.heldLength = editor.length;
            sink.echo(key);
        }
        return false;
    }
    switch (key) {
        case 0:
            editor.extendedPending = true;
            break;
        case kBackspace:
        case kCtrlS:
            if (editor.length > 0) {
                --editor.length;
                sink.erase();
            }
            break;
        case kEscape:
        case kCtrlA:
            while (editor.length > 0) {
                --editor.length;
                sink.erase();
            }
            break;
        case kCtrlD:
            CopyHeldChar(editor, sink);
            break;
        case kCtrlF:
            while (CopyHeldChar(editor, sink)) {
            }
            break;
        case kEnter:
            // Drops template characters beyond the cursor, so the next line is offered only what
            // was entered.
            editor.heldLength = editor.length;
            return true;
        default:
            break;  // other control keys are ignored
    }
    return false;
}
