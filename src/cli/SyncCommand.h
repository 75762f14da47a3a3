#pragma once

#include <QStringList>

// verdalis sync [--download-only]
// Signs in again with the stored user's credentials, as the window's sync does, then runs the whole
// synchronisation (or only the download). Progress and the summary text go to standard error; one
// JSON object goes to standard output:
//   {"upload": {"success": {"history": n, "image": n}, "failed": {...}} (null with --download-only),
//    "download": {...}, "successTotal": n, "failureTotal": n, "summary": "..."}
// Returns the exit code: 0 when nothing failed, 1 when something did, the synchronisation failed as a
// whole or no user is stored, 2 for a usage error.
int syncCommand(const QStringList& arguments);
