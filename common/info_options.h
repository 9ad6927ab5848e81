// The two options every program of the project answers, before it touches
// the terminal or any file.
#pragma once

// With exactly one argument, "--help" or "--version", writes helpText and
// the line that tells where the manual is, or the program's name and the
// project's version, to standard output and ends the program: status 0, or 1 when standard output cannot take the text. Any
// other command line returns at once and changes nothing.
void AnswerInfoOption(int argc, const char* const* argv, const char* programName, const char* helpText);
