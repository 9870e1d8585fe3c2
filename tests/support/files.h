// Whole files for the tests, by UTF-8 path.
#pragma once

#include <cstdio>
#include <string>

#include "platform/files.h"

namespace lumaglide::test {

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::FILE* f = platform::openFile(path, "rb");
    if (!f) return {};
    std::string s;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    std::fclose(f);
    return s;
}

// Writes the file whole; false when it cannot.
inline bool writeFile(const std::string& path, const std::string& content) {
    std::FILE* f = platform::openFile(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace lumaglide::test
