// MakeTempDir on POSIX: mkdtemp under /tmp.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "temp_files.h"

std::string MakeTempDir() {
  char tmpl[] = "/tmp/e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error(std::string("mkdtemp: ") + strerror(errno));
  chmod(tmpl, 0777);  // so a program running as nobody can work in it
  return tmpl;
}
