#pragma once

// Render extensions of game modules: discovery of the modules' catalogs into one ordered catalog per
// project, one instance per (extension, device, scene, target formats), and the calls of the extensions'
// encode functions at the frame's stages. Modules see only the records of the SDK header: every GPU object
// reaches them as a handle of the GPU call table, valid for the call it came with.
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class Device;
} // namespace GPU

class ModuleLibrary;
struct ExtensionFrameTargets;
class SceneRefractionExtensions;
struct SceneRefractionTargets;

/// Where in the frame an extension runs; bit n of a stage mask is stage n.
enum class MetalExtensionStage : uint32_t {
    Opaque = 1,
    Final = 2,
    FrameStart = 3,
    SortedTransparent = 4,
    SceneRefraction = 5,
};

/// One accepted descriptor of a module; immutable, shared.
struct MetalExtensionDefinition {
    /// Keeps the module library loaded while the definition lives.
    std::shared_ptr<const void> module;
    /// The library the crash guard marks when the module's code crashes; may be null (tests).
    ModuleLibrary* guardLibrary = nullptr;
    std::string moduleId;
    std::string id;
    /// Absolute, canonical path of the extension's shader library.
    std::string libraryPath;
    /// Catalog version of a frame extension (1 to 3); 3 for sorted and refraction extensions.
    uint32_t abiVersion = 0;
    /// Stage mask: 0x10 for sorted, 0x20 for refraction extensions.
    uint32_t stages = 0;
    bool sharedInstance = false;
    /// The descriptor's raw stage field; 4 for sorted, 5 for refraction extensions.
    uint32_t stage = 0;
    int32_t order = 0;
    SVMetalExtensionCreateFn create = nullptr;
    SVMetalExtensionDestroyFn destroy = nullptr;
    SVMetalExtensionEncodeFn encode = nullptr;
    SVSortedMetalEncodeFn encodeSorted = nullptr;
    SVSceneRefractionEncodeFn encodeRefraction = nullptr;
};

/// A project's definitions in run order, and the OR of their stage masks.
struct MetalExtensionCatalog {
    std::vector<std::shared_ptr<const MetalExtensionDefinition>> definitions;
    uint32_t stageMask = 0;
};

/// Registry key of an extension instance; compared member by member in this order.
struct MetalExtensionInstanceKey {
    const MetalExtensionDefinition* definition = nullptr;
    GPU::Device* device = nullptr;
    uint64_t sceneId = 0;
    uint64_t colorPixelFormat = 0;
    uint64_t depthPixelFormat = 0;
    uint32_t sampleCount = 1;
    auto operator<=>(const MetalExtensionInstanceKey&) const = default;
};

/// The failure texts of instance creation (the frame path's by default).
struct MetalExtensionCreateTexts {
    const char* libraryMissing = "Cannot load shader library";
    const char* createdNull = "Extension resource creation failed";
    const char* threw = "Pipeline creation threw";
};

class MetalExtensions {
public:
    using Definitions = std::vector<std::shared_ptr<const MetalExtensionDefinition>>;

    /// Reads the module's three optional catalogs and appends one definition per descriptor to
    /// `definitions` (which holds the project's earlier modules). False with `error` set on the first bad
    /// record; definitions appended before it stay. Queries run under the crash guard of `guardLibrary`.
    static bool discover(void* moduleHandle, std::shared_ptr<const void> module, const std::string& projectRoot,
        const nlohmann::json& moduleJson, Definitions& definitions, std::string& error,
        ModuleLibrary* guardLibrary = nullptr);
    /// As above, the entry points found by `lookup` (null: absent) instead of in a library handle.
    using SymbolLookup = std::function<void*(const char* name)>;
    static bool discover(const SymbolLookup& lookup, std::shared_ptr<const void> module,
        const std::string& projectRoot, const nlohmann::json& moduleJson, Definitions& definitions,
        std::string& error, ModuleLibrary* guardLibrary = nullptr);
    /// The catalog of `definitions` ordered by order (signed), then identifier.
    static std::shared_ptr<const MetalExtensionCatalog> prepare(Definitions definitions);
    /// The catalog serving the scene (0: the host's current one), or null.
    static std::shared_ptr<const MetalExtensionCatalog> catalog(uint64_t sceneId);

    /// The scene's catalog has the stage in its mask; false for stage 32 and above.
    static bool has(uint32_t stage);
    static bool has(uint32_t stage, uint64_t sceneId);
    /// The scene's catalog holds an extension of catalog version 2 or more named exactly `name`.
    static bool acceptsData(const char* name, uint64_t sceneId);

    /// Stages 1, 2 and 3: runs the scene's extensions of the context's stage; stages 4 and 5 do nothing.
    /// Returns the module encode calls made.
    static uint32_t encode(GPU::Device* device, const ExtensionFrameTargets& context);
    /// Runs every extension of the context's stage (with `refraction`: only refraction extensions that
    /// were given packets). Frame-encoding thread. Returns the module encode calls made.
    static uint32_t encodeFrame(
        GPU::Device* device, const ExtensionFrameTargets& context, const SceneRefractionTargets* refraction);

    /// One object per definition of the scene's catalog (0: every scene's instances), in catalog order.
    static nlohmann::json status();
    static nlohmann::json status(uint64_t sceneId);
    /// Drops every instance of the scene; module destroy functions run after the registry lock is released.
    static void forgetScene(uint64_t sceneId);
    /// Retires the device's module storage and transient pools, then drops its instances.
    static void releaseDevice(GPU::Device* device);

