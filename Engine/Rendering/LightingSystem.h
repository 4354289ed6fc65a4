#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class Camera;
class DebugRenderer;
class Light;
class Scene;
class UUIDSet;

/// One square tile of the shadow atlas, in texels.
struct ShadowAtlasTile {
    bool valid = false;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t size = 0;
    uint32_t layer = 0;
};

/// Shelf-packed square shadow atlas of one frame.
struct ShadowAtlas {
    ShadowAtlas() = default;
    ShadowAtlas(uint32_t atlasSize, uint32_t atlasLayers)
        : size(atlasSize)
        , layers(atlasLayers)
    {
    }
    /// Cursor (0, 0), row height 0, tiles emptied (storage kept).
    void reset()
    {
        cursorX = cursorY = rowHeight = 0;
        tiles.clear();
    }
    /// Places one square tile of min(`requestedSize`, `size`) texels on the current shelf, or on a new shelf
    /// below it when the row is full. Invalid (all zero) for a request of 0 or when the tile does not fit
    /// below; the shelf change stays. No other shelf is tried.
    ShadowAtlasTile allocate(uint32_t requestedSize)
    {
        if (requestedSize == 0)
            return {};
        const uint32_t s = requestedSize < size ? requestedSize : size;
        if (uint64_t(cursorX) + s > size) {
            cursorX = 0;
            cursorY += rowHeight;
            rowHeight = 0;
        }
        if (uint64_t(cursorY) + s > size)
            return {};
        const ShadowAtlasTile tile {true, cursorX, cursorY, s, 0};
        tiles.push_back(tile);
        cursorX += s;
        rowHeight = rowHeight > s ? rowHeight : s;
        return tile;
    }

    /// Edge of the square atlas in texels.
    uint32_t size = 4096;
    /// Array layers of the atlas texture; stored, not used by the allocator.
    uint32_t layers = 1;
    uint32_t cursorX = 0;
    uint32_t cursorY = 0;
    uint32_t rowHeight = 0;
    /// Tiles placed this frame, in placement order.
    std::vector<ShadowAtlasTile> tiles;
};

/// Three packed floats, as the shaders read them inside the light records.
struct PackedFloat3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    PackedFloat3() = default;
    PackedFloat3(const Math::Vector3& v)
        : x(v.x)
        , y(v.y)
        , z(v.z)
    {
    }
    Math::Vector3 toVector() const { return {x, y, z}; }
};

/// The light record the shaders read (176 bytes, array stride 176). Enumerations, indices and the flag word
/// are stored as floats holding the integer values, -1.0 for none.
struct LightGPUData {
    PackedFloat3 viewPosition;
    /// 1 / range, 0 for an unbounded light.
    float invRange = 0.0f;
    PackedFloat3 viewDirection;
    float type = 0.0f;
    PackedFloat3 color;
    float intensity = 0.0f;
    float cosInnerAngle = 0.0f;
    float cosOuterAngle = 0.0f;
    float areaWidth = 0.0f;
    float areaHeight = 0.0f;
    float volumetricAnisotropy = 0.0f;
    float volumetricIntensity = 0.0f;
    float reserved[2] {};
    PackedFloat3 emitterColor;
    float areaIntensity = 0.0f;
    PackedFloat3 viewAxis;
    float halfLength = 0.0f;
    PackedFloat3 viewEmitterPosition;
    float halfWidth = 0.0f;
    float shadowIndex = -1.0f;
    float cookieIndex = -1.0f;
    /// Point and directional lights: the shadow record count; other types: the IES profile index.
    float shadowCountOrIes = 0.0f;
    float flags = 0.0f;
    PackedFloat3 boxMin;
    float boxFade = 0.0f;
    PackedFloat3 boxMax;
    float boxEnabled = 0.0f;

    /// Bits of `flags`.
    enum Flag : uint32_t {
        SoftShadows = 1u << 0,
        ContactShadows = 1u << 1,
        Volumetric = 1u << 2,
        ContributeToStaticBake = 1u << 3,
        MobilityShift = 4,
        ShadowmaskChannelShift = 6,
        ExcludeFirstPerson = 1u << 9,
        CameraMounted = 1u << 10,
    };

    /// Every float of the record is finite.
    bool isFinite() const;
};

