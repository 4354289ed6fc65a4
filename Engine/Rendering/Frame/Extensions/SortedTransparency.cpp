/*
 * Merges the transparent draws of several extensions into one back-to-front list and lets each
 * extension draw its stretches of it in turn. readDrawList turns a packet into items, order trims
 * and sorts them, and runs cuts the list wherever the extension changes. renderSortedTransparency
 * drives the frame: it chooses the texture to draw into, fills the frame record, sorts the items
 * of the prepared pass and encodes run by run. An item's packet and entry numbers pass through the
 * sorting unchanged, so the extension can find its own draw again.
 */
#include "Rendering/Frame/Extensions/SortedTransparency.h"

#include "Core/Math/MatrixFloats.h"
#include "Core/Math/Vector3.h"
#include "Core/Time.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin::SortedTransparency {

namespace {

constexpr uint32_t kHeaderSize = 16;
// Each entry is read as three position floats and one word that must be 0, 12 + 4 bytes. Whatever
// follows up to the stride is skipped.
constexpr uint32_t kMinStride = 16;
constexpr uint64_t kMaxPacketLength = 1048576;

// Copies the bytes because packet data need not be aligned for a 32-bit read. The caller makes
// sure that four bytes are there.
uint32_t readU32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// No square root is taken, as it would not change the order. Doubles keep large coordinates apart:
// a difference of 1e20 squares to 1e40, which is infinity in a float.
double squaredDistance(const Item& item, const Math::Vector3& camera)
{
    const double dx = static_cast<double>(item.position[0]) - static_cast<double>(camera.x);
    const double dy = static_cast<double>(item.position[1]) - static_cast<double>(camera.y);
    const double dz = static_cast<double>(item.position[2]) - static_cast<double>(camera.z);
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

bool readDrawList(const SVRenderPacket& packet, uint32_t extension, uint32_t packetIndex, std::vector<Item>& items)
{
    // The minimum length has to be tested before the four header words are read.
    if (packet.size != sizeof(SVRenderPacket) || packet.kind == 0 || !packet.data || packet.length < kHeaderSize
        || packet.length > kMaxPacketLength)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(packet.data);
    const uint32_t headerSize = readU32(bytes);
    const uint32_t count = readU32(bytes + 4);
    const uint32_t stride = readU32(bytes + 8);
    const uint32_t sortKey = readU32(bytes + 12);
    if (headerSize != kHeaderSize || count > kMaxItems || stride < kMinStride || sortKey >= kSortKeys)
        return false;
    // In 64 bits: a 32-bit product wraps for a huge stride and would let a short packet through.
    if (packet.length != uint64_t {kHeaderSize} + uint64_t {count} * uint64_t {stride})
        return false;

    // Remembers where this packet's items begin, so that a bad entry can undo them without
    // touching those of earlier packets.
    const size_t start = items.size();
    items.reserve(start + count);
    for (uint32_t j = 0; j < count; ++j) {
        // With stride 32, entry 2 starts at byte 16 + 2 x 32 = 80. The exact length test and the
        // minimum stride guarantee 16 readable bytes there.
        const uint8_t* entry = bytes + kHeaderSize + size_t {j} * stride;
        Item item;
        std::memcpy(item.position, entry, sizeof(item.position));
        // A NaN position would give a NaN distance, which breaks the strict ordering the sort in
        // order depends on.
        if (!std::isfinite(item.position[0]) || !std::isfinite(item.position[1])
            || !std::isfinite(item.position[2]) || readU32(entry + 12) != 0) {
            items.resize(start);
            return false;
        }
        item.sortKey = sortKey;
        item.extension = extension;
        item.packet = packetIndex;
        item.entry = j;
        items.push_back(item);
    }
    return true;
}

void keepLowestKeys(std::vector<Item>& items)
{
    // Sorts even when nothing has to go, since order relies on the key sequence for equal
    // distances. With 1000 items of key 0 and 100 of key 5, all of key 0 and the first 24 of key 5
    // remain.
    std::stable_sort(
        items.begin(), items.end(), [](const Item& a, const Item& b) { return a.sortKey < b.sortKey; });
    if (items.size() > kMaxItems)
        items.resize(kMaxItems);
}

void order(std::vector<Item>& items, const Math::Vector3& camera)
{
    // The cut comes before any distance is known, so a far item with a low key wins over a near
    // one with a high key.
    keepLowestKeys(items);
    // The distances are computed once: the comparison runs n log n times.
    std::vector<std::pair<double, Item>> keyed;
    keyed.reserve(items.size());
    for (const Item& item : items)
        keyed.emplace_back(squaredDistance(item, camera), item);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        items[i] = keyed[i].second;
}

// Extensions 1, 1, 2, 1 give three runs: two items from index 0, one from 2 and one from 3.
// Joining both runs of extension 1 would break the back-to-front order.
std::vector<Run> runs(const std::vector<Item>& items)
{
    std::vector<Run> result;
    for (size_t i = 0; i < items.size(); ++i) {
        if (result.empty() || result.back().extension != items[i].extension)
            result.push_back({items[i].extension, i, 0});
        // A new run starts with count 0 because its first item is counted here as well.
        ++result.back().count;
    }
    return result;
}

} // namespace Solvarin::SortedTransparency

namespace Solvarin {

namespace {

void copyVector(float* destination, const Math::Vector3& vector)
{
    destination[0] = vector.x;
    destination[1] = vector.y;
    destination[2] = vector.z;
}

/// The pool's copy target for an upscaled colour, made again when the colour's size or format changed;
/// null when it cannot be made.
GPU::Ref<GPU::Texture> copyTarget(GPU::Device& device, GPU::Ref<GPU::Texture>& copy, const GPU::Texture& color)
{
    if (copy && copy->width() == color.width() && copy->height() == color.height()
        && copy->pixelFormat() == color.pixelFormat())
        return copy;
    // A frame still in flight keeps the old copy alive through its command buffer.
    copy.reset();
    GPU::TextureDescriptor desc
        = GPU::TextureDescriptor::texture2D(color.pixelFormat(), color.width(), color.height(), false);
    // Extensions draw into the copy, and later passes of the frame can then sample it.
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    desc.storageMode = GPU::StorageMode::Private;
    copy = device.newTexture(desc);
    if (copy)
        copy->setLabel("Sorted transparency temporal-safe composite");
    return copy;
}

} // namespace

SortedTransparencyStage& Renderer::sortedTransparency()
{
    return m_sortedTransparency.get();
}

void RendererFrameStages::fillSortedFrame(
    Renderer& self, const FrameContext& frame, const GPU::Ref<GPU::Texture>& target, SortedFrameTargets& record)
{
    // Clears the whole record. The draws stay null here, as the references differ per run and are
    // handed to pass.encode.
    record = {};
    ExtensionFrameTargets& context = record.context;
    context.size = sizeof(ExtensionFrameTargets);
    context.stage = static_cast<uint32_t>(MetalExtensionStage::SortedTransparent);
    context.sceneId = frame.scene->getUUID().value();
    context.cameraEntity = frame.cameraEntity ? frame.cameraEntity->getUUID().value() : 0;
    context.frameIndex = frame.frameIndex;
    context.time = frame.time;
    context.deltaTime = frame.deltaTime;
    // Follows the target, since an upscaled colour can be larger than the rendered size.
    context.width = target->width();
    context.height = target->height();
    Math::copyMatrix(context.viewProjection, frame.viewProjection);
    context.commandBuffer = frame.commandBuffer.get();
    context.colorTexture = target.get();
    context.depthTexture = self.m_targets.live().depthTexture.get();
    context.authoring = SceneManager::getInstance().getViewMode() == SceneManager::ViewMode::Scene ? 1 : 0;

    Math::copyMatrix(record.jitteredViewProjection, frame.jitteredViewProjection);
    copyVector(record.cameraPosition, frame.cameraPosition);
    const float fieldOfView = frame.camera ? frame.camera->getFieldOfView() : 0.0f;
    // The field of view is in radians: 1.0472 (60 degrees) at height 1080 gives 2 x 0.5774 / 1080,
    // about 0.00107. Without a camera the result is 0, and the max prevents a division by zero.
    record.pixelAngle = 2.0f * std::tan(fieldOfView * 0.5f) / static_cast<float>(std::max(target->height(), 1u));
    const Transform* transform = frame.cameraEntity ? frame.cameraEntity->getTransform() : nullptr;
    copyVector(record.cameraRight, transform ? transform->right() : Math::Vector3 {1.0f, 0.0f, 0.0f});
    copyVector(record.cameraUp, transform ? transform->up() : Math::Vector3 {0.0f, 1.0f, 0.0f});
    const SceneEnvironmentSettings& environment = self.environment().lighting().settings();
    // One EV step doubles the factor: 0 gives 1, 1 gives 2 and -1 gives 0.5.
    record.exposure = std::exp2(environment.exposureEV);
    record.hdr = target->pixelFormat() == GPU::PixelFormat::RGBA16Float ? 1.0f : 0.0f;
    record.nearClip = frame.camera ? frame.camera->getNearClip() : 0.0f;
    record.farClip = frame.camera ? frame.camera->getFarClip() : 0.0f;
    record.time = Time::s_Time;

    Math::Vector3 ambient = environment.ambientColor * environment.ambientIntensity;
    const Light* light = frame.lighting.mainLight;
    // The main light adds 45 percent of its colour times intensity: ambient 0.2 with a white light
    // of intensity 2 becomes 0.2 + 0.9 = 1.1. A suppressed light adds nothing.
    if (light && light->isEnabled() && light->getEntity() && light->getEntity()->isActiveInHierarchy())
        ambient = ambient + light->color * ((light->runtimeSuppressed ? 0.0f : light->intensity) * 0.45f);
    // The lower bounds keep items from turning fully black in an unlit scene.
    record.ambient[0] = std::clamp(ambient.x, 0.035f, 2.0f);
    record.ambient[1] = std::clamp(ambient.y, 0.04f, 2.0f);
    record.ambient[2] = std::clamp(ambient.z, 0.05f, 2.0f);
    record.skyReflection = self.environment().lighting().getTexture()
        ? std::clamp(environment.iblIntensity * environment.skyIntensity, 0.0f, 0.4f)
        : 0.0f;
}

GPU::Ref<GPU::Texture> RendererFrameStages::renderSortedTransparency(
    Renderer& self, FrameContext& frame, const GPU::Ref<GPU::Texture>& color)
{
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    // Reset ahead of the early returns, so a frame that draws no sorted items reports zeros
    // instead of the previous frame's counts.
    statistics.sortedItems = 0;
    statistics.sortedItemsPerKey.fill(0);
    SortedTransparencyStage& stage = self.sortedTransparency();
    // A reference to the current pool's slot, so the resets and copyTarget below change the stored
    // texture itself.
    GPU::Ref<GPU::Texture>& copy
        = stage.m_copyTextures[static_cast<size_t>(self.m_targets.current()) % SortedTransparencyStage::kPools];
    if (!color || !frame.features.sortedExtensionData || !self.m_targets.live().depthTexture || !self.m_device
        || !frame.commandBuffer) {
        copy.reset();
        return color;
    }

    // The upscaler's output is its history: drawing into it would feed the items back into later frames.
    GPU::Ref<GPU::Texture> target = color;
    if (frame.upscaleEncoded) {
        target = copyTarget(*self.m_device, copy, *color);
        if (!target)
            return color;
        GPU::BlitCommandEncoder* blit = frame.commandBuffer->blitCommandEncoder();
        // If the copy cannot be made, the frame goes on without sorted items; the upscaler's
        // texture is left untouched.
        if (!blit)
            return color;
        blit->copyFromTexture(color, 0, 0, {0, 0, 0}, {color->width(), color->height(), 1}, target, 0, 0, {0, 0, 0});
        // The copy must be encoded and its encoder ended before extensions encode into the same
        // command buffer, as they draw on top of the copied scene.
        blit->endEncoding();
    } else {
        copy.reset();
    }

    SortedFrameTargets record;
    fillSortedFrame(self, frame, target, record);
    MetalExtensions::SortedPass pass = MetalExtensions::prepareSorted(self.m_device.get(), record);
    // Sorting in place lets the run indices below address pass.items directly.
    SortedTransparency::order(pass.items, frame.cameraPosition);
    statistics.sortedItems = static_cast<uint32_t>(pass.items.size());
    for (const SortedTransparency::Item& item : pass.items)
        ++statistics.sortedItemsPerKey[item.sortKey % SortedTransparency::kSortKeys];

    std::vector<SVSortedDrawRef> references;
    for (const SortedTransparency::Run& run : SortedTransparency::runs(pass.items)) {
        references.clear();
        for (size_t i = run.first; i < run.first + run.count; ++i)
            references.push_back({pass.items[i].packet, pass.items[i].entry});
        // Only calls that report success are counted.
        frame.extensionCalls += pass.encode(run.extension, references.data(), references.size()) ? 1 : 0;
    }
    // Later passes must go on with this texture: after upscaling it is the copy, and the colour
    // passed in lacks the sorted items.
    return target;
}

} // namespace Solvarin
