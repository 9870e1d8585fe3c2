// Files by descriptor or handle, for Windows and POSIX.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include "platform/text.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace lumaglide::platform {

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    // An identity that could not be read matches nothing, not even another unread one, so two
    // failed lookups are not taken for one file.
    return a.known && b.known && !a.shareable && !b.shareable && a.volume == b.volume && a.index == b.index;
}

// The members already hold their defaults here, so the close() inside the assignment finds nothing
// to close.
File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    // Without this check, close() would drop the very descriptor that is to be kept.
    if (this == &other) return *this;
    close();
#if defined(_WIN32)
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
    // With its descriptor and ownership gone, `other` closes nothing when it is destroyed. Its
    // created_ flag stays set, but removeCreated returns early without a descriptor.
    owned_ = std::exchange(other.owned_, false);
    created_ = other.created_;
    brokenPipe_ = other.brokenPipe_;
    createdPath_ = std::move(other.createdPath_);
    error_ = std::move(other.error_);
    return *this;
}

File::~File() { close(); }

#if defined(_WIN32)

std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the text, hence LocalFree below. Inserts are ignored because no
    // arguments are passed to fill them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n && text ? std::wstring(text, n) : L"";
    if (text) LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", ready to be put inside a longer message.
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    return w.empty() ? "Windows error " + std::to_string(code) : narrow(w);
}

namespace {

// Both values mean no handle: CreateFileW fails with INVALID_HANDLE_VALUE, while a closed or
// default File holds null.
bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

FileIdentity identityOfHandle(HANDLE h) {
    FileIdentity id;
    if (!usable(h)) return id;
    if (GetFileType(h) == FILE_TYPE_CHAR) {
        // Volume and index stay 0 for a device; sameFile turns down shareable identities, so those
        // zeros do not make two devices equal.
        id.known = id.shareable = true;
        return id;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return id;
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves: high 1 and low 2 make 4294967298.
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

}  // namespace

FileIdentity identityOfPath(const std::string& path) {
    // No access right is asked for, as the handle serves just to query the identity. The backup
    // flag lets a folder be opened too.
    const HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity id = identityOfHandle(h);
    if (usable(h)) CloseHandle(h);
    return id;
}

Waker::Waker() = default;

Waker::~Waker() {
    if (void* t = thread_.load()) CloseHandle(t);
}

void Waker::attachThisThread() {
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The duplicate is
    // a real handle, which wake() can use from another thread.
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    if (void* old = thread_.exchange(self)) CloseHandle(old);
}

void Waker::wake() {
    // The flag is set before the cancel, so that a read which comes back aborted finds woken()
    // true and returns Stopped rather than Failed.
    woken_ = true;
    if (void* t = thread_.load()) CancelSynchronousIo(t);
}

void Waker::waitUntilWoken() const {
    while (!woken()) Sleep(20);
}

// Call it right after the failing call, before another system call replaces the error code.
void File::fail() { error_ = systemMessage(GetLastError()); }

File File::standard(Standard which) {
    File f;
    // owned_ stays false, so close() and the destructor leave the process's own stream open, and
    // isStandard() is true.
    f.handle_ = GetStdHandle(which == Standard::Input    ? STD_INPUT_HANDLE
                             : which == Standard::Output ? STD_OUTPUT_HANDLE
                                                         : STD_ERROR_HANDLE);
    return f;
}

File File::adopt(void* handle) {
    File f;
    f.handle_ = handle;
    f.owned_ = true;
    return f;
}

File File::openForReading(const std::string& path) {
    File f;
    f.handle_ = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // Set even when the open fails, so that isStandard() stays false; the caller learns of the
    // failure from isOpen() and error().
    f.owned_ = true;
    if (!usable(f.handle_)) f.fail();
    return f;
}

File File::openForWriting(const std::string& path) {
    File f;
    f.owned_ = true;
    const std::wstring name = widen(path);
    // Both outputs may be one file until they are told apart: each open
    // shares what the other asks for.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;  // the attributes tell the file's identity
    // A new file may be removed again through its handle; an existing one is only written.
    f.handle_ = CreateFileW(name.c_str(), access | DELETE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (usable(f.handle_)) {
        f.created_ = true;
        return f;
    }
    // Just an existing file leads on to the second open; another error, such as a missing folder,
    // is reported as it is.
    if (GetLastError() != ERROR_FILE_EXISTS) {
        f.fail();
        return f;
    }
    f.handle_ = CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!usable(f.handle_)) f.fail();
    return f;
}

bool File::isOpen() const { return usable(handle_); }

FileIdentity File::identity() const { return identityOfHandle(handle_); }

// A console, not a character device such as NUL.
bool File::isTerminal() const {
    DWORD mode = 0;
    return usable(handle_) && GetConsoleMode(handle_, &mode) != 0;
}

// The standard information asks for no access right: a handle opened only
// to append (">>") has its size too.
int64_t File::size() const {
    FILE_STANDARD_INFO info;
    if (!usable(handle_) || GetFileType(handle_) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle_, FileStandardInfo, &info, sizeof info) || info.Directory)
        return -1;
    return info.EndOfFile.QuadPart;
}

// The larger of the position and the size: a handle opened only for
// appending may keep its position at 0 while its writes land at the end.
int64_t File::writeOffset() const {
    const int64_t length = size();
    LARGE_INTEGER position{};
    // Moving by zero from the current position reads the position without changing it.
    if (length < 0 || !SetFilePointerEx(handle_, LARGE_INTEGER{}, &position, FILE_CURRENT)) return -1;
    // An appending handle at position 0 of a 500-byte file gives 500; one moved to 700 gives 700.
    return position.QuadPart > length ? position.QuadPart : length;
}

// A pipe's size is chosen when it is made (ChildProcess gives its pipes
// kFramePipeBytes); one made by another program stays as it is.
void File::growPipe(size_t) {}

bool File::cutTo(int64_t length) {
    LARGE_INTEGER at;
    at.QuadPart = length;
    // SetEndOfFile cuts at the current position, so the pointer moves first; it stays there for
    // the next write.
    if (SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle_)) return true;
    // A handle opened only to append (">>") cannot cut: a second one, to the
    // same file, can.
    const HANDLE writer = ReOpenFile(handle_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    const bool cut = usable(writer) && SetFilePointerEx(writer, at, nullptr, FILE_BEGIN) && SetEndOfFile(writer);
    // Comes before CloseHandle, which could replace the error code.
    if (!cut) fail();
    if (usable(writer)) CloseHandle(writer);
    return cut;
}

void File::removeCreated() {
    // Call it before close(): the deletion is marked through the open handle, which has the DELETE
    // right from the CREATE_NEW open. The file goes once its handles are closed.
    if (!created_ || !usable(handle_)) return;
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition);
    created_ = false;
}

