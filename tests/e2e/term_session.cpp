#include "term_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Exit status in the shell's convention.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// libvterm marks the right half of a double-width glyph with this value.
constexpr uint32_t kWideContinuation = 0xFFFFFFFFu;

std::string CellString(const VTermScreenCell& cell) {
  if (cell.chars[0] == kWideContinuation) return "";
  if (cell.chars[0] == 0) return " ";
  std::string s;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(s, cell.chars[i]);
  return s;
}

int ColorIndex(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return -2;
}

// Writes to a pipe whose reader may be gone, turning SIGPIPE into EPIPE
// without touching the process-wide disposition.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t len) {
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  ssize_t n = write(fd, data, len);
  const int savedErrno = errno;
  if (n < 0 && savedErrno == EPIPE && !alreadyPending) {
    timespec zero{};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  errno = savedErrno;
  return n;
}

std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (program[0] == '/') return program;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return program;
    return std::string(cwd) + "/" + program;  // the child changes directory before exec
  }
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// What a child reports through the error pipe when a step before exec fails.
struct ChildFailure {
  int step;
  int err;
};

enum ChildStep { kStepTty, kStepChdir, kStepRlimit, kStepGroups, kStepGid, kStepUid, kStepExec };

const char* StepName(int step) {
  switch (step) {
    case kStepTty: return "terminal setup";
    case kStepChdir: return "chdir";
    case kStepRlimit: return "setrlimit";
    case kStepGroups: return "setgroups";
    case kStepGid: return "setgid";
    case kStepUid: return "setuid";
    case kStepExec: return "exec";
  }
  return "?";
}

// True while a process that has not ended is in the session `sid`.
bool SessionHasLiveProcess(pid_t sid) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool live = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;  // gone meanwhile
    const size_t name = stat.rfind(')');  // the name may hold blanks and parentheses
    if (name == std::string::npos) continue;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    if (std::sscanf(stat.c_str() + name + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4) continue;
    if (session == sid && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  closedir(proc);
  return live;
}

[[noreturn]] void ChildFail(int errFd, int step) {
  ChildFailure f{step, errno};
  ssize_t ignored = write(errFd, &f, sizeof f);
  (void)ignored;
  _exit(127);
}

}  // namespace

TermSession::TermSession() = default;

