// The terminal layer on POSIX: termios raw mode, job control, signals, a
// wait that no signal can slip past, and the screen operations as VT
// sequences. A terminal does not keep its screen for the program (the shell
// writes over it during a stop; a resize cuts or moves it), so the layer
// keeps a copy of what it drew and draws the screen again from it.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "charset.h"
#include "ending_signals.h"
#include "file_ops.h"
#include "locale_charset.h"
#include "screen_copy.h"
#include "standard_descriptors.h"
#include "terminal_vt.h"

namespace {

// The terminal: its settings in the foreground before the process first
// took it (never a background moment's: the shell's line editor may have the
// terminal raw then) and raw mode made from them, what the standard
// descriptors are, and the window's width.
struct TerminalState {
    termios saved = {};
    termios raw = {};
    bool settingsSaved = false;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    int width = 80;
    // The character set: UTF-8 unless the locale names an 8-bit one.
    Charset charset = {};
};

// Set by the signal handlers, acted on in the program's own flow, and the
// two files the handlers write to.
struct SignalNotes {
    volatile sig_atomic_t breakSignalled = 0;
    volatile sig_atomic_t continued = 0;   // SIGCONT, or back from a stop
    volatile sig_atomic_t resized = 1;     // the width must be asked again
    volatile sig_atomic_t resizeSeen = 0;  // a SIGWINCH not yet acted on
    // A byte is written into wakePipe by every handler that must end a wait:
    // the wait polls it with the keyboard, so a signal that comes just before
    // the wait ends it as surely as one that comes during it.
    int wakePipe[2] = {-1, -1};
    // Standard output again, as a file of its own that never waits: signal
    // handlers write through it, and leave the flags of the terminal's own
    // open file as they are. -1 when there is none (the colour reset is then
    // skipped).
    int quickOutput = -1;
};

// What a restore has to undo, each mark set before the change it stands for
// and cleared only after it is undone, so that a signal at any moment finds
// what it has to give back.
struct RestoreMarks {
    volatile sig_atomic_t rawModeOn = 0;  // raw mode set (or being set)
    volatile sig_atomic_t held = 0;       // the screen is ours: our colours, drawn again when lost
    volatile sig_atomic_t restored = 0;   // given back for good
    volatile sig_atomic_t pasteMode = 0;  // bracketed paste turned on (or being turned on)
};

// Output of the current screen operation, written out before it returns.
// A colour shows nothing by itself: one selected is sent with the output
// that follows it, in the same write, and a screen costs half the writes.
struct PendingOutput {
    char bytes[8192] = {};
    int count = 0;
    uint16_t failure = 0;  // the first failure since the last operation reported
    bool colorPending = false;
    int pendingColor = 0;
};

// The copy of what was drawn, and whether it must be drawn again.
struct ScreenState {
    ScreenCopy copy = {};
    bool repaintDue = false;
    bool drawnOnce = false;  // a screen operation has run
};

TerminalState terminal;
SignalNotes signals;
RestoreMarks marks;
PendingOutput output;
ScreenState screen;

uint16_t WriteAllBytes(const char* bytes, int count);
void Emit(const char* bytes, int count);
void WriteWithoutWaiting(const char* bytes, int count);

constexpr char kDefaultForeground[] = "\x1b[39m";

// What gives the screen back, in one write: bracketed paste off when it was
// turned on, then the terminal's own colour.
void WriteGiveBack(bool mayWait) {
    char bytes[sizeof kVtPasteOff + sizeof kDefaultForeground];
    int count = 0;
    if (marks.pasteMode)
        for (int i = 0; kVtPasteOff[i] != 0; ++i) bytes[count++] = kVtPasteOff[i];
    for (int i = 0; kDefaultForeground[i] != 0; ++i) bytes[count++] = kDefaultForeground[i];
    if (mayWait) WriteAllBytes(bytes, count);
    else WriteWithoutWaiting(bytes, count);
}

// True unless the terminal belongs to another process group (the process
// runs in the background, or the shell took the terminal back).
bool InForeground() {
    pid_t group = tcgetpgrp(STDIN_FILENO);
    if (group < 0) group = tcgetpgrp(STDOUT_FILENO);
    return group < 0 || group == getpgrp();
}

int GetSettings(termios& settings) {
    int result;
    while ((result = tcgetattr(STDIN_FILENO, &settings)) < 0 && errno == EINTR) {
    }
    return result;
}

int SetSettings(const termios& settings) {
    int result;
    while ((result = tcsetattr(STDIN_FILENO, TCSANOW, &settings)) < 0 && errno == EINTR) {
    }
    return result;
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

// A terminal or a pipe on standard output is opened once more, non-blocking,
// for the writes that must never wait. A file never makes a write wait, and
// a second open of it would write at its start: it is written as it is.
void OpenQuickOutput() {
    struct stat status;
    if (fstat(STDOUT_FILENO, &status) != 0) return;
    if (S_ISREG(status.st_mode)) {
        signals.quickOutput = STDOUT_FILENO;
    } else if (isatty(STDOUT_FILENO) || S_ISFIFO(status.st_mode)) {
        constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        signals.quickOutput = open("/proc/self/fd/1", kFlags);
        char name[256];
        if (signals.quickOutput < 0 && isatty(STDOUT_FILENO) && ttyname_r(STDOUT_FILENO, name, sizeof name) == 0)
            signals.quickOutput = open(name, kFlags);
    }
}

// Writes what fits at once and never waits: for signal handlers, which must
// end the process even when the terminal has stopped taking output.
void WriteWithoutWaiting(const char* bytes, int count) {
    if (signals.quickOutput < 0) return;
    ssize_t ignored = write(signals.quickOutput, bytes, size_t(count));
    (void)ignored;
}

void Wake() {
    const int savedErrno = errno;
    if (signals.wakePipe[1] >= 0) {
        ssize_t ignored = write(signals.wakePipe[1], "", 1);
        (void)ignored;
    }
    errno = savedErrno;
}

void DrainWakePipe() {
    char bytes[64];
    while (read(signals.wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Waits until standard output takes bytes again, after it said EAGAIN.
// `again` tells that the last wait did not help (a terminal stopped by flow
// control polls writable yet refuses): then it also sleeps a little, so the
// retries do not spin.
void WaitUntilWritable(bool again) {
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    poll(&out, 1, -1);
    if (again) poll(nullptr, 0, 10);
}

// Only async-signal-safe calls: this also runs inside signal handlers, which
// hold every other signal off meanwhile.
void GiveTerminalBack(bool fromSignal) {
    if (marks.restored) return;
    sigset_t mask = HoldOffTtou();
    // The settings first: they never wait, the colour reset may have to.
    if (marks.rawModeOn) {
        SetSettings(terminal.saved);
        marks.rawModeOn = 0;
    }
    if (marks.held) {
        WriteGiveBack(!fromSignal);
        marks.held = 0;
        marks.pasteMode = 0;
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    marks.restored = 1;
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

void OnInterrupt(int) {
    signals.breakSignalled = 1;
    Wake();
}

void OnResize(int) {
    signals.resized = 1;
    signals.resizeSeen = 1;
    Wake();
}

void OnContinue(int) {
    signals.continued = 1;
    Wake();
}

// `allHeldOff`: no other signal runs while the handler does.
void Install(int signalNumber, void (*handler)(int), bool allHeldOff) {
    struct sigaction action = {};
    action.sa_handler = handler;
    if (allHeldOff) sigfillset(&action.sa_mask);
    else sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait for a key must wake up for the break key
    sigaction(signalNumber, &action, nullptr);
}

// Job control: the terminal goes back to the shell as it was, the process
// stops with the default action, and the program's flow takes the terminal
// again once it is continued.
void OnStop(int signalNumber) {
    const int savedErrno = errno;
    if (!marks.restored) {
        sigset_t mask = HoldOffTtou();
        if (marks.rawModeOn) {
            SetSettings(terminal.saved);
            marks.rawModeOn = 0;
        }
        if (marks.held) WriteGiveBack(false);
        marks.held = 0;
        marks.pasteMode = 0;
        sigprocmask(SIG_SETMASK, &mask, nullptr);
    }
    signal(signalNumber, SIG_DFL);
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, signalNumber);
    sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
    raise(signalNumber);  // stops here until continued
    Install(signalNumber, OnStop, true);
    // Also when the stop was discarded (no shell to continue it).
    signals.continued = 1;
    Wake();
    errno = savedErrno;
}

void InstallHandlers() {
    Install(SIGTERM, OnTerminate, true);
    Install(SIGHUP, OnTerminate, true);
    Install(SIGINT, OnInterrupt, false);
    Install(SIGWINCH, OnResize, false);
    Install(SIGTSTP, OnStop, true);
    Install(SIGCONT, OnContinue, false);
    // A write past the file size limit must fail with EFBIG, not kill us; a
    // write to a pipe nobody reads must fail with EPIPE and be reported.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Every other signal that would end the process gives the terminal back
    // first. Numbers the C library keeps for itself refuse a handler.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (!SignalEndsByDefault(signalNumber)) continue;
        if (signalNumber == SIGTERM || signalNumber == SIGHUP || signalNumber == SIGINT ||
            signalNumber == SIGXFSZ || signalNumber == SIGPIPE)
            continue;
        Install(signalNumber, OnFatal, true);
    }
}

// Raw mode made from the settings found in the foreground.
void SaveSettings() {
    if (GetSettings(terminal.saved) != 0) return;
    termios raw = terminal.saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal.raw = raw;
    terminal.settingsSaved = true;
}

// From the background, a change of the terminal's settings (here to what
// they are) stops the process with SIGTTOU, as long as the shell keeps the
// terminal; `fg` continues it in the foreground. True when it may have been
// continued in the foreground; false when nothing stopped it (SIGTTOU
// ignored, or no shell to stop for).
bool StopUntilBroughtForward() {
    termios current;
    if (GetSettings(current) != 0) return false;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &current) == 0) return InForeground();
    return errno == EINTR;
}

// Takes the terminal for the program: raw mode when the keyboard is a
// terminal, and the screen. Started or continued in the background with the
// keyboard on the terminal, the process first waits, stopped, until it is
// brought forward. True when the terminal is the program's.
bool TakeTerminal(bool atStart) {
    if (marks.restored) return false;
    while (!InForeground()) {
        // With a pipe or a file for keys there is nothing to wait for: the
        // program started in the background writes on, as programs do.
        if (!terminal.inputIsTerminal) {
            if (atStart) marks.held = 1;
            return false;
        }
        if (!StopUntilBroughtForward()) return false;
    }
    marks.held = 1;
    if (terminal.inputIsTerminal) {
        if (!terminal.settingsSaved) SaveSettings();
        if (terminal.settingsSaved) {
            marks.rawModeOn = 1;
            // TCSANOW, not TCSAFLUSH: keys typed ahead stay in the queue.
            SetSettings(terminal.raw);
        }
        // A paste told from typing; sent with the next screen operation.
        if (terminal.outputIsTerminal) {
            marks.pasteMode = 1;
            Emit(kVtPasteOn, sizeof kVtPasteOn - 1);
        }
    }
    return true;
}

int Width() {
    if (signals.resized) {
        signals.resized = 0;
        winsize size = {};
        int result;
        while ((result = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size)) < 0 && errno == EINTR) {
        }
        if (result == 0 && size.ws_col > 0) terminal.width = size.ws_col;
    }
    return terminal.width;
}

void FlushOutput() {
    if (output.count == 0) return;
    const uint16_t code = WriteAllBytes(output.bytes, output.count);
    output.count = 0;
    if (code != 0 && output.failure == 0) output.failure = code;
}

void Emit(const char* bytes, int count) {
    if (output.count + count > int(sizeof output.bytes)) FlushOutput();
    for (int i = 0; i < count; ++i) output.bytes[output.count + i] = bytes[i];
    output.count += count;
}

void EmitColor(int color) {
    char sequence[kVtLongest];
    Emit(sequence, VtColor(color, sequence));
}

// The colour selected last, when it has not been sent yet.
void EmitPendingColor() {
    if (!output.colorPending) return;
    output.colorPending = false;
    EmitColor(output.pendingColor);
}

void EmitGlyph(uint8_t ch) {
    char glyph[kVtLongest];
    Emit(glyph, CharsetGlyph(terminal.charset, ch, glyph));
}

void EmitNewLine() {
    char bytes[kVtLongest];
    Emit(bytes, VtNewLine(bytes));
}

// The end of every screen operation: its bytes written out, and the first
// failure since the last operation (a redraw's too) reported.
uint16_t Finish() {
    screen.drawnOnce = true;
    FlushOutput();
    const uint16_t code = output.failure;
    output.failure = 0;
    return code;
}

// Draws the screen again from the copy, after the terminal lost it: at the
// window's width now, every line wrapped there as the terminal wraps it (the
// line being typed too, behind its prompt), in the colours it was drawn in;
// the cursor ends behind the last character, where it stood, and the colour
// in force is as it was.
void DrawScreenAgain() {
    const int columns = Width();
    char clear[kVtLongest];
    Emit(clear, VtClear(clear));
    int shownColor = kTerminalDefaultColor - 100;  // none sent yet
    for (int i = 0; i < screen.copy.count; ++i) {
        const ScreenCell& cell = screen.copy.cells[i];
        if (cell.color == kLineEnd) {
            EmitNewLine();
            continue;
        }
        if (cell.color != shownColor) {
            EmitColor(cell.color);
            shownColor = cell.color;
        }
        EmitGlyph(cell.ch);
    }
    EmitColor(screen.copy.color);  // the colour selected last, sent or not
    output.colorPending = false;
    CopyDrawn(screen.copy, columns);
    FlushOutput();
}

// What the handlers noted, done in the program's flow: the terminal taken
// again after a continue, the width asked again, and the screen drawn again
// where the terminal is ours and has lost it.
void AttendToSignals() {
    if (signals.continued) {
        signals.continued = 0;
        signals.resized = 1;  // the window may have changed while stopped
        if (TakeTerminal(false) && terminal.outputIsTerminal) screen.repaintDue = true;
    }
    if (signals.resizeSeen) {
        signals.resizeSeen = 0;
        // Not over the shell's screen while the terminal is the shell's.
        if (marks.held && terminal.outputIsTerminal) screen.repaintDue = true;
    }
    // Nothing drawn yet (brought forward after a start in the background):
    // the screen stays as it is.
    if (screen.repaintDue) {
        screen.repaintDue = false;
        if (screen.drawnOnce) DrawScreenAgain();
    }
}

int MillisecondsSince(const timespec& start) {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int((now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000);
}

// What a read gave: its bytes, 0 when none came now, -1 when the input has ended.
int ReadResult(ssize_t count) {
    if (count > 0) return int(count);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;  // end of file, or the terminal has gone (EIO)
}

// Keys typed in an 8-bit set, handed on as the UTF-8 of their characters
// (up to 4 bytes each, as many as capacity holds).
int ReadInCharset(uint8_t* buffer, int capacity) {
    uint8_t typed[4096];
    const int wanted = capacity / 4 < int(sizeof typed) ? capacity / 4 : int(sizeof typed);
    if (wanted == 0) return 0;  // no room now
    const int count = ReadResult(read(STDIN_FILENO, typed, size_t(wanted)));
    return count > 0 ? CharsetTypedToUtf8(terminal.charset, typed, count, buffer) : count;
}

int ReadWaiting(uint8_t* buffer, int capacity) {
    if (terminal.charset.eightBit) return ReadInCharset(buffer, capacity);
    return ReadResult(read(STDIN_FILENO, buffer, size_t(capacity)));
}

}  // namespace

void TerminalStart() {
    // So that the data file opened later cannot take 0, 1 or 2 and receive
    // the screen or be read as keys.
    FillClosedStandardDescriptors();
    OpenQuickOutput();
    if (pipe(signals.wakePipe) == 0) {
        for (int end : signals.wakePipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    terminal.inputIsTerminal = isatty(STDIN_FILENO) != 0;
    terminal.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
    CopyStart(screen.copy);
    uint32_t codePoints[256];
    bool multibyte = false;
    if (LocaleCodePoints(codePoints, multibyte)) CharsetFromCodePoints(terminal.charset, codePoints, multibyte);
    InstallHandlers();
    TakeTerminal(true);
}

void TerminalRestore() {
    GiveTerminalBack(false);
    output.colorPending = false;  // the terminal's own colour is in force
}

bool TerminalInputIsKeyboard() { return isatty(STDIN_FILENO) != 0; }

int TerminalReadBytes(uint8_t* buffer, int capacity, int timeoutMs) {
    AttendToSignals();
    if (signals.breakSignalled) return 0;
    timespec start = {};
    if (timeoutMs > 0) clock_gettime(CLOCK_MONOTONIC, &start);
    int waitMs = timeoutMs;
    for (;;) {
        pollfd waited[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.wakePipe[0], POLLIN, 0}};
        const int ready = poll(waited, signals.wakePipe[0] >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready > 0 && (waited[1].revents & POLLIN) != 0) DrainWakePipe();
        if (signals.breakSignalled) return 0;
        AttendToSignals();
        if (ready > 0 && waited[0].revents != 0) return ReadWaiting(buffer, capacity);
        // Only the break key ends the wait early. After any other signal it
        // goes on for the time left, so that the rest of an escape sequence
        // is still awaited whole.
        if (ready == 0 || timeoutMs == 0) return 0;
        if (timeoutMs > 0) {
            const int elapsedMs = MillisecondsSince(start);
            if (elapsedMs >= timeoutMs) return 0;
            waitMs = timeoutMs - elapsedMs;
        }
    }
}

uint16_t TerminalClearScreen() {
    EmitPendingColor();  // the blank takes the colours in force
    char clear[kVtLongest];
    Emit(clear, VtClear(clear));
    CopyClear(screen.copy);
    return Finish();
}

uint16_t TerminalSetColor(int color) {
    output.colorPending = true;
    output.pendingColor = color;
    CopySetColor(screen.copy, color);
    return Finish();
}

uint16_t TerminalWriteGlyphs(const uint8_t* bytes, int count) {
    EmitPendingColor();
    for (int i = 0; i < count; ++i) {
        EmitGlyph(bytes[i]);
        CopyPut(screen.copy, bytes[i], Width());
    }
    return Finish();
}

uint16_t TerminalNewLine() {
    EmitPendingColor();  // a scrolled-in row takes the colours in force
    EmitNewLine();
    CopyNewLine(screen.copy);
    return Finish();
}

uint16_t TerminalEraseBack() {
    EmitPendingColor();
    const int columns = Width();
    char moves[kVtLongest];
    Emit(moves, VtEraseBack(CopyEraseBack(screen.copy, columns), columns, moves));
    return Finish();
}

uint16_t TerminalWriteAll(const char* bytes, int count) {
    // Text written while the screen is ours (the break key's "^C") is in the
    // colour selected last.
    if (output.colorPending && marks.held) {
        EmitPendingColor();
        FlushOutput();
    }
    return WriteAllBytes(bytes, count);
}

namespace {

uint16_t WriteAllBytes(const char* bytes, int count) {
    // Once the break key has come as a signal the program is ending: what the
    // output cannot take at once is dropped, so a stalled terminal cannot
    // hold the end up.
    if (signals.breakSignalled) {
        WriteWithoutWaiting(bytes, count);
        return 0;
    }
    bool waited = false;
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, size_t(count));
        if (signals.breakSignalled) return 0;  // it interrupted the wait for the output
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {  // output left non-blocking
                WaitUntilWritable(waited);
                if (signals.breakSignalled) return 0;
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

}  // namespace

bool TerminalBreakSignalled() { return signals.breakSignalled != 0; }