static_assert(sizeof(LightGPUData) == 176, "LightGPUData is read by the shaders with stride 176");

/// Records the main pass's cluster loop can read from a uniform block (its array's length in
/// main_fragment.glsl); a frame's record buffer always has room for them, so the block is backed whole.
inline constexpr size_t kMainPassUniformLightRecords = 64;
static_assert(offsetof(LightGPUData, invRange) == 12 && offsetof(LightGPUData, type) == 28
        && offsetof(LightGPUData, intensity) == 44 && offsetof(LightGPUData, cosInnerAngle) == 48
        && offsetof(LightGPUData, areaWidth) == 56 && offsetof(LightGPUData, volumetricAnisotropy) == 64
        && offsetof(LightGPUData, reserved) == 72 && offsetof(LightGPUData, emitterColor) == 80
        && offsetof(LightGPUData, areaIntensity) == 92 && offsetof(LightGPUData, viewAxis) == 96
        && offsetof(LightGPUData, halfLength) == 108 && offsetof(LightGPUData, viewEmitterPosition) == 112
        && offsetof(LightGPUData, halfWidth) == 124 && offsetof(LightGPUData, shadowIndex) == 128
        && offsetof(LightGPUData, cookieIndex) == 132 && offsetof(LightGPUData, shadowCountOrIes) == 136
        && offsetof(LightGPUData, flags) == 140 && offsetof(LightGPUData, boxMin) == 144
        && offsetof(LightGPUData, boxFade) == 156 && offsetof(LightGPUData, boxMax) == 160
        && offsetof(LightGPUData, boxEnabled) == 172,
    "LightGPUData field offsets");

/// A shadow record the shaders read (112 bytes, stride 112): one shadow map of a light.
struct ShadowGPUData {
    /// Column-major 4x4.
    float viewProjection[16] {};
    float atlasRect[4] {};
    float depthBias = 0.0f;
    float normalBias = 0.0f;
    float penumbra = 0.0f;
    float kindOrDepthRange = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float texelSizeOrSlot = 0.0f;
    float layerOrTier = 0.0f;
};

static_assert(sizeof(ShadowGPUData) == 112, "ShadowGPUData is read by the shaders with stride 112");

/// Spot and area shadows per frame by shadow quality 0..3.
inline constexpr uint32_t kProjectedShadowBudgets[4] = {1, 2, 4, 8};
/// Point-light shadows per frame by shadow quality 0..3.
inline constexpr uint32_t kPointShadowBudgets[4] = {0, 1, 2, 3};

/// Right-handed look-at from `eye` towards `target`: rows side, up, -forward with the matching translations.
/// Falls back to (1, 0, 0) as up when `up` is parallel to the view direction.
Math::Matrix4x4 ShadowLookAt(const Math::Vector3& eye, const Math::Vector3& target, const Math::Vector3& up);

/// One light of a frame, in world and view space. The light pointer is valid only for the frame that
/// gathered it.
struct PreparedLight {
    Light* light = nullptr;
    Math::Vector3 position;
    Math::Vector3 direction;
    Math::Vector3 viewPosition;
    Math::Vector3 viewDirection;
    /// View-space direction of the light's long axis, normalised.
    Math::Vector3 viewAxis;
    /// The light colour, or the colour of its volumetric emitter.
    Math::Vector3 color;
    Math::Vector3 viewEmitterPosition;
    /// Half the long axis of an elongated shape, else 0.
    float halfLength = 0.0f;
    /// Half the short side, at least 0.06.
    float halfWidth = 0.06f;
    float range = 0.0f;
    /// First shadow record of the light, -1 for none.
    int32_t shadowIndex = -1;
    uint32_t shadowCount = 0;
    bool baked = false;
};

/// One slice of a directional light's shadow cascades: an orthographic light view around a part of the
/// camera's shadow distance. The light pointer is valid only for the frame that built it.
struct CascadedSlice {
    Math::Matrix4x4 view;
    /// Depth 0..1.
    Math::Matrix4x4 projection;
    /// `projection` x `view`.
    Math::Matrix4x4 viewProjection;
    ShadowAtlasTile tile;
    Light* light = nullptr;
    uint8_t cascadeIndex = 0;
    uint32_t resolution = 0;
    float texelSize = 0.0f;
    float depthRange = 0.0f;
    float splitNear = 0.0f;
    float splitFar = 0.0f;
};

