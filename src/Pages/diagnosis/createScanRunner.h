#pragma once

#include <memory>

class MainController;
class ScanRunner;

// The application's scan run behind the form's view of it.
std::unique_ptr<ScanRunner> createScanRunner(MainController& controller);
