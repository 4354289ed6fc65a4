// Extension instances and their frame calls: one instance per (extension, device, scene, target formats),
// created on first use, called inside a resource encode scope with its own copy of the frame context, kept
// alive with the frame's render data and lease until the command buffer completes; the status document and
// the forget paths.
#include "Rendering/Resources/MetalExtensions.h"

#include "Core/Log.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Rendering/DeviceReleaseHook.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Resources/MetalResourceStorage.h"
#include "Rendering/Resources/ModuleGpuHandles.h"
#include "Rendering/Resources/ModuleGpuTable.h"
#include "Rendering/SceneRefractionExtensions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace Solvarin {

// Runs the modules' render extension code for a frame and keeps what it touched alive until the
// GPU is done. encodeFrame walks the scene's catalog, gets an instance for a matching definition
// from instanceFor, builds its context with moduleContext and hands both to FrameCalls::call,
// which wraps the module function in handle and encode scopes. Three kinds of lock are in play:
// the registry lock finds instances, an instance's callMutex serialises its module code, and its
// stateMutex guards the counters that status reads. After the last call, holdUntilCompleted moves
// the references to the command buffer. Forgetting a scene or device takes instances out of the
// registry, and they are destroyed once no frame holds them.
struct MetalExtensions::Instance {
    Instance() = default;
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Declared first, so it is destroyed last: the destructor still needs the destroy function and
    // guard library it carries. It also keeps the raw definition pointer in the key valid while
    // the instance exists.
    std::shared_ptr<const MetalExtensionDefinition> definition;
    InstanceKey key;
    /// Never reused: the owner of every GPU handle the instance is given or makes.
    uint64_t owner = 0;
    GPU::Ref<GPU::Library> library;
    uint64_t libraryHandle = 0;
    // Made for ABI version 3 definitions and left null for older ones.
    std::shared_ptr<MetalResourceStorage::Owner> storage;
    // What the module's create returned. It stays null when creation failed or threw, and the
    // destructor then skips destroy.
    void* userInstance = nullptr;
    /// Held while the module's create or encode runs (never with the registry lock); guards `created`.
    std::mutex callMutex;
    // Set before creation is attempted, so a create that fails is not tried again on the next
    // frame.
    bool created = false;
    /// Guards the three below, which the status reads under the registry lock.
    mutable std::mutex stateMutex;
    // Nothing here sets this back to false. A failed instance is skipped until it is forgotten and
    // a new one takes its place.
    bool failed = false;
    // Counts successful calls: an instance that encodes in two stages of one frame adds two.
    uint64_t frames = 0;
    std::string error;
};

