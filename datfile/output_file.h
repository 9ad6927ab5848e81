// The file that show and export write with -o in place of standard output.
#pragma once
#include <cstdio>
#include <string>

// Opens `name` (UTF-8, as the file operations take names) for writing bytes
// as they are, made when missing and emptied when it exists. Null with
// `error` set (the system's words) when it cannot.
std::FILE* OpenOutputFile(const std::string& name, std::string& error);
