/*
 * Keeps one set of render targets per view and rebuilds the current view's set when its size,
 * sample count or colour format changes. The live size and sample count exist twice, in the
 * members and in the current record, and a mismatch in either copy forces a rebuild. A frame has
 * to call `ensureRenderTargets` first: it fixes the live size that the post-effect outputs use,
 * and a rebuild drops those outputs and the fog volumes, which the other two ensure calls then
 * make again. The colour format member is shared by all views.
 */
#include "Rendering/Targets/RenderTargetPools.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

constexpr uint32_t kUsageReadTarget = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
constexpr uint32_t kUsageReadWrite = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;

// Rounds up, so an odd side loses no pixel: 1081 gives 541 and 1 stays 1. The lower bound keeps a
// zero side from giving a zero-sized texture.
uint32_t halfSide(uint32_t side)
{
    return std::max((side + 1) / 2, 1u);
}

} // namespace

RenderTargetPools::RenderTargetPools()
{
    for (auto& record : m_records)
        record.colorPixelFormat = m_colorPixelFormat;
}

// Maps each value outside 1..3 to slot 0, so -1 or 7 lands on the scene record and the array index
// stays in range.
size_t RenderTargetPools::recordIndex(View view)
{
    const auto value = static_cast<int32_t>(view);
    return value >= 1 && value <= 3 ? static_cast<size_t>(value) : 0;
}

RenderTargetState& RenderTargetPools::record(View view)
{
    return m_records[recordIndex(view)];
}

const RenderTargetState& RenderTargetPools::record(View view) const
{
    return m_records[recordIndex(view)];
}

void RenderTargetPools::storeLive(RenderTargetState& record)
{
    RenderTargetState& current = live();
    // Storing the live record into itself needs no copy, but the size fields below still have to
    // be written.
    if (&record != &current)
        record = current;
    // The members win over the copied fields, because `setLiveSize` changes the members without
    // touching the record.
    record.renderWidth = m_renderWidth;
    record.renderHeight = m_renderHeight;
    record.sampleCount = m_sampleCount;
}

void RenderTargetPools::loadLive(const RenderTargetState& record)
{
    RenderTargetState& current = live();
    if (&record != &current)
        current = record;
    // The opposite direction to `storeLive`: here the record's size is the one that counts. The
    // colour format member is left as it was.
    m_renderWidth = current.renderWidth;
    m_renderHeight = current.renderHeight;
    m_sampleCount = current.sampleCount;
}

void RenderTargetPools::releaseRecord(RenderTargetState& record)
{
    record.depthTexture.reset();
    record.msaaDepthTexture.reset();
    // The mip views go together with the texture they were made from, and the count follows, so no
    // view outlives the pyramid in this record.
    record.hzbMipViews.clear();
    record.hzbTexture.reset();
    record.hzbMipCount = 0;
    record.colorTexture.reset();
    record.msaaColorTexture.reset();
    record.postColorTexture.reset();
    record.decalAlbedoTexture.reset();
    record.decalNormalTexture.reset();
    record.decalOrmTexture.reset();
    record.motionBlurTexture.reset();
    record.metalFXOutputTexture.reset();
    record.normalTexture.reset();
    record.ssaoTexture.reset();
    record.ssaoBlurTexture.reset();
    record.ssrTexture.reset();
    record.ssrTemporalTexture.reset();
    record.ssrHistoryTexture.reset();
    record.ssrHistoryValid = false;
    record.velocityTexture.reset();
    record.dofTexture.reset();
    record.fogTexture.reset();
    record.fogVolumeTexture.reset();
    record.fogVolumeHistoryTexture.reset();
    record.fogScatteringTexture.reset();
    record.bloomMipTextures.clear();
    record.bloomMipCount = 0;
    // Ends with the history and size reset, so an emptied record can't match a later request and
    // starts again at one sample.
    invalidateRecord(record, 1);
}

