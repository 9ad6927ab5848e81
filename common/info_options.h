// The command line of the editors, answered before the terminal or any file
// is touched: they take no arguments but --help (-h) and --version.
#pragma once

// Without arguments, returns and changes nothing. "--help" or "-h" alone
// writes helpText and the line that tells where the manual is, "--version"
// alone the program's name, the project's version and the copyright lines
// (project_version.h), to standard output, and ends the program: status 0,
// or 1 when standard output cannot take the text. Any other command line is
// a usage error, named on standard error with the line that points to
// --help, and the program ends with status 2: "unrecognized option '-x'" for
// a first argument that begins with "-", "extra operand 'x'" for any other
// first argument and for any argument after --help or --version.
void AnswerCommandLine(int argc, const char* const* argv, const char* programName, const char* helpText);
