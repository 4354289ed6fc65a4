// The sorted transparent and scene-refraction paths of the render extensions: the packets of the sorted
// extensions become sort items and their draw calls, and the refraction record is checked before the
// refraction extensions run on it.
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/SceneRefractionExtensions.h"

#include <cstring>

namespace Solvarin {

namespace {

using Snapshot = ModuleRenderData::Snapshot;

/// The snapshot's packets under the definition's identifier; null when there are none.
const std::vector<SVRenderPacket>* packetsOf(const Snapshot& snapshot, const MetalExtensionDefinition& definition)
{
    // A key with an empty list counts as no packets. The result points into the snapshot, so it is
    // good only while the caller holds that snapshot.
    const auto found = snapshot.packets.find(definition.id);
    return found == snapshot.packets.end() || found->second.empty() ? nullptr : &found->second;
}

constexpr MetalExtensions::CreateTexts kSortedTexts {
    "Cannot load sorted shader library", "Sorted pipeline creation failed", "Sorted pipeline creation threw"};

} // namespace

// What a prepared pass keeps for its later encode calls. The three vectors grow together, one
// entry per accepted extension.
struct MetalExtensions::SortedPass::State {
    // Members initialise in declaration order, so the snapshot member is copied before the
    // parameter is moved into calls. Declaring calls above snapshot would swap those two steps.
    State(GPU::Device* device, std::shared_ptr<const Snapshot> snapshot)
        : device(device)
        , snapshot(snapshot)
        , calls(device, std::move(snapshot))
    {
    }
    /// The frame's command buffer keeps the instances, the snapshot and the lease until it completes.
    ~State()
    {
        // A pass that accepted no extension has nothing for the GPU to outlive, so it registers
        // nothing.
        if (!instances.empty() && frame.context.commandBuffer)
            calls.holdUntilCompleted(*frame.context.commandBuffer);
    }

