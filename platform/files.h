// The files of a run, by descriptor (POSIX) or handle (Windows): opened by
// UTF-8 path or taken from the standard streams, told apart by identity,
// read and written unbuffered, waiting where a stream is not ready, and cut
// back.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumaglide::platform {

// What a file is, compared by identity rather than by name: device and inode
// on POSIX (pipes, FIFOs and sockets too), volume serial number and file
// index on Windows. A character device (/dev/null, NUL, a terminal) is
// shareable: naming it twice reaches no other use of it.
struct FileIdentity {
    bool known = false;  // the system said which file it is
    bool shareable = false;
    uint64_t volume = 0, index = 0;
};

// Whether two identities are one file that is not shareable.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The file a path names now, links followed; unknown when there is none.
FileIdentity identityOfPath(const std::string& path);

// Ends a File::read that waits for input, from another thread or (POSIX) a
// signal handler.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Wakes the waiting reader; safe in a signal handler.
    void wake();
    bool woken() const { return woken_.load(); }
    // Waits until it is woken.
    void waitUntilWoken() const;
#if defined(_WIN32)
    // The thread whose reads wake() cancels: the reading thread calls it first.
    void attachThisThread();
#endif

private:
    friend class File;
    std::atomic<bool> woken_{false};
#if defined(_WIN32)
    std::atomic<void*> thread_{nullptr};
#else
public:
    // What a read polls beside its input.
    int pollable() const { return pipe_[0]; }

private:
    int pipe_[2] = {-1, -1};  // written by wake()
#endif
};

class File {
public:
    enum class Standard { Input, Output, Error };
    enum class Io { Done, End, Stopped, Failed };

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // A standard stream, which the File does not close.
    static File standard(Standard which);
    // A descriptor (a HANDLE on Windows) that the File owns from now on.
#if defined(_WIN32)
    static File adopt(void* handle);
#else
    static File adopt(int fd);
#endif
    static File openForReading(const std::string& path);
    // Opens the file for writing as it is, or makes it when there is none
    // (created() says so): nothing in it is cut until cutTo.
    static File openForWriting(const std::string& path);

    bool isOpen() const;
    bool created() const { return created_; }
    bool isStandard() const { return !owned_; }
    FileIdentity identity() const;
    bool isRegular() const { return size() >= 0; }
    bool isTerminal() const;
    // The size of a regular file, or -1 for anything else.
    int64_t size() const;
    // Where the next write to a regular file lands (its end when it is
    // appended to), or -1 for anything else.
    int64_t writeOffset() const;
    // Grows the pipe this is an end of to hold `bytes`, where the system lets
    // it; nothing for other files, nor where the pipe holds that much already.
    void growPipe(size_t bytes);
    // Cuts a regular file to `size` bytes; the next write lands there.
    bool cutTo(int64_t size);
    // Removes the file that openForWriting made, if its path still names it.
    void removeCreated();
    void close();

    // Reads up to `size` bytes (at least one unless the input ends), waiting
    // for input, a non-blocking stream too; Stopped once `waker` is woken.
    Io read(void* data, size_t size, size_t& got, Waker* waker = nullptr);
    // Writes all `size` bytes, waiting while a non-blocking stream is full.
    bool write(const void* data, size_t size);

    // Why the last call failed, as the system words it.
    const std::string& error() const { return error_; }
    // The last write failed because nothing reads the pipe any more.
    bool brokenPipe() const { return brokenPipe_; }

private:
    void fail();
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool owned_ = false, created_ = false, brokenPipe_ = false;
    std::string createdPath_;  // what removeCreated removes
    std::string error_;
};

// What a pipe that carries frames holds: 1 MiB instead of the system's usual
// 64 KiB, so that a program writing a frame in 32 KiB pieces (ffmpeg) and its
// reader each go on without waiting for the other at every 64 KiB.
constexpr size_t kFramePipeBytes = size_t{1} << 20;

// Which standard streams the parent left closed. Those are opened on the
// null device, so that no file the program opens takes their place; the
// program still treats them as closed. Call it before anything is opened.
struct ClosedStandardStreams {
    bool input = false, output = false;
};
ClosedStandardStreams guardStandardStreams();

#if defined(_WIN32)
// A Windows error code in the system's words, without the full stop.
std::string systemMessage(unsigned long code);
#endif

// fopen with a UTF-8 path on every system.
std::FILE* openFile(const std::string& path, const char* mode);

}  // namespace lumaglide::platform
