#pragma once

class QWidget;

// The module's entry, resolved by the runner at start. It builds the application's
// view inside the host window and returns it, or nullptr when it cannot.
extern "C" __attribute__((visibility("default"))) QWidget* verdalis_app_create_view(QWidget* host, int argc,
                                                                                    char** argv);
