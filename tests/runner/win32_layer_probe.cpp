// The runner's Windows layer and resources, run as a Windows program. Without arguments it runs the
// checks below; "arguments" prints the converted arguments as hex, one per line; "console" writes to
// the standard streams after the console step; "console-spawn" starts the program without a console,
// once as a plain child and once under a debugger, and checks where the console step sends output.
#include "app_icon.h"
#include "com_apartment.h"
#include "command_line.h"
#include "console.h"
#include "resource.h"

// windows.h comes first: the other system headers build on it.
#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Raised by check() alone; main and checkConsoleSpawns turn it into the exit code.
int failures = 0;

// A failed check is counted and the run goes on, so one run reports as much as it can. Callers
// return by themselves where later steps need the failed one.
void check(bool condition, const std::string& what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    if (!condition) {
        ++failures;
    }
}

// The loop variable is unsigned so that the shift gives an index from 0 to 15: byte 0xC3 becomes
// digits[12] and digits[3], "c3". A signed char would make it negative.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // On truncation the call returns the full buffer size, otherwise the length without the
        // terminator. A result equal to the size therefore means the path did not fit, and the
        // buffer is doubled. A failed call returns 0 and ends in an empty path.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// "Nörth 🌳" in UTF-16 and in UTF-8.
const wchar_t northTree[] = {L'N', 0x00F6, L'r', L't', L'h', L' ', 0xD83C, 0xDF33, 0};
// U+00F6 becomes C3 B6. The pair D83C DF33 stands for 0x10000 + (0x3C << 10) + 0x333 = U+1F333,
// which becomes F0 9F 8C B3.
const std::string northTreeUtf8 = "N\xC3\xB6rth \xF0\x9F\x8C\xB3";

// One unpaired surrogate is expected to empty the whole result, not just to drop the bad unit:
// L'a', 0xDC00, L'b' must give "" and not "ab". A null pointer is expected to give "" too.
void checkConversion() {
    const wchar_t loneHigh[] = {0xD800, 0};
    const wchar_t loneLow[] = {L'a', 0xDC00, L'b', 0};
    const wchar_t reversedPair[] = {0xDF33, 0xD83C, 0};
    const wchar_t highAtEnd[] = {L'a', L'b', 0xD83C, 0};
    const struct {
        const char* name;
        const wchar_t* text;
        std::string expected;
    } cases[] = {
        {"nothing", nullptr, ""},
        {"empty", L"", ""},
        {"plain", L"plain words", "plain words"},
        {"letters beyond ASCII and a character beyond 16 bits", northTree, northTreeUtf8},
        {"a lone high surrogate", loneHigh, ""},
        {"a lone low surrogate inside text", loneLow, ""},
        {"a reversed surrogate pair", reversedPair, ""},
        {"a high surrogate at the end", highAtEnd, ""},
    };
    for (const auto& c : cases) {
        const std::string converted = win32::utf8FromUtf16(c.text);
        check(converted == c.expected, std::string("conversion of ") + c.name + " gives " + hex(c.expected) +
                                           " (got " + hex(converted) + ")");
    }
}

// The probe starts itself with a command line that holds a lone surrogate, which no terminal can pass.
void checkArgumentsOfChild() {
    // The path is quoted because it may hold spaces. The word after it selects the mode in the
    // child's main, and the rest are the arguments under test.
    std::wstring commandLine = L"\"" + programPath() + L"\" arguments \"";
    commandLine += northTree;
    commandLine += L"\" ";
    commandLine += wchar_t(0xD800);
    commandLine += L"x \"\" \"two words\" tail";
    // The second entry is the argument with the lone surrogate, the third the one passed as "".
    // Both must keep their place, so a dropped argument would shift the ones after it and fail the
    // comparison.
    const std::vector<std::string> expected = {northTreeUtf8, "", "", "two words", "tail"};

    // Both pipe ends start out inheritable. The read end is then taken out of inheritance, so the
    // child receives only the write end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        check(false, "a pipe for the child's output");
        return;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own modifiable
    // buffer. Handle inheritance must be on for the child to use the pipe as its standard output.
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // Reading ends when the last write handle is closed, which is why the parent gives up its
        // own copy first. Reading comes before waiting for the process, since a child blocked on a
        // full pipe would never exit.
        while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(readEnd);
    check(started, "the probe starts itself with a lone surrogate in its command line");

    // An empty argument has no hex digits and so shows up as a blank line.
    std::string expectedOutput;
    for (const std::string& argument : expected) {
        expectedOutput += hex(argument) + "\n";
    }
    // A C runtime stream in text mode writes each newline as CR LF. Hex digits hold no CR, so
    // removing them loses nothing of the arguments.
    for (size_t at; (at = output.find('\r')) != std::string::npos;) {
        output.erase(at, 1);
    }
    check(output == expectedOutput, "the child's arguments arrive as UTF-8, the unconvertible one empty");
    if (output != expectedOutput) {
        std::printf("expected, in hex:\n%sgot:\n%s", expectedOutput.c_str(), output.c_str());
    }
}