namespace {

using nlohmann::json;
using Instance = MetalExtensions::Instance;
using InstanceKey = MetalExtensions::InstanceKey;

constexpr uint32_t kContextBytes = 168;
// Written into the context given to version 1 modules, and also the smallest context size
// encodeFrame accepts.
constexpr uint32_t kVersion1ContextBytes = 152;

// One per process, never destroyed: completion handlers may drop instances while the process exits.
struct ExtensionFrameRegistry {
    // Guards the map, not the instances' contents. status takes a stateMutex while holding this
    // lock, so code holding a stateMutex must not take this one.
    std::mutex mutex;
    std::map<InstanceKey, std::shared_ptr<Instance>> instances;
};

ExtensionFrameRegistry& extensionFrameRegistry()
{
    static ExtensionFrameRegistry* const s_registry = new ExtensionFrameRegistry;
    return *s_registry;
}

// Gives null for a missing snapshot, an unknown id and an empty list alike, so callers need one
// test. The result points into the snapshot and is valid as long as the snapshot is held.
const std::vector<SVRenderPacket>* packetsOf(const ModuleRenderData::Snapshot* snapshot, const std::string& id)
{
    if (!snapshot)
        return nullptr;
    const auto it = snapshot->packets.find(id);
    return it == snapshot->packets.end() || it->second.empty() ? nullptr : &it->second;
}

// Module destroy functions run here, on whichever thread dropped the last reference, never under a lock of
// this service.
void releaseInOrder(std::vector<std::shared_ptr<Instance>>& dropped)
{
    // Popping from the back fixes the order: with A, B, C in the list, C's reference goes first
    // and A's last.
    while (!dropped.empty())
        dropped.pop_back();
}

// Moves the matching instances out under the registry lock and returns them, so that the caller
// drops them after the lock is released. Erasing them in place could run a module's destroy
// function while the registry is locked.
std::vector<std::shared_ptr<Instance>> takeInstances(const std::function<bool(const InstanceKey&)>& matches)
{
    std::vector<std::shared_ptr<Instance>> dropped;
    ExtensionFrameRegistry& r = extensionFrameRegistry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.instances.begin(); it != r.instances.end();) {
        if (matches(it->first)) {
            dropped.push_back(std::move(it->second));
            it = r.instances.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

// Runs once per instance, from instanceFor with callMutex held. Problems are recorded through fail
// and not returned, so callers have to ask failed afterwards.
void createInstance(Instance& instance, const MetalExtensionCreateTexts& texts)
{
    const MetalExtensionDefinition& definition = *instance.definition;
    GPU::Device& device = *instance.key.device;
    std::string error;
    instance.library = device.newLibraryWithFile(definition.libraryPath, &error);
    // Without a shader library the module's create is never called, so userInstance stays null.
    if (!instance.library) {
        MetalExtensions::fail(instance, error.empty() ? texts.libraryMissing : error);
        return;
    }
    // The module gets the library as a handle owned by this instance. It lasts until the
    // destructor calls releaseOwner.
    instance.libraryHandle = ModuleGpuHandles::shared().add(
        ModuleGpuKind::Library, instance.owner, ModuleGpuLifetime::Owner, instance.library);
    const bool version3 = definition.abiVersion >= 3;
    SVMetalExtensionCreateInfo info {};
    // The size tells the module how much of the structure it may read: 56 bytes from version 3 on,
    // 48 before, where services also stays null.
    info.size = version3 ? 56 : 48;
    info.version = definition.abiVersion;
    info.device = ModuleGpuTable::api();
    info.library = instance.libraryHandle;
    info.colorPixelFormat = instance.key.colorPixelFormat;
    info.depthPixelFormat = instance.key.depthPixelFormat;
    info.sampleCount = instance.key.sampleCount;
    info.services = version3 ? MetalFrameResources::api() : nullptr;
    // Module code may not submit render data while it builds its pipelines either.
    ModuleRenderData::EncodeScope encoding;
    try {
        // Inside the try, so an exception while making the storage owner marks the instance failed
        // just as a throwing create does.
        if (version3)
            instance.storage = MetalResourceStorage::makeOwner(device);
        // Covers the create call; the scope ends with the try block, before the result is checked
        // for null.
        ModuleGpuTable::CallScope scope(ModuleGpuHandles::shared(), instance.owner, device, &info);
        instance.userInstance = Modules::Host::component(
            definition.guardLibrary, definition.id.c_str(), [&] { return definition.create(&info); });
    } catch (...) {
        MetalExtensions::fail(instance, texts.threw);
        return;
    }
    if (!instance.userInstance)
        MetalExtensions::fail(instance, texts.createdNull);
}

// The module's copy of the refraction frame: the caller's camera values around the extension's context.
SVSceneRefractionFrame refractionCopy(const SceneRefractionTargets& targets, const SVMetalFrameContext& context)
{
    SVSceneRefractionFrame frame {};
    frame.size = sizeof(SVSceneRefractionFrame);
    // Copied by value, so the handles for the call must be written into frame.context and not into
    // the context passed in here.
    frame.context = context;
    std::memcpy(frame.view, targets.view, sizeof(frame.view));
    std::memcpy(frame.projection, targets.projection, sizeof(frame.projection));
    std::memcpy(frame.viewProjection, targets.viewProjection, sizeof(frame.viewProjection));
    std::memcpy(frame.inverseView, targets.inverseView, sizeof(frame.inverseView));
    std::memcpy(frame.inverseProjection, targets.inverseProjection, sizeof(frame.inverseProjection));
    std::memcpy(frame.cameraPosition, targets.cameraPositionTime, sizeof(frame.cameraPosition));
    // The fourth element of cameraPositionTime carries the time, next to the camera position in
    // the first three.
    frame.time = targets.cameraPositionTime[3];
    frame.exposure = targets.exposureScale;
    frame.hdr = targets.hdr;
    return frame;
}

// Names the objects the resource services answer for one instance's call: handles of the call's scope.
class InstanceHandles final : public MetalFrameResources::HandleIssuer {
public:
    explicit InstanceHandles(ModuleGpuTable::CallScope& scope)
        : m_scope(scope)
    {
    }
    uint64_t bufferHandle(const GPU::Ref<GPU::Buffer>& buffer, uint64_t offset, uint64_t length) override
    {
        return m_scope.frameBuffer(buffer, offset, length);
    }
    uint64_t textureHandle(const GPU::Ref<GPU::Texture>& texture) override { return m_scope.frameTexture(texture); }

private:
    ModuleGpuTable::CallScope& m_scope;
};

template <class T>
std::shared_ptr<T> shared(T* object)
{
    // weak_from_this gives null for an object that no shared pointer owns, where shared_from_this
    // would throw. A null pointer also stays null, so an absent depth texture needs no special
    // case.
    return object ? object->weak_from_this().lock() : nullptr;
}

} // namespace

MetalExtensions::Instance::~Instance()
{
    // An instance whose creation failed has no userInstance, so the module is not asked to destroy
    // something it never made.
    if (userInstance && definition && definition->destroy) {
        try {
            Modules::Host::component(definition->guardLibrary, definition->id.c_str(), [this] {
                definition->destroy(userInstance);
                return 0;
            });
        } catch (...) {
            // A destroy that raises or crashes leaves nothing to undo here.
        }
    }
    // Comes after destroy, so the module can still use its handles while it cleans up.
    ModuleGpuHandles::shared().releaseOwner(owner);
}

// Works in two steps. Under the registry lock it finds or inserts an empty instance; after
// releasing that lock it creates the module side under callMutex. A slow create therefore holds up
// callers of this instance but not lookups of others. The returned instance may be a failed one.
std::shared_ptr<Instance> MetalExtensions::instanceFor(
    const std::shared_ptr<const MetalExtensionDefinition>& definition, InstanceKey key, const CreateTexts& texts)
{
    if (!definition || !key.device)
        return nullptr;
    // The caller's key does not carry the definition, so it is filled in here before the lookup.
    key.definition = definition.get();
    std::shared_ptr<Instance> instance;
    {
        ExtensionFrameRegistry& r = extensionFrameRegistry();
        std::lock_guard lock(r.mutex);
        // operator[] inserts a null pointer for a new key, which is how the next test recognises a
        // first use.
        std::shared_ptr<Instance>& slot = r.instances[key];
        if (!slot) {
            slot = std::make_shared<Instance>();
            slot->definition = definition;
            slot->key = key;
            slot->owner = ModuleGpuHandles::shared().newOwner();
        }
        instance = slot;
    }
    // A second thread asking for the same new instance waits here until the first has finished
    // creating it, then finds created set.
    std::lock_guard call(instance->callMutex);
    if (!instance->created) {
        instance->created = true;
        createInstance(*instance, texts);
    }
    return instance;
}

bool MetalExtensions::failed(const Instance& instance)
{
    std::lock_guard lock(instance.stateMutex);
    return instance.failed;
}

uint64_t MetalExtensions::frames(const Instance& instance)
{
    std::lock_guard lock(instance.stateMutex);
    return instance.frames;
}

// Keeps the first message: later failures of the same instance return early, so the log gets one
// line and not one per frame. The log is written after stateMutex is released.
void MetalExtensions::fail(Instance& instance, const std::string& message)
{
    {
        std::lock_guard lock(instance.stateMutex);
        if (instance.failed)
            return;
        instance.failed = true;
        instance.error = message;
    }
    Log::write(LogLevel::Error, "[MetalExtension] " + instance.definition->id + ": " + message);
}

// Builds the context from zero, so the command buffer and texture handles stay 0 until
// FrameCalls::call fills them in. The packets are pointed to, not copied, and must outlive the
// module's use of them.
SVMetalFrameContext MetalExtensions::moduleContext(
    const Instance& instance, const ExtensionFrameTargets& targets, const SVRenderPacket* packets, uint32_t packetCount)
{
    SVMetalFrameContext context {};
    const uint32_t abi = instance.definition->abiVersion;
    context.size = abi == 1 ? kVersion1ContextBytes : kContextBytes;
    context.stage = targets.stage;
    context.sceneId = targets.sceneId;
    context.cameraEntity = targets.cameraEntity;
    context.frameIndex = targets.frameIndex;
    context.time = targets.time;
    context.deltaTime = targets.deltaTime;
    context.width = targets.width;
    context.height = targets.height;
    std::memcpy(context.viewProjection, targets.viewProjection, sizeof(context.viewProjection));
    context.authoring = targets.authoring;
    // Version 1 modules are told a size of 152 and get no packets; from version 2 on the size is
    // 168 and packets are passed when there are some.
    if (abi >= 2 && packets && packetCount > 0) {
        context.packets = packets;
        context.packetCount = packetCount;
    }
    return context;
}

// Held by shared pointer because the completion handler needs it after the FrameCalls object
// itself is gone.
struct MetalExtensions::FrameCalls::Shared {
    GPU::Device* device = nullptr;
    std::shared_ptr<const void> snapshot;
    std::vector<std::shared_ptr<Instance>> instances;
    std::shared_ptr<MetalFrameResources::Lease> lease;
    // Makes holdUntilCompleted install at most one handler, even if it is called again.
    bool held = false;
};

MetalExtensions::FrameCalls::FrameCalls(GPU::Device* device, std::shared_ptr<const void> snapshot)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->device = device;
    m_shared->snapshot = std::move(snapshot);
}

MetalExtensions::FrameCalls::~FrameCalls() = default;

size_t MetalExtensions::FrameCalls::used() const { return m_shared->instances.size(); }

// Makes one module call for an instance and returns whether it succeeded. scopeContext must be the
// context the callback passes on to the module, since the handles are written into it just before
// the call. A zero result, an encoder left open or an exception fails the instance for good; a
// call refused by the early checks leaves its state alone.
bool MetalExtensions::FrameCalls::call(const std::shared_ptr<Instance>& instance, const ExtensionFrameTargets& targets,
    SVMetalFrameContext* scopeContext, const char* failedText, const char* threwText,
    const std::function<int(void*)>& call)
{
    if (!instance || !m_shared->device || !scopeContext || !targets.commandBuffer || failed(*instance))
        return false;
    std::lock_guard callLock(instance->callMutex);
    // Asked again because another thread may have failed the instance while this one waited for
    // callMutex.
    if (failed(*instance))
        return false;
    auto& used = m_shared->instances;
    // Each instance is listed once, however many calls it gets. It is added before the module
    // runs, so a call that fails half way still keeps it alive until the command buffer completes.
    if (std::find(used.begin(), used.end(), instance) == used.end())
        used.push_back(instance);

    const MetalExtensionDefinition& definition = *instance->definition;
    // The frame start stage has no render targets, so the texture handles and objects are left
    // unset for it.
    const bool textures = scopeContext->stage != SV_METAL_STAGE_FRAME_START;
    bool succeeded = false;
    const char* failure = failedText;
    {
        // The frame's objects reach the module as handles of this call only.
        ModuleGpuTable::CallScope gpuCall(ModuleGpuHandles::shared(), instance->owner, *m_shared->device,
            scopeContext, shared(targets.commandBuffer));
        scopeContext->commandBuffer = gpuCall.frameCommandBuffer();
        if (textures) {
            scopeContext->colorTexture = gpuCall.frameTexture(shared(targets.colorTexture));
            scopeContext->depthTexture = gpuCall.frameTexture(shared(targets.depthTexture));
            scopeContext->sourceColorTexture = gpuCall.frameTexture(shared(targets.thirdTexture));
        }
        // Declared before the encode scope, which is given its address through objects, so it is
        // destroyed after that scope.
        InstanceHandles handles(gpuCall);
        MetalFrameResources::FrameObjects objects;
        objects.commandBuffer = targets.commandBuffer;
        if (textures) {
            objects.colorTexture = targets.colorTexture;
            objects.depthTexture = targets.depthTexture;
        }
        objects.handles = &handles;
        ModuleRenderData::EncodeScope encoding;
        MetalFrameResources::EncodeScope scope(
            *m_shared->device, scopeContext, m_shared->lease, instance->storage, definition.id.c_str(), objects);
        try {
            const int result = Modules::Host::component(
                definition.guardLibrary, definition.id.c_str(), [&] { return call(instance->userInstance); });
            // An encoder the module left open is ended by the table; the call fails either way.
            const bool closed = gpuCall.finish();
            // The module reports success with a nonzero result. For example, a result of 1 with an
            // encoder still open counts as a failure.
            succeeded = result != 0 && closed;
        } catch (...) {
            gpuCall.finish();
            failure = threwText;
        }
    }
    // The handle and encode scopes have ended by now, so the outcome is recorded after the call's
    // handles are finished with.
    if (succeeded) {
        std::lock_guard lock(instance->stateMutex);
        ++instance->frames;
    } else {
        fail(*instance, failure);
    }
    return succeeded;
}

void MetalExtensions::FrameCalls::holdUntilCompleted(GPU::CommandBuffer& commandBuffer)
{
    // With no instance used there is nothing to keep for the GPU, and the snapshot goes away with
    // the FrameCalls object.
    if (m_shared->held || m_shared->instances.empty())
        return;
    m_shared->held = true;
    // The handler owns the frame's references from now on; it drops them when the GPU is done, which
    // returns the transient pages and may destroy instances forgotten meanwhile.
    commandBuffer.addCompletedHandler([shared = m_shared](GPU::CommandBuffer&) {
        // Moving the references out leaves the shared state empty. The lease is completed first,
        // then the snapshot is dropped, and the instances go last because that may run module
        // destroy code.
        std::shared_ptr<MetalFrameResources::Lease> lease = std::move(shared->lease);
        MetalFrameResources::complete(lease);
        lease.reset();
        std::vector<std::shared_ptr<Instance>> instances = std::move(shared->instances);
        shared->snapshot.reset();
        releaseInOrder(instances);
    });
}

uint32_t MetalExtensions::encode(GPU::Device* device, const ExtensionFrameTargets& context)
{
    // These two stages need more than a plain context: refraction needs the camera values
    // encodeFrame takes as its third argument, and sorted definitions have a function of their
    // own.
    if (context.stage == SV_METAL_STAGE_SORTED_TRANSPARENT || context.stage == SV_METAL_STAGE_SCENE_REFRACTION)
        return 0;
    return encodeFrame(device, context, nullptr);
}

// Returns the number of calls attempted, not the number that succeeded. A null refraction selects
// the ordinary encode functions, otherwise the encodeRefraction ones.
uint32_t MetalExtensions::encodeFrame(
    GPU::Device* device, const ExtensionFrameTargets& context, const SceneRefractionTargets* refraction)
{
    const uint32_t stage = context.stage;
    if (!device || context.size < kVersion1ContextBytes || !context.commandBuffer
        || (stage != SV_METAL_STAGE_FRAME_START && !context.colorTexture))
        return 0;
    const auto found = catalog(context.sceneId);
    // Leaves early when no definition of the scene uses the stage. The range test comes before the
    // shift, because shifting a 32-bit value by 32 or more is undefined.
    if (!found || stage >= 32 || (found->stageMask >> stage & 1u) == 0)
        return 0;
    // Captured once, so the definitions of this pass see the same packets even if new data is
    // submitted meanwhile.
    const std::shared_ptr<const ModuleRenderData::Snapshot> snapshot = ModuleRenderData::capture(context.sceneId);
    ModuleRenderData::EncodeScope encoding;

    uint64_t colorFormat = 0, depthFormat = 0;
    uint32_t sampleCount = 1;
    if (stage != SV_METAL_STAGE_FRAME_START) {
        colorFormat = static_cast<uint64_t>(context.colorTexture->pixelFormat());
        sampleCount = context.colorTexture->sampleCount();
        if (context.depthTexture)
            depthFormat = static_cast<uint64_t>(context.depthTexture->pixelFormat());
    }

    FrameCalls calls(device, snapshot);
    uint32_t made = 0;
    // The list was sorted by prepare, so extensions encode in ascending order value, then by id.
    for (const auto& definition : found->definitions) {
        if (stage < 1 || stage > 31 || (definition->stages >> stage & 1u) == 0)
            continue;
        if (refraction ? !definition->encodeRefraction : !definition->encode)
            continue;
        const std::vector<SVRenderPacket>* packets = packetsOf(snapshot.get(), definition->id);
        // Refraction has nothing to draw without packets, whereas an ordinary extension is still
        // called without them.
        if (refraction && !packets)
            continue;
        InstanceKey key;
        key.device = device;
        key.sceneId = context.sceneId;
        // A shared instance leaves the formats in its key at their defaults, so stages with
        // different targets find the same instance. Others get one instance per format set, since
        // their pipelines depend on it.
        if (!definition->sharedInstance) {
            key.colorPixelFormat = colorFormat;
            key.depthPixelFormat = depthFormat;
            key.sampleCount = sampleCount;
        }
        const std::shared_ptr<Instance> instance = instanceFor(definition, key);
        if (!instance || failed(*instance))
            continue;
        SVMetalFrameContext copy = moduleContext(*instance, context, packets ? packets->data() : nullptr,
            packets ? static_cast<uint32_t>(packets->size()) : 0);
        // Counted before the call, so a failing extension is included this time and skipped from
        // the next frame on.
        ++made;
        if (refraction) {
            // The module reads the context inside frame, so that one is passed for the handles and
            // not copy.
            SVSceneRefractionFrame frame = refractionCopy(*refraction, copy);
            calls.call(instance, context, &frame.context, "Extension encode failed", "Extension encode threw",
                [&](void* user) { return definition->encodeRefraction(user, &frame); });
        } else {
            calls.call(instance, context, &copy, "Extension encode failed", "Extension encode threw",
                [&](void* user) { return definition->encode(user, &copy); });
        }
    }
    calls.holdUntilCompleted(*context.commandBuffer);
    return made;
}

// Scene 0 stands for no filter: the instances of every scene are counted.
json MetalExtensions::status() { return status(0); }

json MetalExtensions::status(uint64_t sceneId)
{
    json document = json::array();
    const auto found = catalog(sceneId);
    if (!found)
        return document;
    ExtensionFrameRegistry& r = extensionFrameRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& definition : found->definitions) {
        uint64_t instances = 0, frames = 0;
        std::string error;
        // Sums over the instances of one definition. Two instances with 120 and 30 successful
        // calls report 2 instances and 150 frames; if several have failed, the error of the last
        // one in key order is shown.
        for (const auto& [key, instance] : r.instances) {
            if (instance->definition.get() != definition.get() || (sceneId != 0 && key.sceneId != sceneId))
                continue;
            ++instances;
            std::lock_guard state(instance->stateMutex);
            frames += instance->frames;
            if (instance->failed)
                error = instance->error;
        }
        document.push_back(json {{"abiVersion", definition->abiVersion}, {"error", error}, {"frames", frames},
            {"id", definition->id}, {"instances", instances}, {"refraction", definition->encodeRefraction != nullptr},
            {"sharedInstance", definition->sharedInstance}, {"sorted", definition->encodeSorted != nullptr},
            {"stage", definition->stage}, {"stages", definition->stages}});
    }
    return document;
}

