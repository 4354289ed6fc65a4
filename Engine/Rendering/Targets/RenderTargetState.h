#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/Volumes/FogLightHistory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class Texture;
} // namespace GPU

/// One view's render targets and temporal history. Textures are owned by the record (private storage);
/// the live target set is the record of the current view (see `RenderTargetPools`).
struct RenderTargetState {
    using TextureRef = std::shared_ptr<GPU::Texture>;

    TextureRef depthTexture;
    /// Only when `sampleCount` > 1.
    TextureRef msaaDepthTexture;
    /// R32Float depth pyramid with the full mip chain, and one single-level view per mip.
    TextureRef hzbTexture;
    std::vector<TextureRef> hzbMipViews;
    uint32_t hzbMipCount = 0;
    TextureRef normalTexture;
    /// Half size.
    TextureRef ssaoTexture;
    TextureRef ssaoBlurTexture;
    TextureRef ssrTexture;
    TextureRef ssrTemporalTexture;
    TextureRef ssrHistoryTexture;
    bool ssrHistoryValid = false;
    TextureRef velocityTexture;
    /// Made on demand by `ensurePostEffectTargets`.
    TextureRef dofTexture;
    TextureRef fogTexture;
    /// Froxel volumes made by `ensureFogVolume`.
    TextureRef fogVolumeTexture;
    TextureRef fogVolumeHistoryTexture;
    TextureRef fogScatteringTexture;
    uint32_t froxelWidth = 0;
    uint32_t froxelHeight = 0;
    uint32_t froxelDepth = 0;
    int32_t fogVolumeQuality = 1;
    bool fogHistoryValid = false;
    bool fogHistoryInitialized = false;
    Math::Vector3 fogHistoryCameraPosition {0.0f, 0.0f, 0.0f};
    Math::Vector3 fogHistoryCameraForward {0.0f, 0.0f, -1.0f};
    Math::Vector4 fogHistoryParameters {0.0f, -1.0f, 0.0f, 0.0f};
    /// The camera's view matrix when the fog history was written.
    Math::Matrix4x4 fogHistoryViewProjection = Math::Matrix4x4::Identity;
    /// The volumetric lights that lit the fog history.
    FogLightHistory fogLightHistory;
    TextureRef postColorTexture;
    TextureRef decalAlbedoTexture;
    TextureRef decalNormalTexture;
    TextureRef decalOrmTexture;
    /// Made on demand by `ensurePostEffectTargets`.
    TextureRef motionBlurTexture;
    /// RG11B10Float chain of `bloomMipCount` (1..6) levels starting at half size.
    std::vector<TextureRef> bloomMipTextures;
    uint32_t bloomMipCount = 0;
    TextureRef metalFXOutputTexture;
    TextureRef colorTexture;
    /// Only when `sampleCount` > 1.
    TextureRef msaaColorTexture;
    /// BGRA8Unorm (80) or RGBA16Float (115).
    int32_t colorPixelFormat = 80;
    /// Identity of the camera the history belongs to; compared, never dereferenced.
    const void* historyCamera = nullptr;
    bool metalFXHistoryValid = false;
    bool cameraHistoryValid = false;
    Math::Matrix4x4 previousJitteredViewProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 previousViewProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 previousCameraMatrix = Math::Matrix4x4::Identity;
    Math::Vector3 previousCameraPosition {0.0f, 0.0f, 0.0f};
    float previousCameraTime = 0.0f;
    Math::Vector3 previousCameraForward {0.0f, 0.0f, -1.0f};
    /// Size and sample count the targets were made for; a zero size forces re-creation.
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    uint32_t sampleCount = 1;
};

} // namespace Solvarin
