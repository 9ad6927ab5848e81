// For fuzz targets that draw screens through the real console: standard
// output captured in a memory file, and checks of the bytes written there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Points standard output at a memory file and standard input at /dev/null
// (so the console's break check finds no keys). Call once, before any drawing.
void CaptureConsole();

// Empties the capture.
void ClearCapture();

// Everything written to standard output since the last ClearCapture.
std::string CapturedOutput();

// Checks that the only control bytes are the console's own: colour changes
// (ESC [ n m), clear screen, cursor up, column moves, "\b \b" and CR LF; and
// that the rest is well-formed UTF-8 of printable characters.
void CheckConsoleStream(const std::string& output);

// The rows of the output with the colour changes dropped, split at CR LF;
// the last element is what follows the last line end.
std::vector<std::string> TextRows(const std::string& output);

// Characters in well-formed UTF-8 text.
int CountGlyphs(const std::string& text);

// Checks that row is label followed by exactly the shown part of a field:
// min(length, capacity) characters, the glyphs of text[0..) in order.
void CheckFieldRow(const std::string& row, const std::string& label, const uint8_t* text, uint8_t length,
                   int capacity, const char* field);

// Checks that row is label followed by number in decimal.
void CheckNumberRow(const std::string& row, const std::string& label, int32_t number, const char* field);