/// The two best baked-specular candidates of a frame: a new candidate replaces the worst one held (lowest
/// score; among equal scores the larger entity index) when it scores higher, or equal with a smaller index.
class BakedSpecularShortlist {
public:
    static constexpr size_t kCapacity = 2;
    struct Entry {
        float score = 0.0f;
        uint64_t entityIndex = 0;
        /// The caller's payload index.
        size_t payload = 0;
    };
    void clear() { m_count = 0; }
    /// Holds the candidate (true) or drops it (false).
    bool offer(float score, uint64_t entityIndex, size_t payload);
    size_t size() const { return m_count; }
    /// Held entries in the order held.
    const Entry& operator[](size_t i) const { return m_entries[i]; }

private:
    Entry m_entries[kCapacity];
    size_t m_count = 0;
};

/// Merges baked-fog disc records that share a non-empty key (their emitter entity) into one disc at their
/// weighted centroid when they face roughly one way; everything else passes through in order. `keys` holds
/// one key per record.
void MergeBakedFogLights(const std::vector<LightGPUData>& records, const std::vector<std::string_view>& keys,
    std::vector<LightGPUData>& out);

/// Turns the `Light` components of a scene into the per-frame light records that the clustered pass, the
/// shadow passes and the main pass read. Owned by the renderer, created with it and kept across its
/// `shutdown`. Frame-encoding thread only; the lists stay valid until the next `beginFrame`.
class LightingSystem {
public:
    LightingSystem();

    /// Stores size and layers, resets the cursor and releases the tile list's storage.
    void configureShadowAtlas(uint32_t size, uint32_t layers);
    const ShadowAtlas& shadowAtlas() const { return m_shadowAtlas; }
    /// The frame's atlas, for the shadow allocation that places tiles in it.
    ShadowAtlas& shadowAtlas() { return m_shadowAtlas; }

    /// The only per-frame entry: clears the frame's lists and, with a scene and a camera, gathers the lights
    /// and fills the GPU records. `hiddenEntities` holds the UUIDs of entities hidden this frame (may be
    /// null); a hidden light is skipped unless it is directional.
    void beginFrame(Scene* scene, Camera* camera, uint32_t viewportWidth, uint32_t viewportHeight,
        const UUIDSet* hiddenEntities);
    /// Walks the scene's entities in order and fills the prepared and baked-fog lists with their records.
    /// Nothing when either pointer is null. A light whose values or record are not finite is skipped.
    void gatherLights(Scene* scene, Camera* camera, const UUIDSet* hiddenEntities);
    /// Writes the prepared lights' shadow placement into `lightData` and fills `bakedFogLightData` with the
    /// merged baked-fog lights.
    void fillGPUBuffers();
    /// Places the cascade tiles and the local shadows of the frame in the atlas (local shadows by score within
    /// the quality's budgets, point lights in cube tiers) and writes one `ShadowGPUData` per shadow map.
    /// Nothing while shadows are off.
    void allocateShadows();
    /// Appends up to four stabilised cascade slices of a directional light to `cascades`. Nothing without a
    /// camera, without the prepared light's `light`, for an empty shadow range or a non-finite direction.
    void buildDirectionalCascades(const PreparedLight& prepared, Camera* camera);
    /// World-space corners of the camera frustum between two view distances: the near rectangle, then the
    /// far one, each top-left, top-right, bottom-left, bottom-right.
    std::array<Math::Vector3, 8> computeFrustumCornersWS(Camera* camera, float nearDistance, float farDistance) const;
    /// The shadow index and count of each prepared light (after `allocateShadows`), read by tests and passes.
    std::vector<PreparedLight>& mutablePreparedLights() { return m_preparedLights; }

    const std::vector<PreparedLight>& preparedLights() const { return m_preparedLights; }
    const std::vector<PreparedLight>& bakedFogLights() const { return m_bakedFogLights; }
    const std::vector<LightGPUData>& lightData() const { return m_lightData; }
    const std::vector<LightGPUData>& bakedFogLightData() const { return m_bakedFogLightData; }
    const std::vector<ShadowGPUData>& shadowData() const { return m_shadowData; }
    /// Cascade slices of the frame's directional lights, emptied by `beginFrame`.
    const std::vector<CascadedSlice>& cascades() const { return m_cascades; }
    /// Appends a slice to the frame's cascades.
    void addCascade(const CascadedSlice& slice) { m_cascades.push_back(slice); }

