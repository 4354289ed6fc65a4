// One view of the volume pass: choose the effects, ask for their frames, stream them, cache self-shadowing,
// ray-integrate at reduced resolution and composite over the view with heat haze.
#include "Rendering/Passes/VolumeCandidates.h"
#include "Core/Math/Finite.h"
#include "Rendering/Volumes/VolumeRenderPassImpl.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Core/Math/Vector4.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace Solvarin {

namespace {

// These sizes are fixed by the byte offsets written below. The parameters end with four 64-byte
// lights from byte 448, and 448 + 4 x 64 = 704; the composite block is twelve floats.
constexpr size_t kVolumeParamsBytes = 704;
constexpr size_t kVolumeShadowRecordBytes = 192;
constexpr size_t kVolumeCompositeBytes = 48;

float volumeViewLength(const Math::Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Transforms a point with the perspective divide. When w is nearly zero the undivided coordinates
// come back, so the divide itself cannot produce infinities.
Math::Vector3 volumeViewPoint(const Math::Matrix4x4& m, const Math::Vector3& p)
{
    Math::Vector4 r = m * Math::Vector4 {p.x, p.y, p.z, 1.0f};
    if (std::fabs(r.w) > 0.00000001f)
        return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

// Copies bytes so that a float can go to any offset of a byte block without aliasing trouble.
// Nothing checks the end of the block: the caller must keep offset + 4 x count within it.
void volumeViewPut(uint8_t* bytes, size_t offset, const float* values, size_t count)
{
    std::memcpy(bytes + offset, values, count * sizeof(float));
}

void volumeViewPut(uint8_t* bytes, size_t offset, float value)
{
    std::memcpy(bytes + offset, &value, sizeof(float));
}

// Writes twelve bytes only, which leaves the fourth float of a 16-byte slot to the caller, as with
// the camera position at 256 and the blend at 268.
void volumeViewPut(uint8_t* bytes, size_t offset, const Math::Vector3& v)
{
    const float f[3] = {v.x, v.y, v.z};
    volumeViewPut(bytes, offset, f, 3);
}

void volumeViewPut(uint8_t* bytes, size_t offset, const Math::Matrix4x4& m)
{
    volumeViewPut(bytes, offset, m.m, 16);
}

bool volumeEntityVisible(const Entity& entity)
{
    return entity.isActiveInHierarchy();
}

/// Volume to world of an affine world-to-volume matrix (a singular 3 x 3 inverts to identity), else the full
/// inverse.
Math::Matrix4x4 volumeToWorldOf(const Math::Matrix4x4& w)
{
    // Affine means a bottom row of 0, 0, 0, 1 within a millionth; only then is it right to invert
    // the 3 x 3 part and the translation separately.
    const bool affine = std::fabs(w(3, 0)) <= 0.000001f && std::fabs(w(3, 1)) <= 0.000001f
        && std::fabs(w(3, 2)) <= 0.000001f && std::fabs(w(3, 3) - 1.0f) <= 0.000001f;
    if (!affine)
        return w.inversed();
    const float a = w(0, 0), b = w(0, 1), c = w(0, 2), d = w(1, 0), e = w(1, 1), f = w(1, 2), g = w(2, 0),
                h = w(2, 1), i = w(2, 2);
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    Math::Matrix4x4 inv = Math::Matrix4x4::Identity;
    if (std::fabs(det) >= 0.00000001f) {
        const float s = 1.0f / det;
        inv(0, 0) = (e * i - f * h) * s;
        inv(0, 1) = (c * h - b * i) * s;
        inv(0, 2) = (b * f - c * e) * s;
        inv(1, 0) = (f * g - d * i) * s;
        inv(1, 1) = (a * i - c * g) * s;
        inv(1, 2) = (c * d - a * f) * s;
        inv(2, 0) = (d * h - e * g) * s;
        inv(2, 1) = (b * g - a * h) * s;
        inv(2, 2) = (a * e - b * d) * s;
    }
    // The inverse translation is the negated old one taken through the inverted 3 x 3. With scale
    // 0.5 and translation 1 on an axis, the inverse has scale 2 and translation -2.
    for (int r = 0; r < 3; ++r)
        inv(r, 3) = -(inv(r, 0) * w(0, 3) + inv(r, 1) * w(1, 3) + inv(r, 2) * w(2, 3));
    return inv;
}

// A candidate whose frames are on the GPU. The candidate pointer leads into the vector held by
// render, which must not grow or shrink while draws exist. The shared pointers hold the frames and
// shadow textures until the passes are encoded.
struct VolumeDraw {
    const VolumeCandidate* candidate = nullptr;
    std::shared_ptr<VolumeRenderPass::Impl::GPUFrame> current;
    // Never null once the draw is listed: it equals `current` when there is nothing to blend
    // towards.
    std::shared_ptr<VolumeRenderPass::Impl::GPUFrame> next;
    float blend = 0.0f;
    // Starts zeroed, so unused light records and padding reach the shader as zeros.
    uint8_t params[kVolumeParamsBytes] {};
    std::shared_ptr<VolumeRenderPass::Impl::ShadowFrame> currentOpticalDepth;
    std::shared_ptr<VolumeRenderPass::Impl::ShadowFrame> nextOpticalDepth;
};

} // namespace

// Runs the cheap component checks first, then the voxel size, the eight projected corners, the
// distance and the scissor; an effect that fails one step is left out. Nothing is uploaded or
// requested here.
std::vector<VolumeCandidate> GatherVolumeCandidates(Scene& scene, const VolumeRenderInputs& inputs,
    uint32_t maxVolumes, uint32_t scaledWidth, uint32_t scaledHeight)
{
    std::vector<VolumeCandidate> candidates;
    for (const auto& owned : scene.getEntities()) {
        Entity& entity = *owned;
        VolumeEffect* effect = entity.getComponent<VolumeEffect>();
        if (!effect || !volumeEntityVisible(entity) || !effect->isEnabled() || effect->finished
            || effect->asset.empty())
            continue;
        if (inputs.excludedNames && inputs.excludedNames->count(entity.getName()))
            continue;
        std::shared_ptr<VolumeAsset> asset = effect->getAsset();
        if (!asset || !entity.getTransform())
            continue;
        const Math::Matrix4x4& world = entity.getTransform()->getWorldMatrix();
        // One non-finite element would spread into the corners, the distance and the sort, so the
        // effect is dropped at once.
        if (!Math::finite(world))
            continue;
        const Math::Vector3 lo = asset->boundsMin(), hi = asset->boundsMax();
        const Math::Vector3 extent = hi - lo;
        const auto& res = asset->resolution();
        // Finds the shortest voxel edge in world space. The edge is transformed with w = 0, so
        // translation has no part in it. A box 2 units wide with 64 voxels under a scale of 3
        // gives 2 / 64 x 3 = 0.09375, and a step of about 0.0703.
        float smallest = 3.4028235e38f;
        for (int axis = 0; axis < 3; ++axis) {
            Math::Vector4 v {0.0f, 0.0f, 0.0f, 0.0f};
            const float edge = (axis == 0 ? extent.x : axis == 1 ? extent.y : extent.z)
                / static_cast<float>(std::max(res[axis], 1u));
            (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = edge;
            const Math::Vector4 w = world * v;
            smallest = std::min(smallest, volumeViewLength({w.x, w.y, w.z}));
        }
        // This also rejects a box that is flat on some axis, which the division by the extent
        // further down relies on.
        if (!std::isfinite(smallest) || smallest < 0.000001f)
            continue;

        Math::Vector3 boxMin {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, boxMax = -boxMin;
        // Each flag survives only if all eight corners lie beyond the same clip plane. A box near
        // a frustum corner can pass while being out of view, but a visible one is not culled.
        bool outside[6] = {true, true, true, true, true, true};
        bool crossing = false;
        float minU = 1.0f, minV = 1.0f, maxU = 0.0f, maxV = 0.0f;
        bool finite = true;
        for (int k = 0; k < 8; ++k) {
            // The bits of k choose the corner: k = 5 takes the high x, the low y and the high z.
            const Math::Vector3 corner {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, k >= 4 ? hi.z : lo.z};
            const Math::Vector3 p = volumeViewPoint(world, corner);
            // Tracked separately because std::min and std::max here keep the old bound when the
            // new value is NaN, so the box alone would not show it.
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            boxMin = {std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z)};
            boxMax = {std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z)};
            const Math::Vector4 c = inputs.viewProjection * Math::Vector4 {p.x, p.y, p.z, 1.0f};
            outside[0] = outside[0] && c.x < -c.w;
            outside[1] = outside[1] && c.y < -c.w;
            outside[2] = outside[2] && c.y > c.w;
            outside[3] = outside[3] && c.x > c.w;
            outside[4] = outside[4] && c.z < 0.0f;
            outside[5] = outside[5] && c.z > c.w;
            // A corner at or behind the camera plane has no usable projection. The plane tests
            // above have already counted it, and the scissor falls back to the whole target.
            if (c.w <= 0.0001f) {
                crossing = true;
                continue;
            }
            // Clip y points up while pixel rows run down, hence the minus for v: x/w = 0.5 and y/w
            // = 0.5 give u = 0.75 and v = 0.25.
            const float u = 0.5f + 0.5f * c.x / c.w, v = 0.5f - 0.5f * c.y / c.w;
            minU = std::min(minU, u);
            minV = std::min(minV, v);
            maxU = std::max(maxU, u);
            maxV = std::max(maxV, v);
        }
        if (!finite || std::any_of(std::begin(outside), std::end(outside), [](bool b) { return b; }))
            continue;
        const Math::Vector3 c = inputs.cameraPosition;
        // The point of the world box closest to the camera. With the camera inside, clamping
        // changes nothing and the distance is 0.
        const Math::Vector3 nearest {std::clamp(c.x, boxMin.x, boxMax.x), std::clamp(c.y, boxMin.y, boxMax.y),
            std::clamp(c.z, boxMin.z, boxMax.z)};
        const float distance = volumeViewLength(c - nearest);
        // Written as a negated comparison so that a NaN on either side rejects the effect.
        if (!(distance <= effect->maxDistance))
            continue;

        VolumeCandidate candidate;
        if (crossing) {
            candidate.scissor = {0, 0, scaledWidth, scaledHeight};
        } else {
            // The bounds are rounded outwards with one more pixel on each side, then held within
            // the target. At width 480, u from 0.25 to 0.5 gives 119 to 241, a scissor 122 wide.
            const auto lower = [](float m, uint32_t size) {
                return static_cast<int64_t>(std::max(0.0f, std::floor(m * static_cast<float>(size)) - 1.0f));
            };
            const auto upper = [](float m, uint32_t size) {
                return std::min<int64_t>(size,
                    static_cast<int64_t>(std::max(0.0f, std::ceil(m * static_cast<float>(size)) + 1.0f)));
            };
            const int64_t x0 = lower(minU, scaledWidth), y0 = lower(minV, scaledHeight);
            const int64_t x1 = upper(maxU, scaledWidth), y1 = upper(maxV, scaledHeight);
            if (x1 <= x0 || y1 <= y0)
                continue;
            candidate.scissor = {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)};
        }
        candidate.effect = effect;
        candidate.asset = asset;
        candidate.centre = (boxMin + boxMax) * 0.5f;
        candidate.distance = distance;
        candidate.step = 0.75f * smallest;
        // Applied right to left: world to asset space, shift by the low corner, divide by the
        // extent. With lo = -1 and hi = 3, an asset coordinate of 1 becomes (1 + 1) / 4 = 0.5.
        const Math::Matrix4x4 toBox = Math::Matrix4x4::Scale({1.0f / extent.x, 1.0f / extent.y, 1.0f / extent.z})
            * Math::Matrix4x4::Translation(-lo);
        candidate.worldToVolume = toBox * world.inversedAffine();
        candidates.push_back(std::move(candidate));
    }
    // Only the kept part is sorted. Volumes at equal distance have no guaranteed order, and a
    // maximum of 0 gives an empty list.
    const size_t keep = std::min<size_t>(maxVolumes, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
        [](const VolumeCandidate& a, const VolumeCandidate& b) { return a.distance < b.distance; });
    candidates.resize(keep);
    return candidates;
}

std::vector<size_t> SelectVolumeLights(const Math::Vector3& centre, float diagonal,
    const std::vector<PreparedLight>& prepared, const std::vector<LightGPUData>& data)
{
    // Kept sorted from heaviest to lightest by insertion, so no list of all the lights has to be
    // built and sorted.
    std::pair<float, size_t> chosen[4];
    uint32_t count = 0;
    const size_t n = std::min(prepared.size(), data.size());
    for (size_t i = 0; i < n; ++i) {
        float weight = data[i].intensity;
        if (data[i].type != 0.0f) {
            const float d = volumeViewLength(centre - prepared[i].position);
            if (d > prepared[i].range + diagonal)
                continue;
            // The floor of 0.25 limits lights close to the centre: intensity 8 weighs 0.5 at
            // distance 4, and 32 at any distance up to 0.5.
            weight = data[i].intensity / std::max(d * d, 0.25f);
        }
        // An infinite weight would outrank every real light, and a NaN one would compare false
        // everywhere and settle at the end of the list.
        if (!std::isfinite(weight))
            continue;
        // Climbs from the lightest entry. With 9, 5, 3, 1 chosen, a weight of 4 stops at index 2
        // and the list becomes 9, 5, 4, 3. Ending at 4 means the list is full and the light is not
        // heavier than the last.
        uint32_t at = count;
        while (at > 0 && weight > chosen[at - 1].first)
            --at;
        if (at >= 4)
            continue;
        // Starting at index 3 at most lets the lightest entry of a full list fall off instead of
        // being written past the array.
        for (uint32_t k = std::min(count, 3u); k > at; --k)
            chosen[k] = chosen[k - 1];
        chosen[at] = {weight, i};
        count = std::min(count + 1, 4u);
    }
    std::vector<size_t> out;
    for (uint32_t k = 0; k < count; ++k)
        out.push_back(chosen[k].second);
    return out;
}

// Finds or builds the self-shadow volume of one frame for one shadow record. A null result is an
// ordinary outcome, when the asset is gone, the budget refuses or an allocation fails; the volume
// is then drawn with the cache flag at 0. It encodes its own compute pass, so render calls it
// before opening the ray pass.
std::shared_ptr<VolumeRenderPass::Impl::ShadowFrame> VolumeRenderPass::Impl::opticalDepth(
    GPU::CommandBuffer& commandBuffer, const GPUFrame& frame, const uint8_t* shadowRecord, const Budget& budget)
{
    std::shared_ptr<VolumeAsset> asset = frame.asset.lock();
    if (!asset)
        return nullptr;
    // The whole record is part of the key, so a change of transform, first light, density or step
    // count gives a new entry. This works only if the record holds no stray bytes.
    std::string key = frameKey(*asset, frame.frameIndex);
    key.append(reinterpret_cast<const char*>(shadowRecord), kVolumeShadowRecordBytes);
    if (auto it = opticalDepthCache.find(key); it != opticalDepthCache.end()) {
        it->second->lastUsed = frameSerial;
        return it->second;
    }
    const auto& h = frame.header;
    // The first check uses four bytes per voxel, so an oversized volume is refused before
    // allocation: 256 cubed needs 67,108,864 bytes. Widening the first factor keeps the product
    // from overflowing 32 bits.
    if (!reserve(uint64_t(h.resolutionX) * h.resolutionY * h.resolutionZ * 4, budget))
        return nullptr;
    auto shadow = std::make_shared<ShadowFrame>();
    shadow->texture = VolumePassTexture(*device, GPU::PixelFormat::R32Float, h.resolutionX, h.resolutionY,
        h.resolutionZ, GPU::TextureType::Type3D, GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite,
        "Native voxel optical-depth cache");
    if (!shadow->texture)
        return nullptr;
    shadow->bytes = shadow->texture->allocatedSize();
    shadow->lastUsed = frameSerial;
    shadow->asset = asset;
    // Asked again with the real size, because an allocation can be larger than its texels. A
    // refusal here lets the new texture go.
    if (!reserve(shadow->bytes, budget))
        return nullptr;
    GPU::ComputeCommandEncoder* encoder = commandBuffer.computeCommandEncoder();
    if (!encoder)
        return nullptr;
    encoder->setLabel("Cache native-resolution volume self shadow");
    encoder->pushDebugGroup("Sparse animated VDB volumes");
    encoder->setComputePipelineState(shadowCachePipeline);
    encoder->setBytes(shadowRecord, kVolumeShadowRecordBytes, 0);
    encoder->setTexture(frame.atlas, 0);
    encoder->setTexture(frame.pageTable, 1);
    encoder->setTexture(shadow->texture, 2);
    // One thread per voxel, in groups of 8 x 4 x 4.
    encoder->dispatchThreads(GPU::Size {h.resolutionX, h.resolutionY, h.resolutionZ}, GPU::Size {8, 4, 4});
    encoder->popDebugGroup();
    encoder->endEncoding();
    // Counted and cached only once the dispatch is encoded, so the returns above leave neither an
    // entry nor bytes behind.
    residentBytes += shadow->bytes;
    opticalDepthCache[key] = shadow;
    return shadow;
}

// Draws the view's volumes and returns the texture that holds the result, which the caller must
// use from then on. It is `colour` when nothing was drawn or the composite went in place, and
// otherwise a texture owned by the pool, which a later call with the same pool may overwrite.
GPU::Ref<GPU::Texture> VolumeRenderPass::render(GPU::CommandBuffer* commandBuffer, Scene* scene,
    const GPU::Ref<GPU::Texture>& colour, const GPU::Ref<GPU::Texture>& depth, const VolumeRenderInputs& inputs)
{
    Impl& impl = *m_impl;
    impl.stats = Stats {};
    impl.stats.decodedBytes = VolumeAsset::totalResidentBytes();
    ++impl.frameSerial;
    if (!commandBuffer || !scene || !colour || !depth)
        return colour;
    const float scale = std::clamp(m_budget.resolutionScale, 0.25f, 1.0f);
    const uint32_t fullW = colour->width(), fullH = colour->height();
    // Rounded up and at least 1: a width of 1921 at scale 0.5 gives 961.
    const uint32_t scaledW = std::max(1u, static_cast<uint32_t>(std::ceil(static_cast<float>(fullW) * scale)));
    const uint32_t scaledH = std::max(1u, static_cast<uint32_t>(std::ceil(static_cast<float>(fullH) * scale)));

    std::vector<VolumeCandidate> candidates;
    if (inputs.hasVolumes)
        candidates = GatherVolumeCandidates(*scene, inputs, m_budget.maxVolumes, scaledW, scaledH);
    impl.stats.visibleVolumes = static_cast<uint32_t>(candidates.size());
    // Runs before the early return so that the caches are tended in views without volumes too.
    impl.maintainCaches(!candidates.empty());
    if (candidates.empty()) {
        impl.stats.residentBytes = impl.residentBytes;
        return colour;
    }
    if (!impl.initialize())
        return colour;

    // Each pool keeps its own targets, so views of different sizes need not rebuild each other's;
    // pool numbers above 2 share the last.
    Impl::Targets& targets = impl.targets[std::min(inputs.pool, 2u)];
    // A missing texture fails this test as well, so a failed allocation is tried again on the next
    // call. The snapshot sizes go to 0 so that the snapshot is rebuilt too.
    if (!(targets.radiance && targets.heat && targets.width == fullW && targets.height == fullH
            && targets.scaledWidth == scaledW && targets.scaledHeight == scaledH)) {
        targets.release();
        targets.width = fullW;
        targets.height = fullH;
        targets.scaledWidth = scaledW;
        targets.scaledHeight = scaledH;
        targets.snapshotWidth = targets.snapshotHeight = 0;
        const uint32_t usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        targets.radiance = VolumePassTexture(*impl.device, GPU::PixelFormat::RGBA16Float, scaledW, scaledH, 1,
            GPU::TextureType::Type2D, usage, "Sparse VFX radiance and transmittance");
        targets.heat = VolumePassTexture(*impl.device, GPU::PixelFormat::RG16Float, scaledW, scaledH, 1,
            GPU::TextureType::Type2D, usage, "Sparse VFX heat refraction");
        if (!targets.radiance || !targets.heat)
            return colour;
    }

    const bool sampleStart = inputs.timestampBuffer && inputs.timestampIndices[0] != ~0u;
    const bool sampleEnd = inputs.timestampBuffer && inputs.timestampIndices[1] != ~0u;
    // A pass without draws that only carries the start timestamp, placed ahead of the uploads and
    // shadow dispatches so that they fall within the measured span. Its contents do not matter,
    // since the ray pass clears the target.
    if (sampleStart) {
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = targets.radiance;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::DontCare;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::DontCare;
        if (GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass)) {
            encoder->pushDebugGroup("Sparse animated VDB volumes");
            encoder->sampleCountersInBuffer(inputs.timestampBuffer, inputs.timestampIndices[0], true);
            encoder->popDebugGroup();
            encoder->endEncoding();
        }
    }

