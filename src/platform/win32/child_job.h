#pragma once

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// Puts the process in a job object that kills it when the job's last handle closes, which is when
// this process ends in any way (a crash or a kill included). False when the process cannot be added.
bool killWithThisProcess(unsigned long processId);

// Asks a console child started in a process group of its own (CREATE_NEW_PROCESS_GROUP) to stop, as
// Ctrl-Break in its console would. False when no such event can be sent (no shared console).
bool askConsoleChildToStop(unsigned long processId);

// The creation flag the child needs for the request above.
unsigned long newProcessGroupFlag();

} // namespace win32
