/*
 * Looks the number up in a fixed list, regardless of any handler installed.
 */
#include "ending_signals.h"

#include <csignal>

bool SignalEndsByDefault(int signalNumber) {
    switch (signalNumber) {
        case SIGCHLD:
        case SIGCONT:
        case SIGURG:
        case SIGWINCH:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGKILL: return false;
        // Numbers that are no signal, such as 0, also give true.
        default: return true;
    }
}
