// The riddle's listing: header, lines up to the first empty one, answer, clue.
#pragma once

void ListRiddle();
