#pragma once

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// Attaches to the parent process's console, so a program started from a terminal writes there. Without
// one, a console is created only while a debugger is attached, and the standard streams are reopened on it.
void attachConsole();

} // namespace win32
