#pragma once

// The renderer's GPU memory report (Rendering/Frame/GpuMemoryReport.cpp).
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Solvarin {

class GpuMemorySnapshot;
class Renderer;
class Scene;
struct GpuMemoryDiagnostics;

/// Lists every GPU allocation the renderer knows of into a report file, on request of a file beside it or
/// of a caller, and keeps the reporters the renderer does not own. Owned by the `Renderer`
/// (`gpuMemoryReport()`); engine thread only.
class GpuMemoryReport {
public:
    /// Where a reporter the renderer does not own joins a report: after the live meshes (the runtime UI).
    enum class ReporterSlot : uint8_t { RuntimeUI };
    using Reporter = std::function<void(GpuMemorySnapshot&)>;

    /// Reports on `renderer`'s objects.
    explicit GpuMemoryReport(Renderer& renderer);

    /// Installs (or, with an empty function, removes) the reporter of a slot. Engine thread.
    void setReporter(ReporterSlot slot, Reporter reporter);
    /// The report path when the request file of this process was found and removed, else empty. Looks at
    /// the file system at most once a second of steady-clock time, starting with the first call.
    std::string takeSnapshotRequest();
    /// The same with the clock given in seconds (tests).
    std::string takeSnapshotRequest(double nowSeconds);
    /// Lists every GPU allocation the renderer and `scene` know of (either pointer may be null), writes
    /// the report to `path` (through an exclusively created `path` + ".tmp", removed on failure) and prints
    /// the "[GpuMemory] snapshot=" line. False without a device, for an empty path or when the file cannot
    /// be written or moved into place.
    bool dumpSnapshot(Scene* scene, const std::string& path, const GpuMemoryDiagnostics* diagnostics);

    /// Runs the installed reporters on `snapshot`, in slot order.
    void runReporters(GpuMemorySnapshot& snapshot) const;

private:
    Renderer& m_renderer;
    /// Steady-clock seconds before which the request file is not looked for.
    double m_nextPollSeconds = 0.0;
    /// By `ReporterSlot`.
    std::array<Reporter, 1> m_reporters {};
};

} // namespace Solvarin