// Leaves the textures in place and only makes them count as outdated. `ensureRenderTargets`
// rejects zero sizes, so a record size of 0 never equals a request and the next call rebuilds the
// set.
void RenderTargetPools::invalidateRecord(RenderTargetState& record, uint32_t sampleCount)
{
    record.renderWidth = 0;
    record.renderHeight = 0;
    record.sampleCount = sampleCount;
    record.historyCamera = nullptr;
    record.metalFXHistoryValid = false;
    record.cameraHistoryValid = false;
    record.ssrHistoryValid = false;
    record.previousCameraMatrix = Math::Matrix4x4::Identity;
    record.previousCameraForward = {0.0f, 0.0f, -1.0f};
    record.fogHistoryValid = false;
    record.fogHistoryInitialized = false;
    // A froxel side is at least 1 once computed, so zeros here make the next `ensureFogVolume`
    // rebuild its volumes.
    record.froxelWidth = record.froxelHeight = record.froxelDepth = 0;
    record.fogHistoryCameraPosition = {0.0f, 0.0f, 0.0f};
    record.fogHistoryCameraForward = {0.0f, 0.0f, -1.0f};
    record.fogHistoryParameters = {0.0f, -1.0f, 0.0f, 0.0f};
    record.fogHistoryViewProjection = Math::Matrix4x4::Identity;
    record.hzbMipCount = 0;
}

void RenderTargetPools::setCurrent(View view)
{
    // The live set is the current view's record, so switching is only a change of record.
    if (view == m_current)
        return;
    // The member copies have to follow the new record at once, or the next size check would
    // compare against the previous view. A size given only through `setLiveSize` is not written
    // back to the record being left.
    m_current = view;
    const RenderTargetState& current = live();
    m_renderWidth = current.renderWidth;
    m_renderHeight = current.renderHeight;
    m_sampleCount = current.sampleCount;
}

void RenderTargetPools::discard(View view)
{
    releaseRecord(record(view));
    // Compares slots instead of view values, since an out-of-range view shares the scene's slot
    // and must reset the live size as well.
    if (recordIndex(view) == recordIndex(m_current)) {
        m_renderWidth = m_renderHeight = 0;
        m_sampleCount = 1;
    }
}

void RenderTargetPools::releaseAll()
{
    for (auto& record : m_records)
        releaseRecord(record);
    m_renderWidth = m_renderHeight = 0;
    m_sampleCount = 1;
}

uint32_t RenderTargetPools::resolveSampleCount(uint32_t requested) const
{
    // Without a device support can't be asked, so the request is only limited: 0 becomes 1, 3
    // stays 3 and 16 becomes 8.
    if (!m_device)
        return std::clamp(requested, 1u, 8u);
    // Tries the largest count first. A request of 6 skips 8 and takes 4 if supported, otherwise 2;
    // a request of 0 or 1 matches none and gives 1.
    for (uint32_t n : {8u, 4u, 2u}) {
        if (n <= requested && m_device->supportsTextureSampleCount(n))
            return n;
    }
    return 1;
}

// Uses the device without a null check, so each caller tests `m_device` first. The result may be
// null when creation fails.
RenderTargetPools::TextureRef RenderTargetPools::newTarget(GPU::TextureType type, GPU::PixelFormat format,
    uint32_t width, uint32_t height, uint32_t usage, uint32_t mipLevels, uint32_t samples, uint32_t depth)
{
    GPU::TextureDescriptor desc;
    desc.textureType = type;
    desc.pixelFormat = format;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.mipmapLevelCount = mipLevels;
    desc.sampleCount = samples;
    desc.usage = usage;
    desc.storageMode = GPU::StorageMode::Private;
    return m_device->newTexture(desc);
}

