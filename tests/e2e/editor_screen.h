// Checks on the screen and the terminal shared by the editors' end-to-end
// suites: PC colours read back from the screen, terminal settings, and the
// colour left selected in the raw output.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "term_session.h"

// The PC colour that wine's console host shows as the terminal's default.
constexpr int kLightGrey = 7;

// The PC text colour (0-15) shown by a palette index. The editors send PC
// colour c as SGR (c < 8 ? 30 : 90) + {0,4,2,6,1,5,3,7}[c & 7]; that table
// is its own inverse. The default colour (-1) and indexes above 15 stay.
int PcColour(int paletteIndex);

// A row's text with its PC foreground colours: "{c}" before each run of
// cells in colour c ("{-1}" for the default; under wine, where light grey
// comes as the default, that is {7}), trailing blanks trimmed as Row()
// does. E.g. "{7}Program Number: {15}1".
std::string ColouredRow(const TermSession& session, int row);

// Wait, up to timeoutMs, until the row reads `text` (as Row() gives it) or,
// for the second, `coloured` (as ColouredRow() gives it); a failure tells
// what the row read at the end and shows the screen.
testing::AssertionResult ShowsRow(TermSession& session, int row, const std::string& text, int timeoutMs = 5000);
testing::AssertionResult ShowsColouredRow(TermSession& session, int row, const std::string& coloured,
                                          int timeoutMs = 5000);

// True once the terminal takes keys raw (no echo, no line editing), as the
// editor sets it before it reads keys; under wine its console host does so,
// and may draw the editor's first screen before: keys sent then would be
// echoed by the terminal.
bool TakesKeysRaw(const TermSession& session);

// Bytes with every control byte and byte above 126 spelt out as \xNN, for
// failure messages.
std::string Printable(const std::string& bytes);

// "" when both settings have the same flags and control characters,
// otherwise the fields that differ, for a failure message.
std::string TermiosDifference(const termios& expected, const termios& actual);

// True when the foreground is the terminal's default at the end of the raw
// output: SGR 39 (or a reset) came after the last SGR that chose a colour.
bool ForegroundIsDefaultAtEnd(const std::string& output);

// The options to run as the user nobody (when the tests run as root), with
// the program copied where nobody can reach it, wherever the build lies;
// through a launcher (wine), the launcher too, named in E2E_LAUNCHER for
// the rest of this test program.
SessionOptions AsNobody(SessionOptions options);

// Under wine (the editors started through E2E_LAUNCHER) the bytes that reach
// the terminal are the console host's drawing: the editors choose colours as
// the console's attributes, and the host writes its own colour sequences
// with the next text. Its console also differs from the one of Windows in
// ways a few checks notice; each such check says which of these it allows
// for:
// - its console host writes the console's default colour, light grey, as
//   the terminal's default colour;
// - its console keeps the size it started with: a resize of the terminal
//   never reaches the program;
// - its terminal keeps output processing on, so each LF arrives as CR LF;
// - its terminal keeps the signal keys: Ctrl-\ (SIGQUIT) ends wine;
// - it reads ESC and the byte behind it in one burst as one Alt key, and
//   drops the keys before a Ctrl-Z in one burst;
// - SIGTERM and SIGHUP end wine itself, before the program can restore the
//   colour (Windows has no such signals).
bool ThroughWine();

// Bytes that reach the terminal from a native editor, as ProgramOutput()
// tells them under wine: a CR LF the terminal did not already turn into
// CR CR LF (it does once the editor has restored it) gets its CR there too,
// and colour sequences are left out.
std::string OnWire(const std::string& bytes);
