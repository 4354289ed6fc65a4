#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Shadows/ShadowDrawListBuilder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class ComputePipelineState;
class CounterSampleBuffer;
class DepthStencilState;
class Device;
class Library;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class Texture;
struct RenderPassDescriptor;
} // namespace GPU

class Camera;
class GpuMemorySnapshot;
class LightingSystem;
class Material;
class Mesh;
class Scene;
struct CascadedSlice;
struct InstancedShadowDraw;
struct ShadowAtlasTile;
struct ShadowGPUData;

/// The 52 counters of one shadow execute, cleared at its start.
struct ShadowPassStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t cutoutDrawCalls = 0;
    uint32_t cutoutTriangles = 0;
    std::array<uint32_t, 4> categoryDrawCalls {};
    std::array<uint32_t, 4> categoryTriangles {};
    std::array<uint32_t, 4> categoryCutoutDrawCalls {};
    std::array<uint32_t, 4> categoryCutoutTriangles {};
    std::array<uint32_t, 4> allCasterCounts {};
    std::array<uint32_t, 4> staticCasterCounts {};
    std::array<uint32_t, 4> dynamicCasterCounts {};
    std::array<uint32_t, 4> movedCasterCounts {};
    std::array<uint32_t, 4> cascadeRendered {};
    /// 1 when the cascade's content came from an earlier frame: copied from its cache, or still in the atlas.
    std::array<uint32_t, 4> cascadeRestored {};
    std::array<uint32_t, 4> cascadeCaptured {};
    std::array<uint32_t, 4> cascadeOverlaid {};
};
static_assert(sizeof(ShadowPassStats) == 52 * 4, "52 counters");

/// Local shadow maps of one execute, cleared at its start: spot and area atlas tiles and point-light cubes
/// drawn, and those kept from an earlier frame because neither the light nor a caster it sees changed.
struct LocalShadowReuseStats {
    uint32_t tilesDrawn = 0;
    uint32_t tilesKept = 0;
    uint32_t cubesDrawn = 0;
    uint32_t cubesKept = 0;
};

/// Per-draw block of every regular shadow draw (vertex bytes 1, 160 bytes).
struct ShadowDrawUniforms {
    float lightViewProjection[16] {};
    float world[16] {};
    /// Point faces: light position and near plane; zero for other lights.
    float lightPositionNear[4] {};
    /// Point faces: far plane, 0, 0, 0.
    float farPlane[4] {};
};
static_assert(sizeof(ShadowDrawUniforms) == 160);

/// Material inputs of the shadow vertex functions (vertex bytes 3, 128 bytes).
struct ShadowMaterialParams {
    float wind[4] {};
    float fade[4] {};
    float switches[4] {};
    float windDirection[4] {};
    float cameraTime[4] {};
    float boundsCentre[4] {};
    float boundsSize[4] {};
    float billboardQuad[4] {};
};
static_assert(sizeof(ShadowMaterialParams) == 128);

/// Alpha-test inputs of the cutout fragment functions (fragment bytes 0, 48 bytes).
struct ShadowAlphaParams {
    float albedo[4] {};
    float uvTilingOffset[4] {};
    float cutoff = 0.0f;
    float hasAlbedoTexture = 0.0f;
    float alphaSource = 0.0f;
    float hasOpacityTexture = 0.0f;
};
static_assert(sizeof(ShadowAlphaParams) == 48);

/// Culling block of the instanced shadow kernel (compute bytes 3, 160 bytes).
struct ShadowCullParams {
    float planes[6][4] {};
    float cullCentre[4] {};
    float cullExtent[4] {};
    uint32_t firstInstance = 0;
    uint32_t firstSlot = 0;
    uint32_t instanceCount = 0;
    /// Index of the draw's counter within the bound counter range.
    uint32_t counterIndex = 0;
    uint32_t reserved[4] {};
};
static_assert(sizeof(ShadowCullParams) == 160);

