// The editors' console: a 16-colour text screen with one cursor, read as
// edited lines or single keys. Everything written shows at once. Every byte
// of a text is shown as its code page 437 glyph, so no text can send control
// codes to the terminal.
#pragma once
#include <cstdint>

#include "counted_string.h"

// Colours of the standard PC text palette.
enum TextColor : int {
    kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6, kLightGrey = 7,
    kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11, kLightRed = 12,
    kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

// Sets the console up; changes nothing on the screen.
void StartConsole();

void ClearScreen();
void SetTextColor(int color);
void WriteText(const char* text);
void WriteBytes(const uint8_t* bytes, int count);
void WriteChar(uint8_t ch);
void WriteNumber(int32_t number);
void NewLine();

template <int capacity>
void WriteText(const CountedString<capacity>& field) {
    WriteBytes(field.text, ShownLength(field));
}

// A key, or the second result of a two-part key, is waiting. Does not wait.
bool KeyPressed();

// Sleeps until a key may be waiting or timeoutMs has passed (-1: no limit;
// the break key sent as a signal also ends the wait); costs no CPU.
void WaitForKeyboard(int timeoutMs);

// A paste (a terminal's bracketed paste) is text, never keys: KeyPressed
// and ReadKey drop it whole, and a line read takes its text up to its first
// line end (CR LF is one) with no control keys.

// Waits for a key, no echo. Keys without a character give 0, then their code.
uint8_t ReadKey();

// One edited line into text[0..capacity), its length into length. A paste
// gives its first line; the rest of it is dropped.
void ReadLineInto(uint8_t* text, uint8_t& length, int capacity);

template <int capacity>
void ReadLine(CountedString<capacity>& field) {
    ReadLineInto(field.text, field.length, capacity);
}

// The same, for a run of line prompts: what a paste holds behind the line
// taken is left for the next line read, until DropRestOfPaste drops it.
void ReadNextLineInto(uint8_t* text, uint8_t& length, int capacity);

template <int capacity>
void ReadNextLine(CountedString<capacity>& field) {
    ReadNextLineInto(field.text, field.length, capacity);
}

void DropRestOfPaste();

// Reads a whole number from the next non-blank line; a malformed one sets
// the failure code and gives 0. The rest of the line is dropped.
int32_t ReadNumber();

uint8_t UpperCase(uint8_t ch);

// Ends the program normally: the terminal is given back, the screen stays.
[[noreturn]] void EndProgram(int status);