    // Frame requests: per asset the (current, next) pairs of its candidates, then their after frames.
    std::vector<VolumeFrameSample> samples;
    // Effects sharing an asset are merged into one request. The first round adds what is needed
    // now and the second what follows: samples 4, 5, then 6 and 9, 10, then 11 give the list 4, 5,
    // 9, 10, 6, 11.
    std::vector<std::pair<VolumeAsset*, std::vector<uint32_t>>> requests;
    for (const VolumeCandidate& c : candidates)
        samples.push_back(c.effect->sample(*c.asset));
    for (size_t pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < candidates.size(); ++i) {
            VolumeAsset* asset = candidates[i].asset.get();
            auto it = std::find_if(requests.begin(), requests.end(), [asset](const auto& r) { return r.first == asset; });
            if (it == requests.end()) {
                requests.push_back({asset, {}});
                it = requests.end() - 1;
            }
            if (pass == 0) {
                it->second.push_back(samples[i].current);
                it->second.push_back(samples[i].next);
            } else {
                it->second.push_back(samples[i].after);
            }
        }
    for (auto& [asset, list] : requests)
        asset->requestFrames(list);

    std::vector<VolumeDraw> draws;
    std::vector<const VolumeAsset*> counted;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const VolumeCandidate& c = candidates[i];
        // Several effects may share an asset; its pending frames are counted once.
        if (std::find(counted.begin(), counted.end(), c.asset.get()) == counted.end()) {
            counted.push_back(c.asset.get());
            impl.stats.pendingFrames += static_cast<uint32_t>(c.asset->pendingFrames());
            impl.stats.decodedBytes += c.asset->residentBytes();
        }
        impl.residency[c.asset.get()] = {c.asset, impl.frameSerial};
        auto current = impl.upload(*commandBuffer, c.asset, samples[i].current, m_budget);
        auto next = impl.upload(*commandBuffer, c.asset, samples[i].next, m_budget);
        float blend = samples[i].blend;
        // Without the current frame, the next one stands in unblended, then the most recently used
        // cached frame of the same asset. A volume that is still streaming thus holds an older
        // image, and is skipped only when nothing of it is on the GPU.
        if (!current) {
            blend = 0.0f;
            current = next;
            next.reset();
            if (!current) {
                std::shared_ptr<Impl::GPUFrame> latest;
                for (const auto& [key, frame] : impl.frameCache)
                    if (frame->asset.lock() == c.asset && (!latest || frame->lastUsed > latest->lastUsed))
                        latest = frame;
                current = latest;
            }
            if (!current)
                continue;
        }
        // Stamped here as well because the fallback frame comes straight from the cache map.
        current->lastUsed = impl.frameSerial;
        // The ray pass binds two frames for each draw, so a missing next repeats the current one,
        // and blend 0 keeps the result unchanged.
        if (!next) {
            next = current;
            blend = 0.0f;
        }
        VolumeDraw draw;
        draw.candidate = &c;
        draw.current = std::move(current);
        draw.next = std::move(next);
        draw.blend = blend;
        draws.push_back(std::move(draw));
    }
    if (draws.empty())
        return colour;
    // The candidates are ordered nearest first; reversing makes nearer volumes draw over farther
    // ones.
    std::reverse(draws.begin(), draws.end());

    // The background region the heat haze can reach.
    int64_t x0 = fullW, y0 = fullH, x1 = 0, y1 = 0;
    float margin = 0.0f;
    for (const VolumeDraw& d : draws) {
        const GPU::ScissorRect& s = d.candidate->scissor;
        // Scales the scissor back to full resolution, rounding the start down and the end up. From
        // 960 to 1920 wide, 119 to 241 becomes 238 to 482.
        x0 = std::min<int64_t>(x0, int64_t(fullW) * s.x / scaledW);
        y0 = std::min<int64_t>(y0, int64_t(fullH) * s.y / scaledH);
        x1 = std::max<int64_t>(x1, std::min<int64_t>(fullW, int64_t(std::ceil(double(fullW) * (s.x + s.width) / scaledW))));
        y1 = std::max<int64_t>(y1, std::min<int64_t>(fullH, int64_t(std::ceil(double(fullH) * (s.y + s.height) / scaledH))));
        const float heat = d.candidate->effect->heatDistortion;
        // The haze setting is held to 0..0.04 and halved, so it widens the region by at most 2
        // percent of the view; a non-finite setting adds nothing.
        margin = std::max(margin, std::isfinite(heat) ? std::clamp(heat, 0.0f, 0.04f) * 0.5f : 0.0f);
    }
    // The extra two pixels pad the rounding: a margin of 0.02 at width 1920 is 38.4, rounded up to
    // 39, so 41 pixels on each side.
    const int64_t mx = int64_t(std::ceil(margin * fullW)) + 2, my = int64_t(std::ceil(margin * fullH)) + 2;
    const uint32_t rx0 = uint32_t(std::max<int64_t>(0, x0 - mx)), ry0 = uint32_t(std::max<int64_t>(0, y0 - my));
    const uint32_t rx1 = uint32_t(std::min<int64_t>(fullW, x1 + mx)), ry1 = uint32_t(std::min<int64_t>(fullH, y1 + my));
    // A pass should not sample the texture it writes. If `colour` can be a target and has the
    // snapshot's format, the region is copied out and the composite goes back into `colour`.
    // Otherwise `colour` is only read and the snapshot texture becomes the full-size output.
    const bool snapshot = !inputs.upscaled && (colour->usage() & GPU::TextureUsage::RenderTarget)
        && colour->pixelFormat() == GPU::PixelFormat::RGBA16Float && rx1 > rx0 && ry1 > ry0;
    const uint32_t needW = snapshot ? rx1 - rx0 : fullW, needH = snapshot ? ry1 - ry0 : fullH;
    if (!(targets.snapshot && targets.snapshotWidth >= needW && targets.snapshotHeight >= needH)) {
        targets.snapshot.reset();
        // Rounding up to blocks of 128 avoids a new texture each time the region grows a little:
        // 300 becomes 384. The cap at the view size also makes the output case match the view
        // exactly.
        const uint32_t w = std::min((needW + 127) / 128 * 128, fullW), h = std::min((needH + 127) / 128 * 128, fullH);
        targets.snapshot = VolumePassTexture(*impl.device, GPU::PixelFormat::RGBA16Float, w, h, 1,
            GPU::TextureType::Type2D, GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget,
            "VFX refraction background snapshot");
        // A failed allocation records size 0, so the next call tries again.
        targets.snapshotWidth = targets.snapshot ? w : 0;
        targets.snapshotHeight = targets.snapshot ? h : 0;
        if (!targets.snapshot)
            return colour;
    }
    if (snapshot) {
        if (GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder()) {
            blit->setLabel("Snapshot VFX refraction region");
            // The region lands at the snapshot's origin; the composite block carries rx0 and ry0
            // so that the shader can undo the shift.
            blit->copyFromTexture(colour, 0, 0, GPU::Origin {rx0, ry0, 0}, GPU::Size {rx1 - rx0, ry1 - ry0, 1},
                targets.snapshot, 0, 0, GPU::Origin {});
            blit->endEncoding();
        }
    }

    // Parameters, lights and self-shadowing per draw.
    Math::Matrix4x4 viewRotation = inputs.view;
    // Without the translation the inverses give positions relative to the camera, which keeps
    // precision far from the world origin. The camera position is passed separately at byte 256.
    viewRotation(0, 3) = 0.0f;
    viewRotation(1, 3) = 0.0f;
    viewRotation(2, 3) = 0.0f;
    const Math::Matrix4x4 inverseProjectionView = (inputs.projection * viewRotation).inversed();
    const Math::Matrix4x4 inverseSecondary = (inputs.secondaryProjection * viewRotation).inversed();
    const auto& environment = scene->getSettings().environment;
    const Math::Vector3 ambient = environment.ambientColor * environment.ambientIntensity;
    for (VolumeDraw& d : draws) {
        const VolumeCandidate& c = *d.candidate;
        const VolumeEffect& e = *c.effect;
        // Fields set behind `sanitize`'s back must not carry a NaN into the shader.
        const auto fin = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        uint8_t* p = d.params;
        for (size_t m = 0; m < 4; ++m)
            volumeViewPut(p, m * 64, Math::Matrix4x4::Identity);
        volumeViewPut(p, 0, inverseProjectionView);
        volumeViewPut(p, 64, inverseSecondary);
        volumeViewPut(p, 128, c.worldToVolume);
        volumeViewPut(p, 192, inputs.view);
        volumeViewPut(p, 256, inputs.cameraPosition);
        volumeViewPut(p, 268, d.blend);
        const float sizes[4] = {float(scaledW), float(scaledH), 1.0f / float(scaledW), 1.0f / float(scaledH)};
        volumeViewPut(p, 272, sizes, 4);
        volumeViewPut(p, 288, inputs.jitter.data(), 2);
        const auto& ch = d.current->header;
        const auto& nh = d.next->header;
        volumeViewPut(p, 296, (ch.flags & VolumeFormat::kFlagOccupancyMasks) ? 1.0f : 0.0f);
        volumeViewPut(p, 300, (nh.flags & VolumeFormat::kFlagOccupancyMasks) ? 1.0f : 0.0f);
        const float resSteps[4]
            = {float(ch.resolutionX), float(ch.resolutionY), float(ch.resolutionZ), float(std::clamp(e.raySteps, 16u, 256u))};
        // The first twelve bytes are copied into the shadow record below, so they must be written
        // before it is built.
        volumeViewPut(p, 304, resSteps, 4);
        const float atlas[4] = {float(ch.atlasBricksX), float(ch.atlasBricksY), float(ch.atlasBricksZ), fin(e.time)};
        volumeViewPut(p, 320, atlas, 4);
        const float nextAtlas[4]
            = {float(nh.atlasBricksX), float(nh.atlasBricksY), float(nh.atlasBricksZ), impl.floatFiltering ? 1.0f : 0.0f};
        volumeViewPut(p, 336, nextAtlas, 4);
        const float look[4] = {fin(e.densityScale), fin(e.flameAbsorption), fin(e.heatDistortion), float(std::min(e.shadowSteps, 12u))};
        volumeViewPut(p, 352, look, 4);
        const float emission[4] = {fin(e.emissionStrength), fin(e.temperatureScale), fin(e.temperatureOffset),
            (ch.flags & VolumeFormat::kFlagTemperature) ? 1.0f : 0.0f};
        volumeViewPut(p, 368, emission, 4);
        volumeViewPut(p, 384, Math::Vector3 {fin(e.smokeColor.x), fin(e.smokeColor.y), fin(e.smokeColor.z)});
        volumeViewPut(p, 396, fin(e.anisotropy));
        volumeViewPut(p, 400, Math::Vector3 {fin(e.emissionTint.x), fin(e.emissionTint.y), fin(e.emissionTint.z)});
        volumeViewPut(p, 412, c.step);
        volumeViewPut(p, 416, ambient);
        volumeViewPut(p, 432, std::max(inputs.fogRange[0], 0.001f));
        // Keeps an empty range from having zero length: 10 to 10 becomes 10 to 10.01.
        volumeViewPut(p, 436, std::max(inputs.fogRange[1], inputs.fogRange[0] + 0.01f));
        volumeViewPut(p, 440, inputs.fogVolume ? 1.0f : 0.0f);

        uint32_t lightCount = 0;
        if (inputs.lights) {
            const auto& prepared = inputs.lights->preparedLights();
            const auto& data = inputs.lights->lightData();
            const std::vector<size_t> chosen = SelectVolumeLights(
                c.centre, volumeViewLength(c.asset->boundsMax() - c.asset->boundsMin()), prepared, data);
            lightCount = static_cast<uint32_t>(chosen.size());
            for (uint32_t l = 0; l < lightCount; ++l) {
                const PreparedLight& light = prepared[chosen[l]];
                const LightGPUData& g = data[chosen[l]];
                // Each light takes 64 bytes: the fourth starts at 640 and ends at 704, exactly the
                // end of the block.
                const size_t o = 448 + l * 64;
                const bool directional = g.type == 0.0f;
                // A directional light has no position, so the slot holds the direction towards it;
                // the value after it tells the shader which reading applies.
                volumeViewPut(p, o, directional ? -light.direction : light.position);
                volumeViewPut(p, o + 12, directional ? 0.0f : g.type == 2.0f ? 2.0f : 1.0f);
                volumeViewPut(p, o + 16, Math::Vector3 {g.color.x, g.color.y, g.color.z} * g.intensity);
                volumeViewPut(p, o + 28, light.range);
                volumeViewPut(p, o + 32, light.direction);
                volumeViewPut(p, o + 44, g.cosOuterAngle);
                volumeViewPut(p, o + 48, g.cosInnerAngle);
                const bool slots = inputs.shadowData && light.shadowCount > 0;
                // An index of -1 with a count of 0 marks a light without shadow slots, and applies
                // to every light when no shadow data is bound.
                volumeViewPut(p, o + 52, slots ? float(light.shadowIndex) : -1.0f);
                volumeViewPut(p, o + 56, slots ? float(light.shadowCount) : 0.0f);
            }
        }
        // Fills the float after the ambient colour, and is written last because the count is known
        // only now.
        volumeViewPut(p, 428, float(lightCount));

        // Without a light or a shadow step there is nothing to cache, and the pipeline itself may
        // be absent.
        if (impl.shadowCachePipeline && lightCount >= 1 && e.shadowSteps >= 1) {
            const auto record = [&](const Impl::GPUFrame& frame, uint8_t* out) {
                // The record is part of the cache key, so the unwritten gaps, such as bytes 140 to
                // 143, must be zero; leftover stack bytes would make equal records miss.
                std::memset(out, 0, kVolumeShadowRecordBytes);
                volumeViewPut(out, 0, volumeToWorldOf(c.worldToVolume));
                volumeViewPut(out, 64, c.worldToVolume);
                std::memcpy(out + 128, p + 304, 12);
                const float bricks[3] = {float(frame.header.atlasBricksX), float(frame.header.atlasBricksY),
                    float(frame.header.atlasBricksZ)};
                volumeViewPut(out, 144, bricks, 3);
                // Only the heaviest light goes in: its position or direction and its kind. Lights
                // further down the list do not affect the cached volume.
                std::memcpy(out + 160, p + 448, 16);
                // The third value is the haze in the parameter block; here it stays 0, so changing
                // the haze does not rebuild the shadow.
                const float look4[4] = {fin(e.densityScale), fin(e.flameAbsorption), 0.0f, float(std::min(e.shadowSteps, 12u))};
                volumeViewPut(out, 176, look4, 4);
            };
            uint8_t currentRecord[kVolumeShadowRecordBytes];
            record(*d.current, currentRecord);
            d.currentOpticalDepth = impl.opticalDepth(*commandBuffer, *d.current, currentRecord, m_budget);
            if (d.currentOpticalDepth) {
                // A draw that repeats its frame shares one shadow volume, with no second record to
                // build or look up.
                if (d.current == d.next) {
                    d.nextOpticalDepth = d.currentOpticalDepth;
                } else {
                    uint8_t nextRecord[kVolumeShadowRecordBytes];
                    record(*d.next, nextRecord);
                    d.nextOpticalDepth = impl.opticalDepth(*commandBuffer, *d.next, nextRecord, m_budget);
                }
            }
        }
        // The shader is told to use the cache only if both frames have one, as it may blend
        // between them.
        volumeViewPut(p, 444, d.currentOpticalDepth && d.nextOpticalDepth ? 1.0f : 0.0f);
    }

    // Ray integration.
    {
        GPU::RenderPassDescriptor pass;
        for (int a = 0; a < 2; ++a) {
            pass.colorAttachments[a].texture = a == 0 ? targets.radiance : targets.heat;
            // Cleared to zero so that pixels outside every scissor do not keep values from an
            // earlier call.
            pass.colorAttachments[a].loadAction = GPU::LoadAction::Clear;
            pass.colorAttachments[a].clearColor = {0, 0, 0, 0};
            pass.colorAttachments[a].storeAction = GPU::StoreAction::Store;
        }
        GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
        if (!encoder)
            return colour;
        encoder->setLabel("Sparse volume ray integration");
        encoder->pushDebugGroup("Sparse animated VDB volumes");
        encoder->setRenderPipelineState(impl.volumePipeline);
        encoder->setCullMode(GPU::CullMode::None);
        encoder->setViewport({0, 0, double(scaledW), double(scaledH), 0, 1});
        encoder->setFragmentTexture(depth, 0);
        // Fallback resources fill the slots of shadow inputs the view does not have, so no slot is
        // left unbound.
        encoder->setFragmentBuffer(inputs.shadowData ? inputs.shadowData : impl.fallbackShadowBuffer, 0, 1);
        encoder->setFragmentTexture(inputs.shadowAtlas ? inputs.shadowAtlas : impl.fallbackShadowAtlas, 6);
        for (uint32_t k = 0; k < 4; ++k)
            encoder->setFragmentTexture(inputs.pointShadows[k] ? inputs.pointShadows[k] : impl.fallbackPointShadows, 7 + k);
        encoder->setFragmentSamplerState(impl.shadowSampler, 0);
        encoder->setFragmentSamplerState(impl.linearSampler, 1);
        for (const VolumeDraw& d : draws) {
            const bool shadows = d.currentOpticalDepth && d.nextOpticalDepth;
            // The draw is one large triangle, so the scissor is what limits the ray work to the
            // volume's own pixels. It is in scaled pixels, like this viewport.
            encoder->setScissorRect(d.candidate->scissor);
            encoder->setFragmentBytes(d.params, kVolumeParamsBytes, 0);
            encoder->setFragmentTexture(d.current->atlas, 1);
            encoder->setFragmentTexture(d.current->pageTable, 2);
            encoder->setFragmentTexture(d.next->atlas, 3);
            encoder->setFragmentTexture(d.next->pageTable, 4);
            // The atlas merely fills the slot when there is no fog; the flag at byte 440 is then
            // 0. Slots 11 and 12 follow the same rule with the flag at 444.
            encoder->setFragmentTexture(inputs.fogVolume ? inputs.fogVolume : d.current->atlas, 5);
            encoder->setFragmentTexture(shadows ? d.currentOpticalDepth->texture : d.current->atlas, 11);
            encoder->setFragmentTexture(shadows ? d.nextOpticalDepth->texture : d.next->atlas, 12);
            encoder->setFragmentTexture(impl.blackBodyLut, 13);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
            ++impl.stats.drawnVolumes;
        }
        encoder->popDebugGroup();
        encoder->endEncoding();
    }

    // Composite.
    GPU::RenderPassDescriptor pass;
    // In place, loading keeps the pixels outside the scissor. In the other case the triangle
    // writes the whole view, so the old contents are not needed.
    pass.colorAttachments[0].texture = snapshot ? colour : targets.snapshot;
    pass.colorAttachments[0].loadAction = snapshot ? GPU::LoadAction::Load : GPU::LoadAction::DontCare;
    pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
    GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return colour;
    encoder->setLabel("Depth-aware volume upsample and heat composite");
    encoder->pushDebugGroup("Sparse animated VDB volumes");
    encoder->setRenderPipelineState(impl.compositePipeline);
    encoder->setViewport({0, 0, double(fullW), double(fullH), 0, 1});
    // The copy holds only this region, so drawing beyond it would read background that was never
    // copied.
    if (snapshot)
        encoder->setScissorRect({rx0, ry0, rx1 - rx0, ry1 - ry0});
    // Floats 8 and 9 give the snapshot's origin in the view; they are 0 when `colour` itself is
    // sampled.
    const float composite[12] = {float(scaledW), float(scaledH), 1.0f / float(scaledW), 1.0f / float(scaledH),
        inputs.jitter[0], inputs.jitter[1], 0.0f, 0.0f, snapshot ? float(rx0) : 0.0f, snapshot ? float(ry0) : 0.0f,
        float(fullW), float(fullH)};
    static_assert(sizeof(composite) == kVolumeCompositeBytes);
    encoder->setFragmentBytes(composite, sizeof(composite), 0);
    encoder->setFragmentTexture(snapshot ? targets.snapshot : colour, 0);
    encoder->setFragmentTexture(targets.radiance, 1);
    encoder->setFragmentTexture(targets.heat, 2);
    encoder->setFragmentTexture(depth, 3);
    encoder->setFragmentSamplerState(impl.linearSampler, 1);
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    // Taken inside the last pass, after its draw, which closes the span opened by the empty pass
    // above.
    if (sampleEnd)
        encoder->sampleCountersInBuffer(inputs.timestampBuffer, inputs.timestampIndices[1], true);
    encoder->popDebugGroup();
    encoder->endEncoding();
    impl.stats.residentBytes = impl.residentBytes;
    impl.stats.decodedBytes = VolumeAsset::totalResidentBytes();
    return snapshot ? colour : targets.snapshot;
}

} // namespace Solvarin