    // ---- Sorted transparent and scene-refraction extensions (MetalSortedExtensions.cpp) ----

    /// One transparency pass: the sorted items of the scene's sorted extensions (at most 1024) and the
    /// state its draw calls share. Dropping the last copy hands the instances, the render-data snapshot and
    /// the lease to the frame's command buffer until it completes. Frame-encoding thread.
    class SortedPass {
    public:
        struct State;
        /// Runs the extension numbered `extension` (1-based, as in the items) for `count` (1 to 1024) of its
        /// entries; nothing (false) for a bad number or count, an empty pass or a failed instance. True when
        /// the module was called.
        bool encode(uint32_t extension, const SVSortedDrawRef* draws, size_t count) const;

        std::shared_ptr<State> state;
        /// In extension order, each extension's items stably by sort key, then the whole cut to 1024 the
        /// same way; the transparency pass orders them for drawing.
        std::vector<SortedTransparency::Item> items;
    };
    /// The scene has a catalog and render data, with packets under the name of some sorted extension.
    static bool hasSortedData(uint64_t sceneId);
    /// Reads the packets of the scene's sorted extensions into items, making the instances of those that
    /// contributed some (keyed by the colour target's format and samples and the depth's format). Empty
    /// unless the device, the context's size 168 and stage 4, its command buffer and colour texture are
    /// given and the scene has a catalog and render data.
    static SortedPass prepareSorted(GPU::Device* device, const SortedFrameTargets& frame);

    /// The scene's catalog has stage 5 and some refraction extension has packets this frame.
    static bool hasRefractionData(uint64_t sceneId);
    /// The checks of the refraction record: its head (528, 0, 168, 5), the context's zero words, three
    /// different 2D single-sample textures of `device` at the context's size, colour and source of one
    /// format, depth Depth32Float, colour a render target, source and depth shader-readable.
    static bool acceptsRefractionFrame(const GPU::Device* device, const SceneRefractionTargets& frame);
    /// Runs the scene's refraction extensions that have packets on a record that passes the checks;
    /// nothing otherwise. Returns the module encode calls made.
    static uint32_t encodeRefraction(GPU::Device* device, const SceneRefractionTargets& frame);
    /// The renderer's scene-refraction hook, answered by the two calls above.
    static std::shared_ptr<SceneRefractionExtensions> refractionHook();

    // ---- The instance machinery the sorted and refraction paths share ----

    /// One created extension instance. Destroying it calls the module's destroy function (guarded).
    struct Instance;
    using InstanceKey = MetalExtensionInstanceKey;
    using CreateTexts = MetalExtensionCreateTexts;
    /// The key's instance, created on first use (library, resource owner for version 3, module create). The
    /// module's create runs without the registry lock. A failed instance is returned too: see `failed`.
    static std::shared_ptr<Instance> instanceFor(
        const std::shared_ptr<const MetalExtensionDefinition>& definition, InstanceKey key,
        const CreateTexts& texts = {});
    static bool failed(const Instance& instance);
    /// Successful encode calls of the instance.
    static uint64_t frames(const Instance& instance);
    /// Marks the instance failed with `message` and logs "[MetalExtension] <id>: <message>" once.
    static void fail(Instance& instance, const std::string& message);

    /// The module's copy of `targets` for `instance` without its GPU handles (`FrameCalls::call` fills those
    /// for its call): size 152 and no packets for catalog version 1, else 168 with `packets`.
    static SVMetalFrameContext moduleContext(
        const Instance& instance, const ExtensionFrameTargets& targets, const SVRenderPacket* packets,
        uint32_t packetCount);

    /// What the extension calls of one stage call (or one sorted pass) share: the device, the render-data
    /// snapshot, the instances used and the resource lease. `holdUntilCompleted` hands them to the command
    /// buffer, whose completion finishes the lease and drops the rest.
    class FrameCalls {
    public:
        FrameCalls(GPU::Device* device, std::shared_ptr<const void> snapshot);
        ~FrameCalls();
        FrameCalls(const FrameCalls&) = delete;
        FrameCalls& operator=(const FrameCalls&) = delete;
        /// Runs `call(userInstance)` inside a GPU-table call scope and a resource encode scope on
        /// `scopeContext` (the context the module receives, alone or inside its stage's record), first filling
        /// its command buffer and (but at stage 3) texture handles from `targets`, valid for this call. The
        /// instance's storage owner and identifier label the scope. Non-zero counts a frame; 0, or an encoder
        /// left open, fails the instance with `failedText`, anything raised (a crash included) with
        /// `threwText`. Skips (false) a failed instance. The module runs without the registry lock.
        bool call(const std::shared_ptr<Instance>& instance, const ExtensionFrameTargets& targets,
            SVMetalFrameContext* scopeContext, const char* failedText, const char* threwText,
            const std::function<int(void* userInstance)>& call);
        /// Adds the completion handler when an instance was used; later calls do nothing.
        void holdUntilCompleted(GPU::CommandBuffer& commandBuffer);
        /// Instances called so far, in call order.
        size_t used() const;

    private:
        struct Shared;
        std::shared_ptr<Shared> m_shared;
    };
};

} // namespace Solvarin