// Tests the apartment by trying to join the other kind. Only a successful call has to be balanced
// with CoUninitialize; RPC_E_CHANGED_MODE added nothing to undo.
bool stillSingleThreaded() {
    // A thread in a single-threaded apartment cannot enter the multithreaded one.
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(result)) {
        ::CoUninitialize();
    }
    return result == RPC_E_CHANGED_MODE;
}

// S_OK means this call was the first initialisation on the thread. A multithreaded apartment still
// held would give S_FALSE, a single-threaded one RPC_E_CHANGED_MODE. The call is undone at once,
// so the test leaves the thread as it found it.
bool comUninitialised() {
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(result)) {
        ::CoUninitialize();
    }
    return result == S_OK;
}

// Has to start on a thread where COM is not initialised. Each part must leave it that way again,
// because the next one reads its results from the apartment state.
void checkCom() {
    {
        win32::ComApartment apartment;
        check(apartment.isInitialised(), "COM is initialised");
        check(stillSingleThreaded(), "as a single-threaded apartment");
        {
            win32::ComApartment nested;
            check(nested.isInitialised(), "a second initialisation on the thread counts too");
        }
        // The nested object's destructor may undo only its own initialisation; if it undid more,
        // the thread would have left the apartment here.
        check(stillSingleThreaded(), "ending the second keeps the first");
    }
    check(comUninitialised(), "COM is released when the last apartment object ends");

    const HRESULT outer = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        win32::ComApartment refused;
        check(!refused.isInitialised(),
              "a thread already in the multithreaded apartment is not initialised again");
    }
    // Shows whether the refused object's destructor called CoUninitialize. If it did not, the
    // outer initialisation still stands and this call gives S_FALSE; if it did, the count fell to
    // zero and the result would be S_OK.
    const HRESULT afterRefused = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    check(outer == S_OK && afterRefused == S_FALSE, "and the refused object leaves that apartment alone");
    // S_FALSE counts as success and needs its own CoUninitialize, so two calls balance the two
    // initialisations.
    if (SUCCEEDED(afterRefused)) {
        ::CoUninitialize();
    }
    if (SUCCEEDED(outer)) {
        ::CoUninitialize();
    }
    check(comUninitialised(), "COM is balanced at the end");
}

#pragma pack(push, 2)
// The start of an icon group resource, packed as it is stored; the entries for the single images
// follow it.
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

void checkIcons() {
    HMODULE self = ::GetModuleHandleW(nullptr);
    HRSRC groupResource = ::FindResourceW(self, MAKEINTRESOURCEW(IDI_APP_ICON), RT_GROUP_ICON);
    auto* group =
        groupResource ? static_cast<BYTE*>(::LockResource(::LoadResource(self, groupResource))) : nullptr;
    check(group != nullptr, "icon group 101 is in the resources");
    if (group == nullptr) {
        return;
    }
    check(reinterpret_cast<const IconGroupHeader*>(group)->count == 3, "with three images");
    for (const int size : {16, 32, 48}) {
        const std::string at = " at " + std::to_string(size) + " px";
        // The lookup returns the closest image, not only an exact one, so a missing size would
        // yield a neighbour's id. That is why the width of the image found is compared as well.
        // Its biHeight would not match the size, since in an icon it covers the colour and mask
        // bitmaps together.
        const int id = ::LookupIconIdFromDirectoryEx(group, TRUE, size, size, LR_DEFAULTCOLOR);
        HRSRC imageResource = id ? ::FindResourceW(self, MAKEINTRESOURCEW(id), RT_ICON) : nullptr;
        const auto* image =
            imageResource
                ? static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(self, imageResource)))
                : nullptr;
        check(image != nullptr && image->biWidth == size && image->biBitCount == 32,
              "the group holds an image of its own, 32 bits per pixel," + at);

        HICON icon = static_cast<HICON>(win32::loadApplicationIcon(size));
        // Zeroed, so that both bitmap handles stay null when the icon did not load. GetIconInfo
        // hands out bitmaps that the caller must delete, apart from the icon itself.
        ICONINFO info{};
        BITMAP bitmap{};
        const bool loaded = icon != nullptr && ::GetIconInfo(icon, &info) &&
                            ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) == sizeof bitmap;
        check(loaded && bitmap.bmWidth == size && bitmap.bmHeight == size, "the icon loads" + at);
        if (info.hbmColor) {
            ::DeleteObject(info.hbmColor);
        }
        if (info.hbmMask) {
            ::DeleteObject(info.hbmMask);
        }
        if (icon) {
            ::DestroyIcon(icon);
        }
    }
}