// True means the request was accepted, not that every texture could be made. A required target
// that failed stays null, which makes the set incomplete and has the next call try again.
bool RenderTargetPools::ensureRenderTargets(
    uint32_t width, uint32_t height, uint32_t requestedSampleCount, int32_t colorFormat)
{
    if (width == 0 || height == 0 || !m_device)
        return false;
    // No upscaler is active yet, so every target takes shader read and render target.
    const uint32_t colorUsage = kUsageReadTarget, depthUsage = kUsageReadTarget,
                   motionUsage = kUsageReadTarget;
    const uint32_t samples = resolveSampleCount(requestedSampleCount);
    RenderTargetState& t = live();

    // Targets made on demand are left out: a missing depth-of-field, motion-blur or fog volume
    // texture must not trigger a rebuild of the whole set.
    const bool complete = t.colorTexture && t.depthTexture && t.normalTexture && t.ssaoTexture
        && t.ssaoBlurTexture && t.ssrTexture && t.ssrTemporalTexture && t.ssrHistoryTexture
        && t.velocityTexture && t.fogTexture && t.postColorTexture && t.decalAlbedoTexture
        && t.decalNormalTexture && t.decalOrmTexture && !t.bloomMipTextures.empty() && t.hzbTexture
        && !t.hzbMipViews.empty();
    // Both copies of the size are compared, because `setLiveSize` alters only the members and
    // `invalidateRecord` only the record. `samples` is the resolved count, so asking for 8 on a
    // device that stops at 4 still matches from frame to frame.
    if (complete && width == m_renderWidth && height == m_renderHeight && samples == m_sampleCount
        && colorFormat == m_colorPixelFormat && t.renderWidth == width && t.renderHeight == height)
        return true;

    m_renderWidth = t.renderWidth = width;
    m_renderHeight = t.renderHeight = height;
    m_sampleCount = t.sampleCount = samples;
    m_colorPixelFormat = t.colorPixelFormat = colorFormat;
    // History belongs to the textures about to be replaced, so nothing may be blended from it
    // after the rebuild.
    t.metalFXHistoryValid = false;
    t.cameraHistoryValid = false;
    t.ssrHistoryValid = false;
    {
        // Everything `releaseRecord` releases except the upscaler output.
        TextureRef keep = std::move(t.metalFXOutputTexture);
        // The old set is released before the new one is created, so this record doesn't hold both
        // at the same time.
        t.depthTexture.reset();
        t.msaaDepthTexture.reset();
        t.hzbMipViews.clear();
        t.hzbTexture.reset();
        t.hzbMipCount = 0;
        // Includes the on-demand outputs and fog volumes, which depend on the old size. Their
        // ensure calls see the null slots and make new ones.
        for (TextureRef* slot : {&t.colorTexture, &t.msaaColorTexture, &t.postColorTexture,
                 &t.decalAlbedoTexture, &t.decalNormalTexture, &t.decalOrmTexture, &t.motionBlurTexture,
                 &t.normalTexture, &t.ssaoTexture, &t.ssaoBlurTexture, &t.ssrTexture, &t.ssrTemporalTexture,
                 &t.ssrHistoryTexture, &t.velocityTexture, &t.dofTexture, &t.fogTexture, &t.fogVolumeTexture,
                 &t.fogVolumeHistoryTexture, &t.fogScatteringTexture})
            slot->reset();
        t.bloomMipTextures.clear();
        t.bloomMipCount = 0;
        t.metalFXOutputTexture = std::move(keep);
    }

    const auto color = static_cast<GPU::PixelFormat>(colorFormat);
    const auto tex2D = GPU::TextureType::Type2D;
    const uint32_t halfW = halfSide(width), halfH = halfSide(height);
    t.colorTexture = newTarget(tex2D, color, width, height, colorUsage);
    t.postColorTexture = newTarget(tex2D, color, width, height, colorUsage);
    t.decalAlbedoTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.decalNormalTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.decalOrmTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.depthTexture = newTarget(tex2D, GPU::PixelFormat::Depth32Float, width, height, depthUsage);

    // Counts levels down to a single texel: for 1920 x 1080, log2(1920) is about 10.9, floored to
    // 10, plus 1 gives 11 levels.
    const uint32_t hzbMips
        = static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(std::max(width, height))))) + 1;
    t.hzbTexture = newTarget(tex2D, GPU::PixelFormat::R32Float, width, height, kUsageReadWrite, hzbMips);
    if (t.hzbTexture) {
        t.hzbMipCount = hzbMips;
        for (uint32_t level = 0; level < hzbMips; ++level) {
            // Each view covers exactly one mip level and one slice, so index `level` in the vector
            // is that mip.
            auto view = t.hzbTexture->newTextureView(GPU::PixelFormat::R32Float, tex2D, {level, 1}, {0, 1});
            if (!view) {
                // All views or none: an empty list fails the completeness test, while a partial
                // one would pass it with levels missing.
                t.hzbMipViews.clear();
                break;
            }
            t.hzbMipViews.push_back(std::move(view));
        }
    }

    t.normalTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.velocityTexture = newTarget(tex2D, GPU::PixelFormat::RG16Float, width, height, motionUsage);
    t.fogTexture = newTarget(tex2D, color, width, height, colorUsage);
    t.ssaoTexture = newTarget(tex2D, GPU::PixelFormat::RG8Unorm, halfW, halfH, kUsageReadTarget);
    t.ssaoBlurTexture = newTarget(tex2D, GPU::PixelFormat::RG8Unorm, halfW, halfH, kUsageReadTarget);
    t.ssrTexture = newTarget(tex2D, color, halfW, halfH, kUsageReadTarget);
    t.ssrTemporalTexture = newTarget(tex2D, color, halfW, halfH, kUsageReadTarget);
    t.ssrHistoryTexture = newTarget(tex2D, color, halfW, halfH, kUsageReadTarget);

    const uint32_t m = std::max(width, height) + 1;
    // A level is added each time the larger half-size side reaches 3, 6, 12, 24 and 48. A side of
    // 64 has half 32 and gets 5 levels; 1920 has half 960 and gets the maximum of 6.
    const uint32_t bloomLevels = m <= 5 ? 1 : m <= 11 ? 2 : m <= 23 ? 3 : m <= 47 ? 4 : m <= 95 ? 5 : 6;
    uint32_t bloomW = halfW, bloomH = halfH;
    for (uint32_t level = 0; level < bloomLevels; ++level) {
        auto texture = newTarget(tex2D, GPU::PixelFormat::RG11B10Float, bloomW, bloomH, kUsageReadTarget);
        if (!texture) {
            // A partial chain is discarded too, so that the next call retries it.
            t.bloomMipTextures.clear();
            break;
        }
        t.bloomMipTextures.push_back(std::move(texture));
        // Only the first halving rounds up; from here on sides round down, so 1080 gives 540, 270,
        // 135, 67, 33 and 16.
        bloomW = std::max(bloomW / 2, 1u);
        bloomH = std::max(bloomH / 2, 1u);
    }
    t.bloomMipCount = static_cast<uint32_t>(t.bloomMipTextures.size());

    // The multisampled pair can only be rendered to, not read by shaders, and uses the formats and
    // size of the single-sample colour and depth targets. At one sample both slots stay null.
    if (samples > 1) {
        t.msaaColorTexture = newTarget(GPU::TextureType::Type2DMultisample, color, width, height,
            GPU::TextureUsage::RenderTarget, 1, samples);
        t.msaaDepthTexture = newTarget(GPU::TextureType::Type2DMultisample, GPU::PixelFormat::Depth32Float,
            width, height, GPU::TextureUsage::RenderTarget, 1, samples);
    }
    return true;
}

