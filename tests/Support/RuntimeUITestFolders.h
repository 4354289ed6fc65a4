#pragma once

// The runtime UI's outside state, pinned for a test: no front-end switches set, and the player's settings
// and saves in a folder of the test's own.

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

/// A base of runtime UI fixtures, so the folder exists before their own members use `dir`.
struct RuntimeUITestFolders {
    ScopedUnsetEnv switches {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY",
        "SOLVARIN_RUNTIME_CURSOR_FREE"};
    TempFolder dir;
    ScopedEnv settingsHome {"XDG_DATA_HOME", dir.path().c_str()};
    ScopedEnv saveHome {"SOLVARIN_SAVE_DIRECTORY", (dir.path() / "Saves").c_str()};
};