void File::close() {
    if (owned_ && usable(handle_)) CloseHandle(handle_);
    handle_ = nullptr;
    owned_ = false;
}

File::Io File::read(void* data, size_t size, size_t& got, Waker* waker) {
    got = 0;
    if (waker && waker->woken()) return Io::Stopped;
    DWORD n = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB; a larger request simply gets
    // fewer bytes than it asked for.
    const DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (ReadFile(handle_, data, ask, &n, nullptr)) {
        got = n;
        return n ? Io::Done : Io::End;
    }
    const DWORD e = GetLastError();
    // A pipe whose writer has closed reports an error here, yet it is the ordinary end of the
    // input.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return Io::End;
    // An aborted read counts as a stop only when this waker was woken; otherwise it is a failure.
    if (e == ERROR_OPERATION_ABORTED && waker && waker->woken()) return Io::Stopped;
    fail();
    return Io::Failed;
}

bool File::write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD n = 0;
        const DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!WriteFile(handle_, p, ask, &n, nullptr)) {
            const DWORD e = GetLastError();
            // Both codes mean that the pipe's reading end is closed or closing.
            brokenPipe_ = e == ERROR_NO_DATA || e == ERROR_BROKEN_PIPE;
            fail();
            return false;
        }
        p += n;
        size -= n;
    }
    return true;
}

