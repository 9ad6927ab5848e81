// The program screen: the shown program, the count and the choice prompt.
#pragma once

void DrawProgramScreen();