/// Renders the frame's shadow maps: directional cascades (with a cache of the static content of cascades 1 to
/// 3), spot and area tiles of the shared atlas, point-light cube faces in size-tier arrays, inset maps of
/// nearby characters and GPU-culled instanced casters. Owns every GPU object it creates; the renderer owns
/// the one pass. Engine thread only. The scene-reading half lives in Rendering/Lighting.
class ShadowRenderPass {
public:
    static constexpr uint32_t kFrameSlots = 4;
    /// Bytes of one frame slot's inset record buffer: a 16-byte header and 16 records of 128 bytes.
    static constexpr size_t kInsetFrameBufferBytes = 2064;
    static constexpr uint32_t kInsetAtlasSize = 2048;
    static constexpr uint32_t kMaxInsetRecords = 16;

    /// Light kinds of the pipeline table.
    enum Kind : uint32_t { Directional = 0, Spot = 1, Point = 2, Area = 3 };

    /// One usable instanced source draw of the frame, ready to draw into any tile.
    struct PreparedInstancedShadowDraw {
        const InstancedShadowDraw* source = nullptr;
        GPU::Ref<GPU::Buffer> vertexBuffer;
        GPU::Ref<GPU::Buffer> indexBuffer;
        GPU::Ref<GPU::Buffer> instanceBuffer;
        uint64_t instanceOffset = 0;
        uint32_t instanceCount = 0;
        uint32_t indexCount = 0;
        bool cutout = false;
        bool albedoOnly = false;
        GPU::CullMode cullMode = GPU::CullMode::Back;
        Math::Vector4 cullCentre;
        Math::Vector4 cullExtent;
        uint32_t firstInstance = 0;
        uint32_t firstSlot = 0;
        ShadowMaterialParams materialParams;
        ShadowAlphaParams alphaParams;
        GPU::Ref<GPU::Texture> albedoTexture;
        GPU::Ref<GPU::Texture> opacityTexture;
    };

    /// Per-object (inset) shadow settings the renderer writes before every `execute`.
    struct InsetSettings {
        bool enabled = true;
        float distance = 28.0f;
        uint32_t maxCasters = 8;
        uint32_t quality = 2;
        uint32_t resolution = 2048;
    };

    ShadowRenderPass() = default;
    /// Calls `shutdown`.
    ~ShadowRenderPass();
    ShadowRenderPass(const ShadowRenderPass&) = delete;
    ShadowRenderPass& operator=(const ShadowRenderPass&) = delete;

    /// Creates the atlas (`atlasSize` square, a 2-D array when `layerCount` > 1), the inset atlas, the
    /// per-slot inset buffers, depth states, sampler and pipelines. False with a message on standard error
    /// when a texture or buffer cannot be made, or when the depth-always state, the clear pipeline or one of
    /// the four base pipelines is missing; the pass then stays unusable until a later successful call.
    bool initialize(const GPU::Ref<GPU::Device>& device, uint32_t atlasSize, uint32_t layerCount,
        const GPU::Ref<GPU::Library>& library);
    /// Releases everything `initialize` made and resets the cascade caches, arenas and counters.
    void shutdown();
    /// The last `initialize` succeeded and no `shutdown` followed.
    bool isUsable() const { return m_usable; }

    /// Selects the per-slot inset buffer (zeroed), skinning buffer and arenas, and releases the slot's
    /// retired arena buffers.
    void setFrameSlot(uint32_t slot);
    void setGpuTiming(const GPU::Ref<GPU::CounterSampleBuffer>& buffer, uint32_t startIndex, uint32_t endIndex);
    /// Adds the timing attachment to a pass: the first pass of the frame (or `forceStart`) takes the start
    /// sample; every pass takes the end sample.
    void attachGpuTiming(GPU::RenderPassDescriptor& descriptor, bool forceStart);
    /// Entities in the set cast no shadow.
    void setExtraHiddenEntities(std::unordered_set<std::string> entities);
    void setInsetSettings(const InsetSettings& settings) { m_inset = settings; }
    const InsetSettings& insetSettings() const { return m_inset; }