ClosedStandardStreams guardStandardStreams() {
    return {!usable(GetStdHandle(STD_INPUT_HANDLE)), !usable(GetStdHandle(STD_OUTPUT_HANDLE))};
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

#else

namespace {

FileIdentity identityOfStat(const struct stat& st) {
    FileIdentity id;
    id.known = true;
    id.shareable = S_ISCHR(st.st_mode);
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return id;
}

// Waits until the descriptor is ready for `events`, or the waker is woken.
// False when woken.
bool waitFor(int fd, short events, const Waker* waker) {
    // poll skips a negative descriptor, so a waker whose pipe could not be made is passed over.
    pollfd fds[2] = {{fd, events, 0}, {waker ? waker->pollable() : -1, POLLIN, 0}};
    while (true) {
        // Checked again on each round, so a signal handler that calls wake() and interrupts poll
        // is noticed.
        if (waker && waker->woken()) return false;
        const int n = poll(fds, waker ? 2 : 1, -1);
        if (n < 0 && errno != EINTR) return true;  // the read or write that follows says why
        // A wake goes before ready input: when both are there, the answer is still false.
        if (n > 0 && waker && fds[1].revents) return false;
        // Hang-up and error flags count as ready too, so the read that follows can find the end or
        // the error.
        if (n > 0 && fds[0].revents) return true;
    }
}

}  // namespace

FileIdentity identityOfPath(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? identityOfStat(st) : FileIdentity{};
}

Waker::Waker() {
    int fds[2];
    // Both ends stay -1 then, and woken_ alone carries the wake.
    if (pipe(fds) != 0) return;
    // Above the standard streams, which a parent may have left closed.
    for (int i = 0; i < 2; ++i) {
        // Takes the lowest free number from 3 up. If descriptor 0 was closed, pipe() may return 0;
        // the copy lands at 3 or above and 0 is freed again. Programs started by exec do not
        // inherit the copy.
        pipe_[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        ::close(fds[i]);
    }
}

Waker::~Waker() {
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

void Waker::wake() {
    // Set before the byte is written, so whoever the byte rouses finds woken() true.
    woken_ = true;
    if (pipe_[1] >= 0) {
        const char byte = 1;
        // The byte is not read back, so the pipe stays readable and later polls return at once.
        [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);
    }
}

void Waker::waitUntilWoken() const {
    pollfd fd{pipe_[0], POLLIN, 0};
    while (!woken())
        if (pipe_[0] < 0 || poll(&fd, 1, 100) < 0) poll(nullptr, 0, 20);  // no pipe: woken() alone tells
}

void File::fail() { error_ = std::strerror(errno); }

File File::standard(Standard which) {
    File f;
    f.fd_ = which == Standard::Input ? 0 : which == Standard::Output ? 1 : 2;
    return f;
}

File File::adopt(int fd) {
    File f;
    f.fd_ = fd;
    f.owned_ = true;
    return f;
}

File File::openForReading(const std::string& path) {
    File f;
    f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    f.owned_ = true;
    if (f.fd_ < 0) f.fail();
    return f;
}

File File::openForWriting(const std::string& path) {
    File f;
    f.owned_ = true;
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    // O_EXCL makes the open fail on an existing name, so success proves that this call made the
    // file and may remove it.
    f.fd_ = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (f.fd_ >= 0) {
        f.created_ = true;
        f.createdPath_ = path;
        return f;
    }
    if (errno == EEXIST) {
        f.fd_ = ::open(path.c_str(), flags);
        // A link to a file that is not there yet: made through it, and
        // removed by the name it has.
        if (f.fd_ < 0 && errno == ENOENT) {
            // O_EXCL refuses a link even when its target is missing; without it, the open follows
            // the link and makes the target.
            f.fd_ = ::open(path.c_str(), flags | O_CREAT, 0666);
            // The resolved path makes removeCreated delete the target and not the link. If it
            // cannot be resolved, created_ stays false and the file is left in place.
            char* target = f.fd_ >= 0 ? realpath(path.c_str(), nullptr) : nullptr;
            if (target) {
                f.created_ = true;
                f.createdPath_ = target;
                std::free(target);
            }
        }
    }
    // errno is still that of the last open, since realpath runs only after a successful one.
    if (f.fd_ < 0) f.fail();
    return f;
}

// Asks the system, because a standard stream's number may be closed. Once guardStandardStreams has
// filled it, this is true, so the closed state must be taken from that function's result.
bool File::isOpen() const { return fd_ >= 0 && fcntl(fd_, F_GETFD) != -1; }

FileIdentity File::identity() const {
    struct stat st;
    return fd_ >= 0 && fstat(fd_, &st) == 0 ? identityOfStat(st) : FileIdentity{};
}

bool File::isTerminal() const { return fd_ >= 0 && isatty(fd_) != 0; }

int64_t File::size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

int64_t File::writeOffset() const {
    const int64_t length = size();
    if (length < 0) return -1;
    // Appended writes land at the end whatever the position says.
    if (fcntl(fd_, F_GETFL) & O_APPEND) return length;
    return lseek(fd_, 0, SEEK_CUR);
}

void File::growPipe(size_t bytes) {
#if defined(F_SETPIPE_SZ)
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode) || bytes > INT_MAX) return;
    const int now = fcntl(fd_, F_GETPIPE_SZ);
    // Only ever grows: 65536 is raised to 1048576, but not the reverse. A refusal is ignored, as
    // the pipe still works at its old size.
    if (now >= 0 && static_cast<size_t>(now) < bytes) fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

bool File::cutTo(int64_t length) {
    // ftruncate leaves the position alone. After a cut from 1000 to 400 bytes, a write still at
    // 1000 would leave a gap of zeros, so the position moves to 400; appending needs no move.
    if (ftruncate(fd_, length) == 0 && ((fcntl(fd_, F_GETFL) & O_APPEND) || lseek(fd_, length, SEEK_SET) == length))
        return true;
    fail();
    return false;
}

void File::removeCreated() {
    if (!created_ || fd_ < 0) return;
    // If the path was renamed away or now names another file, nothing is deleted. The comparison
    // needs the open descriptor, so call this before close().
    if (sameFile(identityOfPath(createdPath_), identity())) unlink(createdPath_.c_str());
    created_ = false;
}

void File::close() {
    if (owned_ && fd_ >= 0) ::close(fd_);
    // Forgetting the number makes a second close() harmless; the system may by then have given it
    // to another file.
    fd_ = -1;
    owned_ = false;
}

File::Io File::read(void* data, size_t size, size_t& got, Waker* waker) {
    got = 0;
    const size_t ask = size > SSIZE_MAX ? SSIZE_MAX : size;
    while (true) {
        if (!waitFor(fd_, POLLIN, waker)) return Io::Stopped;
        const ssize_t n = ::read(fd_, data, ask);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Io::Done;
        }
        if (n == 0) return Io::End;
        // These are not failures: a signal came, or the input was gone again after poll reported
        // it. The loop goes back to waiting, where a wake is noticed.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    fail();
    return Io::Failed;
}

bool File::write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size > SSIZE_MAX ? SSIZE_MAX : size);
        if (n >= 0) {
            // A write may take just a part: of 100 bytes with 60 taken, the next round sends the
            // other 40.
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Without a waker, this wait ends only when the descriptor is ready or poll fails.
            waitFor(fd_, POLLOUT, nullptr);
            continue;
        }
        // Read before fail(), whose calls might change errno. EPIPE is seen only where SIGPIPE
        // does not end the process first.
        brokenPipe_ = errno == EPIPE;
        fail();
        return false;
    }
    return true;
}

ClosedStandardStreams guardStandardStreams() {
    bool closed[3];
    // All three are checked before anything is opened, since the opens below fill the gaps.
    for (int fd = 0; fd < 3; ++fd) closed[fd] = fcntl(fd, F_GETFD) == -1;
    // open returns the lowest free number, so going upwards fills each gap in turn: with 0 and 2
    // closed, the opens return 0, then 2. Any other result ends the loop.
    for (int fd = 0; fd < 3; ++fd)
        if (closed[fd] && ::open("/dev/null", O_RDWR) != fd) break;
    return {closed[0], closed[1]};
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

#endif

}  // namespace lumaglide::platform