// Works at the live size, so it does nothing until a size has been set.
void RenderTargetPools::ensurePostEffectTargets(bool depthOfField, bool motionBlur)
{
    if (!m_device || m_renderWidth == 0 || m_renderHeight == 0)
        return;
    const uint32_t required = kUsageReadTarget;
    RenderTargetState& t = live();
    ensurePostEffectTarget(t.dofTexture, required, depthOfField, "Depth of field output");
    ensurePostEffectTarget(t.motionBlurTexture, required, motionBlur, "Motion blur output");
}

void RenderTargetPools::ensurePostEffectTarget(
    TextureRef& slot, uint32_t requiredUsage, bool enabled, const char* label)
{
    // A texture is kept only if it is wanted and its size, format and usage all fit. The usage
    // test asks for all required bits and accepts extra ones.
    if (slot && enabled && slot->width() == m_renderWidth && slot->height() == m_renderHeight
        && static_cast<int32_t>(slot->pixelFormat()) == m_colorPixelFormat
        && (slot->usage() & requiredUsage) == requiredUsage)
        return;
    // A GPU frame in flight may still use the old texture, so it moves to the retired list instead
    // of being released here, also when the effect is switched off.
    if (slot)
        m_retiredTextures.push_back(std::move(slot));
    slot.reset();
    if (!enabled)
        return;
    slot = newTarget(GPU::TextureType::Type2D, static_cast<GPU::PixelFormat>(m_colorPixelFormat),
        m_renderWidth, m_renderHeight, requiredUsage);
    if (slot)
        slot->setLabel(label);
}

