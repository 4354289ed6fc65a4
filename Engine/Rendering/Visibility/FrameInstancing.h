#pragma once

#include "Core/Math/Vector3.h"
#include "Rendering/GPU/GPUTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
}

class Material;
class Mesh;
class Scene;
struct FrameGatherContext;
struct SpatialRenderFrame;

/// One instance as the shaders read it from the instance buffer: world matrix, normal matrix and lightmap
/// scale-offset, columns of column-major matrices.
struct InstanceDataGPU {
    float model[16];
    float normalMatrix[16];
    /// (scale u, scale v, offset u, offset v); (1, 1, 0, 0) without lightmap.
    float lightmapScaleOffset[4];
};
static_assert(sizeof(InstanceDataGPU) == 144, "InstanceDataGPU is read by the shaders at 144-byte strides");
constexpr uint64_t kInstanceRecordBytes = sizeof(InstanceDataGPU);

/// What instances must share to be drawn together.
struct InstancedBatchKey {
    /// The source mesh, or the billboard quad for billboard batches.
    const Mesh* drawMesh = nullptr;
    const Mesh* sourceMesh = nullptr;
    /// `ComputeMaterialContentKey` of the material; 0 without material.
    uint64_t materialKey = 0;
    /// The capture label of the entity or its nearest labelled ancestor in a labelled capture; else 0.
    uint64_t spatialLabel = 0;
    uint8_t transparent = 0;
    uint8_t receiveShadows = 0;
    uint8_t castShadows = 0;
    uint8_t usesLightmap = 0;
    /// The three static-lighting paths; empty unless `usesLightmap`.
    std::string lightmapPath;
    std::string directionalLightmapPath;
    std::string shadowmaskPath;

    bool operator==(const InstancedBatchKey&) const = default;
};

/// c(seed, v) = seed ^ (v + 0x9e3779b97f4a7c15 + (seed << 6) + (seed >> 2)).
uint64_t CombineInstancingHash(uint64_t seed, uint64_t value);

/// Hash of a batch key: meshes, flags mixed beside the material key, the three paths and the low 32 bits of
/// the label when they are not zero.
struct InstancedBatchKeyHash {
    size_t operator()(const InstancedBatchKey& key) const;
};

/// 64-bit digest of a material's content, mixed eight bytes at a time: name, project shader identity, every
/// parameter, the tilings and the identities of its twenty texture slots. 0 for null. Two materials with
/// equal parameters and the same texture objects get the same key.
uint64_t ComputeMaterialContentKey(const Material* material);

/// One batch of a view or shadow map while the frame collects instances.
struct InstancedBatch {
    InstancedBatchKey key;
    std::shared_ptr<Material> material;
    std::vector<InstanceDataGPU> instances;
    /// Index of the first record in the instance buffer.
    uint64_t firstInstance = 0;
    /// Shadow batches only: the records are those of the view batch with the same key.
    bool sharesViewInstances = false;
    /// No instance of the batch was drawn as a billboard only.
    bool allInstancesNear = true;
    Math::Vector3 localBoundsCenter;
    Math::Vector3 localBoundsSize;
};

/// One non-empty view batch handed to the view passes.
struct InstanceBatchGPU {
    Mesh* drawMesh = nullptr;
    Mesh* sourceMesh = nullptr;
    std::shared_ptr<Material> material;
    uint64_t spatialLabel = 0;
    uint8_t transparent = 0;
    uint8_t receiveShadows = 0;
    uint8_t castShadows = 0;
    uint64_t materialKey = 0;
    uint8_t usesLightmap = 0;
    std::string lightmapPath;
    std::string directionalLightmapPath;
    std::string shadowmaskPath;
    uint32_t firstInstance = 0;
    uint32_t instanceCount = 0;
    /// First slot of the batch in the visible-instance buffer (equal to `firstInstance`).
    uint32_t outputBase = 0;
    Math::Vector3 localBoundsCenter;
    Math::Vector3 localBoundsSize;
    /// The batch draws the renderer's billboard quad.
    bool isBillboard = false;
    /// Nearest view depth of the batch's instance boxes; the largest float for transparent batches.
    float nearestDepth = 0.0f;
};

