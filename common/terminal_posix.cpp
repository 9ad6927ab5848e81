// The terminal layer on POSIX: termios raw mode, signals, poll and read.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "file_ops.h"

namespace {

termios savedSettings;
termios rawSettings;
volatile sig_atomic_t rawModeOn = false;  // raw mode taken at start and not yet given back for good
volatile sig_atomic_t started = 0;
volatile sig_atomic_t restored = 0;
// The terminal is ours (raw mode, our colours) and not handed to the shell
// by a stop: what a restore has to undo.
volatile sig_atomic_t held = 0;
volatile sig_atomic_t breakSignalled = 0;
volatile sig_atomic_t resized = 1;
volatile sig_atomic_t redrawDue = 0;  // continued in the foreground, or the window changed
bool outputIsTerminal = false;
int width = 80;

const char kDefaultForeground[] = "\x1b[39m";

// Whether a signal's default action ends the process. Those that do not
// (ignore, stop, continue) and SIGKILL are fixed by POSIX; every other
// number, the real-time signals included, ends it.
bool EndsByDefault(int signalNumber) {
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
        default: return true;
    }
}

// True unless the terminal belongs to another process group (the process
// was continued in the background, or the shell took the terminal back).
bool InForeground() {
    pid_t group = tcgetpgrp(STDIN_FILENO);
    if (group < 0) group = tcgetpgrp(STDOUT_FILENO);
    return group < 0 || group == getpgrp();
}

// SIGTTOU held off, so that giving the terminal back from the background
// does not stop the process; returns the mask to put back.
sigset_t HoldOffTtou() {
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    return before;
}

// Gives 0, 1 or 2 the null device when it is closed, so that the data file
// opened later cannot take that number and receive the screen or be read as keys.
void FillClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

// Writes what fits at once and never waits: for signal handlers, which must
// end the process even when the terminal has stopped taking output.
void WriteWithoutWaiting(const char* bytes, int count) {
    pollfd output = {STDOUT_FILENO, POLLOUT, 0};
    if (poll(&output, 1, 0) != 1 || (output.revents & POLLOUT) == 0) return;
    // A terminal stopped by flow control still polls writable: the write
    // itself must not wait either.
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0) return;
    if ((flags & O_NONBLOCK) == 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    ssize_t ignored = write(STDOUT_FILENO, bytes, size_t(count));
    (void)ignored;
    if ((flags & O_NONBLOCK) == 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
}

// Waits until standard output takes bytes again, after it said EAGAIN.
// `again` tells that the last wait did not help (a terminal stopped by flow
// control polls writable yet refuses): then it also sleeps a little, so the
// retries do not spin.
void WaitUntilWritable(bool again) {
    pollfd output = {STDOUT_FILENO, POLLOUT, 0};
    poll(&output, 1, -1);
    if (again) poll(nullptr, 0, 10);
}

// Only async-signal-safe calls: this also runs inside signal handlers.
void GiveTerminalBack(bool fromSignal) {
    if (!started || restored) return;
    restored = 1;
    if (!held) return;  // a stop gave it back already
    held = 0;
    sigset_t mask = HoldOffTtou();
    // The settings first: they never wait, the colour reset may have to.
    if (rawModeOn) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
        rawModeOn = false;
    }
    if (fromSignal) WriteWithoutWaiting(kDefaultForeground, sizeof kDefaultForeground - 1);
    else TerminalWriteAll(kDefaultForeground, sizeof kDefaultForeground - 1);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void OnTerminate(int signalNumber) {
    GiveTerminalBack(true);
    _exit(128 + signalNumber);
}

void OnFatal(int signalNumber) {
    GiveTerminalBack(true);
    signal(signalNumber, SIG_DFL);
    // Blocked while this handler runs: it ends the process on return (and a
    // fault that recurs ends it with the default action as well).
    raise(signalNumber);
}

void OnInterrupt(int) { breakSignalled = 1; }

void OnResize(int) {
    resized = 1;
    if (outputIsTerminal && held) redrawDue = 1;  // not over the shell's screen while stopped
}

void Install(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait for a key must wake up for the break key
    sigaction(signalNumber, &action, nullptr);
}

// Raw mode again, after a stop or whenever the process is continued, when
// the terminal is this process's again; in the background it stays the
// shell's (taking it there would stop the process again with SIGTTOU) until
// a continue in the foreground. The screen is then drawn again.
void TakeTerminalAgain() {
    resized = 1;  // the window may have changed meanwhile
    if (!started || restored || !InForeground()) return;
    if (rawModeOn) tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings);
    held = 1;
    if (outputIsTerminal) redrawDue = 1;
}

