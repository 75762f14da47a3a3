#pragma once

// How many requests of a synchronisation run at once and how failed ones are tried again. Read from
// the settings file (group "sync": maxRequestsInFlight, maxAttempts, backoffBaseMs, backoffCapMs) and
// the environment (VERDALIS_SYNC_MAX_REQUESTS, VERDALIS_SYNC_MAX_ATTEMPTS,
// VERDALIS_SYNC_BACKOFF_BASE_MS, VERDALIS_SYNC_BACKOFF_CAP_MS), which wins. A value that is not a
// whole number in range keeps the default, with a warning.
struct SyncRequestSettings {
    int maxRequestsInFlight = 8;
    int maxAttempts = 3;
    int backoffBaseMs = 200;
    int backoffCapMs = 5000;

    // The settings file is the one of the map and object-store settings.
    static SyncRequestSettings load();
};