TermSession::~TermSession() {
  if (pid_ > 0 && !reaped_) {
    // The child leads its own session; take any helpers it spawned along.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (master_ >= 0) close(master_);
  if (pipeFd_ >= 0) close(pipeFd_);
  if (outFd_ >= 0) close(outFd_);
  if (vt_) vterm_free(vt_);
}

std::string TermSession::Launcher() {
  const char* launcher = getenv("E2E_LAUNCHER");
  return launcher ? launcher : "";
}

namespace {

// With bytes[at] an ESC: true and the end of the CSI sequence starting there,
// or false with `incomplete` telling whether more bytes could still make one.
bool CsiAt(std::string_view bytes, size_t at, size_t& end, bool& incomplete) {
  incomplete = false;
  size_t i = at + 1;
  if (i >= bytes.size() || bytes[i] != '[') return false;
  for (++i; i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F;) ++i;
  if (i >= bytes.size()) {
    incomplete = true;
    return false;
  }
  if (bytes[i] < 0x40 || bytes[i] > 0x7E) return false;
  end = i + 1;
  return true;
}

// With wire[at] an ESC: the length of the console host's drawing of a window
// cleared, starting there (the cursor home unless it is there, then each row
// erased, down to the last), or 0.
size_t ClearedWindowAt(std::string_view wire, size_t at, int rows) {
  size_t i = at;
  if (wire.substr(i, 3) == "\x1b[H") i += 3;
  if (wire.substr(i, 3) != "\x1b[K") return 0;
  i += 3;
  for (int row = 1; row < rows; ++row) {
    if (wire.substr(i, 6) == "\r\r\n\x1b[K") i += 6;  // the terminal adds a CR to the host's CR LF
    else if (wire.substr(i, 5) == "\r\n\x1b[K") i += 5;
    else return 0;
  }
  return i - at;
}

}  // namespace

std::string TermSession::ProgramOutput(size_t from) const {
  from = std::min(from, output_.size());
  if (launcher_.empty()) return output_.substr(from);
  const std::string_view wire = std::string_view(output_).substr(from);
  std::string bytes;
  size_t i = 0;
  while (i < wire.size()) {
    const char c = wire[i];
    size_t end = 0;
    bool incomplete = false;
    if (c != '\x1b' || !CsiAt(wire, i, end, incomplete)) {
      bytes += c;
      ++i;
      continue;
    }
    const std::string_view sequence = wire.substr(i, end - i);
    if (sequence == "\x1b[?25l" || sequence == "\x1b[?25h") {  // cursor hidden while the host draws
      i = end;
      continue;
    }
    if (const size_t cleared = ClearedWindowAt(wire, i, rows_); cleared > 0) {
      bytes.append("\x1b[H\x1b[2J");
      i += cleared;
      continue;
    }
    if (sequence.back() == 'm') {  // the host's colours: the program set attributes
      i = end;
      continue;
    }
    if (sequence == "\x1b[K" && end < wire.size()) {  // blanks drawn as erase to the end of the row and cursor forward
      size_t next = 0;
      if (CsiAt(wire, end, next, incomplete)) {
        const std::string_view move = wire.substr(end + 2, next - end - 2);
        if (move.size() > 1 && move.back() == 'C' && move.find_first_not_of("0123456789") == move.size() - 1) {
          bytes.append(static_cast<size_t>(std::stoi(std::string(move))), ' ');
          i = next;
          continue;
        }
      }
    }
    bytes.append(sequence);
    i = end;
  }
  return bytes;
}

bool TermSession::CanDropToNobody() { return geteuid() == 0 && getpwnam("nobody") != nullptr; }

bool TermSession::Start(const SessionOptions& options) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "TermSession::Start: %s\n", why.c_str());
    return false;
  };
  if (pid_ > 0) return fail("session already started");
  if (options.rows <= 0 || options.cols <= 0) return fail("bad terminal size");

  // Everything the child needs is prepared here: between fork and exec it
  // may only make async-signal-safe calls.
  std::string path = ResolveProgram(options.program);
  std::vector<std::string> argStore{options.program};
  launcher_ = Launcher();
  if (!launcher_.empty()) {
    argStore = {launcher_, path};
    path = ResolveProgram(launcher_);
  }
  argStore.insert(argStore.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::pair<std::string, std::string>> envVars{{"TERM", "xterm-256color"}};
  envVars.insert(envVars.end(), options.env.begin(), options.env.end());
  std::vector<std::string> envStore;
  auto overridden = [&](std::string_view name) {
    // LINES/COLUMNS would override the window size for curses-style programs.
    if (name == "LINES" || name == "COLUMNS") return true;
    return std::any_of(envVars.begin(), envVars.end(), [&](const auto& kv) { return kv.first == name; });
  };
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!overridden(entry.substr(0, entry.find('=')))) envStore.emplace_back(entry);
  }
  for (const auto& variable : envVars) {
    const std::string prefix = variable.first + "=";
    auto it = std::find_if(envStore.begin(), envStore.end(),
                           [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; });
    if (it != envStore.end()) *it = prefix + variable.second; else envStore.push_back(prefix + variable.second);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  bool dropPrivileges = false;
  uid_t uid = 0;
  gid_t gid = 0;
  if (options.asNobody && geteuid() == 0) {
    const passwd* pw = getpwnam("nobody");
    if (!pw) return fail("user nobody does not exist");
    dropPrivileges = true;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  const std::string workDir = options.workDir;
  const std::string stdinPath = options.stdinPath;
  const rlim_t fsizeLimit = static_cast<rlim_t>(options.fileSizeLimit);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) < 0) return fail(std::string("openpty: ") + strerror(errno));
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  tcgetattr(master_, &initialTermios_);

  rows_ = options.rows;
  cols_ = options.cols;
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TermSession::OnTerminalReply, this);
  state_ = vterm_obtain_state(vt_);
  // Bold must not turn colours 0-7 into 8-15: tests read the index the program chose.
  vterm_state_set_bold_highbright(state_, 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  int syncPipe[2], errPipe[2], inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (pipe2(syncPipe, O_CLOEXEC) < 0) return fail("pipe");
  if (pipe2(errPipe, O_CLOEXEC) < 0) return fail("pipe");
  if (options.stdinPipe && pipe2(inPipe, O_CLOEXEC) < 0) return fail("pipe");
  if (options.stdoutPipe && pipe2(outPipe, O_CLOEXEC) < 0) return fail("pipe");

  pid_ = fork();
  if (pid_ < 0) return fail(std::string("fork: ") + strerror(errno));
  if (pid_ == 0) {
    // Child: clean signal state, then the pty as controlling terminal.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(master_);
    close(syncPipe[1]);
    close(errPipe[0]);
    if (inPipe[1] >= 0) close(inPipe[1]);
    if (outPipe[0] >= 0) close(outPipe[0]);
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) ChildFail(errPipe[1], kStepTty);
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) ChildFail(errPipe[1], kStepTty);
    if (options.nonBlocking && fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK) < 0) ChildFail(errPipe[1], kStepTty);
    if (inPipe[0] >= 0 && dup2(inPipe[0], 0) < 0) ChildFail(errPipe[1], kStepTty);
    if (outPipe[1] >= 0 && (dup2(outPipe[1], 1) < 0 || dup2(outPipe[1], 2) < 0)) ChildFail(errPipe[1], kStepTty);
    if (!stdinPath.empty()) {
      const int in = open(stdinPath.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) ChildFail(errPipe[1], kStepTty);
      close(in);
    }
    // Wait until the parent has typed ahead; it then closes its end.
    char c;
    while (read(syncPipe[0], &c, 1) < 0 && errno == EINTR) {
    }
    if (!workDir.empty() && chdir(workDir.c_str()) < 0) ChildFail(errPipe[1], kStepChdir);
    if (options.fileSizeLimit >= 0) {
      rlimit rl{fsizeLimit, fsizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &rl) < 0) ChildFail(errPipe[1], kStepRlimit);
    }
    if (dropPrivileges) {
      if (setgroups(0, nullptr) < 0) ChildFail(errPipe[1], kStepGroups);
      if (setgid(gid) < 0) ChildFail(errPipe[1], kStepGid);
      if (setuid(uid) < 0) ChildFail(errPipe[1], kStepUid);
    }
    // Nothing inherited from the test process beyond stdio survives exec.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(path.c_str(), argv.data(), envp.data());
    ChildFail(errPipe[1], kStepExec);
  }

  close(slave);
  close(syncPipe[0]);
  close(errPipe[1]);
  if (inPipe[0] >= 0) close(inPipe[0]);
  if (outPipe[1] >= 0) close(outPipe[1]);
  outFd_ = outPipe[0];
  if (outFd_ >= 0) fcntl(outFd_, F_SETFL, fcntl(outFd_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (options.stdinPipe) {
    pipeFd_ = inPipe[1];
    fcntl(pipeFd_, F_SETFL, fcntl(pipeFd_, F_GETFL) | O_NONBLOCK);
    pipePending_ = options.pipeInput;
  }

  bool typedOk = WriteMaster(options.typedAhead, true);
  if (typedOk && !options.typedAhead.empty() && (initialTermios_.c_lflag & ECHO)) {
    // The line discipline takes the bytes in asynchronously; once their echo
    // shows up they are in the input queue, before the program starts.
    auto deadline = After(1000);
    while (output_.empty() && !masterEof_ && MsLeft(deadline) > 0) Pump(MsLeft(deadline));
  }
  close(syncPipe[1]);

  ChildFailure failure{};
  ssize_t got;
  while ((got = read(errPipe[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(errPipe[0]);
  if (got == static_cast<ssize_t>(sizeof failure) || !typedOk) {
    int status;
    if (!typedOk) kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    exitCode_ = DecodeStatus(status);
    if (!typedOk) return fail("typed-ahead input did not fit the terminal's input queue");
    return fail(std::string(StepName(failure.step)) + " failed for " + path + ": " + strerror(failure.err));
  }
  FeedPipe();
  return true;
}

void TermSession::OnTerminalReply(const char* bytes, size_t len, void* self) {
  // Answers to the program's queries (cursor position, device attributes).
  static_cast<TermSession*>(self)->WriteMaster(std::string_view(bytes, len), false);
}

bool TermSession::WriteMaster(std::string_view bytes, bool mayPump) {
  auto deadline = After(5000);
  while (!bytes.empty()) {
    if (master_ < 0) return false;
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (MsLeft(deadline) == 0) return false;
    if (mayPump) {
      Pump(std::min(MsLeft(deadline), 20));
    } else {
      // Called from inside libvterm: wait for room without feeding it more input.
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, std::min(MsLeft(deadline), 20));
    }
  }
  return true;
}

bool TermSession::Send(std::string_view bytes) { return WriteMaster(bytes, true); }

void TermSession::FeedPipe() {
  while (pipeFd_ >= 0) {
    if (pipeOffset_ == pipePending_.size()) {
      close(pipeFd_);
      pipeFd_ = -1;
      break;
    }
    ssize_t n = WriteNoSigpipe(pipeFd_, pipePending_.data() + pipeOffset_, pipePending_.size() - pipeOffset_);
    if (n > 0) {
      pipeOffset_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      close(pipeFd_);  // the reader is gone
      pipeFd_ = -1;
    }
  }
}

size_t TermSession::Pump(int timeoutMs) {
  pollfd fds[3];
  nfds_t count = 0;
  if (master_ >= 0 && !masterEof_) fds[count++] = {master_, POLLIN, 0};
  if (outFd_ >= 0 && !outEof_) fds[count++] = {outFd_, POLLIN, 0};
  if (pipeFd_ >= 0) fds[count++] = {pipeFd_, POLLOUT, 0};
  int ready = poll(fds, count, timeoutMs);
  if (ready <= 0) return 0;
  FeedPipe();
  size_t total = 0;
  if (outFd_ >= 0 && !outEof_) total += ReadOutput(outFd_, outEof_);
  if (master_ >= 0 && !masterEof_) total += ReadOutput(master_, masterEof_);  // EIO: every slave fd is closed
  return total;
}

size_t TermSession::ReadOutput(int fd, bool& ended) {
  size_t total = 0;
  char buf[65536];
  // Bounded so a program that never stops writing cannot keep us here.
  while (total < (1u << 20)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) ended = true;
    break;
  }
  return total;
}

void TermSession::DrainAfterExit() {
  if (!launcher_.empty()) {
    // The launcher's console host (wine's) draws what the program wrote
    // after the program has ended, and has written everything once it has
    // ended too: it runs in the program's session. (A server the launcher
    // started may keep the terminal open long after: it leads a session of
    // its own.)
    auto cap = After(10000);
    while (master_ >= 0 && !masterEof_ && MsLeft(cap) > 0 && SessionHasLiveProcess(pid_)) Pump(std::min(MsLeft(cap), 10));
    // Read without asking poll() first: a read of the master first takes in
    // what the terminal still passes on from the other side; poll() may not
    // have seen it yet.
    for (;;) {
      size_t got = 0;
      if (outFd_ >= 0 && !outEof_) got += ReadOutput(outFd_, outEof_);
      if (master_ >= 0 && !masterEof_) got += ReadOutput(master_, masterEof_);
      if (got == 0) break;
    }
    return;
  }
  // An output pipe ends once the program and all it started are gone.
  auto pipeCap = After(2000);
  while (outFd_ >= 0 && !outEof_ && MsLeft(pipeCap) > 0) Pump(std::min(MsLeft(pipeCap), 20));
  // Once all slave fds are closed the master reports EIO after the last
  // byte. If something the program started still holds the terminal, stop
  // when it goes quiet.
  auto cap = After(2000);
  auto quietUntil = After(100);
  while (master_ >= 0 && !masterEof_ && MsLeft(cap) > 0 && MsLeft(quietUntil) > 0) {
    if (Pump(std::min(MsLeft(quietUntil), 20)) > 0) quietUntil = After(100);
  }
}

bool TermSession::Exited() const {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    exitCode_ = DecodeStatus(status);
  }
  return reaped_;
}

bool TermSession::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = After(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (Exited()) {
      DrainAfterExit();
      if (condition()) return true;
      // Says how: a program that never started (wine's, say) ends at once.
      std::fprintf(stderr, "TermSession: the program ended, exit status %d, before what was awaited\n", exitCode_);
      return false;
    }
    if (MsLeft(deadline) == 0) return false;
    // Short polls so an exit is noticed even while its helpers keep the tty open.
    Pump(std::min(MsLeft(deadline), 20));
  }
}

bool TermSession::WaitForText(std::string_view utf8Text, int timeoutMs) {
  return WaitFor(
      [&] {
        for (int r = 0; r < rows_; ++r)
          if (Row(r).find(utf8Text) != std::string::npos) return true;
        return false;
      },
      timeoutMs);
}

bool TermSession::Settle(int quietMs) {
  auto cap = After(10000);
  auto quietUntil = After(quietMs);
  for (;;) {
    if (master_ < 0 || (masterEof_ && pipeFd_ < 0 && (outFd_ < 0 || outEof_))) return true;
    if (MsLeft(quietUntil) == 0) return true;
    if (MsLeft(cap) == 0) return false;
    if (Pump(std::min(MsLeft(quietUntil), 20)) > 0) quietUntil = After(quietMs);
  }
}

int TermSession::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = After(timeoutMs);
  for (;;) {
    if (Exited()) {
      DrainAfterExit();
      return exitCode_;
    }
    if (MsLeft(deadline) == 0) return -1;
    Pump(std::min(MsLeft(deadline), 20));
  }
}

