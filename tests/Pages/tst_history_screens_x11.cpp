// The X connection helper of the runner test, shared by this test.
#include "runner/tst_runner_window_x11.cpp"
