// datfile edit FILE: the file's JSON form in the user's own editor, checked
// when the editor ends and written back as import writes.
//
// The JSON goes into a new scratch file (ScratchFileCreate: mode 600, in
// TMPDIR or the system's directory), which the editor (UsersEditor) opens.
// When the editor ends with status 0:
// - the same text as exported: nothing is written, and the scratch file goes;
// - text that import refuses: import's message, then, where standard input
//   is a terminal, "Edit again? (y/n) ": yes opens the editor again on the
//   text as it was left; no, or no terminal, writes nothing and names the
//   scratch file, which stays;
// - text that checks: FILE is replaced as import replaces it (replace_file.h),
//   only while it still holds the bytes that were exported; else nothing is
//   written and the scratch file stays, named.
// An editor that cannot start or ends with another status (a signal among
// them) writes nothing and keeps the scratch file too. The scratch file is
// removed only after a write or an unchanged text.
#pragma once
#include <string>
#include <vector>

#include "data_kind.h"

// datfile edit [--kind KIND] FILE. `kind` is the one --kind gave, else
// kNoKind: then FILE's name tells it. Returns the exit status: 0 written or
// unchanged, 1 nothing written (the reason told), or what `usageError`
// returns.
int EditCommand(const std::vector<std::string>& operands, DataKind kind, int (*usageError)(const std::string&));
