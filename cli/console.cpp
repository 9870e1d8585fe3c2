// Console services of the command line, for Windows and POSIX.
#include "cli/console.h"

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "hostside/platform.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace lumaglide::cli {

namespace {

// Missing means the system reported that nothing is at the path; Failed means the question itself
// went unanswered. Only Missing lets identityOf(path) fall back to the folder.
enum class Lookup { Found, Missing, Failed };

// The folder a path lies in, "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& p) {
    const std::filesystem::path parent = p.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

#if defined(_WIN32)

using hostside::narrow;
using hostside::widen;

// Ignores argv and splits the process's wide command line instead, so characters outside the ANSI
// code page survive. Index 0, the program name, is skipped; if the split fails, the list is empty.
std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(narrow(wide[i]));
    // CommandLineToArgvW returns one block holding the array and its strings, so a single
    // LocalFree releases both.
    if (wide) LocalFree(wide);
    return args;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

// Returns -1 for anything but a regular file, such as a pipe or console, and also when the query
// fails.
int64_t regularFileSize(std::FILE* stream) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return st.st_size;
}

namespace {

HANDLE handleOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    // _fileno is negative for a stream with no file behind it, and _get_osfhandle must not be
    // given such a number.
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

FileIdentity identityOfHandle(HANDLE h) {
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    // Without a disk file behind the handle, the caller gets a default-constructed identity.
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info))
        return id;
    id.kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileIdentity::Kind::Other
                                                                  : FileIdentity::Kind::Regular;
    id.volume = info.dwVolumeSerialNumber;
    // Joins the two 32-bit halves: high 1 and low 2 give 0x100000002.
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

// Opens a file or folder only to ask about it.
HANDLE openForQuery(const std::filesystem::path& p) {
    // Access 0 requests neither reading nor writing, and all sharing is allowed, so files in use
    // elsewhere can still be queried. CreateFileW opens a folder only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    return CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Lookup identityOfExisting(const std::filesystem::path& p, FileIdentity& id) {
    const HANDLE h = openForQuery(p);
    if (h == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can replace the error code.
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Lookup::Missing : Lookup::Failed;
    }
    id = identityOfHandle(h);
    CloseHandle(h);
    return Lookup::Found;
}

std::filesystem::path toPath(const std::string& s) { return std::filesystem::path(widen(s)); }

// Windows names are compared without regard to case.
std::string nameKey(const std::filesystem::path& name) {
    std::wstring w = name.wstring();
    CharUpperBuffW(w.data(), static_cast<DWORD>(w.size()));
    return narrow(w);
}

}  // namespace

FileIdentity identityOf(std::FILE* stream) { return identityOfHandle(handleOf(stream)); }

bool isOpen(std::FILE* stream) { return handleOf(stream) != INVALID_HANDLE_VALUE && handleOf(stream) != nullptr; }

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void setBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

// The larger of the position and the size: a handle opened only for
// appending may keep its position at 0 while its writes land at the end, and
// a stream written from its start has its position at its end.
int64_t writeOffset(std::FILE* stream) {
    const int64_t size = regularFileSize(stream);
    if (size < 0) return -1;
    // A failed query gives -1, which loses to the size below. With size 500 and position 0 the
    // result is 500.
    const int64_t position = _telli64(_fileno(stream));
    return position > size ? position : size;
}

bool truncateFile(std::FILE* stream, int64_t size) {
    // The seek follows the cut because a position left beyond the new end would make the next
    // write leave a gap. Flush the stream before calling: the seek writes out what is still
    // buffered.
    return _chsize_s(_fileno(stream), size) == 0 && _fseeki64(stream, size, SEEK_SET) == 0;
}

#else

std::vector<std::string> programArguments(int argc, char** argv) {
    // With argc 0 there is no program name to skip, and starting at 1 would put the range's start
    // past its end.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int64_t regularFileSize(std::FILE* stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

namespace {

FileIdentity identityOfStat(const struct stat& st) {
    FileIdentity id;
    id.kind = S_ISREG(st.st_mode) ? FileIdentity::Kind::Regular : FileIdentity::Kind::Other;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return id;
}

Lookup identityOfExisting(const std::filesystem::path& p, FileIdentity& id) {
    struct stat st;
    // stat follows symbolic links, so a link and its existing target get the same identity.
    if (stat(p.c_str(), &st) != 0) return errno == ENOENT ? Lookup::Missing : Lookup::Failed;
    id = identityOfStat(st);
    return Lookup::Found;
}

std::filesystem::path toPath(const std::string& s) { return std::filesystem::path(s); }
std::string nameKey(const std::filesystem::path& name) { return name.string(); }

}  // namespace

FileIdentity identityOf(std::FILE* stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 ? identityOfStat(st) : FileIdentity{};
}

bool isOpen(std::FILE* stream) { return fcntl(fileno(stream), F_GETFD) != -1; }

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

// POSIX streams do not translate line ends, so there is nothing to switch.
void setBinaryMode(std::FILE*) {}

int64_t writeOffset(std::FILE* stream) {
    const int64_t size = regularFileSize(stream);
    if (size < 0) return -1;
    // In append mode each write lands at the end, whatever the current position says.
    if (fcntl(fileno(stream), F_GETFL) & O_APPEND) return size;
    return lseek(fileno(stream), 0, SEEK_CUR);
}

bool truncateFile(std::FILE* stream, int64_t size) {
    return ftruncate(fileno(stream), size) == 0 && fseeko(stream, size, SEEK_SET) == 0;
}

#endif

FileIdentity identityOf(const std::string& path) {
    const std::filesystem::path p = toPath(path);
    FileIdentity id;
    const Lookup lookup = identityOfExisting(p, id);
    // Returns for Found and for Failed; after a failure id is still as constructed.
    if (lookup != Lookup::Missing) return id;
    // Not there yet: the folder it would be made in, and its name there.
    if (identityOfExisting(folderOf(p), id) != Lookup::Found) return {};
    // Volume and index stay the folder's, so "out.raw" and "./out.raw" get equal identities before
    // the file exists.
    id.kind = FileIdentity::Kind::Missing;
    id.name = nameKey(p.filename());
    return id;
}

// Makes control characters visible: byte 0x1b becomes the four characters \x1b. Bytes from 0x80 up
// pass unchanged, which keeps UTF-8 text intact. Backslashes are not doubled, so the result cannot
// be reliably turned back.
std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n' || c == '\t') {
            out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Kind Other, which folders get, never matches, not even itself. The name tells apart two missing
// files in one folder, whose volume and index are equal.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.kind != FileIdentity::Kind::Other && a.kind == b.kind && a.volume == b.volume && a.index == b.index &&
           a.name == b.name;
}

}  // namespace lumaglide::cli
