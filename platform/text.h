// Text as the programs exchange it with the system: their arguments as
// UTF-8, UTF-16 for Windows, and text made safe for a one-line message.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumaglide::platform {

// The program's arguments as UTF-8, without the program name.
std::vector<std::string> programArguments(int argc, char** argv);

// Text as a one-line message may quote it: control characters escaped
// ("\r", "\n", "\t", "\x1b"), everything else (UTF-8 too) as it is.
std::string printable(const std::string& text);

// A message of any length as one short printable line: a text longer than
// head + tail bytes keeps its first `head` and its last `tail` bytes, cut
// between UTF-8 characters, joined by " ... ".
std::string printableExcerpt(const std::string& text, size_t head = 150, size_t tail = 60);

#if defined(_WIN32)
// Paths and arguments are UTF-8 inside the programs and UTF-16 for Windows.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
#endif

}  // namespace lumaglide::platform
