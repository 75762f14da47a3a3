#pragma once

#include <QStringList>

// verdalis trees SCAN_ID
// Prints the scan's trees as JSON lines, and on standard error how many detections they came from and
// how many could not be placed; returns 0, 1 when there is no such scan or the store fails, 2 for a
// usage error.
int treesCommand(const QStringList& arguments);
