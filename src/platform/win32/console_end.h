#pragma once

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// Calls the handler when the console this process is attached to is closed, or the user logs off or
// shuts down, or Ctrl-C or Ctrl-Break is pressed in it. The handler runs on a thread of the system's;
// it returns once the application has ended its work (the system ends the process soon after).
void onConsoleEnd(void (*handler)());

} // namespace win32