/// A view batch drawn without GPU culling: its records straight from the instance buffer.
struct InstancedDraw {
    Mesh* drawMesh = nullptr;
    std::shared_ptr<Material> material;
    uint64_t spatialLabel = 0;
    uint8_t transparent = 0;
    uint8_t receiveShadows = 0;
    uint8_t usesLightmap = 0;
    std::string lightmapPath;
    std::string directionalLightmapPath;
    std::string shadowmaskPath;
    /// firstInstance x 144.
    uint64_t instanceOffset = 0;
    uint32_t instanceCount = 0;
    Math::Vector3 localBoundsCenter;
    Math::Vector3 localBoundsSize;
    bool isBillboard = false;
    float nearestDepth = 0.0f;
};

/// One non-empty shadow batch handed to the shadow pass.
struct InstancedShadowDraw {
    Mesh* mesh = nullptr;
    /// The frame's instance buffer.
    GPU::Ref<GPU::Buffer> instanceBuffer;
    /// Byte offset of the first record: firstInstance x 144.
    uint64_t instanceOffset = 0;
    uint32_t instanceCount = 0;
    std::shared_ptr<Material> material;
    /// Bounds of the source mesh, in mesh space.
    Math::Vector3 localBoundsCenter;
    Math::Vector3 localBoundsSize;
    bool billboard = false;
};

/// What instancing reads of the frame. Pointers are borrowed for the call.
struct FrameInstancingInputs {
    const Scene* scene = nullptr;
    /// The renderer's billboard quad; null: no billboard batches.
    std::shared_ptr<Mesh> billboardQuad;
    /// Baked lightmaps are drawn this view.
    bool staticLightingActive = false;
    /// A baked probe grid lights objects through a record of their own: renderers keep their own draws.
    bool objectProbesActive = false;
    /// The frame record of a labelled capture; null otherwise.
    const SpatialRenderFrame* labelFrame = nullptr;
    /// Camera position and forward direction of the view (nearest depth of the batches).
    Math::Vector3 cameraPosition;
    Math::Vector3 viewForward {0.0f, 0.0f, -1.0f};
    /// Uploads a mesh of an `InstancedMeshRenderer` that is not uploaded yet; may be empty.
    std::function<void(Mesh*)> uploadMesh;
    /// Storage an earlier frame's records left behind (may be null): the first batch made takes it over, so
    /// a frame like the last one touches no fresh memory for its largest list.
    std::vector<InstanceDataGPU>* recycledStorage = nullptr;
};

/// The frame's instanced batches: the view batches for the view passes, the shadow draws for the shadow
/// pass, and the records to place in the frame slot's instance buffer. Lives for one frame.
struct FrameInstancing {
    std::vector<InstanceBatchGPU> batches;
    /// Built by the shadow-batch walk; the instance buffer is filled in once it exists.
    std::vector<InstancedShadowDraw> shadowDraws;
    /// The buffer's content: record i lies at byte 144 x i.
    std::vector<InstanceDataGPU> records;
    /// Instances of the view batches (the frame's instance count).
    uint64_t viewInstanceCount = 0;
    /// Instances of every static batch of enabled instanced renderers active in the hierarchy.
    uint64_t staticInstanceCount = 0;
    /// Bytes the instance buffer must hold: the records, raised by the portal reserve.
    uint64_t neededBytes = 0;
    /// Bytes the visible-instance buffer of GPU culling must hold.
    uint64_t viewInstanceBytes = 0;
    /// The frame slot's instance buffer once the records were placed; null when none could be had.
    GPU::Ref<GPU::Buffer> instanceBuffer;
    /// The view batches as direct instanced draws (made when GPU culling does not run).
    std::vector<InstancedDraw> draws;
};

/// Collects the frame's batches from the enabled `InstancedMeshRenderer`s and the mesh renderers that
/// qualify for automatic instancing, numbers their records and fills the gathering context's
/// auto-instanced entity set and shadow-excluded UUID set. Mesh renderers with static-lighting data are
/// instanced only when at least two share a key; all others also alone.
FrameInstancing BuildFrameInstancing(const FrameInstancingInputs& inputs, FrameGatherContext& gather);

/// One `InstancedDraw` per batch with instances, in batch order, at byte offset firstInstance x 144.
std::vector<InstancedDraw> MakeInstancedDraws(const std::vector<InstanceBatchGPU>& batches);

} // namespace Solvarin
