// The five prompts that retype one field of the shown program in memory.
#pragma once

void EnterName();
void EnterDeathLine();
void EnterKillLine();
void EnterTotalSize();
void EnterReward();