// Scales the view size by a quality factor and takes the slice count from the same row. At quality
// 1, 1920 x 1080 gives 240 x 135 x 48 froxels.
void RenderTargetPools::ensureFogVolume(uint32_t width, uint32_t height, int fogQuality)
{
    if (width == 0 || height == 0 || !m_device)
        return;
    struct FogLevel {
        uint32_t slices;
        float scale;
    };
    // Quality 0's scale is the single-precision value just below 1/12, as the table has always stored it.
    static constexpr FogLevel kLevels[4] = {{32, 0.08333329856f}, {48, 0.125f}, {64, 0.1875f}, {40, 0.1f}};
    // The clamp keeps the table index valid: -1 uses row 0 and 9 uses row 3. Rows aren't ordered
    // by cost, as row 3 is coarser than row 2.
    const int q = std::clamp(fogQuality, 0, 3);
    const FogLevel level = kLevels[q];
    // Rounds to nearest, with halves going up: 1080 x 0.1875 is 202.5 and gives 203. Tiny views
    // still get one froxel per side.
    const auto side = [&](uint32_t v) {
        return static_cast<uint32_t>(std::max(std::lround(static_cast<double>(level.scale) * v), 1L));
    };
    const uint32_t fw = side(width), fh = side(height), fd = level.slices;
    RenderTargetState& t = live();
    // The textures are checked along with the sizes, because a rebuild of the render targets
    // clears the volumes but leaves the froxel sizes standing. It also retries volumes that failed
    // to be created.
    if (fw == t.froxelWidth && fh == t.froxelHeight && fd == t.froxelDepth && q == t.fogVolumeQuality
        && t.fogVolumeTexture && t.fogVolumeHistoryTexture && t.fogScatteringTexture)
        return;
    t.fogVolumeTexture.reset();
    t.fogVolumeHistoryTexture.reset();
    t.fogScatteringTexture.reset();
    t.froxelWidth = fw;
    t.froxelHeight = fh;
    t.froxelDepth = fd;
    t.fogVolumeQuality = q;
    // The new volumes hold no earlier frame, so the fog has to build up its history afresh.
    t.fogHistoryValid = false;
    t.fogHistoryInitialized = false;
    const auto volume = GPU::TextureType::Type3D;
    t.fogVolumeTexture = newTarget(volume, GPU::PixelFormat::RGBA16Float, fw, fh, kUsageReadWrite, 1, 1, fd);
    t.fogVolumeHistoryTexture
        = newTarget(volume, GPU::PixelFormat::RGBA16Float, fw, fh, kUsageReadWrite, 1, 1, fd);
    t.fogScatteringTexture
        = newTarget(volume, GPU::PixelFormat::RGBA16Float, fw, fh, kUsageReadWrite, 1, 1, fd);
}

} // namespace Solvarin
