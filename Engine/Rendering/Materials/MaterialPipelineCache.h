#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Solvarin {

namespace GPU {
class Device;
class Library;
class RenderPipelineState;
struct RenderPipelineDescriptor;
} // namespace GPU

struct MaterialShaderDefinition;

/// Names one main-pass material pipeline: seventeen one-byte fields in this order, then the project shader
/// definition (empty for built-in materials). Flags hold 0 or 1 unless noted.
struct PipelineStateKey {
    /// Set to 1 by every producer; compared and hashed, select nothing.
    uint8_t baseFlags[3] = {0, 0, 0};
    uint8_t transparent = 0;
    uint8_t skinned = 0;
    uint8_t instanced = 0;
    uint8_t depthPrepassed = 0;
    uint8_t alphaToCoverage = 0;
    uint8_t hdrTarget = 0;
    uint8_t lightmapped = 0;
    /// 1, 2, 4 or 8; 0 builds as 1.
    uint8_t sampleCount = 0;
    uint8_t foliage = 0;
    /// Bits 0..6: function constants 5..11; bit 7: constant 12 (not for skinned keys).
    uint8_t featureBits = 0;
    /// Bit 0 wind, bit 1 billboard, bit 2 distance fade.
    uint8_t vertexEffects = 0;
    /// 1: "fragment_main", 0: "fragment_main_unbounded".
    uint8_t boundedFragment = 0;
    uint8_t fogEnabled = 0;
    uint8_t shadowDebugView = 0;
    /// Shared, read-only; compared by identity, never by content.
    std::shared_ptr<const MaterialShaderDefinition> definition;

    /// The one-byte fields packed as the hash lays them out (bits 0..29).
    uint64_t packed() const;
    /// Clears what a project key does not select (no-op without a definition): base flags 1; depth
    /// prepass, alpha to coverage, lightmap, foliage, bounded fragment, fog and shadow debug 0; feature bits
    /// reduced to bit 6.
    void normalize();
    bool operator==(const PipelineStateKey& other) const;
    bool operator!=(const PipelineStateKey& other) const { return !(*this == other); }
};

/// `packed()` XOR the standard hash of the definition pointer.
struct PipelineStateKeyHash {
    size_t operator()(const PipelineStateKey& key) const;
};

/// Result of one material pipeline build; moved between threads.
struct MaterialPipelineBuild {
    /// Status values.
    static constexpr uint32_t kBuilt = 0;
    static constexpr uint32_t kFunctionsMissing = 1;
    static constexpr uint32_t kLayoutRejected = 2;
    static constexpr uint32_t kCreationFailed = 3;
    /// Set only by the background compile worker when a build throws.
    static constexpr uint32_t kCompilerFailed = 4;

    /// Empty on failure.
    GPU::Ref<GPU::RenderPipelineState> pipeline;
    uint32_t status = kBuilt;
    /// Empty on success.
    std::string message;
};

/// A shared reference to `state`: with `retain` the caller keeps its own reference (sharing a cached
/// pipeline); without, the caller's reference is taken over (a freshly made pipeline). The last owner
/// releases the pipeline once.
GPU::Ref<GPU::RenderPipelineState> sharePipeline(GPU::Ref<GPU::RenderPipelineState>& state, bool retain);

/// The descriptor `buildMaterialPipeline` makes for `key` (functions not set): sample count, vertex layout,
/// alpha to coverage, attachment formats and blending. Pure.
GPU::RenderPipelineDescriptor materialPipelineDescriptor(const PipelineStateKey& key);

/// Builds the main-pass pipeline for `key` (normalise project keys first) from the engine `library` and, for
/// a project key, the definition's own library file. Logs its failures to standard error and returns them
/// with a status; never consults a cache. Re-entrant: the engine thread and the compile worker call it.
MaterialPipelineBuild buildMaterialPipeline(
    GPU::Device& device, const GPU::Library& library, const PipelineStateKey& key);
/// `buildMaterialPipeline` of a built-in key in a surface variant: function constants 24-31 from bits 0-7
/// of `surfaceVariant`, 22-23 from bits 8-9, 13-15 from bits 10-12, 32-34 from bits 13-15 and 35 from bit
/// 16 (see `MainPassSurfaceVariant`); a project key builds as it is.
MaterialPipelineBuild buildMaterialPipelineVariant(
    GPU::Device& device, const GPU::Library& library, const PipelineStateKey& key, uint32_t surfaceVariant);

/// Caps on the entries of the renderer's maps whose key carries a definition.
inline constexpr size_t kMaxProjectPipelines = 256;
inline constexpr size_t kMaxProjectPipelineFailures = 256;

/// A cached project build failure.
struct MaterialPipelineFailure {
    uint32_t status = 0;
    std::string message;
};

/// A built-in main-pass key with the surface variant bits its pipeline was built with.
struct SurfaceVariantKey {
    PipelineStateKey key;
    uint32_t variant = 0;
    bool operator==(const SurfaceVariantKey& other) const { return variant == other.variant && key == other.key; }
};

struct SurfaceVariantKeyHash {
    size_t operator()(const SurfaceVariantKey& entry) const
    {
        return PipelineStateKeyHash {}(entry.key) ^ (static_cast<size_t>(entry.variant) << 32);
    }
};

/// Surface variant pipelines; an empty reference records a variant that could not be built.
using SurfaceVariantPipelineMap
    = std::unordered_map<SurfaceVariantKey, GPU::Ref<GPU::RenderPipelineState>, SurfaceVariantKeyHash>;

using MaterialPipelineMap
    = std::unordered_map<PipelineStateKey, GPU::Ref<GPU::RenderPipelineState>, PipelineStateKeyHash>;
using MaterialPipelineFailureMap
    = std::unordered_map<PipelineStateKey, MaterialPipelineFailure, PipelineStateKeyHash>;

} // namespace Solvarin
