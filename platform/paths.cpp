// Files by name, for Windows and POSIX.
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/files.h"
#include "platform/signals.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/text.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumaglide::platform {
namespace {

// The lock file in a temporary folder, held by the run that made it.
constexpr const char* kLockName = "lock";

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

size_t nameStart(const std::string& path) {
    size_t at = path.size();
    while (at > 0 && !isSeparator(path[at - 1])) --at;
#if defined(_WIN32)
    if (at == 0 && path.size() >= 2 && path[1] == ':') at = 2;  // "c:name"
#endif
    return at;
}

// A name that TemporaryFolder may have made.
bool isTemporaryName(const std::string& name) {
    const std::string prefix = TemporaryFolder::kPrefix;
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string folderOf(const std::string& path) { return path.substr(0, nameStart(path)); }

void TemporaryFolder::forget() {
    for (const std::string& f : files_) removeTemporaryPath(f);
    removeTemporaryPath(path_.substr(0, path_.size() - 1));
    files_.clear();
    path_.clear();
}

std::string TemporaryFolder::file(const std::string& name) {
    const std::string path = path_ + name;
    files_.push_back(path);
    addTemporaryPath(path, false);
    return path;
}

std::string nameOf(const std::string& path) { return path.substr(nameStart(path)); }

#if defined(_WIN32)

namespace {

std::string lastError() { return systemMessage(GetLastError()); }

}  // namespace

// Devices (NUL, and what Wine maps from /dev) have no attributes, but open.
PathKind pathKind(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return PathKind::Folder;
    const HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return a == INVALID_FILE_ATTRIBUTES ? PathKind::None : PathKind::Regular;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK ? PathKind::Regular : PathKind::Other;
}

// Windows programs replace the link itself; a file is written where its name is.
std::string linkTarget(const std::string& path) { return path; }

bool takeModeAndOwner(const std::string& to, const std::string& from, std::string& error) {
    const DWORD a = GetFileAttributesW(widen(from).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    const DWORD kept = a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (SetFileAttributesW(widen(to).c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL)) return true;
    error = lastError();
    return false;
}

bool mayWrite(const std::string& path, std::string& error) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
        error = "it is read-only";
        return false;
    }
    const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = lastError();
        return false;
    }
    CloseHandle(h);
    return true;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error, bool replace) {
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                    (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH))
        return true;
    error = lastError();
    return false;
}

bool removeFile(const std::string& path) { return DeleteFileW(widen(path).c_str()) != 0; }

namespace {

// Removes the regular files in a folder and the folder; false when anything stays.
bool removeFolder(const std::string& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(widen(folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(widen(folder + narrow(found.cFileName)).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return RemoveDirectoryW(widen(folder).c_str()) != 0;
}

HANDLE openLock(const std::string& path, DWORD disposition) {
    // No sharing: while the run holds it, nobody else opens it.
    return CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool TemporaryFolder::create(const std::string& parent, std::string& error) {
    std::random_device seed;
    std::mt19937 random(seed());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = kPrefix;
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        const std::string folder = parent + name + "\\";
        if (!CreateDirectoryW(widen(parent + name).c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            error = lastError();
            return false;
        }
        SetFileAttributesW(widen(parent + name).c_str(), FILE_ATTRIBUTE_HIDDEN);
        const HANDLE lock = openLock(folder + kLockName, CREATE_NEW);
        if (lock == INVALID_HANDLE_VALUE) {
            error = lastError();
            RemoveDirectoryW(widen(parent + name).c_str());
            return false;
        }
        lock_ = lock;
        path_ = folder;
        file(kLockName);
        addTemporaryPath(parent + name, true);
        return true;
    }
    error = "no free name";
    return false;
}

void TemporaryFolder::remove() {
    if (path_.empty()) return;
    CloseHandle(static_cast<HANDLE>(lock_));
    lock_ = nullptr;
    removeFolder(path_);
    forget();
}

std::vector<std::string> TemporaryFolder::removeStale(const std::string& parent, std::vector<std::string>& left) {
    std::vector<std::string> removed;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(widen(parent + kPrefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return removed;
    do {
        const std::string name = narrow(found.cFileName);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !isTemporaryName(name)) continue;
        const std::string folder = parent + name + "\\";
        // A run that goes on holds its lock open, unshared; a folder without a
        // lock is emptied by nobody.
        const HANDLE lock = openLock(folder + kLockName, OPEN_EXISTING);
        if (lock == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND && RemoveDirectoryW(widen(parent + name).c_str()))
                removed.push_back(parent + name);
            continue;
        }
        CloseHandle(lock);
        (removeFolder(folder) ? removed : left).push_back(parent + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

#else

PathKind pathKind(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return PathKind::None;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::string linkTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(at.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
        target.resize(static_cast<size_t>(n));
        at = target[0] == '/' ? target : folderOf(at) + target;
    }
    return path;
}

bool takeModeAndOwner(const std::string& to, const std::string& from, std::string& error) {
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return true;
    // The owner first: changing it may clear the set-ID bits that chmod sets.
    if (chown(to.c_str(), st.st_uid, st.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid);
    }
    if (chmod(to.c_str(), st.st_mode & 07777) == 0) return true;
    error = std::strerror(errno);
    return false;
}

bool mayWrite(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error, bool replace) {
    if (replace ? std::rename(from.c_str(), to.c_str()) == 0
                : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (!replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link fails
        // where a file is, then the temporary name goes.
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
    }
    error = std::strerror(errno);
    return false;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

namespace {

// Removes the regular files in a folder and the folder; false when anything stays.
bool removeFolder(const std::string& folder) {
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string file = folder + e->d_name;
            struct stat st;
            if (lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(file.c_str());
        }
        closedir(d);
    }
    return rmdir(folder.c_str()) == 0;
}

}  // namespace

bool TemporaryFolder::create(const std::string& parent, std::string& error) {
    std::string name = parent + kPrefix + "XXXXXX";
    if (!mkdtemp(name.data())) {
        error = std::strerror(errno);
        return false;
    }
    const std::string folder = name + "/";
    const int lock = ::open((folder + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        error = std::strerror(errno);
        if (lock >= 0) ::close(lock);
        removeFolder(folder);
        return false;
    }
    lock_ = lock;
    path_ = folder;
    file(kLockName);
    addTemporaryPath(name, true);
    return true;
}

void TemporaryFolder::remove() {
    if (path_.empty()) return;
    removeFolder(path_);
    ::close(lock_);
    lock_ = -1;
    forget();
}

std::vector<std::string> TemporaryFolder::removeStale(const std::string& parent, std::vector<std::string>& left) {
    std::vector<std::string> removed;
    DIR* d = opendir(parent.empty() ? "." : parent.c_str());
    if (!d) return removed;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (isTemporaryName(e->d_name)) names.push_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
        const std::string folder = parent + name + "/";
        struct stat st;
        if (lstat((parent + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // A run that goes on holds the lock; one that died holds nothing. A
        // folder without a lock is emptied by nobody (a run that died as it
        // made it leaves it empty).
        const int lock = ::open((folder + kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0) {
            if (errno == ENOENT && rmdir(folder.c_str()) == 0) removed.push_back(parent + name);
            continue;
        }
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;
        }
        const bool gone = removeFolder(folder);
        ::close(lock);
        (gone ? removed : left).push_back(parent + name);
    }
    return removed;
}

#endif

}  // namespace lumaglide::platform
