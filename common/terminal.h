// The thin platform layer under the console: raw keyboard mode, restoring the
// terminal at every end, signals, and the screen and keyboard as a few
// operations. Each platform carries the operations out its own way (a VT
// terminal's sequences, a console's functions); what they need to know of
// the screen (the cursor's column, a copy to draw the screen again from where
// the terminal does not keep it) is theirs. Keys arrive as the bytes a VT
// terminal sends for them, characters beyond ASCII in UTF-8 whatever the
// terminal's character set, so the key decoder is the same on every platform.
// Also works when standard input is a pipe or a file.
#pragma once
#include <cstdint>

// Puts the keyboard into raw mode (when standard input is a terminal) without
// discarding keys typed ahead, and installs the signal handlers. Before
// anything else, a closed standard input, output or error is given the null
// device, so that no file opened later takes its place.
//
// Signals and stops, where the platform has them: SIGINT is the break key
// (TerminalBreakSignalled); SIGTERM and SIGHUP give the terminal back and end
// with status 128 + the signal; every other signal whose default ends the
// process (the real-time ones too) gives the terminal back and then ends it
// by that same signal, also when it comes while the process is stopped or in
// the background. No ending signal interrupts another's giving back. A stop
// (SIGTSTP) gives the terminal back before stopping. Whenever the process
// runs in the foreground the terminal is raw (started in the background it
// waits, stopped, until it is brought forward), and continued in the
// foreground, or after a resize, it draws the screen again (where the
// terminal does not keep the screen). A broken output pipe is a write
// failure, and nothing a signal handler does waits for the output.
void TerminalStart();

// Gives the terminal back: the settings it had in the foreground before the
// process first took it, then bracketed paste off (a VT terminal has it on
// while the program holds it, so that a paste comes marked) and the default
// foreground colour. Safe to call more than once and from any end of the
// program.
void TerminalRestore();

// True when standard input is the keyboard of a terminal or console, false
// for a pipe or a file (whose bytes are taken as they come).
bool TerminalInputIsKeyboard();

// Reads what is waiting, up to capacity bytes, waiting at most timeoutMs
// (-1: no limit, 0: do not wait). Returns the number of bytes (0 when none
// came, or the break key came as a signal, also one that came before the
// wait), or -1 when the input has ended. Drawing the screen again after a
// continue or a resize is done here, also at once during a wait, which then
// goes on for the time left; no other signal cuts the wait short.
// The bytes of one call are one burst as the keyboard sent it: an escape
// sequence and an Alt pair (ESC and the key) come within one call, and a
// platform that sees key events one by one returns at most one key per call.
int TerminalReadBytes(uint8_t* buffer, int capacity, int timeoutMs);

// The screen operations, each shown when it returns (one write on a
// terminal). A colour shows nothing by itself: it goes out with the output
// that follows it, in that output's write. Each returns 0, or the failure code of the output. Once the
// break key has come as a signal they no longer wait for a stalled output:
// what cannot be written at once is dropped.

// The whole screen blank in the colours in force, the cursor at the top left.
uint16_t TerminalClearScreen();
// The foreground of later text, 0-15 in the PC palette; the background stays.
uint16_t TerminalSetColor(int color);
// Each byte as its code page 437 glyph at the cursor, wrapping at the right
// edge; in the terminal's character set, the glyphs it lacks as '?'.
uint16_t TerminalWriteGlyphs(const uint8_t* bytes, int count);
// The start of the next row; past the bottom the screen scrolls.
uint16_t TerminalNewLine();
// Blanks the character before the cursor on its line and moves back onto it,
// also from the start of a row to the end of the row above.
uint16_t TerminalEraseBack();

// Writes plain text (no control codes but CR and LF) to standard output,
// waiting while it cannot take it (also when it was left non-blocking).
// Works before TerminalStart too: --help and --version write with it and
// never start the terminal; the reports at the end write with it after
// TerminalRestore.
uint16_t TerminalWriteAll(const char* bytes, int count);

// True once SIGINT has arrived (the break key sent as a signal).
bool TerminalBreakSignalled();
