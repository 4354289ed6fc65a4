#pragma once

// What the GPU memory report keeps between calls (Rendering/Frame/GpuMemoryReport.cpp).
#include "Rendering/Renderer.h"

#include <array>

namespace Solvarin {

/// The request poll clock and the reporters the renderer does not own.
struct GpuMemoryReportState {
    /// Steady-clock seconds before which the request file is not looked for.
    double nextPollSeconds = 0.0;
    /// By `GpuMemoryReporterSlot`.
    std::array<Renderer::GpuMemoryReporter, 1> reporters {};
};

} // namespace Solvarin
