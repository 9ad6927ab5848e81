// The thin platform layer under the console: raw keyboard mode, restoring the
// terminal at every end, signals, the window width, and moving bytes in and
// out. Keys arrive as the bytes a VT terminal sends for them, so the key
// decoder is the same on every platform. Also works when standard input is a
// pipe or a file.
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
// the background; a stop (SIGTSTP) gives the terminal back before stopping,
// and raw mode returns, and the screen is drawn again, when the process
// continues in the foreground. A broken output pipe is a write failure, and
// nothing a signal handler does waits for the output.
void TerminalStart();

// Gives the terminal back: the settings found at start, then the default
// foreground colour. Safe to call more than once and from any end of the program.
void TerminalRestore();

// Columns of the window (80 when the output is not a terminal); follows resizes.
int TerminalWidth();

// True when standard input is the keyboard of a terminal or console, false
// for a pipe or a file (whose bytes are taken as they come).
bool TerminalInputIsKeyboard();

// TerminalReadBytes' answer when the screen must be drawn again before
// anything else: the process was continued in the foreground after a stop
// (the shell may have written over the screen), or the window changed size.
// Only where the terminal does not keep the screen itself.
constexpr int kTerminalRedraw = -2;

// Reads what is waiting, up to capacity bytes, waiting at most timeoutMs
// (-1: no limit, 0: do not wait). Returns the number of bytes (0 when none
// came, or the break key came as a signal during the wait), -1 when the
// input has ended, or kTerminalRedraw, at once or during the wait, with
// nothing read: the caller draws the screen and reads again. No other signal
// cuts the wait short: it goes on for the time left.
// The bytes of one call are one burst as the keyboard sent it: an escape
// sequence and an Alt pair (ESC and the key) come within one call, and a
// platform that sees key events one by one returns at most one key per call.
int TerminalReadBytes(uint8_t* buffer, int capacity, int timeoutMs);

// Writes all bytes to standard output, waiting while it cannot take them
// (also when it was left non-blocking). Returns 0, or the failure code. Once
// the break key has come as a signal (also during the wait) it no longer
// waits: what cannot be written at once is dropped. Works
// before TerminalStart too: --help and --version write with it and never
// start the terminal.
uint16_t TerminalWriteAll(const char* bytes, int count);

// True once SIGINT has arrived (the break key sent as a signal).
bool TerminalBreakSignalled();
