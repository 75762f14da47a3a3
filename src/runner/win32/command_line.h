#pragma once

#include <string>
#include <vector>

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// UTF-16 to UTF-8, refusing invalid characters: text that cannot be converted gives an empty string.
std::string utf8FromUtf16(const wchar_t* text);

// The process's arguments after the program name, split by the system's rules and converted to UTF-8.
std::vector<std::string> commandLineArgumentsUtf8();

} // namespace win32
