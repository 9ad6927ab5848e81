/*
 * Reads a named file or standard input through to its end, and a second time when asked, with
 * failures reported under the input's name. OpenInput comes first, then KeepForRereading if a
 * second pass is wanted, then ReadInput calls, RereadInput and CloseInput. The InputFile they
 * share decides whether bytes come from the handle or the spool.
 */
#include "data_io.h"

#include "failure_codes.h"
#include "failure_text.h"

bool OpenInput(const std::string& path, InputFile& input, std::string& error) {
    // Call CloseInput before reusing an InputFile: this reset does not close its spool.
    input = InputFile();
    if (path == "-") {
        input.name = "standard input";
        if (standardInputClosed) {
            error = "standard input: closed";
            return false;
        }
        input.handle = StandardInputHandle();
        input.standardInput = true;
        return true;
    }
    input.name = path;
    const uint16_t code = FileOpenForReading(path.c_str(), input.handle);
    if (code != 0) {
        error = path + ": " + FailureText(code);
        return false;
    }
    return true;
}

bool ReadInput(InputFile& input, void* bytes, size_t count, size_t& moved, std::string& error) {
    moved = 0;
    if (input.readingSpool) {
        moved = std::fread(bytes, 1, count, input.spool);
        if (!std::ferror(input.spool)) return true;
        error = input.name + ": its temporary copy cannot be read";
        return false;
    }
    int64_t got = 0;
    const uint16_t code = FileReadNext(input.handle, bytes, int64_t(count), got);
    moved = size_t(got);
    if (code != 0) {
        error = input.name + ": " + FailureText(code);
        return false;
    }
    // The copy must hold what the first pass handed out, so a short write fails the read.
    if (input.spool != nullptr && moved > 0 && std::fwrite(bytes, 1, moved, input.spool) != moved) {
        error = input.name + ": cannot be kept in a temporary file to be read twice";
        return false;
    }
    return true;
}

bool KeepForRereading(InputFile& input, std::string& error) {
    if (FileRewind(input.handle) == 0) return true;  // a file: read again from its start
    input.spool = std::tmpfile();
    if (input.spool != nullptr) return true;
    error = input.name + ": no temporary file can be made to read it twice";
    return false;
}

bool RereadInput(InputFile& input, std::string& error) {
    if (input.spool != nullptr) {
        // The stream was last written, and C requires a flush or a seek before it is read; the
        // seek also returns to byte 0.
        input.readingSpool = std::fflush(input.spool) == 0 && std::fseek(input.spool, 0, SEEK_SET) == 0;
        if (input.readingSpool) return true;
    } else if (FileRewind(input.handle) == 0) {
        return true;
    }
    error = input.name + ": cannot be read again";
    return false;
}

void CloseInput(InputFile& input) {
    if (input.spool != nullptr) std::fclose(input.spool);
    input.spool = nullptr;
    // Standard input stays open, and a handle already closed is skipped.
    if (!input.standardInput && input.handle != kClosedFile) FileClose(input.handle);
    input.handle = kClosedFile;
}
