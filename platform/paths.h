// Files by name, for a program that replaces a file whole: what a path names,
// the file a symbolic link leads to, a file taking another's mode and owner,
// renaming with or without replacing, and a private temporary folder beside
// the file that a run that died leaves behind for the next run to find.
#pragma once

#include <string>
#include <vector>

namespace lumaglide::platform {

// What a path names now, links followed.
enum class PathKind {
    None,     // nothing (or a link to nothing)
    Regular,  // a regular file
    Folder,
    Other,  // a device, a FIFO, a socket
};
PathKind pathKind(const std::string& path);

// The path a chain of symbolic links ends at, each link's target taken from
// its own folder; the path itself when it is no link. A link to nothing
// gives the path it would make; a loop gives the path itself.
std::string linkTarget(const std::string& path);

// The folder of a path, with its separator ("a/" for "a/b"; "" for "b"), and
// the name in it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Gives the file `to` the permissions of `from`, and its owner and group
// where the system allows (a user may give a file only a group of their
// own); false with the system's words when even the permissions fail.
bool takeModeAndOwner(const std::string& to, const std::string& from, std::string& error);

// Whether this user may write the existing file: it is opened for writing,
// changing nothing. False with the system's words.
bool mayWrite(const std::string& path, std::string& error);

// Puts `from` in the place of `to`, whole (a rename on the same volume),
// replacing what is there only when `replace` is true. False with the
// system's words ("File exists" when `to` is there and may not be replaced).
bool replaceFile(const std::string& from, const std::string& to, std::string& error, bool replace = true);
bool removeFile(const std::string& path);

// A private folder for a run's temporary files, made in `parent` (a path
// ending in its separator, or "" for the current folder) as
// ".lumaglide-XXXXXX" and locked while this object lives. The files in it
// go with it when it is destroyed, unless they were moved out. A run that
// died leaves the folder unlocked; removeStale finds such folders.
class TemporaryFolder {
public:
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() { remove(); }

    bool create(const std::string& parent, std::string& error);
    bool created() const { return !path_.empty(); }
    // The path of a file to be made in the folder, which a second stop
    // request removes (see signals).
    std::string file(const std::string& name);
    // Removes the folder with every file in it.
    void remove();

    // The folders in `parent` that runs which are no longer running left
    // behind, removed with their files: the folders removed, and in
    // `left` those that could not be.
    static std::vector<std::string> removeStale(const std::string& parent, std::vector<std::string>& left);

    static constexpr const char* kPrefix = ".lumaglide-";

private:
    void forget();

    std::string path_;  // with its separator
    std::vector<std::string> files_;  // as a stop request removes them
#if defined(_WIN32)
    void* lock_ = nullptr;
#else
    int lock_ = -1;
#endif
};

}  // namespace lumaglide::platform
