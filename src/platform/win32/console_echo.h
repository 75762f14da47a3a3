#pragma once

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// True when standard input is a console (a redirected file, pipe or the NUL device is not).
bool isConsoleInput();

// The console of standard input stops echoing what is typed while this lives; nothing happens when
// standard input is not a console.
class ConsoleEchoOff {
public:
    ConsoleEchoOff();
    ~ConsoleEchoOff();
    ConsoleEchoOff(const ConsoleEchoOff&) = delete;
    ConsoleEchoOff& operator=(const ConsoleEchoOff&) = delete;

private:
    void* m_input;
    unsigned long m_mode = 0;
    bool m_changed = false;
};

} // namespace win32
