// RIDDLES.DAT: opened, never created; each riddle read and written whole.
#pragma once

void OpenRiddleFile();
void LoadRiddle();
void WriteBackRiddle();
// After a failure report: the fields of the riddle that the user typed and
// no write has stored, as the screen labels them.
void WriteUnsavedRiddle();