    /// Renders the frame's shadows into the atlas, tiers and inset atlas. Does nothing unless usable and
    /// given a command buffer, scene and camera.
    void execute(GPU::CommandBuffer* commandBuffer, Scene* scene, Camera* camera, const LightingSystem& lighting,
        const std::vector<InstancedShadowDraw>& instancedDraws);

    /// Adds one draw to the statistics; `category` 0..3 (a cascade) also counts per category.
    void recordDraw(uint32_t indexCount, uint32_t instanceCount, bool cutout, int category);
    /// Reserves 256-byte aligned palette space in the slot's skinning buffer, growing it (doubling).
    bool allocateSkinningSlice(size_t bytes, size_t& offset);
    /// Reserves space in the cull, count and indirect arenas, in that order; false at the first failure.
    bool allocateInstanceScratch(size_t cullBytes, size_t countBytes, size_t indirectBytes, size_t& cullOffset,
        size_t& countOffset, size_t& indirectOffset);
    /// The usable instanced draws, with running first slots; empty when the counts overflow 32 bits.
    std::vector<PreparedInstancedShadowDraw> prepareInstancedShadowDraws(
        const std::vector<InstancedShadowDraw>& draws) const;

    /// Hash of a caster index list (the cascade cache compares it).
    static uint64_t CasterListHash(const std::vector<uint32_t>& indices);

    uint32_t atlasSize() const { return m_atlasSize; }
    uint32_t atlasLayers() const { return m_atlasLayers; }
    GPU::Texture* atlasTexture() const { return m_atlasTexture.get(); }
    const GPU::Ref<GPU::Texture>& atlasTextureRef() const { return m_atlasTexture; }
    GPU::Texture* insetAtlasTexture() const { return m_insetAtlasTexture.get(); }
    const GPU::Ref<GPU::Texture>& insetAtlasTextureRef() const { return m_insetAtlasTexture; }
    GPU::Buffer* insetFrameBuffer(uint32_t slot) const { return m_insetFrameBuffers[slot & 3].get(); }
    GPU::Buffer* currentInsetFrameBuffer() const { return m_currentInsetFrameBuffer.get(); }
    const GPU::Ref<GPU::Buffer>& currentInsetFrameBufferRef() const { return m_currentInsetFrameBuffer; }
    /// The point-shadow tier arrays (entries may be empty).
    const std::vector<GPU::Ref<GPU::Texture>>& pointCubeTiers() const { return m_pointCubeTiers; }
    /// Lists the atlases, cube tiers and directional caches under "shadows", each slot's buffers under
    /// "shadow_buffers" and the buffers waiting for retirement under "pending_retirement".
    void collectGpuMemory(GpuMemorySnapshot& snapshot) const;
    GPU::SamplerState* shadowSampler() const { return m_shadowSampler.get(); }
    GPU::DepthStencilState* depthLessEqual() const { return m_depthLessEqual.get(); }
    GPU::DepthStencilState* depthAlways() const { return m_depthAlways.get(); }
    const ShadowPassStats& stats() const { return m_stats; }
    const LocalShadowReuseStats& localReuseStats() const { return m_localReuse; }
    uint64_t frameCounter() const { return m_frameCounter; }
    bool timingStartPending() const { return m_timingStartPending; }
    /// The caster list of the last execute.
    const ShadowDrawListBuilder::Result& casterCache() const { return m_casters; }
    const std::unordered_set<std::string>& hlodActiveProxies() const { return m_hlodActiveProxies; }
    const std::unordered_set<std::string>& hlodReplacedSources() const { return m_hlodReplacedSources; }
    bool cascadeCacheValid(size_t i) const { return m_cacheValid[i & 3]; }
    /// The atlas tile of cascade `i` still holds what this pass last drew or copied there for it.
    bool cascadeHeldInAtlas(size_t i) const { return m_held[i & 3].valid; }
    uint32_t skinningCapacity() const { return m_skinningCapacity; }
    /// Pipeline of the table: base, skinned, instanced, or a cutout variant with constants (c0, c1).
    GPU::RenderPipelineState* pipeline(Kind kind, bool skinned, bool instanced, bool cutout, int c0 = 0,
        int c1 = 0) const;
    bool hasInstanceKernels() const { return m_cullKernel && m_indirectKernel; }

