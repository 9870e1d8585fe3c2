// Whole files read and written by the tests, by UTF-8 path on every system.
#pragma once

#include <gtest/gtest.h>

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

inline void writeFile(const std::string& path, const std::string& content) {
    std::FILE* f = platform::openFile(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

}  // namespace lumaglide::test
