// Which signals end a process by default, for the POSIX platform files that
// clean up before such an end (the terminal layer, datfile's replacements).
#pragma once

// Whether a signal's default action ends the process. Those that do not
// (ignore, stop, continue) and SIGKILL, which cannot be caught, are fixed by
// POSIX; every other number, the real-time signals included, ends it.
bool SignalEndsByDefault(int signalNumber);
