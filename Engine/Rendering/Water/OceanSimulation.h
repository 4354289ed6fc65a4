#pragma once

// The renderer's GPU ocean: a three-cascade FFT wave field evolved every frame, its foam pattern, and the
// asynchronous surface queries of module wave queries.
#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Device;
class Library;
class Texture;
} // namespace GPU

struct WaveQueryState;

/// Three cascades of 128 x 128 cells: spectrum, evolution, two inverse-FFT passes, assembly into
/// displacement and surface texture arrays (3 slices, 8 mips) and a 512 x 512 foam pattern. Owned by the
/// renderer's water stage; `update` and `querySurfacePoints` run on the frame-encoding thread, query
/// completions on the GPU layer's completion thread.
class OceanSimulation {
public:
    static constexpr uint32_t kGrid = 128;
    static constexpr uint32_t kCascades = 3;
    static constexpr uint32_t kSeed = 12635819u;
    static constexpr size_t kWorkBytes = size_t(kCascades) * kGrid * kGrid * 24;
    static constexpr size_t kSpectrumBytes = size_t(kCascades) * kGrid * kGrid * 8;
    static constexpr uint32_t kFoamSize = 512;
    static constexpr uint32_t kMaxQueryPoints = 512;
    static constexpr uint32_t kMaxQueryStates = 4;
    static constexpr uint32_t kMaxStatePoints = 128;
    static constexpr size_t kQuerySlots = 3;
    /// One query batch per this much simulation time.
    static constexpr float kQueryInterval = 1.0f / 30.0f;
    static constexpr float kMaxStep = 0.05f;
    /// Cascade tile sides for a wave scale of 1, in metres.
    static constexpr std::array<float, 3> kPatchBase {51.2f, 11.73f, 3.1885426f};

    /// One of three in-flight query batches' buffers (8,192 bytes each, shared storage).
    struct QuerySlot {
        GPU::Ref<GPU::Buffer> input;
        GPU::Ref<GPU::Buffer> output;
        /// Set (release) when a batch is encoded, cleared by its completion handler.
        std::atomic<bool> busy {false};
    };

    OceanSimulation() = default;
    ~OceanSimulation();
    OceanSimulation(const OceanSimulation&) = delete;
    OceanSimulation& operator=(const OceanSimulation&) = delete;

    /// Advances the ocean to `time` (seconds). The first call builds everything once (a failure is final,
    /// reported with "[Ocean] " lines). False for missing arguments, a wave scale not above 0, a negative or
    /// non-finite wave height, a non-finite time, a failed set-up or spectrum rebuild, or no encoder; true
    /// when the textures are valid for this frame (also when the time is unchanged and nothing was encoded).
    bool update(GPU::Device* device, const GPU::Library* library, GPU::CommandBuffer* commandBuffer, float time,
        float waveScale, float waveHeight);
    /// Makes the initial spectrum for new parameters; false (old spectrum kept) when its buffer cannot be
    /// made. Stores the patch sizes in any case.
    bool rebuildSpectrum(GPU::Device* device, float waveScale, float waveHeight);
    /// Queues one batch of surface queries (at most four states of 1 to 128 points, 512 points in all) on
    /// the command buffer; results reach the states when it completes. Does nothing before the first
    /// evolution, within 1/30 s of the last batch, or with every slot busy.
    void querySurfacePoints(GPU::Device* device, const GPU::Library* library, GPU::CommandBuffer* commandBuffer,
        const std::vector<std::shared_ptr<WaveQueryState>>& states, float waterHeight);

    /// The initial spectrum for the parameters: (real, imaginary) per cell, cascade by cascade, row by row.
    static std::vector<float> makeSpectrum(float waveScale, float waveHeight);
    /// The foam pattern: two bytes per texel, 512 rows of 1,024 bytes.
    static std::vector<uint8_t> makeFoamPattern();