    SortedFrameTargets frame;
    GPU::Device* device = nullptr;
    std::shared_ptr<const Snapshot> snapshot;
    /// The instances that contributed items, by extension number - 1, with their definitions and packet
    /// lists.
    std::vector<std::shared_ptr<Instance>> instances;
    std::vector<std::shared_ptr<const MetalExtensionDefinition>> definitions;
    std::vector<std::vector<SVRenderPacket>> packets;
    FrameCalls calls;
};

// Looks only at the catalog and the packet lists and creates no instance. True is therefore no
// promise of items: prepareSorted still drops an extension whose packets yield no draws or whose
// instance failed.
bool MetalExtensions::hasSortedData(uint64_t sceneId)
{
    const std::shared_ptr<const MetalExtensionCatalog> found = catalog(sceneId);
    if (!found)
        return false;
    const std::shared_ptr<const Snapshot> snapshot = ModuleRenderData::capture(sceneId);
    if (!snapshot)
        return false;
    for (const auto& definition : found->definitions) {
        if (definition->encodeSorted && packetsOf(*snapshot, *definition))
            return true;
    }
    return false;
}

MetalExtensions::SortedPass MetalExtensions::prepareSorted(GPU::Device* device, const SortedFrameTargets& frame)
{
    SortedPass pass;
    const ExtensionFrameTargets& context = frame.context;
    // The depth texture is not required here; the colour texture is, because the instance key is
    // built from its format and sample count.
    if (!device || context.size != sizeof(ExtensionFrameTargets)
        || context.stage != static_cast<uint32_t>(MetalExtensionStage::SortedTransparent) || !context.commandBuffer
        || !context.colorTexture)
        return pass;
    const std::shared_ptr<const MetalExtensionCatalog> found = catalog(context.sceneId);
    std::shared_ptr<const Snapshot> snapshot = found ? ModuleRenderData::capture(context.sceneId) : nullptr;
    if (!found || !snapshot)
        return pass;

    // The snapshot is copied in, not moved, because the loop below still reads packets through the
    // local pointer.
    auto state = std::make_shared<SortedPass::State>(device, snapshot);
    state->frame = frame;
    // Module code runs below (instance creation): no render data may be written meanwhile.
    ModuleRenderData::EncodeScope encoding;
    // Formats and sample count belong to the key because a Metal pipeline only fits attachments
    // with the same ones. A depth format of 0 keeps passes without depth apart from those with it.
    InstanceKey key;
    key.device = device;
    key.sceneId = context.sceneId;
    key.colorPixelFormat = static_cast<uint64_t>(context.colorTexture->pixelFormat());
    key.depthPixelFormat = context.depthTexture ? static_cast<uint64_t>(context.depthTexture->pixelFormat()) : 0;
    key.sampleCount = context.colorTexture->sampleCount();
    std::vector<SortedTransparency::Item> items;
    for (const auto& definition : found->definitions) {
        const std::vector<SVRenderPacket>* packets
            = definition->encodeSorted ? packetsOf(*snapshot, *definition) : nullptr;
        if (!packets)
            continue;
        // The number is provisional until the instance is pushed. If the first definition is
        // skipped after this line, the next one is also given 1, which cannot clash because
        // skipped items never reach pass.items.
        const auto extension = static_cast<uint32_t>(state->instances.size() + 1);
        items.clear();
        for (size_t i = 0; i < packets->size(); ++i) {
            // The list is cut after each accepted packet, and the merged list after each
            // extension, so neither has to hold all draws of the frame at once.
            if (SortedTransparency::readDrawList((*packets)[i], extension, static_cast<uint32_t>(i), items))
                SortedTransparency::keepLowestKeys(items);
        }
        // Tested before instanceFor, so an extension without draws does not cause an instance to
        // be created.
        if (items.empty())
            continue;
        key.definition = definition.get();
        std::shared_ptr<Instance> instance = instanceFor(definition, key, kSortedTexts);
        if (!instance || failed(*instance))
            continue;
        // These pushes must stay together and after the last skip, or the extension number stored
        // in the items would index another extension's entry.
        state->instances.push_back(std::move(instance));
        state->definitions.push_back(definition);
        state->packets.push_back(*packets);
        pass.items.insert(pass.items.end(), items.begin(), items.end());
        SortedTransparency::keepLowestKeys(pass.items);
    }
    // State is set even when nothing was accepted; encode then refuses every number, since each is
    // above an instance count of 0.
    pass.state = std::move(state);
    return pass;
}

// Encodes one run of draws that belong to a single extension, using what prepareSorted stored
// under its number.
bool MetalExtensions::SortedPass::encode(uint32_t extension, const SVSortedDrawRef* draws, size_t count) const
{
    // Numbers start at 1: with two accepted extensions, 1 and 2 pass while 0 and 3 are refused.
    // The null test on state has to come before the instance count is read.
    if (extension < 1 || !state || count < 1 || count > SortedTransparency::kMaxItems || !draws
        || extension > state->instances.size())
        return false;
    const std::shared_ptr<Instance>& instance = state->instances[extension - 1];
    // Asked again here because an earlier run of the same pass may have made the instance fail.
    if (failed(*instance))
        return false;
    const std::vector<SVRenderPacket>& packets = state->packets[extension - 1];

    SVSortedMetalFrame copy;
    // Compares total size only. A field added after the context must go to the same place in both
    // structs, as the bytes below are copied without regard to fields.
    static_assert(sizeof(copy) == sizeof(state->frame));
    // Copies just the part behind the leading context, because the module's context is a different
    // type and is built separately by moduleContext.
    std::memcpy(reinterpret_cast<uint8_t*>(&copy) + sizeof(SVMetalFrameContext),
        reinterpret_cast<const uint8_t*>(&state->frame) + sizeof(ExtensionFrameTargets),
        sizeof(copy) - sizeof(SVMetalFrameContext));
    copy.context = moduleContext(*instance, state->frame.context, packets.data(), static_cast<uint32_t>(packets.size()));
    // Must follow the memcpy, which would otherwise overwrite the draw list of this run with the
    // bytes of the stored frame.
    copy.draws = draws;
    copy.drawCount = static_cast<uint32_t>(count);
    const SVSortedMetalEncodeFn encodeSorted = state->definitions[extension - 1]->encodeSorted;
    // The context address passed here lies inside the same copy that the module receives, so both
    // sides refer to one object.
    return state->calls.call(instance, state->frame.context, &copy.context, "Sorted encode failed", "Sorted encode threw",
        [&](void* userInstance) { return encodeSorted(userInstance, &copy); });
}

bool MetalExtensions::hasRefractionData(uint64_t sceneId)
{
    const std::shared_ptr<const MetalExtensionCatalog> found = catalog(sceneId);
    // Bit n of stageMask stands for stage number n. Testing it first avoids capturing a snapshot
    // for scenes with no extension in this stage.
    if (!found || !(found->stageMask & (1u << static_cast<uint32_t>(MetalExtensionStage::SceneRefraction))))
        return false;
    const std::shared_ptr<const Snapshot> snapshot = ModuleRenderData::capture(sceneId);
    if (!snapshot)
        return false;
    for (const auto& definition : found->definitions) {
        if (definition->encodeRefraction && packetsOf(*snapshot, *definition))
            return true;
    }
    return false;
}

bool MetalExtensions::acceptsRefractionFrame(const GPU::Device* device, const SceneRefractionTargets& frame)
{
    const ExtensionFrameTargets& context = frame.context;
    // Sizes and stage are settled before the remaining fields are used, so a record of another
    // layout is turned away early.
    if (frame.size != sizeof(SceneRefractionTargets) || frame.reserved4 != 0
        || context.size != sizeof(ExtensionFrameTargets)
        || context.stage != static_cast<uint32_t>(MetalExtensionStage::SceneRefraction))
        return false;
    // The words at 148 and 164 of the context.
    if (context.reserved[0] != 0 || context.reserved[4] != 0 || !device || !context.commandBuffer
        || context.sceneId == 0)
        return false;
    const GPU::Texture* color = context.colorTexture;
    const GPU::Texture* source = context.thirdTexture;
    const GPU::Texture* depth = context.depthTexture;
    // The three must be distinct: the pass renders to colour while source and depth are read, and
    // Metal does not define reading a texture that is being rendered to.
    if (!color || !source || !depth || color == source || color == depth || source == depth || context.width == 0
        || context.height == 0)
        return false;
    for (const GPU::Texture* texture : {color, source, depth}) {
        // Each texture must belong to this device's backend and match the context's size exactly;
        // a larger texture is refused as well.
        if (texture->deviceBackend() != device->backend().get() || texture->textureType() != GPU::TextureType::Type2D
            || texture->sampleCount() != 1 || texture->width() != context.width
            || texture->height() != context.height)
            return false;
    }
    if (color->pixelFormat() != source->pixelFormat() || depth->pixelFormat() != GPU::PixelFormat::Depth32Float)
        return false;
    // Depth needs ShaderRead only, so a depth texture without RenderTarget usage is accepted.
    return (color->usage() & GPU::TextureUsage::RenderTarget) && (source->usage() & GPU::TextureUsage::ShaderRead)
        && (depth->usage() & GPU::TextureUsage::ShaderRead);
}

uint32_t MetalExtensions::encodeRefraction(GPU::Device* device, const SceneRefractionTargets& frame)
{
    // A refused record gives 0 and never reaches encodeFrame. An accepted one is passed whole,
    // next to its own context.
    return acceptsRefractionFrame(device, frame) ? encodeFrame(device, frame.context, &frame) : 0;
}

namespace {

// Puts the static functions behind the virtual interface. It has no state of its own, so one
// object can serve all callers.
class RefractionHook final : public SceneRefractionExtensions {
public:
    bool hasRefractionData(uint64_t sceneId) override { return MetalExtensions::hasRefractionData(sceneId); }
    uint32_t encodeRefraction(GPU::Device& device, const SceneRefractionTargets& frame) override
    {
        return MetalExtensions::encodeRefraction(&device, frame);
    }
};

} // namespace

std::shared_ptr<SceneRefractionExtensions> MetalExtensions::refractionHook()
{
    // Built on the first call; C++ runs this initialiser once even when several threads arrive
    // together.
    static const std::shared_ptr<SceneRefractionExtensions> hook = std::make_shared<RefractionHook>();
    return hook;
}

} // namespace Solvarin