// A frame still on the GPU holds its own references, so an instance used there is destroyed by the
// completion handler and not here.
void MetalExtensions::forgetScene(uint64_t sceneId)
{
    auto dropped = takeInstances([sceneId](const InstanceKey& key) { return key.sceneId == sceneId; });
    releaseInOrder(dropped);
}

void MetalExtensions::releaseDevice(GPU::Device* device)
{
    if (!device)
        return;
    // The device's storage and frame resources are retired before its instances are dropped.
    MetalResourceStorage::retire(*device);
    MetalFrameResources::retire(*device);
    auto dropped = takeInstances([device](const InstanceKey& key) { return key.device == device; });
    releaseInOrder(dropped);
}

namespace {

// The initialiser runs during static initialisation and connects this service to the module host,
// the render data service and device release.
[[maybe_unused]] const bool s_extensionFrameHooksInstalled = [] {
    ModuleRenderData::setAcceptsData(&MetalExtensions::acceptsData);
    setDeviceReleaseHook(&MetalExtensions::releaseDevice);
    ModuleHost::setSceneForget(ModuleHost::SceneForgetStep::RenderExtensions,
        [](Scene*, uint64_t sceneUuid) { MetalExtensions::forgetScene(sceneUuid); });
    return true;
}();

} // namespace

} // namespace Solvarin
