#include "output_file.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

// The name goes to the C runtime in UTF-16, so a name in any script opens;
// "b" keeps every LF as it is, as on POSIX.
std::FILE* OpenOutputFile(const std::string& name, std::string& error) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        error = "the name is no valid UTF-8";
        return nullptr;
    }
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.c_str(), -1, wide.data(), length);
    errno = 0;
    std::FILE* file = _wfopen(wide.c_str(), L"wb");
    if (file == nullptr) error = std::strerror(errno != 0 ? errno : EIO);
    return file;
}
