#pragma once

#include <functional>

namespace Solvarin {

class Renderer;

/// The steps of `Renderer::shutdown`, numbered 1 to 18 in the order they run. Lives beside the frame code,
/// which sees the types of every part a step lets go of. A friend of `Renderer`; engine thread only.
class RendererShutdown {
public:
    /// Called after each step with its number; a renderer that never had a device stops after step 9.
    using StepObserver = std::function<void(int step)>;

    /// Releases everything in order; `observer` may be empty (what `Renderer::shutdown` passes).
    static void run(Renderer& self, const StepObserver& observer);
};

} // namespace Solvarin