void OnContinue(int) {
    int savedErrno = errno;
    TakeTerminalAgain();
    errno = savedErrno;
}

// Job control: the terminal goes back to the shell as it was, the process
// stops with the default action, and takes raw mode again when continued.
void OnStop(int signalNumber) {
    int savedErrno = errno;
    if (started && !restored && held) {
        held = 0;
        sigset_t mask = HoldOffTtou();
        if (rawModeOn) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
        WriteWithoutWaiting(kDefaultForeground, sizeof kDefaultForeground - 1);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
    }
    signal(signalNumber, SIG_DFL);
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, signalNumber);
    sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
    raise(signalNumber);  // stops here until continued
    Install(signalNumber, OnStop);
    // Also when the stop was discarded (no shell to continue it).
    TakeTerminalAgain();
    errno = savedErrno;
}

}  // namespace

void TerminalStart() {
    FillClosedStandardDescriptors();

    Install(SIGTERM, OnTerminate);
    Install(SIGHUP, OnTerminate);
    Install(SIGINT, OnInterrupt);
    Install(SIGWINCH, OnResize);
    Install(SIGTSTP, OnStop);
    Install(SIGCONT, OnContinue);
    // A write past the file size limit must fail with EFBIG, not kill us; a
    // write to a pipe nobody reads must fail with EPIPE and be reported.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Every other signal that would end the process gives the terminal back
    // first. Numbers the C library keeps for itself refuse a handler.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (!EndsByDefault(signalNumber)) continue;
        if (signalNumber == SIGTERM || signalNumber == SIGHUP || signalNumber == SIGINT ||
            signalNumber == SIGXFSZ || signalNumber == SIGPIPE)
            continue;
        Install(signalNumber, OnFatal);
    }
    outputIsTerminal = isatty(STDOUT_FILENO) != 0;

    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
        termios raw = savedSettings;
        raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~OPOST;
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        rawSettings = raw;
        // TCSANOW, not TCSAFLUSH: keys typed ahead stay in the queue.
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) rawModeOn = true;
    }
    held = 1;
    started = 1;
}

void TerminalRestore() { GiveTerminalBack(false); }

int TerminalWidth() {
    if (resized) {
        resized = 0;
        winsize size = {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
    }
    return width;
}

bool TerminalInputIsKeyboard() { return isatty(STDIN_FILENO) != 0; }

int TerminalReadBytes(uint8_t* buffer, int capacity, int timeoutMs) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    timespec start = {};
    if (timeoutMs > 0) clock_gettime(CLOCK_MONOTONIC, &start);
    int waitMs = timeoutMs;
    int ready;
    if (redrawDue) {
        redrawDue = 0;
        return kTerminalRedraw;
    }
    // Only the break key and a redraw end the wait early. After any other
    // signal it goes on for the time left, so that the rest of an escape
    // sequence is still awaited whole.
    while ((ready = poll(&input, 1, waitMs)) < 0 && errno == EINTR) {
        if (breakSignalled) return 0;
        if (redrawDue) {
            redrawDue = 0;
            return kTerminalRedraw;
        }
        if (timeoutMs > 0) {
            timespec now = {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long elapsedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsedMs >= timeoutMs) return 0;
            waitMs = int(timeoutMs - elapsedMs);
        }
    }
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    ssize_t count = read(STDIN_FILENO, buffer, size_t(capacity));
    if (count > 0) return int(count);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;  // end of file, or the terminal has gone (EIO)
}

uint16_t TerminalWriteAll(const char* bytes, int count) {
    // Once the break key has come as a signal the program is ending: what the
    // output cannot take at once is dropped, so a stalled terminal cannot
    // hold the end up.
    if (breakSignalled) {
        WriteWithoutWaiting(bytes, count);
        return 0;
    }
    bool waited = false;
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, size_t(count));
        if (breakSignalled) return 0;  // it interrupted the wait for the output
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {  // output left non-blocking
                WaitUntilWritable(waited);
                if (breakSignalled) return 0;
                waited = true;
                continue;
            }
            return FailureCodeFor(errno, true);
        }
        if (written == 0) return FailureCodeFor(EIO, true);
        waited = false;
        bytes += written;
        count -= int(written);
    }
    return 0;
}

bool TerminalBreakSignalled() { return breakSignalled != 0; }
