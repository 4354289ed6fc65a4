#pragma once

#include <memory>
#include <string>

namespace Solvarin {

class Scene;

/// Module checkpoint saves through "Solvarin.Saves": requests are queued by the slots, their file
/// work runs on a storage worker thread (one per request), and `process`, when each frame begins,
/// hands the outcome back on the scene execution thread, restoring a checkpoint scene where asked.
/// One save or runtime scene load runs at a time. The registry has no lock: only the scene execution
/// thread touches it; the worker gets copies and reports through its future.
class ModuleSaves {
public:

    /// The "Solvarin.Saves" version 1 table.
    static const void* api();
    /// True while `process` works, a request is current or a storage worker runs.
    static bool busy();
    /// Starts the current request's worker or completes its outcome; never waits.
    static void process();
    /// Abandons the current request when `scene` is its source and no worker runs.
    static void forget(Scene* scene);
    /// Waits for a running worker, discards its outcome and abandons the current request.
    static void shutdown();
    /// Blocks until a running storage worker has delivered, leaving its outcome to the next `process`;
    /// tools that step frames faster than storage works use it so that a request completes in the frame
    /// after it started. Scene execution thread only.
    static void waitForWorker();
};

} // namespace Solvarin