void checkVersion() {
    const std::wstring path = programPath();
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
    std::vector<BYTE> data(size);
    // A size of 0 means there is no version resource, and the read is then skipped.
    const bool read = size > 0 && ::GetFileVersionInfoW(path.c_str(), 0, size, data.data());
    check(read, "the version resource is read with GetFileVersionInfoW");
    if (!read) {
        return;
    }
    // VerQueryValueW returns pointers into data, so the buffer has to outlive fixed, translation
    // and each value below.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    const bool hasFixed = ::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
                          length >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD;
    // Each DWORD packs two parts of the number, the first in its high word: 0x00010000 is 1.0, and
    // 0 in the lower DWORD adds .0.0.
    check(hasFixed && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0 &&
              fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0,
          "file and product version numbers are 1.0.0.0");

    // The language and code page pair that names the block of strings queried below. Only the
    // first pair is read.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    const bool hasTranslation = ::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                                                 reinterpret_cast<void**>(&translation), &length) &&
                                length >= sizeof(Translation);
    check(hasTranslation, "the version resource names its language");
    if (!hasTranslation) {
        return;
    }
    const struct {
        const wchar_t* name;
        const wchar_t* expected;
    } entries[] = {
        {L"FileVersion", L"1.0.0"},
        {L"ProductVersion", L"1.0.0"},
        {L"FileDescription", L"verdalis_kernvista"},
        {L"InternalName", L"verdalis_kernvista"},
        {L"ProductName", L"verdalis_kernvista"},
        {L"OriginalFilename", L"verdalis_kernvista.exe"},
    };
    for (const auto& entry : entries) {
        wchar_t query[128];
        // The block's name is eight hex digits, so both numbers are padded to four: language
        // 0x0409 with code page 0x04B0 would give \StringFileInfo\040904b0\FileVersion.
        std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                      translation->codePage, entry.name);
        wchar_t* value = nullptr;
        const bool found = ::VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) &&
                           value != nullptr;
        check(found && std::wcscmp(value, entry.expected) == 0,
              win32::utf8FromUtf16(entry.name) + " reads " + win32::utf8FromUtf16(entry.expected));
    }
}

// One marker for each way of writing: C stdio, the C++ stream and standard error. A console step
// that redirects only some of them leaves a marker missing.
const char* const consoleMarkers[] = {"stdout-marker-printf", "stdout-marker-cout", "stderr-marker"};

// Every stream is flushed before its state is taken, so a write that fails late still counts, and
// the text is out before reportConsole reads the screen.
bool writeMarkers() {
    const bool printed = std::printf("%s\n", consoleMarkers[0]) > 0 && std::fflush(stdout) == 0;
    std::cout << consoleMarkers[1] << std::endl;
    const bool errorPrinted = std::fprintf(stderr, "%s\n", consoleMarkers[2]) > 0 && std::fflush(stderr) == 0;
    return printed && std::cout.good() && errorPrinted;
}

int writeAfterConsoleStep() {
    win32::attachConsole();
    return writeMarkers() ? 0 : 1;
}

// The child of "console-spawn": its exit code tells whether it has a console (1) and whether that
// console's screen holds every marker (2).
int reportConsole() {
    win32::attachConsole();
    writeMarkers();
    // CONOUT$ opens the console's screen buffer even when standard output is redirected, and fails
    // when the process has no console.
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &screen)) {
        return 0;
    }
    std::string text;
    // Reads from the top of the buffer, at most 50 rows, which is where a newly created console
    // begins to write.
    for (SHORT row = 0; row < screen.dwSize.Y && row < 50; ++row) {
        std::wstring line(size_t(screen.dwSize.X), L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(console, line.data(), DWORD(line.size()), COORD{0, row}, &read);
        // Cut to the characters really read; a failed read leaves 0 and adds an empty line.
        line.resize(read);
        text += win32::utf8FromUtf16(line.c_str()) + "\n";
    }
    ::CloseHandle(console);
    bool allShown = true;
    for (const char* marker : consoleMarkers) {
        allShown = allShown && text.find(marker) != std::string::npos;
    }
    // The two values from above are added: 3 is a console showing all markers, 1 a console that
    // misses some.
    return allShown ? 3 : 1;
}

