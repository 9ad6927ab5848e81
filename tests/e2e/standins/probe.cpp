// Stand-in program for harness_test.cpp.
//   probe pending-line        reports whether a whole input line was already
//                             queued when it started, then prints that line
//   probe write PATH COUNT    writes COUNT bytes to PATH with SIGXFSZ ignored
//                             and reports how many went through and the errno
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pending-line") {
    // A cooked tty only reports input once a line is complete.
    pollfd p{0, POLLIN, 0};
    const bool pending = poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    std::string line;
    std::getline(std::cin, line);
    std::printf("pending=%d line=[%s]\n", pending ? 1 : 0, line.c_str());
    return 0;
  }
  if (mode == "write" && argc == 4) {
    signal(SIGXFSZ, SIG_IGN);
    const size_t count = std::strtoul(argv[3], nullptr, 10);
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      std::printf("open failed: %s\n", strerrorname_np(errno));
      return 1;
    }
    const std::string data(count, 'x');
    size_t written = 0;
    int err = 0;
    while (written < count) {
      ssize_t n = write(fd, data.data() + written, count - written);
      if (n < 0) {
        err = errno;
        break;
      }
      written += static_cast<size_t>(n);
    }
    close(fd);
    std::printf("wrote=%zu errno=%s\n", written, err ? strerrorname_np(err) : "0");
    return 0;
  }
  std::fprintf(stderr, "usage: probe pending-line | probe write PATH COUNT\n");
  return 2;
}
