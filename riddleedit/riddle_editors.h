// The three field editors started by the command keys of the riddle screen.
#pragma once

void EnterLines();
void EnterAnswer();
void EnterClue();
