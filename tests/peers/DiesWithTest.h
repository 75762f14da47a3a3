#pragma once

// For the child process modifier of every peer: a test that crashes or is killed by its time limit
// takes its peer along. A peer left running holds the test's output open, and ctest waits on it.

#include <csignal>
#include <sys/prctl.h>

inline void dieWithTest() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}
