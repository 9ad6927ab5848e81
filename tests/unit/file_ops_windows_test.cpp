// Record files over the Windows file operations: system error codes, files
// held by one program at a time, names in UTF-8, and the operations the tools
// use.
#include "recfile.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "datfile_platform.h"
#include "record_file_fixture.h"
#include "scratch_dir.h"

namespace {

TEST(FailureCodes, SystemErrorsMapToTheirCodes) {
    struct Case {
        DWORD error;
        uint16_t code;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, 2},      {ERROR_PATH_NOT_FOUND, 2},    {ERROR_TOO_MANY_OPEN_FILES, 4},
        {ERROR_ACCESS_DENIED, 5},       {ERROR_SHARING_VIOLATION, 5}, {ERROR_LOCK_VIOLATION, 5},
        {ERROR_INVALID_NAME, 5},        {ERROR_FILENAME_EXCED_RANGE, 5}, {ERROR_DIRECTORY, 5},
        {ERROR_CANT_RESOLVE_FILENAME, 5},
        {ERROR_HANDLE_EOF, 100},        {ERROR_DISK_FULL, 101},       {ERROR_HANDLE_DISK_FULL, 101},
        // The device errors, in their order.
        {ERROR_WRITE_PROTECT, 150},     {ERROR_BAD_UNIT, 151},        {ERROR_NOT_READY, 152},
        {ERROR_BAD_COMMAND, 153},       {ERROR_CRC, 154},             {ERROR_BAD_LENGTH, 155},
        {ERROR_SEEK, 156},              {ERROR_NOT_DOS_DISK, 157},    {ERROR_SECTOR_NOT_FOUND, 158},
        {ERROR_OUT_OF_PAPER, 159},      {ERROR_WRITE_FAULT, 160},     {ERROR_READ_FAULT, 161},
        {ERROR_GEN_FAILURE, 162},
        // Others, the neighbours of the device errors among them.
        {ERROR_NO_MORE_FILES, 162},     {ERROR_INVALID_PARAMETER, 162}, {ERROR_FILE_EXISTS, 162},
        {ERROR_NO_UNICODE_TRANSLATION, 162},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureCodeFor(int(c.error), false), c.code) << "error " << c.error;
        EXPECT_EQ(FailureCodeFor(int(c.error), true), c.code) << "error " << c.error << ", writing";
    }
}

class RecordFileWindowsTest : public RecordFileFixture {
protected:
    void TearDown() override {
        Close(file);
        Close(second);
    }
    RecordFile second = {};
};

TEST_F(RecordFileWindowsTest, AFileHeldOpenCannotBeOpenedAgainUntilItIsClosed) {
    WriteFileBytes(path, Slot('a'));
    OpenExisting(file, path.c_str(), kSlot);
    ASSERT_EQ(IoResult(), 0);

    OpenExisting(second, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), kAccessDenied);
    EXPECT_FALSE(second.isOpen);
    Create(second, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), kAccessDenied);
    EXPECT_FALSE(second.isOpen);

    Close(file);
    OpenExisting(second, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_TRUE(second.isOpen);
    EXPECT_EQ(ReadFileBytes(path), Slot('a'));
}

TEST_F(RecordFileWindowsTest, ReadersShareTheFileWithTheEditorButWritersDoNot) {
    WriteFileBytes(path, Slot('r'));
    FileHandle reader = kClosedFile, other = kClosedFile;
    ASSERT_EQ(FileOpenForReading(path.c_str(), reader), 0);
    OpenExisting(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(FileOpenForReading(path.c_str(), other), 0);

    uint8_t buffer[kSlot];
    std::memset(buffer, 'w', sizeof buffer);
    SeekSlot(file, 0);
    WriteSlot(file, buffer);
    EXPECT_EQ(IoResult(), 0);
    int64_t moved = 0;
    EXPECT_EQ(FileReadAt(other, buffer, kSlot, 0, moved), 0);
    EXPECT_EQ(moved, kSlot);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('w'));
    EXPECT_EQ(ReadFileBytes(path), Slot('w'));

    // Writing from elsewhere is kept out while the editor holds the file.
    HANDLE writer = CreateFileW(std::filesystem::path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_EQ(FileClose(reader), 0);
    EXPECT_EQ(FileClose(other), 0);
}

TEST_F(RecordFileWindowsTest, CreateMakesAnEmptyFileOrOpensAnExistingOneWithoutCuttingIt) {
    Create(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_TRUE(file.isOpen);
    EXPECT_TRUE(AtEnd(file));
    EXPECT_EQ(FileLength(path), 0);
    Close(file);

    WriteFileBytes(path, Slot('a') + Slot('b'));
    Create(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), 0);
    SeekSlot(file, 1);
    EXPECT_FALSE(AtEnd(file));
    uint8_t buffer[kSlot];
    ReadSlot(file, buffer);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('b'));
    EXPECT_EQ(FileLength(path), 2 * kSlot);
}

