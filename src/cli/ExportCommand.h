#pragma once

// verdalis export SCAN_ID --format geojson|csv|kml|pdf --output PATH [--force]
// Runs the whole command, with an application of its own that can paint the PDF report; returns the
// exit code: 0 when written, 1 when the export failed, 2 for a usage error.
int exportCommand(int argc, char** argv);