bool TermSession::Resize(int rows, int cols) {
  if (master_ < 0 || !vt_ || rows <= 0 || cols <= 0 || rows > 0xFFFF || cols > 0xFFFF) return false;
  while (Pump(0) > 0) {
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &ws) < 0) return false;
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  return true;
}

void TermSession::Kill(int sig) {
  if (pid_ > 0 && !Exited()) kill(pid_, sig);
}

void TermSession::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

termios TermSession::SlaveTermios() const {
  termios t{};
  // On Linux the master reports the slave side's settings.
  if (master_ >= 0) tcgetattr(master_, &t);
  return t;
}

void TermSession::CheckCell(int row, int col) const {
  if (!screen_) throw std::out_of_range("TermSession: no screen before Start");
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
    throw std::out_of_range("TermSession: cell (" + std::to_string(row) + "," + std::to_string(col) +
                            ") is off a " + std::to_string(rows_) + "x" + std::to_string(cols_) + " screen");
}

std::string TermSession::CellText(int row, int col) const {
  CheckCell(row, col);
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return CellString(cell);
}

std::string TermSession::Row(int row) const {
  CheckCell(row, 0);
  std::string text;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    text += CellString(cell);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TermSession::ScreenText() const {
  std::string text;
  for (int r = 0; r < rows_; ++r) {
    if (r) text += '\n';
    text += Row(r);
  }
  return text;
}

int TermSession::Fg(int row, int col) const {
  CheckCell(row, col);
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return ColorIndex(cell.fg, true);
}

int TermSession::Bg(int row, int col) const {
  CheckCell(row, col);
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return ColorIndex(cell.bg, false);
}

std::pair<int, int> TermSession::Cursor() const {
  if (!state_) throw std::out_of_range("TermSession: no screen before Start");
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.row, pos.col};
}

