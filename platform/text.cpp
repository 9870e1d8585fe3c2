/*
 * Turns program arguments into UTF-8 and arbitrary text into one message line. On Windows the
 * arguments come from the system's UTF-16 command line through narrow; elsewhere argv is taken
 * byte for byte. printableExcerpt cuts first and escapes afterwards, so no escape sequence is
 * split.
 */
#include "platform/text.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace lumaglide::platform {

#if defined(_WIN32)

// The first call measures, the second fills; the explicit length keeps embedded zeros and counts
// no terminator.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(narrow(wide[i]));
    if (wide) LocalFree(wide);
    return args;
}

#else

std::vector<std::string> programArguments(int argc, char** argv) {
    // With argc 0 there is no program name to step over, and the range stays empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass for control characters
        // below 0x20.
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

std::string printableExcerpt(const std::string& text, size_t head, size_t tail) {
    // Sizes count bytes before escaping, so the result can be longer.
    if (text.size() <= head + tail) return printable(text);
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto continues = [](const char* at) { return (static_cast<unsigned char>(*at) & 0xc0) == 0x80; };
    // Both cuts move off continuation bytes, away from each other: with head 2, 61 c3 a9 is cut
    // before c3 and keeps only 61.
    const char* headEnd = begin + head;
    while (headEnd > begin && continues(headEnd)) --headEnd;
    const char* tailStart = end - tail;
    while (tailStart < end && continues(tailStart)) ++tailStart;
    return printable(std::string(begin, headEnd)) + " ... " + printable(std::string(tailStart, end));
}

}  // namespace lumaglide::platform