// The exit code is also 0 when the child never started, the same value as "no console", so started
// has to be checked along with it.
struct ChildRun {
    bool started = false;
    DWORD exitCode = 0;
    std::string output;
};

// Starts "PROGRAM console-child" detached from any console, its standard streams on a pipe; with
// `debugged`, as a debugger would, answering its debug events.
ChildRun runConsoleChild(bool debugged) {
    ChildRun run;
    std::wstring commandLine = L"\"" + programPath() + L"\" console-child";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return run;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // DETACHED_PROCESS keeps the child from inheriting this process's console. The debug flag
    // makes the calling thread the debugger, so the event loop must run on this same thread.
    const DWORD flags = DETACHED_PROCESS | (debugged ? DEBUG_ONLY_THIS_PROCESS : 0);
    run.started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (run.started && debugged) {
        // The child stands still at each debug event until it is continued, so the events are
        // handled through to the exit before the pipe is read. Whatever the child writes to the
        // pipe must therefore fit in its buffer.
        for (bool running = true; running;) {
            DEBUG_EVENT event{};
            // After a minute without an event the child is ended with 99, a code that
            // reportConsole does not return.
            if (!::WaitForDebugEvent(&event, 60000)) {
                ::TerminateProcess(process.hProcess, 99);
                break;
            }
            DWORD status = DBG_CONTINUE;
            // Windows raises a breakpoint when a debugged process starts, which has to be
            // continued as handled. Other exceptions are passed back to the child's own handlers.
            // The file handles that come with process and DLL events belong to the debugger, which
            // closes them.
            if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT &&
                       event.u.CreateProcessInfo.hFile) {
                ::CloseHandle(event.u.CreateProcessInfo.hFile);
            } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile) {
                ::CloseHandle(event.u.LoadDll.hFile);
            }
            // The exit event ends the loop but is still continued below, so that the process can
            // finish.
            running = event.dwDebugEventCode != EXIT_PROCESS_DEBUG_EVENT;
            ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        }
    }
    if (run.started) {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            run.output.append(buffer, got);
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::GetExitCodeProcess(process.hProcess, &run.exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(readEnd);
    return run;
}

bool holdsEveryMarker(const std::string& text) {
    for (const char* marker : consoleMarkers) {
        if (text.find(marker) == std::string::npos) {
            return false;
        }
    }
    return true;
}

// Needs a display under Wine: its console host opens a window.
int checkConsoleSpawns() {
    // The parent's console would be attached to; the case is a program started from the desktop.
    ::FreeConsole();
    // Exit code 0 comes from reportConsole failing to open CONOUT$; the markers must then have
    // arrived through the pipe.
    const ChildRun plain = runConsoleChild(false);
    check(plain.started, "a child starts without a console");
    check(plain.exitCode == 0, "without a debugger the console step creates no console");
    check(holdsEveryMarker(plain.output), "and the child's output stays on its redirected streams");

    const ChildRun debugged = runConsoleChild(true);
    check(debugged.started, "a child starts under a debugger without a console");
    check(debugged.exitCode == 3,
          "under a debugger the console step creates a console that shows its output (" +
              std::to_string(debugged.exitCode) + ")");
    // The console step has to move the streams, not copy them: a marker still in the pipe means
    // that one stream kept its old target. The leftover text is added to the message.
    check(debugged.output.empty(), "and nothing is left on the old streams " + debugged.output);
    std::printf("%s\n", failures == 0 ? "all console checks passed" : "console checks failed");
    return failures == 0 ? 0 : 1;
}

// Starts at 1 because entry 0 is the word that selected this mode. The result of the flush becomes
// the exit code, so lost output is reported.
int printArguments(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::printf("%s\n", hex(arguments[i]).c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main() {
    // The list does not include the program's path, so its first entry is the mode. An unknown
    // word falls through to the full set of checks.
    const std::vector<std::string> arguments = win32::commandLineArgumentsUtf8();
    if (!arguments.empty() && arguments.front() == "arguments") {
        return printArguments(arguments);
    }
    if (!arguments.empty() && arguments.front() == "console") {
        return writeAfterConsoleStep();
    }
    if (!arguments.empty() && arguments.front() == "console-child") {
        return reportConsole();
    }
    if (!arguments.empty() && arguments.front() == "console-spawn") {
        return checkConsoleSpawns();
    }
    checkConversion();
    checkArgumentsOfChild();
    checkCom();
    checkIcons();
    checkVersion();
    std::printf("%s\n", failures == 0 ? "all Windows layer checks passed" : "Windows layer checks failed");
    return failures == 0 ? 0 : 1;
}
