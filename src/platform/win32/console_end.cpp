/*
 * Passes console end events, from Ctrl-C to system shutdown, to one registered function.
 */
#include "console_end.h"

#include <windows.h>

namespace win32 {
namespace {

void (*endHandler)() = nullptr;

BOOL WINAPI consoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (endHandler != nullptr) {
            endHandler();
            // TRUE marks the event as handled, so the default handler does not end the process.
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

void onConsoleEnd(void (*handler)()) {
    // Stored before the registration, so an event arriving at once finds it.
    endHandler = handler;
    ::SetConsoleCtrlHandler(consoleEvent, handler != nullptr ? TRUE : FALSE);
}

} // namespace win32
