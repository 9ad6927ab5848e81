// The program-wide failure codes: what a failed operation sets, CheckIo
// reports and the program ends with. The platform's file and terminal
// operations return them too, so nothing above the platform sees the
// platform's own error numbers.
#pragma once
#include <cstdint>

constexpr uint16_t kNoSuchFile = 2;
constexpr uint16_t kNoFileHandle = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kShortRead = 100;
constexpr uint16_t kShortWrite = 101;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kBadNumber = 106;
// An edited record whose slot another program changed after it was read for
// the screen: the edit is not written over the other program's record.
constexpr uint16_t kRecordChanged = 110;
constexpr uint16_t kWriteProtected = 150;
constexpr uint16_t kNotReady = 152;
constexpr uint16_t kSeekError = 156;
constexpr uint16_t kWriteFault = 160;
constexpr uint16_t kReadFault = 161;
constexpr uint16_t kGeneralFailure = 162;
