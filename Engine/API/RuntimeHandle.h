#pragma once

// Internal to the runtime's flat interface: the handle record and the checks
// that every exported function shares.
#include "API/SolvarinRuntime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Solvarin {
class Engine;
}

/// The host's runtime handle. Allocated by creation, freed by destruction; only
/// its creator thread reads or writes it.
struct SVRuntime {
    Solvarin::Engine* engine = nullptr;
    std::thread::id creatorThread;
    /// The last reply of `sv_runtime_request`; handed out until the next request.
    std::string reply;
    std::string lastError;
    /// Absolute path of the authored scene last loaded or saved; empty when none.
    std::string scenePath;
    bool headless = false;
    SVRuntimeCameraTiming lastTiming {};
    bool lastTimingValid = false;
    uint64_t completedFrames = 0;
    /// The last successful bind, sorted by ascending body ID; empty when unbound.
    std::vector<SVRuntimeSpatialBodyBinding> spatialBindings;
    /// Identity of the scene object the bindings were made for.
    uint64_t spatialBindingScene = 0;
    float spatialFixedDt = 0.0f;
};

namespace Solvarin::RuntimeHost {

/// True when `runtime` is the process's runtime and the caller is its creator
/// thread. Reads the active pointer under the interface's lock.
bool isCallable(const SVRuntime* runtime);

/// Runs one request on a checked runtime and returns the reply envelope text:
/// {"data":…,"ok":true} or {"error":…,"ok":false}. Sets the last error.
const char* runRequest(SVRuntime& runtime, const char* requestText);

/// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string sanitizedUtf8(const std::string& text);

/// A test seam: when set, called with the clamped delta at the start of every
/// frame of `sv_runtime_tick` (inside its exception handling), so a test can
/// see the delta and make a frame throw. Creator thread only.
void setFrameHookForTesting(std::function<void(float dt)> hook);

} // namespace Solvarin::RuntimeHost