    /// Clears the viewport area of the encoder's target to depth 1 (restores the shadow state after).
    void clearAtlasTile(GPU::RenderCommandEncoder& encoder);
    /// When every cascade tile is drawn again this frame and nothing else in the one-slice atlas outlives the
    /// frame, clears the whole atlas in one pass (a software rasteriser clears a whole attachment faster than
    /// it draws the four tile-sized clears); true when it did, so the cascades skip their own clears.
    bool clearWholeAtlasForCascades(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);

private:
    struct PipelineSet {
        GPU::Ref<GPU::RenderPipelineState> base;
        GPU::Ref<GPU::RenderPipelineState> skinned;
        GPU::Ref<GPU::RenderPipelineState> instanced;
        /// Indexed c0 + 2 c1; only the directional kind has all four.
        std::array<GPU::Ref<GPU::RenderPipelineState>, 4> cutout;
        std::array<GPU::Ref<GPU::RenderPipelineState>, 4> cutoutSkinned;
        std::array<GPU::Ref<GPU::RenderPipelineState>, 4> cutoutInstanced;
    };
    struct Arena {
        GPU::Ref<GPU::Buffer> buffer;
        size_t capacity = 0;
        size_t writeOffset = 0;
        std::array<GPU::Ref<GPU::Buffer>, kFrameSlots> slotBuffers {};
        std::array<size_t, kFrameSlots> slotCapacity {};
    };
    /// What one caster draw needs of its light.
    struct CasterTarget {
        Math::Matrix4x4 viewProjection;
        float lightPositionNear[4] {};
        float farPlane[4] {};
    };
    /// Last state set in an open encoder; bindings stay in place between its draws.
    /// A directional cascade's atlas tile and a key of what was last drawn or copied into it.
    struct HeldCascade {
        bool valid = false;
        uint32_t x = 0, y = 0, size = 0, layer = 0;
        uint64_t key = 0;
    };
    /// A point light's six faces in a cube tier array and a key of what was last drawn into them; holds the
    /// array and the casters' buffers, so a key never names a reused address.
    struct HeldCube {
        GPU::Ref<GPU::Texture> texture;
        uint32_t baseSlice = 0;
        uint64_t key = 0;
        std::vector<std::shared_ptr<const void>> references;
    };
    /// Texels of an atlas tile.
    struct TileRect {
        uint32_t x = 0, y = 0, size = 0, layer = 0;
        bool operator==(const TileRect&) const = default;
    };
    /// A spot or area light's atlas tile and a key of what was last drawn into it; holds the casters'
    /// buffers, so a key never names a reused address.
    struct HeldTile {
        TileRect tile;
        uint64_t key = 0;
        std::vector<std::shared_ptr<const void>> references;
    };
    /// One spot or area light of the frame (indexed like the light records): its tile, the casters its
    /// frustum takes and whether the tile still holds what drawing it would give.
    struct LocalTilePlan {
        bool active = false;
        bool kept = false;
        Kind kind = Spot;
        bool excludeFirstPerson = false;
        bool bakedStatic = false;
        const ShadowGPUData* record = nullptr;
        TileRect tile;
        std::vector<uint32_t> casters;
        /// 0 when the tile's depth depends on more than the key covers, or its drawing failed.
        uint64_t key = 0;
        std::vector<std::shared_ptr<const void>> references;
    };
    struct EncoderState {
        const GPU::RenderPipelineState* pipeline = nullptr;
        int cullMode = -1;
        const GPU::Buffer* vertexBuffer = nullptr;
        /// The material block at vertex bytes 3 was made from this material and mesh.
        bool materialBound = false;
        const Material* material = nullptr;
        const Mesh* mesh = nullptr;
    };

