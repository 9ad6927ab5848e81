// What a failure code of the file operations means, in words, for datfile's
// messages.
#pragma once
#include <cstdint>
#include <string>

std::string FailureText(uint16_t code);
