#include "command_line.h"

// windows.h comes first: the other system headers build on it.
#include <windows.h>

#include <climits>
#include <cwchar>
#include <shellapi.h>

namespace win32 {

std::string utf8FromUtf16(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    const size_t length = std::wcslen(text);
    if (length == 0 || length > static_cast<size_t>(INT_MAX)) {
        return {};
    }
    const int inputLength = static_cast<int>(length);
    const int targetLength =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, inputLength, nullptr, 0, nullptr, nullptr);
    if (targetLength <= 0) {
        return {};
    }
    std::string converted(static_cast<size_t>(targetLength), '\0');
    const int written = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, inputLength,
                                              converted.data(), targetLength, nullptr, nullptr);
    if (written != targetLength) {
        return {};
    }
    return converted;
}

std::vector<std::string> commandLineArgumentsUtf8() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return {};
    }
    std::vector<std::string> converted;
    // The first element is the program.
    for (int i = 1; i < count; ++i) {
        converted.push_back(utf8FromUtf16(arguments[i]));
    }
    ::LocalFree(arguments);
    return converted;
}

} // namespace win32
