#include "child_job.h"

#include <windows.h>

namespace win32 {
namespace {

// One job for the whole process. Its handle is never closed: the system closes it when the process
// ends, and that kills every child in it.
HANDLE theJob() {
    static HANDLE job = [] {
        HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (created == nullptr) {
            return static_cast<HANDLE>(nullptr);
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(created);
            return static_cast<HANDLE>(nullptr);
        }
        return created;
    }();
    return job;
}

} // namespace

bool killWithThisProcess(unsigned long processId) {
    HANDLE job = theJob();
    if (job == nullptr) {
        return false;
    }
    HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId);
    if (process == nullptr) {
        return false;
    }
    const bool added = ::AssignProcessToJobObject(job, process) != FALSE;
    ::CloseHandle(process);
    return added;
}

bool askConsoleChildToStop(unsigned long processId) {
    return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId) != FALSE;
}

unsigned long newProcessGroupFlag() {
    return CREATE_NEW_PROCESS_GROUP;
}

} // namespace win32