TEST_F(RecordFileWindowsTest, OffsetsEndsAndCuts) {
    FileHandle handle = kClosedFile;
    ASSERT_EQ(FileCreate(path.c_str(), handle), 0);
    int64_t moved = 0;
    EXPECT_EQ(FileWriteAt(handle, "tail", 4, 10, moved), 0);  // past the end: zero bytes before it
    EXPECT_EQ(moved, 4);
    int64_t length = 0;
    EXPECT_EQ(FileLength(handle, length), 0);
    EXPECT_EQ(length, 14);
    char bytes[32];
    EXPECT_EQ(FileReadAt(handle, bytes, sizeof bytes, 8, moved), 0);  // meets the end: no failure
    EXPECT_EQ(moved, 6);
    EXPECT_EQ(std::string(bytes, 6), std::string("\0\0tail", 6));
    EXPECT_EQ(FileReadAt(handle, bytes, sizeof bytes, 14, moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(FileReadAt(handle, bytes, sizeof bytes, 1000, moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(FileTruncate(handle, 11), 0);
    EXPECT_EQ(FileFlush(handle), 0);
    EXPECT_EQ(FileClose(handle), 0);
    EXPECT_EQ(ReadFileBytes(path), std::string(10, '\0') + "t");
}

TEST_F(RecordFileWindowsTest, NamesAreUtf8) {
    const std::string name = directory + "/LEVEL\xC3\xA9.DAT";  // é
    Create(file, name.c_str(), kSlot);
    ASSERT_EQ(IoResult(), 0);
    uint8_t buffer[kSlot];
    std::memset(buffer, 'u', sizeof buffer);
    SeekSlot(file, 1);
    WriteSlot(file, buffer);
    Close(file);
    EXPECT_EQ(IoResult(), 0);
    const std::filesystem::path wide = std::filesystem::path(directory) / L"LEVEL\u00E9.DAT";
    EXPECT_EQ(std::filesystem::file_size(wide), 2u * kSlot);

    OpenExisting(second, (directory + "/LEVEL\xE9.DAT").c_str(), kSlot);  // not UTF-8
    EXPECT_EQ(IoResult(), kGeneralFailure);
    EXPECT_FALSE(second.isOpen);
}

TEST_F(RecordFileWindowsTest, ReplaceAndRemove) {
    const std::string next = directory + "/LEVEL1.NEW";
    WriteFileBytes(path, "old");
    WriteFileBytes(next, "new");
    FileHandle none = kClosedFile;
    EXPECT_EQ(FileReplaceHeld(next.c_str(), path.c_str(), none), 0);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_FALSE(std::filesystem::exists(next));
    EXPECT_EQ(FileRemove(path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(FileRemove(path.c_str()), kNoSuchFile);
    EXPECT_EQ(FileReplaceHeld(next.c_str(), path.c_str(), none), kNoSuchFile);
}

// datfile's new file is put in place while it is still open (its hold on
// the file lasts to the end of the import): under a missing name only, never
// over a file that came meanwhile; a held old file is let go for the rename.
TEST_F(RecordFileWindowsTest, ANewFileIsPutInPlaceWhileOpen) {
    std::string name = directory + "/LEVEL1.DAT.datfile";
    FileHandle made = kClosedFile;
    ASSERT_EQ(FileCreateUnique(name, made), 0);
    int64_t moved = 0;
    ASSERT_EQ(FileWriteAt(made, "new", 3, 0, moved), 0);
    WriteFileBytes(path, "theirs");
    EXPECT_EQ(FilePutAtNewName(name.c_str(), path.c_str()), kNameTaken);
    EXPECT_EQ(ReadFileBytes(path), "theirs");
    EXPECT_EQ(FileRemove(path.c_str()), 0);
    EXPECT_EQ(FilePutAtNewName(name.c_str(), path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(name));
    // Held open, the file in place keeps writers out until it is closed.
    HANDLE writer = CreateFileW(std::filesystem::path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_TRUE(FileHeldElsewhere(path.c_str()));
    EXPECT_EQ(FileClose(made), 0);
    EXPECT_FALSE(FileHeldElsewhere(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "new");

    // Over an existing file, held by this process as an import holds it.
    std::string second = directory + "/LEVEL1.DAT.datfile";
    ASSERT_EQ(FileCreateUnique(second, made), 0);
    ASSERT_EQ(FileWriteAt(made, "newer", 5, 0, moved), 0);
    FileHandle held = kClosedFile;
    ASSERT_EQ(FileOpenExisting(path.c_str(), held), 0);
    EXPECT_EQ(FileReplaceHeld(second.c_str(), path.c_str(), held), 0);
    EXPECT_EQ(held, kClosedFile);
    EXPECT_EQ(FileClose(made), 0);
    EXPECT_EQ(ReadFileBytes(path), "newer");
    int names = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names += entry.path() == path ? 0 : 1;
    EXPECT_EQ(names, 0) << "a new file left beside the target";
}

// A device such as NUL may look like a file by its name's attributes; open,
// it is told apart (datfile checks both).
TEST(DatfilePathKinds, NamesAreToldByWhatTheyName) {
    uint16_t code = 0;
    EXPECT_EQ(KindOfPath(".", code), kPathDirectory);
    EXPECT_EQ(KindOfPath("no-such-file-here.DAT", code), kPathMissing);
    FileHandle device = kClosedFile;
    ASSERT_EQ(FileOpenForReading("NUL", device), 0);
    bool regular = true;
    EXPECT_EQ(FileIsRegular(device, regular), 0);
    EXPECT_FALSE(regular);
    EXPECT_EQ(FileClose(device), 0);
}

// Windows keeps a file that the editor holds from being renamed over, but a
// program that does not go through Windows can: under wine, a Unix program
// (here mv, started by its wine name). FollowName then finds another volume
// serial number and file index under the name and takes that file.
TEST_F(RecordFileWindowsTest, FollowNameTakesTheFilePutUnderTheNameFromOutside) {
    const char* const mover = "Z:\\bin\\mv";
    if (GetFileAttributesA(mover) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no Unix mv to replace a held file with: only outside Windows can that be done";
    WriteFileBytes(path, Slot('a') + Slot('b'));
    WriteFileBytes(directory + "/fresh", Slot('a') + Slot('b') + Slot('n'));
    OpenExisting(file, path.c_str(), kSlot);
    uint8_t buffer[kSlot];
    SeekSlot(file, 1);
    ReadSlot(file, buffer);
    ASSERT_EQ(IoResult(), 0);
    bool same = false;
    ASSERT_EQ(FileNamesIdentity(path.c_str(), file.identity, same), 0);
    EXPECT_TRUE(same);

    // mv takes Unix names: wine's kernel32 tells them.
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    ASSERT_NE(unixName, nullptr);
    const auto Unix = [&](const std::string& name) {
        char* found = unixName(std::filesystem::path(name).c_str());
        std::string unix = found != nullptr ? found : "";
        HeapFree(GetProcessHeap(), 0, found);
        return unix;
    };
    std::string command = std::string(mover) + " " + Unix(directory + "/fresh") + " " + Unix(path);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // A Unix program gives wine no process to wait for: wait, up to a bound,
    // for its work instead.
    for (int waited = 0; waited < 10000 && std::filesystem::exists(directory + "/fresh"); waited += 20) Sleep(20);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    ASSERT_FALSE(std::filesystem::exists(directory + "/fresh")) << "mv did not replace the file: " << command;
    ASSERT_EQ(FileNamesIdentity(path.c_str(), file.identity, same), 0);
    EXPECT_FALSE(same);

    FollowName(file);
    ASSERT_EQ(IoResult(), 0);
    SeekSlot(file, 2);
    EXPECT_FALSE(AtEnd(file));  // the new file's length
    std::memset(buffer, 'Z', sizeof buffer);
    SeekSlot(file, 1);
    WriteShownSlot(file, buffer, true);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(path), Slot('a') + Slot('Z') + Slot('n'));
    // Held as at opening: no other writer gets in.
    OpenExisting(second, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), kAccessDenied);

    Close(file);
    ASSERT_EQ(FileRemove(path.c_str()), 0);
    ASSERT_EQ(FileNamesIdentity(path.c_str(), file.identity, same), 0);  // a name that names nothing
    EXPECT_FALSE(same);
}

}  // namespace