    void buildPipelines(const GPU::Ref<GPU::Library>& library);
    GPU::Ref<GPU::RenderPipelineState> makePipeline(const GPU::Ref<GPU::Library>& library,
        const std::string& vertex, const std::string& fragment, bool skinned, bool instanced, bool cutout,
        int c0, int c1);
    bool reserveArena(Arena& arena, size_t bytes, size_t& offset, const char* label);

    // Scene-reading half (Rendering/Lighting/ShadowPassExecute.cpp).
    void rebuildHlodSets(Scene* scene);
    void buildShadowCasterCache(Scene* scene, Camera* camera, const LightingSystem& lighting);
    void updateDirectionalCascadeSchedule(Camera* camera, const LightingSystem& lighting);
    void restoreDirectionalCascadeCaches(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);
    /// Renders the cascades that need it; true when cascade 0 was drawn.
    bool renderDirectional(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);
    void captureDirectionalCascadeCaches(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);
    void renderDirectionalDynamicOverlays(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);
    /// False when the pass could not be encoded.
    bool renderDirectionalCascade(GPU::CommandBuffer* commandBuffer, const Math::Matrix4x4& viewProjection,
        const ShadowAtlasTile& tile, size_t cascadeIndex, const std::vector<uint32_t>& casterIndices,
        bool clearTile, const GPU::Ref<GPU::Texture>& target);
    // Atlas tiles that still hold their depth (Rendering/Lighting/ShadowCascadeReuse.cpp).
    /// Key of cascade 0's depth when every input is fixed (static, unmoved, opaque casters without wind,
    /// fade, billboard or dither, and at most 1 MiB of instance records read back from their buffers); 0 when
    /// it is not.
    /// Keeps the meshes' buffers alive in `m_heldReferences`, so a key never names a reused address.
    uint64_t cascadeZeroContentKey(const CascadedSlice& cascade, const std::vector<InstancedShadowDraw>& draws);
    /// Key of a point light's six faces when every input is fixed (unskinned opaque casters without wind, fade,
    /// billboard or dither, and at most 1 MiB of instance records); 0 when it is not. `casterIndices` are the
    /// entries some face draws.
    uint64_t pointCubeContentKey(const Math::Vector3& eye, float nearPlane, float farPlane, uint32_t faceSize,
        const GPU::Texture* tier, uint32_t baseSlice, const std::vector<uint32_t>& casterIndices);
    /// Keeps an object a key being made names alive (`m_keyReferences`).
    void keepForKey(const std::shared_ptr<const void>& object);
    bool cubeHolds(const GPU::Texture* tier, uint32_t baseSlice, uint64_t key) const;
    /// Records what the six faces at `baseSlice` now hold (nothing known when `key` is 0).
    void holdCube(const GPU::Ref<GPU::Texture>& tier, uint32_t baseSlice, uint64_t key);
    bool atlasHolds(size_t cascade, const ShadowAtlasTile& tile, uint64_t key) const;
    void holdAtlasTile(size_t cascade, const ShadowAtlasTile& tile, uint64_t key);
    /// Forgets every held cascade whose tile overlaps `tile`: a draw or copy is about to change it.
    void releaseAtlasRegion(const ShadowAtlasTile& tile);
    /// Drops what the atlas and the caches were believed to hold when a frame that wrote them failed.
    void watchFrameOutcome(GPU::CommandBuffer* commandBuffer);
    void forgetHeldContent();
    void renderInsetShadows(GPU::CommandBuffer* commandBuffer, Camera* camera, const LightingSystem& lighting);
    /// Decides, before anything is drawn, which spot and area tiles are kept (`m_localTiles`).
    void planLocalTiles(const LightingSystem& lighting);
    /// Key of a spot or area tile when every input is fixed (unskinned opaque casters without wind, fade,
    /// billboard or dither, and at most 1 MiB of instance records); 0 when it is not.
    uint64_t localTileContentKey(const LocalTilePlan& plan);
    /// The frame's instanced draws as one key part, hashed once a frame; adds the buffers it names to the
    /// key's references. False when they rule a fixed key out.
    bool instancedDrawsKey(uint64_t& hash);
    bool tileHolds(const TileRect& tile, uint64_t key) const;
    /// Records what the drawn spot and area tiles of the frame now hold.
    void holdLocalTiles();
    /// Forgets what the atlas was believed to hold when it is not the atlas that held it.
    void followAtlas();
    bool anyLocalTileKept() const;
    void renderLocal(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);
    /// False when the tile could not be encoded.
    bool renderLightRange(GPU::CommandBuffer* commandBuffer, const LocalTilePlan& plan);
    void renderPointCubes(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);
    void renderInstancedLocal(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting);
    /// False when some of the draws could not be encoded.
    bool renderInstancedRange(GPU::CommandBuffer* commandBuffer, const Math::Matrix4x4& viewProjection,
        const ShadowAtlasTile& tile, Kind kind, int category);
    /// False when some of the draws could not be encoded.
    bool renderInstancedCubeFace(GPU::CommandBuffer* commandBuffer, const GPU::Ref<GPU::Texture>& tierTexture,
        uint32_t slice, uint32_t faceSize, const Math::Matrix4x4& viewProjection,
        const Math::Vector4& lightPositionNear, const Math::Vector4& farPlane);
    /// The frame's prepared instanced draws, made on first use.
    const std::vector<PreparedInstancedShadowDraw>& preparedInstancedDraws();
    /// Draws one caster entry with a chosen pipeline (the regular path); `bindAlpha` binds the cutout inputs.
    void drawCaster(GPU::RenderCommandEncoder& encoder, EncoderState& state, const ShadowCasterEntry& entry,
        const GPU::Ref<GPU::RenderPipelineState>& pipeline, bool bindAlpha, const CasterTarget& target,
        int category);
    /// Culled or direct draw loop of the prepared instanced draws into one depth target; false when some of
    /// it could not be encoded.
    bool drawInstanced(GPU::CommandBuffer* commandBuffer, const GPU::Ref<GPU::Texture>& target, uint32_t slice,
        const GPU::Viewport& viewport, const GPU::ScissorRect* scissor, float depthBias, float slopeScale,
        const Math::Matrix4x4& viewProjection, const Math::Vector4* lightPositionNear,
        const Math::Vector4* farPlane, Kind kind, bool allowFarVariants, int category, const char* cullLabel,
        const char* indirectLabel, const char* drawLabel);
    void bindShadowAlpha(GPU::RenderCommandEncoder& encoder, const Material* material, bool farOrAlbedo);

