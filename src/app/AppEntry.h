#pragma once

#include <QtGlobal>

class QWidget;

// The module's entries, resolved by the runner at start.
extern "C" {

// Registers one of the platform services the runner provides, by name: "connectivity",
// "desktop_drop", "object_database", "inference_support", "url_launcher". False for an unknown name.
Q_DECL_EXPORT bool verdalis_app_register_plugin(const char* name);

// Runs the start-up sequence and builds the application shell inside the host window. The arguments
// are UTF-8; the application takes none. Returns the view, or nullptr when it cannot be created.
Q_DECL_EXPORT QWidget* verdalis_app_create_view(QWidget* host, int argc, const char* const* argv);
}
