// Demo data of our own, so both editors can be tried without the game's files.
#pragma once
#include <string>

// Writes RIDDLES.DAT (four riddles) and LEVEL1.DAT (three programs) into
// `directory` (made when it is missing, not its parents), telling "wrote
// PATH" for each. A file that exists is kept and reported unless `force` is
// set. Returns the exit status: 0 when both were
// written, 1 when either was not.
int MakeDemoFiles(const std::string& directory, bool force);