    GPU::Ref<GPU::Device> m_device;
    GPU::Ref<GPU::Library> m_library;
    GPU::Ref<GPU::Texture> m_atlasTexture;
    GPU::Ref<GPU::Texture> m_insetAtlasTexture;
    std::array<GPU::Ref<GPU::Buffer>, kFrameSlots> m_insetFrameBuffers {};
    GPU::Ref<GPU::Buffer> m_currentInsetFrameBuffer;
    std::vector<GPU::Ref<GPU::Texture>> m_pointCubeTiers;
    GPU::Ref<GPU::DepthStencilState> m_depthLessEqual;
    GPU::Ref<GPU::DepthStencilState> m_depthAlways;
    GPU::Ref<GPU::SamplerState> m_shadowSampler;
    std::array<PipelineSet, 4> m_pipelines {};
    GPU::Ref<GPU::RenderPipelineState> m_clearPipeline;
    GPU::Ref<GPU::ComputePipelineState> m_cullKernel;
    GPU::Ref<GPU::ComputePipelineState> m_indirectKernel;
    uint32_t m_atlasSize = 4096;
    uint32_t m_atlasLayers = 1;
    bool m_usable = false;

    uint32_t m_frameSlot = 0;
    Arena m_cullArena;
    Arena m_countArena;
    Arena m_indirectArena;
    std::array<std::vector<GPU::Ref<GPU::Buffer>>, kFrameSlots> m_retiredBuffers {};
    GPU::Ref<GPU::Buffer> m_skinningBuffer;
    uint32_t m_skinningCapacity = 0;
    size_t m_skinningOffset = 0;
    std::array<GPU::Ref<GPU::Buffer>, kFrameSlots> m_slotSkinningBuffers {};
    std::array<uint32_t, kFrameSlots> m_slotSkinningCapacity {};

