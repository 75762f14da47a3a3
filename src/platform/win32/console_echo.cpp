/*
 * Tells whether standard input is a console and turns its echo off for the lifetime of an object.
 */
#include "console_echo.h"

#include <windows.h>

namespace win32 {

bool isConsoleInput() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

ConsoleEchoOff::ConsoleEchoOff() : m_input(::GetStdHandle(STD_INPUT_HANDLE)) {
    DWORD mode = 0;
    // Fails when the input is no console; m_changed then stays false and the destructor restores
    // nothing.
    if (::GetConsoleMode(m_input, &mode) == 0) {
        return;
    }
    m_mode = mode;
    m_changed = ::SetConsoleMode(m_input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

ConsoleEchoOff::~ConsoleEchoOff() {
    if (m_changed) {
        ::SetConsoleMode(m_input, static_cast<DWORD>(m_mode));
    }
}

} // namespace win32
