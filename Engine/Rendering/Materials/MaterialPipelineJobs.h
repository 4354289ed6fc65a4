#pragma once

#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/MaterialPipelineCache.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace Solvarin {

class Scene;

/// Copies at most `size - 1` bytes of `text` into `buffer`, never splitting a UTF-8 sequence, and ends it
/// with a NUL. Nothing for a size of 0.
void pipelineText(char* buffer, size_t size, std::string_view text);

/// One background compile of a project shader's variants. Shared by the module service and the compile
/// work item; the renderer keeps it weakly.
struct MaterialPipelineJob {
    /// One finished variant.
    struct Variant {
        PipelineStateKey key;
        MaterialPipelineBuild build;
    };

    /// Guards `info`, `variants` and `publishedCount`.
    std::mutex mutex;
    /// Set by cancel or renderer shutdown; read without the mutex.
    std::atomic<bool> cancelled {false};
    /// The renderer's pipeline generation when the job was made.
    uint64_t generation = 0;
    /// The renderer's device when the job was made (identity only).
    const GPU::Device* device = nullptr;
    SVMaterialPipelineInfo info {};
    /// Finished variants in the order they finished.
    std::vector<Variant> variants;
    /// Leading `variants` already handed to the pipeline cache.
    uint64_t publishedCount = 0;
};

/// Records one finished variant under the job mutex: counts a failure (the first one's status and message
/// become `firstError`), appends the variant and finishes the job with its last variant.
void finishPipelineVariant(
    MaterialPipelineJob& job, const PipelineStateKey& key, MaterialPipelineBuild&& build);

/// What the compile worker runs for one request: builds `keys` in order on its own device and library,
/// stopping at cancellation.
struct MaterialPipelineWorkItem {
    using BuildFunction
        = std::function<MaterialPipelineBuild(GPU::Device&, const GPU::Library&, const PipelineStateKey&)>;

    std::shared_ptr<MaterialPipelineJob> job;
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::Library> library;
    std::vector<PipelineStateKey> keys;
    /// `buildMaterialPipeline` unless a test puts another builder in.
    BuildFunction build = buildMaterialPipeline;

    /// The loop; a build that throws fails every unfinished variant with status 4.
    void run() const;
};

/// At most this many jobs are tracked by one renderer.
inline constexpr size_t kMaxMaterialPipelineJobs = 16;

/// How the renderer finds the material-shader catalog of a scene's project; installed from the module
/// floor, which knows scenes and the module host. Null (no modules): no catalog.
using SceneMaterialShadersHook = std::shared_ptr<const MaterialShaderCatalog> (*)(const Scene* scene);
void setSceneMaterialShadersHook(SceneMaterialShadersHook hook);
SceneMaterialShadersHook sceneMaterialShadersHook();

} // namespace Solvarin