    GPU::Ref<GPU::CounterSampleBuffer> m_counterSampleBuffer;
    uint32_t m_startSampleIndex = 0;
    uint32_t m_endSampleIndex = 1;
    bool m_timingStartPending = false;
    ShadowPassStats m_stats;

    std::unordered_set<std::string> m_extraHiddenEntities;
    std::unordered_set<std::string> m_hlodReplacedSources;
    std::unordered_set<std::string> m_hlodActiveProxies;
    ShadowDrawListBuilder::Result m_casters;

    std::array<GPU::Ref<GPU::Texture>, 4> m_cacheTexture {};
    std::array<uint32_t, 4> m_cacheSize {};
    std::array<bool, 4> m_cacheValid {};
    std::array<bool, 4> m_needsRender {true, true, true, true};
    std::array<bool, 4> m_dynamicOverlay {};
    std::array<Math::Matrix4x4, 4> m_cachedViewProj {};
    /// Per cascade: its view-projection in the last frame that scheduled it, and whether it or one of its
    /// static casters moved in that frame and in this one (a cache captured while motion goes on is never
    /// restored, so those frames skip the capture).
    std::array<Math::Matrix4x4, 4> m_lastViewProj {};
    std::array<bool, 4> m_lastViewProjKnown {};
    std::array<bool, 4> m_movingBefore {};
    std::array<bool, 4> m_movingNow {};
    std::array<uint64_t, 4> m_cachedCasterHash {};
    /// Counts the captures of each cascade cache: the key of a held tile that equals its cache.
    std::array<uint64_t, 4> m_cacheGeneration {};
    uint64_t m_frameCounter = 0;

    std::array<HeldCascade, 4> m_held {};
    const GPU::Texture* m_heldAtlas = nullptr;
    std::vector<HeldCube> m_heldCubes;
    /// Per prepared light of the frame: 1 when its cube faces were kept from an earlier frame.
    std::vector<uint8_t> m_pointCubeKept;
    /// Scratch: the caster entries some face of the current point light draws.
    std::vector<uint32_t> m_cubeCasters;
    std::vector<HeldTile> m_heldTiles;
    std::vector<LocalTilePlan> m_localTiles;
    LocalShadowReuseStats m_localReuse;
    /// The frame's instanced draws as a key part, made on first use: usable, hash and the buffers it names.
    bool m_instancedKeyMade = false;
    bool m_instancedKeyUsable = false;
    uint64_t m_instancedKey = 0;
    std::vector<std::shared_ptr<const void>> m_instancedKeyReferences;
    std::vector<std::shared_ptr<const void>> m_heldReferences;
    std::vector<std::shared_ptr<const void>> m_keyReferences;
    /// Set from the completion thread when a command buffer that wrote shadows failed.
    std::shared_ptr<std::atomic<bool>> m_frameFailed = std::make_shared<std::atomic<bool>>(false);

    InsetSettings m_inset;
    Math::Vector3 m_cameraPosition;
    float m_time = 0.0f;

    // The frame's instanced draws; prepared at most once per execute.
    const std::vector<InstancedShadowDraw>* m_instancedSource = nullptr;
    std::vector<PreparedInstancedShadowDraw> m_preparedInstanced;
    bool m_preparedInstancedValid = false;
};

} // namespace Solvarin
