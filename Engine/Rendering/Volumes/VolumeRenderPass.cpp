// The volume pass's resources, caches and budgets; drawing a view is in Rendering/Passes/VolumeRenderView.cpp.
#include "Rendering/Volumes/VolumeRenderPassImpl.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

namespace Solvarin {

namespace {

// Decodes one sRGB channel with the standard piecewise curve. The clamp matters because the
// black-body fit strays outside 0..1: blue just above t = 19 comes out near -0.003, and green near
// t = 66 near 1.0025.
float volumePassSrgbToLinear(float value)
{
    value = std::clamp(value, 0.0f, 1.0f);
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

// Rounds up to the next multiple of 256 and leaves exact multiples alone: 0 stays 0, 160 becomes
// 256, 257 becomes 512. Used for the row pitches of the staging buffer.
uint64_t volumePassAlign256(uint64_t value)
{
    return (value + 255u) & ~uint64_t(255u);
}

} // namespace

// Creates a GPU-private texture, so the CPU cannot write it directly and `upload` fills its
// textures with a blit. Returns null when the device refuses; callers have to check.
GPU::Ref<GPU::Texture> VolumePassTexture(GPU::Device& device, GPU::PixelFormat format, uint32_t width,
    uint32_t height, uint32_t depth, GPU::TextureType type, uint32_t usage, const std::string& label)
{
    GPU::TextureDescriptor desc;
    desc.textureType = type;
    desc.pixelFormat = format;
    desc.width = width;
    desc.height = height;
    // `depth` has two meanings: the slice count of a 3D texture or the layer count of a 2D array.
    // It is ignored for other types.
    desc.depth = type == GPU::TextureType::Type3D ? depth : 1;
    desc.arrayLength = type == GPU::TextureType::Type2DArray ? depth : 1;
    desc.usage = usage;
    desc.storageMode = GPU::StorageMode::Private;
    GPU::Ref<GPU::Texture> texture = device.newTexture(desc);
    if (texture)
        texture->setLabel(label);
    return texture;
}

// Drops the textures but leaves the recorded sizes as they were; `maintainCaches` zeroes those
// itself after calling this.
void VolumeRenderPass::Impl::Targets::release()
{
    radiance.reset();
    heat.reset();
    snapshot.reset();
}

VolumeRenderPass::Impl::Impl(GPU::Ref<GPU::Device> deviceRef, GPU::Ref<GPU::Library> libraryRef)
    : device(std::move(deviceRef))
    , library(std::move(libraryRef))
{
}

VolumeRenderPass::Impl::~Impl()
{
    frameCache.clear();
    opticalDepthCache.clear();
    shadowCachePipeline.reset();
    blackBodyLut.reset();
    volumePipeline.reset();
    compositePipeline.reset();
    shadowSampler.reset();
    linearSampler.reset();
    fallbackShadowAtlas.reset();
    fallbackPointShadows.reset();
    fallbackShadowBuffer.reset();
    library.reset();
    device.reset();
    residency.clear();
    error.clear();
    for (Targets& t : targets)
        t.release();
}

// Colour of LUT texel `i`, linear RGB with alpha 1. `t` is the temperature divided by 100. Texels
// 0..1023 run from 800 to 6600 and texels 1024..2047 from 6600 to 12000, so i = 0 gives t = 8 and
// i = 2047 gives t = 120.
std::array<float, 4> VolumeRenderPass::Impl::blackBodyTexel(uint32_t i)
{
    float t;
    if (i < 1023)
        t = (5800.0f * static_cast<float>(i) / 1023.0f + 800.0f) / 100.0f;
    else if (i == 1023)
        t = std::nextafter(66.0f, 0.0f);
    else if (i == 1024)
        t = std::nextafter(66.0f, 100.0f);
    else
        t = (5400.0f * static_cast<float>(i - 1024) / 1023.0f + 6600.0f) / 100.0f;
    const float red = t <= 66.0f ? 1.0f : 1.292936f * std::pow(t - 60.0f, -0.133205f);
    const float green
        = t <= 66.0f ? 0.390082f * std::log(t) - 0.631841f : 1.129891f * std::pow(t - 60.0f, -0.075515f);
    float blue;
    if (t >= 66.0f)
        blue = 1.0f;
    else if (t <= 19.0f)
        blue = 0.0f;
    else
        blue = 0.543207f * std::log(t - 10.0f) - 1.196254f;
    return {volumePassSrgbToLinear(red), volumePassSrgbToLinear(green), volumePassSrgbToLinear(blue), 1.0f};
}

// Builds the pipelines, the LUT, the samplers and the fallback resources once. Later calls build
// nothing and only report whether the required objects exist.
bool VolumeRenderPass::Impl::initialize()
{
    // The shadow-cache pipeline and the black-body LUT are not part of this test. A failed LUT
    // still yields false, because the function returns before the samplers are created.
    const auto complete = [this] {
        return volumePipeline && compositePipeline && shadowSampler && linearSampler && fallbackShadowAtlas && fallbackPointShadows
            && fallbackShadowBuffer;
    };
    if (initialised)
        return complete();
    // Set before any work, so a first attempt that fails is not retried on later calls.
    initialised = true;
    if (!device || !library) {
        error = "Volume shader functions are missing";
        std::cerr << "[Volume] " << error << "\n";
        return false;
    }

    // Builds one pipeline around the shared vertex function. On failure it returns null and leaves
    // the reason in `error`; if both pipelines fail, the text of the second one remains.
    const auto buildPipeline = [this](const char* fragmentName, bool heat) -> GPU::Ref<GPU::RenderPipelineState> {
        GPU::Ref<GPU::Function> vertex = library->newFunction("vfx_volume_vertex");
        GPU::Ref<GPU::Function> fragment = library->newFunction(fragmentName);
        if (!vertex || !fragment) {
            error = "Volume shader functions are missing";
            return nullptr;
        }
        GPU::RenderPipelineDescriptor desc;
        desc.label = fragmentName;
        desc.vertexFunction = vertex;
        desc.fragmentFunction = fragment;
        desc.colorAttachments[0].pixelFormat = GPU::PixelFormat::RGBA16Float;
        if (heat) {
            // Both targets use premultiplied "over" blending: result = source + destination * (1 -
            // alpha). A source of 0.3 with alpha 0.5 over 0.4 gives 0.3 + 0.2 = 0.5. The fragment
            // colour must therefore already be multiplied by its alpha.
            for (int a = 0; a < 2; ++a) {
                auto& c = desc.colorAttachments[a];
                c.pixelFormat = a == 0 ? GPU::PixelFormat::RGBA16Float : GPU::PixelFormat::RG16Float;
                c.blendingEnabled = true;
                c.sourceRGBBlendFactor = GPU::BlendFactor::One;
                c.destinationRGBBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
                c.sourceAlphaBlendFactor = GPU::BlendFactor::One;
                c.destinationAlphaBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
            }
        }
        std::string buildError;
        GPU::Ref<GPU::RenderPipelineState> pipeline = device->newRenderPipelineState(desc, &buildError);
        if (!pipeline)
            error = buildError.empty() ? "Cannot create volume pipeline" : buildError;
        return pipeline;
    };
    if (!volumePipeline)
        volumePipeline = buildPipeline("vfx_volume_fragment", true);
    if (!compositePipeline)
        compositePipeline = buildPipeline("vfx_volume_composite", false);
    if (!volumePipeline || !compositePipeline) {
        std::cerr << "[Volume] " << error << "\n";
        return false;
    }

    // Optional: a missing kernel or a failed build leaves `shadowCachePipeline` null, discards the
    // message and lets initialisation continue.
    if (GPU::Ref<GPU::Function> kernel = library->newFunction("vfx_volume_shadow_cache")) {
        std::string ignored;
        shadowCachePipeline = device->newComputePipelineState(kernel, &ignored);
    }
    floatFiltering = device->supports32BitFloatFiltering();

    GPU::TextureDescriptor lut;
    lut.textureType = GPU::TextureType::Type1D;
    // The full table needs linear filtering of 32-bit floats, which not every device offers.
    // Without it a single zeroed half-float texel takes its place, so there is still a texture to
    // bind.
    lut.pixelFormat = floatFiltering ? GPU::PixelFormat::RGBA32Float : GPU::PixelFormat::RGBA16Float;
    lut.width = floatFiltering ? 2048 : 1;
    lut.usage = GPU::TextureUsage::ShaderRead;
    // Shared rather than private storage, because `replaceRegion` writes the texels from the CPU.
    lut.storageMode = GPU::StorageMode::Shared;
    blackBodyLut = device->newTexture(lut);
    if (!blackBodyLut)
        return false;
    blackBodyLut->setLabel("Volume black-body LUT");
    if (floatFiltering) {
        std::vector<float> texels(2048 * 4);
        for (uint32_t i = 0; i < 2048; ++i)
            std::memcpy(&texels[i * 4], blackBodyTexel(i).data(), 16);
        // One row is 2048 texels * 16 bytes = 32768 bytes.
        blackBodyLut->replaceRegion(GPU::Region {{0, 0, 0}, {2048, 1, 1}}, 0, texels.data(), 32768);
    } else {
        const uint16_t zeros[4] = {0, 0, 0, 0};
        blackBodyLut->replaceRegion(GPU::Region {{0, 0, 0}, {1, 1, 1}}, 0, zeros, 8);
    }

    GPU::SamplerDescriptor sampler;
    sampler.minFilter = GPU::SamplerMinMagFilter::Linear;
    sampler.magFilter = GPU::SamplerMinMagFilter::Linear;
    sampler.sAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    sampler.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    // Makes this a comparison sampler: a lookup tests the reference depth against the stored depth
    // instead of returning the depth.
    sampler.compareFunction = GPU::CompareFunction::LessEqual;
    sampler.label = "Volume shadow sampler";
    shadowSampler = device->newSamplerState(sampler);
    GPU::SamplerDescriptor linear;
    linear.minFilter = GPU::SamplerMinMagFilter::Linear;
    linear.magFilter = GPU::SamplerMinMagFilter::Linear;
    linear.label = "Volume linear sampler";
    linearSampler = device->newSamplerState(linear);

    fallbackShadowAtlas = VolumePassTexture(*device, GPU::PixelFormat::Depth32Float, 1, 1, 1,
        GPU::TextureType::Type2D, GPU::TextureUsage::ShaderRead, "Volume fallback shadow atlas");
    fallbackPointShadows = VolumePassTexture(*device, GPU::PixelFormat::Depth32Float, 1, 1, 6,
        GPU::TextureType::Type2DArray, GPU::TextureUsage::ShaderRead, "Volume fallback point shadows");
    // The first 64 bytes hold an identity matrix and the other 48 stay zero. Identity is
    // symmetric, so row or column order makes no difference.
    uint8_t shadowBytes[112] = {};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(shadowBytes, identity, sizeof(identity));
    fallbackShadowBuffer = device->newBuffer(shadowBytes, sizeof(shadowBytes), GPU::ResourceOptions::StorageModeShared);
    return shadowSampler && linearSampler && fallbackShadowAtlas && fallbackPointShadows && fallbackShadowBuffer;
}

// Cache key of path, object address and frame index. The address keeps two loaded assets with the
// same path from sharing entries.
std::string VolumeRenderPass::Impl::frameKey(const VolumeAsset& asset, uint32_t frameIndex)
{
    return asset.path() + "#" + std::to_string(reinterpret_cast<uintptr_t>(&asset)) + ":" + std::to_string(frameIndex);
}

// Makes room for `bytes` by evicting the least recently used entry of either cache until the
// request fits. It charges nothing itself: the caller adds to `residentBytes` once the resource
// exists. With a 128 MiB cap, 120 resident and 12 requested, evicting a 6 MiB entry leaves 114 +
// 12 = 126 and succeeds. Evictions made before a false result are not undone.
bool VolumeRenderPass::Impl::reserve(uint64_t bytes, const Budget& budget)
{
    for (;;) {
        if (residentBytes + bytes <= budget.maxResidentBytes)
            return true;
        auto oldestFrame = frameCache.end();
        // Entries already used in this frame are skipped, since the view being built may still
        // draw them. If only such entries remain, the request fails.
        for (auto it = frameCache.begin(); it != frameCache.end(); ++it)
            if (it->second->lastUsed != frameSerial
                && (oldestFrame == frameCache.end() || it->second->lastUsed < oldestFrame->second->lastUsed))
                oldestFrame = it;
        auto oldestShadow = opticalDepthCache.end();
        for (auto it = opticalDepthCache.begin(); it != opticalDepthCache.end(); ++it)
            if (it->second->lastUsed != frameSerial
                && (oldestShadow == opticalDepthCache.end()
                    || it->second->lastUsed < oldestShadow->second->lastUsed))
                oldestShadow = it;
        const bool haveFrame = oldestFrame != frameCache.end();
        const bool haveShadow = oldestShadow != opticalDepthCache.end();
        if (!haveFrame && !haveShadow)
            return false;
        // On equal age the optical-depth entry goes first, because the comparison is strict.
        if (haveFrame && (!haveShadow || oldestFrame->second->lastUsed < oldestShadow->second->lastUsed)) {
            // The minimum stops the unsigned total from wrapping below zero.
            residentBytes -= std::min(residentBytes, oldestFrame->second->bytes);
            frameCache.erase(oldestFrame);
        } else {
            residentBytes -= std::min(residentBytes, oldestShadow->second->bytes);
            opticalDepthCache.erase(oldestShadow);
        }
    }
}

// Returns the GPU copy of one decoded frame, encoding its upload on a cache miss. Null means the
// frame cannot be used now: nothing decoded, a budget reached, or a failure described in `error`.
// A failed call adds nothing to the cache or the byte counts.
std::shared_ptr<VolumeRenderPass::Impl::GPUFrame> VolumeRenderPass::Impl::upload(GPU::CommandBuffer& commandBuffer,
    const std::shared_ptr<VolumeAsset>& asset, uint32_t frameIndex, const Budget& budget)
{
    if (!asset || !device)
        return nullptr;
    const std::string key = frameKey(*asset, frameIndex);
    if (auto it = frameCache.find(key); it != frameCache.end()) {
        // Refreshing the serial protects the entry from eviction by `reserve` for the rest of this
        // frame and restarts its expiry in `maintainCaches`.
        it->second->lastUsed = frameSerial;
        return it->second;
    }
    std::shared_ptr<VolumeFrame> decoded = asset->frame(frameIndex);
    if (!decoded)
        return nullptr;
    const uint64_t payload = decoded->payload.size();
    // The first upload counted in `stats` passes whatever its size; otherwise a frame larger than
    // the cap could never load. With a 16 MiB cap, a 20 MiB payload goes through at zero, and then
    // even 1 MiB more is refused.
    if (stats.uploadedBytes != 0 && payload + stats.uploadedBytes > budget.maxUploadBytesPerFrame)
        return nullptr;
    // An early check with the payload size as an estimate, so textures are not created when there
    // is clearly no room. The real allocation size is reserved again below.
    if (!reserve(payload, budget))
        return nullptr;

    const VolumeFormat::Header& h = decoded->header;
    // A frame whose counts do not match its payload would read past it: refuse it like a failed allocation.
    const uint64_t pageCount = uint64_t(h.brickCountX) * h.brickCountY * h.brickCountZ;
    const uint32_t aw = h.atlasBricksX * VolumeFormat::kSlotSize, ah = h.atlasBricksY * VolumeFormat::kSlotSize,
                   ad = h.atlasBricksZ * VolumeFormat::kSlotSize;
    // Eight bytes per RGBA16F texel; a page-table entry takes four. A 16 x 16 x 16 atlas with 8
    // pages needs 32768 + 32 = 32800 payload bytes. A longer payload is accepted and its tail
    // ignored.
    const uint64_t atlasBytes = uint64_t(aw) * ah * ad * 8;
    if (pageCount == 0 || aw == 0 || ah == 0 || ad == 0 || pageCount * 4 + atlasBytes > payload) {
        error = "Cannot allocate sparse volume textures";
        return nullptr;
    }
    auto frame = std::make_shared<GPUFrame>();
    frame->header = h;
    frame->lastUsed = frameSerial;
    frame->frameIndex = frameIndex;
    // Held weakly, as the `expired` test in `maintainCaches` shows, so a cached frame does not
    // keep its asset alive.
    frame->asset = asset;
    frame->atlas = VolumePassTexture(*device, GPU::PixelFormat::RGBA16Float, aw, ah, ad, GPU::TextureType::Type3D,
        GPU::TextureUsage::ShaderRead, "VDB sparse brick atlas RGBA16F");
    frame->pageTable = VolumePassTexture(*device, GPU::PixelFormat::R32Uint, h.brickCountX, h.brickCountY,
        h.brickCountZ, GPU::TextureType::Type3D, GPU::TextureUsage::ShaderRead, "VDB sparse indirection");
    if (!frame->atlas || !frame->pageTable) {
        error = "Cannot allocate sparse volume textures";
        return nullptr;
    }
    // The driver's allocated size can exceed the tight payload, and it is this figure that counts
    // against the resident budget.
    const uint64_t textureBytes = frame->atlas->allocatedSize() + frame->pageTable->allocatedSize();
    if (!reserve(textureBytes, budget))
        return nullptr;

    // Staging rows are padded to 256 bytes while payload rows are tight: an atlas 40 texels wide
    // has 320-byte rows stored 512 apart. `atlasStaging` is then a multiple of 256 too, which
    // keeps the page table's offset aligned.
    const uint64_t atlasRow = volumePassAlign256(uint64_t(aw) * 8), atlasImage = atlasRow * ah;
    const uint64_t pageRow = volumePassAlign256(uint64_t(h.brickCountX) * 4), pageImage = pageRow * h.brickCountY;
    const uint64_t atlasStaging = atlasImage * ad;
    const uint64_t length = atlasStaging + pageImage * h.brickCountZ;
    GPU::Ref<GPU::Buffer> staging = device->newUninitializedBuffer(length, GPU::ResourceOptions::StorageModeShared);
    if (!staging || !staging->contents()) {
        error = "Cannot allocate the volume upload staging buffer";
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(staging->contents());
    const uint8_t* in = decoded->payload.data();
    // The payload stores the page table first and the atlas after it; the staging buffer holds
    // them the other way round.
    const uint8_t* atlasIn = in + pageCount * 4;
    const uint64_t atlasTight = uint64_t(aw) * 8;
    // Copied row by row because the two pitches differ. Padding bytes stay unwritten, and the blit
    // does not transfer them.
    for (uint32_t z = 0; z < ad; ++z)
        for (uint32_t y = 0; y < ah; ++y)
            std::memcpy(out + z * atlasImage + y * atlasRow, atlasIn + (uint64_t(z) * ah + y) * atlasTight, atlasTight);
    const uint64_t pageTight = uint64_t(h.brickCountX) * 4;
    for (uint32_t z = 0; z < h.brickCountZ; ++z)
        for (uint32_t y = 0; y < h.brickCountY; ++y)
            std::memcpy(out + atlasStaging + z * pageImage + y * pageRow,
                in + (uint64_t(z) * h.brickCountY + y) * pageTight, pageTight);

    GPU::BlitCommandEncoder* blit = commandBuffer.blitCommandEncoder();
    if (!blit) {
        error = "Cannot allocate the volume upload staging buffer";
        return nullptr;
    }
    blit->setLabel("Stream VDB frame to private Metal textures");
    // This only records the copy. The textures hold the frame once the command buffer reaches this
    // point, so work that samples them has to be encoded afterwards.
    blit->copyFromBuffer(staging, 0, atlasRow, atlasImage, GPU::Size {aw, ah, ad}, frame->atlas, 0, 0, GPU::Origin {});
    blit->copyFromBuffer(staging, atlasStaging, pageRow, pageImage,
        GPU::Size {h.brickCountX, h.brickCountY, h.brickCountZ}, frame->pageTable, 0, 0, GPU::Origin {});
    // The encoder must be closed before another one can be opened on the same command buffer.
    blit->endEncoding();

    // Accounting comes after the last failure exit. Resident bytes use the texture size, while the
    // per-frame upload count uses the payload size, matching the checks above.
    frame->bytes = textureBytes;
    residentBytes += textureBytes;
    stats.uploadedBytes += payload;
    frameCache[key] = frame;
    return frame;
}

// Ages out the three caches by `frameSerial` and frees the render targets once nothing needs them.
// `anyCandidates` tells whether the caller still has volumes to consider.
void VolumeRenderPass::Impl::maintainCaches(bool anyCandidates)
{
    for (auto it = residency.begin(); it != residency.end();) {
        std::shared_ptr<VolumeAsset> asset = it->second.first.lock();
        if (!asset) {
            // An asset that is still alive is asked to trim once, after more than 120 frames
            // without a refresh: last touched at serial 100, it is kept through 220 and trimmed at
            // 221.
            it = residency.erase(it);
        } else if (frameSerial - it->second.second > 120) {
            asset->trim();
            it = residency.erase(it);
        } else {
            ++it;
        }
    }
    // Shared by both GPU caches. An entry goes at once when its asset is gone, otherwise four
    // frames after its last use: used at 100, dropped at 104. Its bytes are returned to the budget
    // before the erase.
    const auto expire = [this](auto& cache) {
        for (auto it = cache.begin(); it != cache.end();) {
            if (it->second->asset.expired() || frameSerial - it->second->lastUsed >= 4) {
                residentBytes -= std::min(residentBytes, it->second->bytes);
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
    };
    expire(frameCache);
    expire(opticalDepthCache);
    // Targets outlive the last visible volume for as long as `residency` has entries, so an effect
    // that briefly disappears does not force their release.
    if (!anyCandidates && residency.empty())
        for (Targets& t : targets) {
            t.release();
            // Clears the recorded dimensions as well, so they do not describe textures that no
            // longer exist.
            t.width = t.height = t.scaledWidth = t.scaledHeight = t.snapshotWidth = t.snapshotHeight = 0;
        }
}

VolumeRenderPass::VolumeRenderPass(const GPU::Ref<GPU::Device>& device, const GPU::Ref<GPU::Library>& library)
    : m_impl(std::make_unique<Impl>(device, library))
{
    // The result is not passed on; a failure shows up through `error()`.
    m_impl->initialize();
}

// Defaulted here because `unique_ptr` needs the complete `Impl` to destroy it, and the public
// header only declares that class.
VolumeRenderPass::~VolumeRenderPass() = default;

bool VolumeRenderPass::isReady() const
{
    // Tests the device alone, so it stays true after a failed pipeline build.
    return m_impl && m_impl->device != nullptr;
}

const VolumeRenderPass::Stats& VolumeRenderPass::stats() const
{
    return m_impl->stats;
}

const std::string& VolumeRenderPass::error() const
{
    return m_impl->error;
}

bool VolumeRenderPass::hasCachedFrames() const
{
    // Residency entries last far longer than GPU entries, over 120 frames against 4. Counting them
    // keeps the caller coming back until the idle assets have been trimmed.
    return !m_impl->frameCache.empty() || !m_impl->opticalDepthCache.empty() || !m_impl->residency.empty();
}

void VolumeRenderPass::collectGpuMemory(GpuMemorySnapshot& snapshot) const
{
    const Impl& impl = *m_impl;
    for (size_t k = 0; k < impl.targets.size(); ++k) {
        const std::string pool = " pool " + std::to_string(k);
        snapshot.texture(impl.targets[k].radiance.get(), "volume_targets", "Volume" + pool);
        snapshot.texture(impl.targets[k].heat.get(), "volume_targets", "Heat" + pool);
        snapshot.texture(impl.targets[k].snapshot.get(), "volume_targets", "Composite" + pool);
    }
    snapshot.texture(impl.blackBodyLut.get(), "volume_assets", "Blackbody LUT");
    snapshot.texture(impl.fallbackShadowAtlas.get(), "volume_assets", "Fallback atlas");
    snapshot.texture(impl.fallbackPointShadows.get(), "volume_assets", "Fallback cube");
    snapshot.buffer(impl.fallbackShadowBuffer.get(), "volume_assets", "Fallback shadow");
    // Labels reuse the cache key, so frames of two assets with the same path remain
    // distinguishable by address.
    for (const auto& [key, frame] : impl.frameCache) {
        snapshot.texture(frame->atlas.get(), "volume_assets", key + " atlas");
        snapshot.texture(frame->pageTable.get(), "volume_assets", key + " pages");
    }
    for (const auto& [key, shadow] : impl.opticalDepthCache)
        snapshot.texture(shadow->texture.get(), "volume_assets", key + " optical depth");
}

} // namespace Solvarin
