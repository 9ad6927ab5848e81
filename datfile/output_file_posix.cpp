/*
 * Opens the file through the C library; a failure without an errno reads as EIO.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>

std::FILE* OpenOutputFile(const std::string& name, std::string& error) {
    errno = 0;
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) error = std::strerror(errno != 0 ? errno : EIO);
    return file;
}
