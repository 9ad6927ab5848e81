/*
 * Turns a failure code into the words a message shows. A code without a case of its own still
 * gives a text, with its number in decimal, so callers can put the result straight behind their
 * own words without testing for an empty one.
 */
#include "failure_text.h"

#include "datfile_platform.h"
#include "failure_codes.h"

std::string FailureText(uint16_t code) {
    switch (code) {
        case kNoSuchFile: return "no such file";
        case kNoFileHandle: return "no free file handle";
        case kAccessDenied: return "access denied";
        case kShortRead: return "the file ended early";
        case kShortWrite: return "disk full or file too large";
        case kWriteProtected: return "read-only file system";
        case kNotReady: return "device not ready";
        case kSeekError: return "seek error";
        case kWriteFault: return "write fault";
        case kReadFault: return "read fault";
        case kNameBusy: return "a mount point (such as a bind-mounted file), which cannot be renamed over";
        case kNameTaken: return "made by another program meanwhile";
        default: return "device failure (code " + std::to_string(code) + ")";
    }
}
