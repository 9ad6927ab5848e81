/*
 * Opens a path or standard input and reads it in order through one InputFile, which holds the
 * handle, a read-ahead piece and, where needed, a temporary copy. ReadInput serves callers from
 * the piece and has ReadAhead and ReadRaw fetch more. An input to be read twice goes through
 * KeepForRereading before its first read and RereadInput before its second; one that cannot be
 * rewound is copied as the first pass reads it. Failures return false with a message in `error`.
 */
#include "data_io.h"

#include <algorithm>
#include <cstring>

#include "failure_codes.h"
#include "failure_text.h"

bool OpenInput(const std::string& path, InputFile& input, std::string& error) {
    input = InputFile();
    if (path == "-") {
        input.name = "standard input";
        if (standardInputClosed) {
            error = "standard input: closed";
            return false;
        }
        input.handle = StandardInputHandle();
        // Tells CloseInput to leave this handle open.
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

namespace {

// Reads of a slot or two go through a piece of 128 KiB; reads of a quarter
// of that or more (the JSON reader's) go straight into the caller's buffer.
constexpr size_t kPieceSize = 128 * 1024;
// 32768 bytes: ReadWholeInput's requests of 65536 therefore go direct and never allocate the
// piece.
constexpr size_t kDirectRead = kPieceSize / 4;

// Reads from the handle (keeping a copy where the input is read twice) or
// from that copy.
bool ReadRaw(InputFile& input, char* bytes, size_t count, size_t& moved, std::string& error) {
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
    // Only what the first pass fetches gets into the copy, so the second pass ends where the first
    // stopped fetching.
    if (input.spool != nullptr && moved > 0 && std::fwrite(bytes, 1, moved, input.spool) != moved) {
        error = input.name + ": cannot be kept in a temporary file to be read twice";
        return false;
    }
    return true;
}

// Reads straight into `bytes` or refills the piece; a short read is the end.
bool ReadAhead(InputFile& input, char* bytes, size_t count, size_t& moved, std::string& error) {
    moved = 0;
    if (input.ended) return true;
    const bool direct = count >= kDirectRead;
    if (!direct && input.piece.empty()) input.piece.resize(kPieceSize);
    size_t got = 0;
    if (!ReadRaw(input, direct ? bytes : input.piece.data(), direct ? count : kPieceSize, got, error)) return false;
    // Remembered so that the handle is not asked again after its end; later calls just report 0
    // bytes.
    input.ended = got < (direct ? count : kPieceSize);
    if (direct) moved = got;
    else input.pieceAt = 0, input.pieceEnd = got;
    return true;
}

void Restarted(InputFile& input) {
    input.pieceAt = input.pieceEnd = 0;
    input.ended = false;
}

}  // namespace

// True with `moved` below `count` means the end of the input, not an error. With 1000 bytes left
// in the piece, a request for 40000 copies those, then reads the other 39000 direct; a request for
// 33000 leaves 32000, which refills the piece instead.
bool ReadInput(InputFile& input, void* bytes, size_t count, size_t& moved, std::string& error) {
    moved = 0;
    char* into = static_cast<char*>(bytes);
    while (moved < count) {
        if (input.pieceAt == input.pieceEnd) {
            size_t direct = 0;
            if (!ReadAhead(input, into + moved, count - moved, direct, error)) return false;
            moved += direct;
            // Either a direct read has delivered all there was to get, or nothing came at all: the
            // end.
            if (direct > 0 || input.pieceAt == input.pieceEnd) return true;
        }
        const size_t take = std::min(count - moved, input.pieceEnd - input.pieceAt);
        std::memcpy(into + moved, input.piece.data() + input.pieceAt, take);
        input.pieceAt += take;
        moved += take;
    }
    return true;
}

bool KeepForRereading(InputFile& input, std::string& error) {
    Restarted(input);
    if (FileRewind(input.handle) == 0) return true;  // a file: read again from its start
    input.spool = std::tmpfile();
    if (input.spool != nullptr) return true;
    error = input.name + ": no temporary file can be made to read it twice";
    return false;
}

bool RereadInput(InputFile& input, std::string& error) {
    Restarted(input);
    if (input.spool != nullptr) {
        // C requires a flush or a reposition between writing a stream and reading it.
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
    // Cleared, like the handle below, so that a second call closes nothing twice.
    input.spool = nullptr;
    if (!input.standardInput && input.handle != kClosedFile) FileClose(input.handle);
    input.handle = kClosedFile;
}

// If a read fails midway, `bytes` keeps what came before it; if opening fails, it is left
// untouched.
bool ReadWholeInput(const std::string& path, std::string& bytes, std::string& error) {
    InputFile input;
    if (!OpenInput(path, input, error)) return false;
    bytes.clear();
    char buffer[65536];
    size_t moved = 0;
    bool read = true;
    while ((read = ReadInput(input, buffer, sizeof buffer, moved, error)) && moved > 0) bytes.append(buffer, moved);
    CloseInput(input);
    return read;
}