    // Gizmos (Lighting/LightGizmos.cpp): wire shapes of what the last `beginFrame` produced, appended to
    // `debug`'s line list; the lighting system is left as it was.
    /// Every prepared light by type, with `drawCascades` each cascade's light box, and the atlas tiles as a
    /// 10 x 10 map on the ground while `debugDrawShadowAtlas` is set.
    void buildLightGizmos(DebugRenderer& debug, bool drawCascades) const;
    /// 24 lines from the apex to the rim at `range` along the direction, and the rim.
    void drawSpotGizmo(DebugRenderer& debug, const PreparedLight& light) const;
    /// The rectangle or disc of the light's raw `areaSize` across its direction, then a line along it.
    void drawAreaGizmo(DebugRenderer& debug, const PreparedLight& light) const;

    uint32_t viewportWidth() const { return m_viewportWidth; }
    uint32_t viewportHeight() const { return m_viewportHeight; }
    /// Baked direct lighting is active for the scene of the last `beginFrame`.
    bool isBakedDirect() const { return m_bakedDirect; }
    bool isAuthoringMode() const { return m_authoringMode; }
    void setAuthoringMode(bool on) { m_authoringMode = on; }
    int32_t shadowQuality() const { return m_shadowQuality; }
    void setShadowQuality(int32_t quality) { m_shadowQuality = quality; }
    bool shadowsEnabled() const { return m_shadowsEnabled; }
    void setShadowsEnabled(bool on) { m_shadowsEnabled = on; }
    /// Whether the scene's bake may light the next gatherings (true at first); without it baked lights are
    /// gathered as in a scene that was never baked.
    void setBakedLightingUsable(bool usable) { m_bakedLightingUsable = usable; }
    bool debugDrawShadowAtlas() const { return m_debugDrawShadowAtlas; }
    void setDebugDrawShadowAtlas(bool on) { m_debugDrawShadowAtlas = on; }
    /// Lights chosen as baked-specular candidates by the last gathering.
    const std::unordered_set<const Light*>& bakedSpecularLights() const { return m_bakedSpecularLights; }
    /// Point-shadow cube slots used per size tier this frame.
    const uint32_t* pointShadowSlotCounts() const { return m_pointShadowSlotCounts; }

    /// Lets the once-per-process start-up line be written again (tests).
    static void resetStartupReportForTesting();

private:
    /// A baked-fog record made at gathering, with its emitter key.
    struct StagedRecord {
        LightGPUData record;
        std::string_view key;
    };

    ShadowAtlas m_shadowAtlas {4096, 1};
    uint32_t m_viewportWidth = 1;
    uint32_t m_viewportHeight = 1;
    bool m_debugDrawShadowAtlas = false;
    bool m_bakedDirect = false;
    bool m_bakedLightingUsable = true;
    bool m_authoringMode = false;
    int32_t m_shadowQuality = 2;
    bool m_shadowsEnabled = true;
    uint32_t m_pointShadowSlotCounts[4] {};
    std::unordered_set<const Light*> m_shadowedLights;
    std::unordered_set<const Light*> m_bakedSpecularLights;
    const Scene* m_lastScene = nullptr;
    std::vector<PreparedLight> m_preparedLights;
    std::vector<PreparedLight> m_bakedFogLights;
    std::vector<LightGPUData> m_lightData;
    std::vector<LightGPUData> m_bakedFogLightData;
    std::vector<ShadowGPUData> m_shadowData;
    std::vector<CascadedSlice> m_cascades;

    // Baked-fog records converted at gathering, waiting for the merge in `fillGPUBuffers`.
    std::vector<StagedRecord> m_stagedBakedFog;
    std::vector<PreparedLight> m_candidateLights;
    std::vector<LightGPUData> m_candidateData;
    std::vector<LightGPUData> m_fogScratch;
    std::vector<std::string_view> m_fogKeys;
};

} // namespace Solvarin
