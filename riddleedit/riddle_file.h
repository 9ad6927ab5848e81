// RIDDLES.DAT: opened, never created; each riddle read and written whole.
#pragma once

void OpenRiddleFile();
void LoadRiddle();
void WriteBackRiddle();