    bool ready() const { return m_ready; }
    bool initialised() const { return m_initialised; }
    bool evolved() const { return m_evolved; }
    bool advanced() const { return m_advanced; }
    float step() const { return m_step; }
    float lastTime() const { return m_lastTime; }
    float lastQueryTime() const { return m_lastQueryTime; }
    float waveScale() const { return m_waveScale; }
    float waveHeight() const { return m_waveHeight; }
    const std::array<float, 3>& patchSizes() const { return m_patchSizes; }
    /// Displacement of the latest evolution (xyz per texel, metres).
    const GPU::Ref<GPU::Texture>& displacement() const { return m_displacement[m_latestIndex]; }
    /// Displacement of the evolution before it when the latest `update` advanced, else the latest.
    const GPU::Ref<GPU::Texture>& previousDisplacement() const
    {
        return m_displacement[m_advanced ? m_previousIndex : m_latestIndex];
    }
    /// Slopes, foam and Jacobian of the latest evolution.
    const GPU::Ref<GPU::Texture>& surface() const { return m_surface[m_latestIndex]; }
    const GPU::Ref<GPU::Texture>& foamPattern() const { return m_foamPattern; }
    const GPU::Ref<GPU::Buffer>& spectrumBuffer() const { return m_spectrum; }
    /// Every texture and buffer the simulation holds with a name for the GPU memory report; null entries
    /// skipped.
    std::vector<std::pair<std::string, GPU::Ref<GPU::Texture>>> textures() const;
    std::vector<std::pair<std::string, GPU::Ref<GPU::Buffer>>> buffers() const;
    /// The query slots made so far.
    const std::vector<std::shared_ptr<QuerySlot>>& querySlots() const { return m_querySlots; }

private:
    bool setUp(GPU::Device& device, const GPU::Library& library, float waveScale, float waveHeight);

    std::vector<std::shared_ptr<QuerySlot>> m_querySlots;
    GPU::Ref<GPU::ComputePipelineState> m_queryPipeline;
    float m_lastQueryTime = -1000.0f;
    float m_step = 1.0f / 60.0f;
    GPU::Ref<GPU::ComputePipelineState> m_evolvePipeline;
    GPU::Ref<GPU::ComputePipelineState> m_ifftPipeline;
    GPU::Ref<GPU::ComputePipelineState> m_assemblePipeline;
    GPU::Ref<GPU::Buffer> m_workA;
    GPU::Ref<GPU::Buffer> m_workB;
    GPU::Ref<GPU::Buffer> m_spectrum;
    std::array<GPU::Ref<GPU::Texture>, 2> m_displacement {};
    GPU::Ref<GPU::Texture> m_foamPattern;
    std::array<GPU::Ref<GPU::Texture>, 2> m_surface {};
    float m_waveScale = 0.0f;
    float m_waveHeight = 0.0f;
    bool m_initialised = false;
    bool m_ready = false;
    std::array<float, 3> m_patchSizes {};
    uint32_t m_writeIndex = 0;
    uint32_t m_latestIndex = 0;
    uint32_t m_previousIndex = 0;
    bool m_evolved = false;
    bool m_advanced = false;
    float m_lastTime = 0.0f;
};

/// Evolution parameter record (32 bytes, bytes slot 2 of evolve and inverse FFT, slot 1 of assemble).
struct OceanEvolveParameters {
    uint32_t gridSize = OceanSimulation::kGrid;
    uint32_t reserved = 0;
    uint32_t axis = 0;
    uint32_t evolved = 0;
    float patchSize0 = 0.0f;
    float patchSize1 = 0.0f;
    float time = 0.0f;
    float step = 0.0f;
};
static_assert(sizeof(OceanEvolveParameters) == 32, "ocean evolution record");

/// Query parameter record (32 bytes, bytes slot 2 of the surface query).
struct OceanQueryParameters {
    float waveScale = 0.0f;
    float waterHeight = 0.0f;
    float inverseStep = 0.0f;
    uint32_t reserved12 = 0;
    uint32_t pointCount = 0;
    uint32_t reserved20 = 0;
    uint32_t reserved24[2] {};
};
static_assert(sizeof(OceanQueryParameters) == 32, "ocean query record");

} // namespace Solvarin
