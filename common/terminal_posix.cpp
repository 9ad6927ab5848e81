// The terminal layer on POSIX: termios raw mode, signals, poll and read.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "file_ops.h"

namespace {

termios savedSettings;
bool rawModeOn = false;
volatile sig_atomic_t started = 0;
volatile sig_atomic_t restored = 0;
volatile sig_atomic_t breakSignalled = 0;
volatile sig_atomic_t resized = 1;
int width = 80;

const char kDefaultForeground[] = "\x1b[39m";

void RestoreSettings() {
    // Only async-signal-safe calls: this also runs inside signal handlers.
    if (!started || restored) return;
    restored = 1;
    ssize_t ignored = write(STDOUT_FILENO, kDefaultForeground, sizeof kDefaultForeground - 1);
    (void)ignored;
    if (rawModeOn) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
        rawModeOn = false;
    }
}

void OnTerminate(int signalNumber) {
    RestoreSettings();
    _exit(128 + signalNumber);
}

void OnInterrupt(int) { breakSignalled = 1; }

void OnResize(int) { resized = 1; }

void Install(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait for a key must wake up
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void TerminalStart() {
    Install(SIGTERM, OnTerminate);
    Install(SIGHUP, OnTerminate);
    Install(SIGINT, OnInterrupt);
    Install(SIGWINCH, OnResize);
    // A write past the file size limit must fail with EFBIG, not kill us.
    signal(SIGXFSZ, SIG_IGN);

    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
        termios raw = savedSettings;
        raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~OPOST;
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSANOW, not TCSAFLUSH: keys typed ahead stay in the queue.
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) rawModeOn = true;
    }
    started = 1;
}

void TerminalRestore() { RestoreSettings(); }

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
    int ready = poll(&input, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    ssize_t count = read(STDIN_FILENO, buffer, size_t(capacity));
    if (count > 0) return int(count);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;  // end of file, or the terminal has gone (EIO)
}

uint16_t TerminalWriteAll(const char* bytes, int count) {
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, size_t(count));
        if (written < 0) {
            if (errno == EINTR) continue;
            return FailureCodeFor(errno, true);
        }
        if (written == 0) return FailureCodeFor(EIO, true);
        bytes += written;
        count -= int(written);
    }
    return 0;
}

bool TerminalBreakSignalled() { return breakSignalled != 0; }
