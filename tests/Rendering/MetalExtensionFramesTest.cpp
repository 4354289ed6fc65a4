// Extension frame encoding on a device without a GPU: what each extension's copy of the context and its
// create info carry, one instance per key, the failure path and its one log line, what the command buffer's
// completion keeps alive, the status document and the forget paths.
#include "Rendering/Resources/MetalExtensions.h"

#include "Core/Log.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Scene/Entity.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Resources/ModuleGpuTable.h"
#include "Rendering/SceneRefractionExtensions.h"
#include "Scene/Scene.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

// What the in-test extensions do and saw. One extension behaviour per identifier.
struct Behaviour {
    // Nonzero means success, 0 means failure. The failure test initialises this struct by
    // position, so a field added or moved in the middle silently changes its cases.
    int encodeResult = 1;
    bool encodeThrows = false;
    bool createNull = false;
    bool createThrows = false;
    /// Asks the status from inside the encode call (the registry lock must not be held).
    bool readStatus = false;
    // Raises SIGSEGV, so it is used only where the host's crash guard is active.
    bool encodeCrashes = false;
    /// Tries to submit render data from inside the encode call.
    uint64_t writeAs = 0;
    /// Begins a blit encoder through the GPU table and returns with it open.
    bool leaveEncoderOpen = false;
    /// Reserves this many transient bytes through the resource services.
    uint64_t reserve = 0;
};

// A snapshot taken during the encode call. Packets and the first packet's bytes are copied out, so
// expectations can run after the call without following the context's pointers.
struct Seen {
    std::string id;
    SVMetalFrameContext context {};
    json status;
    std::vector<SVRenderPacket> packets;
    std::vector<uint8_t> firstBytes;
    bool wrote = false;
    uint32_t reserved = 0;
    SVMetalBufferSlice slice {};
};

// creates and createdIds are parallel lists, as are refractions and refractionIds: index i in one
// describes the same call as index i in the other.
struct Record {
    std::map<std::string, Behaviour> behaviour;
    std::vector<SVMetalExtensionCreateInfo> creates;
    std::vector<std::string> createdIds;
    std::vector<Seen> encodes;
    std::vector<std::string> destroyed;
    std::vector<SVSceneRefractionFrame> refractions;
    std::vector<std::string> refractionIds;
};
// Global because create receives only its info struct and has no other route to the fixture. SetUp
// resets it, and some tests reset it again midway.
Record s_record;

// Each user instance is the identifier it was made for, with the tables its create info gave.
struct User {
    std::string id;
    const SVGpuTable* gpu = nullptr;
    const SVMetalResourceServices* services = nullptr;
};

// Each N gives a separate set of static callbacks with its own id, since create gets no user
// pointer to tell extensions apart. Extensions living together in one test need different N;
// reusing an N with another id would rename the earlier one.
template <int N>
struct Extension {
    static inline std::string id;
    static void* create(const SVMetalExtensionCreateInfo* info)
    {
        // Recorded before the outcome is chosen, so attempts that throw or return null are counted
        // as well.
        s_record.creates.push_back(*info);
        s_record.createdIds.push_back(id);
        const Behaviour& b = s_record.behaviour[id];
        if (b.createThrows)
            throw std::runtime_error("no pipeline");
        return b.createNull ? nullptr : new User {id, info->device, info->services};
    }
    static void destroy(void* user)
    {
        // The id is copied out before the instance is deleted.
        s_record.destroyed.push_back(static_cast<User*>(user)->id);
        delete static_cast<User*>(user);
    }
    // Reports success and records nothing; sorted extensions appear here only through their status
    // entry.
    static int encodeSorted(void*, const SVSortedMetalFrame*) { return 1; }
    static int encodeRefraction(void* user, const SVSceneRefractionFrame* frame)
    {
        s_record.refractions.push_back(*frame);
        s_record.refractionIds.push_back(static_cast<User*>(user)->id);
        return 1;
    }
    static int encode(void* user, const SVMetalFrameContext* context)
    {
        const Behaviour& b = s_record.behaviour[id];
        Seen seen;
        seen.id = static_cast<User*>(user)->id;
        seen.context = *context;
        if (b.readStatus)
            seen.status = MetalExtensions::status(context->sceneId);
        // Non-null packets are taken to mean at least one, because packets[0] is read without
        // looking at the count.
        if (context->packets) {
            seen.packets.assign(context->packets, context->packets + context->packetCount);
            const auto* first = static_cast<const uint8_t*>(context->packets[0].data);
            seen.firstBytes.assign(first, first + context->packets[0].length);
        }
        const User& self = *static_cast<User*>(user);
        // Extensions below version 3 get no services table, so for them the reservation is
        // skipped.
        if (b.reserve && self.services) {
            std::vector<uint8_t> bytes(b.reserve, 7);
            seen.reserved = self.services->reserveTransient(context, bytes.data(), b.reserve, 16, &seen.slice);
        }
        if (b.writeAs) {
            const uint8_t byte = 1;
            seen.wrote = ModuleRenderData::api()->writeValue(b.writeAs, id.c_str(), 1, 1, &byte, 1);
        }
        // Stored ahead of the failing exits below, so a call that throws, crashes or leaves its
        // encoder open still shows up in encodes.
        s_record.encodes.push_back(seen);
        // Once the blit has begun, control falls through to the normal successful result. The
        // failure the test expects therefore has to come from the host noticing the open encoder.
        if (b.leaveEncoderOpen && self.gpu && !self.gpu->beginBlit(context))
            return 7; // not open after all: the call succeeds, which the test sees
        // Throws an int, so a host that caught only std::exception would let it through.
        if (b.encodeThrows)
            throw 1;
        if (b.encodeCrashes)
            std::raise(SIGSEGV);
        return b.encodeResult;
    }
};

struct CapturedLines : LogSink {
    void write(LogLevel, std::string_view line) override
    {
        // rfind with position 0 can match only at the start, which makes this a prefix test; lines
        // from other parts of the engine are dropped.
        if (line.rfind("[MetalExtension]", 0) == 0)
            lines.emplace_back(line);
    }
    std::vector<std::string> lines;
};

class MetalExtensionFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_record = Record();
        writeFile(folder / "fx.metallib", "SOLVARIN-SHADER-LIBRARY 1\nend\n");
        Log::addSink(log);
        device = GPU::Device::createNoopDevice();
        queue = device->newCommandQueue();
    }
    void TearDown() override
    {
        // Scenes are forgotten first, then whatever the device still holds, then the catalog. The
        // destroy callbacks triggered here write to s_record, which is static and outlives the
        // fixture.
        for (Scene* scene : bound)
            ModuleHost::forgetScene(scene);
        MetalExtensions::releaseDevice(device.get());
        install(nullptr);
        Log::removeSink(log);
    }

    // Builds a definition served by Extension<N>::encode. stages is a bit mask in which bit n
    // stands for stage n: 0x2 is stage 1, 0x6 is stages 1 and 2, 0xE is stages 1 to 3.
    template <int N>
    std::shared_ptr<const MetalExtensionDefinition> frame(
        const std::string& id, uint32_t stages, uint32_t abi = 3, bool shared = false, int32_t order = 0)
    {
        Extension<N>::id = id;
        auto made = std::make_shared<MetalExtensionDefinition>();
        made->id = id;
        made->libraryPath = folder / "fx.metallib";
        made->abiVersion = abi;
        made->stages = stages;
        // For a frame extension the stage field holds the same mask; ofKind overwrites it with the
        // plain stage number.
        made->stage = stages;
        made->sharedInstance = shared;
        made->order = order;
        made->create = &Extension<N>::create;
        made->destroy = &Extension<N>::destroy;
        made->encode = &Extension<N>::encode;
        return made;
    }

    /// A sorted (stage 4) or refraction (stage 5) extension as discovery makes them.
    template <int N>
    std::shared_ptr<const MetalExtensionDefinition> ofKind(const std::string& id, uint32_t stage)
    {
        // Starts from a frame definition to get the common fields, then clears encode and sets one
        // other callback. Stage 4 ends up with stage 4 and stages 16.
        auto made = std::make_shared<MetalExtensionDefinition>(*frame<N>(id, 1u << stage));
        made->stage = stage;
        made->encode = nullptr;
        if (stage == 4)
            made->encodeSorted = &Extension<N>::encodeSorted;
        else
            made->encodeRefraction = &Extension<N>::encodeRefraction;
        return made;
    }

    void install(std::shared_ptr<const MetalExtensionCatalog> catalog)
    {
        // The registry mutex guards the catalog pointer, so it is held for the swap. Passing null
        // removes the catalog.
        auto& registry = moduleRegistry();
        std::lock_guard lock(registry.mutex);
        registry.renderCatalog = std::move(catalog);
    }
    /// A scene served by `definitions`.
    Scene& scene(MetalExtensions::Definitions definitions)
    {
        // The catalog goes in before the scene is bound, so binding happens with these definitions
        // in place.
        install(MetalExtensions::prepare(std::move(definitions)));
        // The reference stays valid when the vector grows, because each Scene is a separate heap
        // object.
        Scene& made = *scenes.emplace_back(std::make_unique<Scene>("Extensions"));
        ModuleHost::bindScene(&made);
        bound.push_back(&made);
        return made;
    }

    // The 64 x 32 size matches the width and height that targets() reports.
    GPU::Ref<GPU::Texture> texture(GPU::PixelFormat format, uint32_t usage = GPU::TextureUsage::RenderTarget)
    {
        auto desc = GPU::TextureDescriptor::texture2D(format, 64, 32, false);
        desc.usage = usage;
        return device->newTexture(desc);
    }

    // Fills in the textures for every stage, including frame begin, which lets tests check that
    // the encoder drops them there. The pointers are borrowed from the fixture's references, and a
    // texture a test did not create is null.
    ExtensionFrameTargets targets(const Scene& forScene, uint32_t stage, GPU::CommandBuffer* commandBuffer)
    {
        ExtensionFrameTargets context;
        context.stage = stage;
        context.sceneId = forScene.getUUID().value();
        context.frameIndex = 7;
        context.width = 64;
        context.height = 32;
        context.commandBuffer = commandBuffer;
        context.colorTexture = color.get();
        context.depthTexture = depth.get();
        context.thirdTexture = source.get();
        return context;
    }
    /// Encodes one stage into a new command buffer, commits it and waits for its completion handlers.
    uint32_t frameOf(const Scene& forScene, uint32_t stage)
    {
        // Returns the call count reported by encode. By then the completion handlers have run, so
        // whatever the command buffer kept alive for this frame has been let go.
        auto commandBuffer = queue->commandBuffer();
        const uint32_t calls = MetalExtensions::encode(device.get(), targets(forScene, stage, commandBuffer.get()));
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return calls;
    }
    // Lists frame encodes in call order; refraction calls are recorded separately in
    // refractionIds.
    std::vector<std::string> encodedIds() const
    {
        std::vector<std::string> ids;
        for (const Seen& seen : s_record.encodes)
            ids.push_back(seen.id);
        return ids;
    }

    // Declared first, so it is constructed before the other members and destroyed after them,
    // covering the lifetime of the scenes and the device. Some tests have a local owner that hides
    // it.
    ModuleHost::ExecutionScope owner;
    TempFolder folder;
    std::shared_ptr<CapturedLines> log = std::make_shared<CapturedLines>();
    // Declared ahead of the queue and textures so that its reference is dropped after theirs.
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Texture> color, depth, source;
    std::vector<std::unique_ptr<Scene>> scenes;
    // Borrowed pointers into scenes, for TearDown to forget. A test that binds a scene by hand
    // must add it here.
    std::vector<Scene*> bound;
};

TEST_F(MetalExtensionFrames, EachExtensionGetsItsOwnCopyOfTheContext)
{
    color = texture(GPU::PixelFormat::RGBA16Float);
    depth = texture(GPU::PixelFormat::Depth32Float);
    source = texture(GPU::PixelFormat::RGBA16Float, GPU::TextureUsage::ShaderRead);
    Scene& s = scene({frame<1>("fx.one", 0xE, 1, true), frame<2>("fx.two", 0xE, 2, true), frame<3>("fx.three", 0xE, 3, true)});
    for (const uint32_t stage : {3u, 1u, 2u}) {
        SCOPED_TRACE(stage);
        s_record.encodes.clear();
        EXPECT_EQ(frameOf(s, stage), 3u);
        ASSERT_EQ(s_record.encodes.size(), 3u);
        for (const Seen& seen : s_record.encodes) {
            const SVMetalFrameContext& c = seen.context;
            // Version 1 is told a context of 152 bytes, later versions 168, so the reported size
            // follows each extension's own version and not the host's struct.
            EXPECT_EQ(c.size, seen.id == "fx.one" ? 152u : 168u);
            EXPECT_EQ(c.stage, stage);
            EXPECT_EQ(c.sceneId, s.getUUID().value());
            EXPECT_EQ(c.frameIndex, 7u);
            EXPECT_EQ(c.width, 64u);
            EXPECT_NE(c.commandBuffer, 0u);
            // Frame begin carries no textures whatever the caller filled in.
            EXPECT_EQ(c.colorTexture != 0, stage != 3);
            EXPECT_EQ(c.depthTexture != 0, stage != 3);
            EXPECT_EQ(c.sourceColorTexture != 0, stage != 3);
            EXPECT_EQ(c.packets, nullptr);
            EXPECT_EQ(c.packetCount, 0u);
        }
        // Handles belong to their instance: no two extensions hold the same one.
        EXPECT_NE(s_record.encodes[0].context.commandBuffer, s_record.encodes[1].context.commandBuffer);
    }
    // Shared instances: one each for all three stages, made with colour 0, depth 0 and one sample.
    ASSERT_EQ(s_record.creates.size(), 3u);
    // Ids are looked up per entry, so the loop does not depend on the order in which instances
    // were created.
    for (size_t i = 0; i < 3; ++i) {
        const SVMetalExtensionCreateInfo& info = s_record.creates[i];
        const std::string& id = s_record.createdIds[i];
        const uint32_t abi = id == "fx.one" ? 1 : id == "fx.two" ? 2 : 3;
        // The difference is the size of one 64-bit pointer, in line with services being set only
        // for version 3.
        EXPECT_EQ(info.size, abi == 3 ? 56u : 48u);
        EXPECT_EQ(info.version, abi);
        EXPECT_EQ(info.device, ModuleGpuTable::api());
        EXPECT_NE(info.library, 0u);
        EXPECT_EQ(info.colorPixelFormat, 0u);
        EXPECT_EQ(info.depthPixelFormat, 0u);
        EXPECT_EQ(info.sampleCount, 1u);
        EXPECT_EQ(info.services != nullptr, abi == 3);
    }
}

TEST_F(MetalExtensionFrames, PacketsReachExtensionsOfVersion2AndUp)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    Scene& s = scene({frame<1>("fx.one", 0x2, 1), frame<2>("fx.two", 0x2, 2)});
    const uint64_t owner = ModuleHost::handle(s.createEntity("Writer"));
    const SVRenderDataService* data = ModuleRenderData::api();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Values are accepted only under the name of an extension of version 2 or more.
    EXPECT_FALSE(data->writeValue(owner, "fx.one", 1, 5, bytes, 4));
    // No extension of this name is in the catalog, so the write is refused.
    EXPECT_FALSE(data->writeValue(owner, "fx.three", 1, 5, bytes, 4));
    // The arguments after the name are key 9 and kind 5, as the packet checked further down shows.
    ASSERT_TRUE(data->writeValue(owner, "fx.two", 9, 5, bytes, 4));
    s_record.behaviour["fx.two"].writeAs = owner;
    frameOf(s, 1);
    ASSERT_EQ(s_record.encodes.size(), 2u);
    const Seen& one = s_record.encodes[0];
    // The version 1 extension still runs; it just sees the short context and no packets.
    EXPECT_EQ(one.context.size, 152u);
    EXPECT_TRUE(one.packets.empty());
    const Seen& two = s_record.encodes[1];
    ASSERT_EQ(two.packets.size(), 1u);
    const SVRenderPacket& packet = two.packets[0];
    EXPECT_EQ(std::make_tuple(packet.size, packet.kind, packet.owner, packet.key, packet.length),
        std::make_tuple(40u, 5u, owner, uint64_t(9), uint64_t(4)));
    EXPECT_EQ(two.firstBytes, (std::vector<uint8_t> {1, 2, 3, 4}));
    // No render data is submitted from inside an extension call.
    EXPECT_FALSE(two.wrote);
    // Exactly the write refused inside the call, now accepted, so the refusal came from being
    // inside the call and not from the arguments.
    EXPECT_TRUE(data->writeValue(owner, "fx.two", 1, 1, bytes, 1));
}

TEST_F(MetalExtensionFrames, RefractionExtensionsRunOnlyWithPacketsAndGetTheWholeFrame)
{
    color = texture(GPU::PixelFormat::RGBA16Float);
    depth = texture(GPU::PixelFormat::Depth32Float, GPU::TextureUsage::ShaderRead);
    source = texture(GPU::PixelFormat::RGBA16Float, GPU::TextureUsage::ShaderRead);
    // One refraction extension gets a packet, one gets none, and a frame extension gets a packet
    // but belongs to stage 1. Only the first may run.
    Scene& s = scene({ofKind<1>("fx.ripple", 5), ofKind<2>("fx.idle", 5), frame<3>("fx.frame", 0x2)});
    const uint64_t owner = ModuleHost::handle(s.createEntity("Writer"));
    const uint8_t byte = 1;
    ASSERT_TRUE(ModuleRenderData::api()->writeValue(owner, "fx.ripple", 1, 1, &byte, 1));
    ASSERT_TRUE(ModuleRenderData::api()->writeValue(owner, "fx.frame", 1, 1, &byte, 1));

    auto commandBuffer = queue->commandBuffer();
    SceneRefractionTargets frame;
    frame.context = targets(s, 5, commandBuffer.get());
    frame.view[0] = 3.0f;
    frame.inverseProjection[15] = 5.0f;
    // Position and time travel in one four-element array: element 0 must arrive as
    // cameraPosition[0] and element 3 as time. Each field gets its own value, so most mix-ups
    // would show.
    frame.cameraPositionTime[0] = 1.0f;
    frame.cameraPositionTime[3] = 9.5f;
    frame.exposureScale = 2.0f;
    frame.hdr = 1.0f;
    EXPECT_EQ(MetalExtensions::encodeFrame(device.get(), frame.context, &frame), 1u);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // Neither the extension without packets nor the frame extension ran, and no instance was made for them.
    EXPECT_EQ(s_record.refractionIds, (std::vector<std::string> {"fx.ripple"}));
    EXPECT_EQ(s_record.createdIds, (std::vector<std::string> {"fx.ripple"}));
    ASSERT_EQ(s_record.refractions.size(), 1u);
    const SVSceneRefractionFrame& seen = s_record.refractions[0];
    EXPECT_EQ(seen.size, 528u);
    EXPECT_EQ(seen.context.size, 168u);
    EXPECT_EQ(seen.context.stage, 5u);
    // The packet written for fx.frame is not counted: an extension is handed only the packets
    // under its own name.
    EXPECT_EQ(seen.context.packetCount, 1u);
    EXPECT_NE(seen.context.colorTexture, 0u);
    EXPECT_NE(seen.context.depthTexture, 0u);
    EXPECT_NE(seen.context.sourceColorTexture, 0u);
    EXPECT_EQ(seen.view[0], 3.0f);
    EXPECT_EQ(seen.inverseProjection[15], 5.0f);
    EXPECT_EQ(seen.cameraPosition[0], 1.0f);
    EXPECT_EQ(seen.time, 9.5f);
    EXPECT_EQ(seen.exposure, 2.0f);
    EXPECT_EQ(seen.hdr, 1.0f);
    ASSERT_EQ(s_record.creates.size(), 1u);
    EXPECT_EQ(s_record.creates[0].colorPixelFormat, uint64_t(GPU::PixelFormat::RGBA16Float));
    // The depth format is reported even though this depth texture is only readable by shaders and
    // is not a render target.
    EXPECT_EQ(s_record.creates[0].depthPixelFormat, uint64_t(GPU::PixelFormat::Depth32Float));
}

TEST_F(MetalExtensionFrames, InstancesAreKeyedByTargetFormatsUnlessShared)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    depth = texture(GPU::PixelFormat::Depth32Float);
    Scene& s = scene({frame<1>("fx.own", 0x6), frame<2>("fx.shared", 0x6, 3, true)});
    frameOf(s, 1);
    frameOf(s, 2);
    // Only the colour format changes, which is enough to give fx.own a new key.
    color = texture(GPU::PixelFormat::RGBA16Float);
    frameOf(s, 1);
    // Frame one creates both, frame two at another stage reuses them because the stage is not part
    // of the key, and frame three creates a second fx.own only. The shared instance serves all
    // three.
    EXPECT_EQ(s_record.createdIds, (std::vector<std::string> {"fx.own", "fx.shared", "fx.own"}));
    ASSERT_EQ(s_record.creates.size(), 3u);
    EXPECT_EQ(s_record.creates[0].colorPixelFormat, uint64_t(GPU::PixelFormat::BGRA8Unorm));
    EXPECT_EQ(s_record.creates[0].depthPixelFormat, uint64_t(GPU::PixelFormat::Depth32Float));
    EXPECT_EQ(s_record.creates[2].colorPixelFormat, uint64_t(GPU::PixelFormat::RGBA16Float));
    const json status = MetalExtensions::status(s.getUUID().value());
    EXPECT_EQ(status[0]["instances"], 2);
    // Frames are summed over the extension's instances: two with the first colour format plus one
    // with the second.
    EXPECT_EQ(status[0]["frames"], 3);
    EXPECT_EQ(status[1]["instances"], 1);
    EXPECT_EQ(status[1]["frames"], 3);

    // Frame begin has no targets: whatever the caller filled in, the key is colour 0, depth 0, one sample.
    s_record = Record();
    // The colour and depth textures are still set on the fixture here, so zero formats in the
    // create info show that they were ignored.
    Scene& begin = scene({frame<3>("fx.begin", 1u << 3)});
    frameOf(begin, 3);
    ASSERT_EQ(s_record.creates.size(), 1u);
    EXPECT_EQ(std::make_tuple(s_record.creates[0].colorPixelFormat, s_record.creates[0].depthPixelFormat,
                  s_record.creates[0].sampleCount),
        std::make_tuple(uint64_t(0), uint64_t(0), 1u));
}

TEST_F(MetalExtensionFrames, AFailedInstanceLogsOnceAndTheOthersRunOn)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    struct Case {
        Behaviour behaviour;
        std::string error;
        bool created;
    };
    // Values are positional in Behaviour. The sixth is encodeCrashes; the last row passes 0 for
    // writeAs to reach leaveEncoderOpen, the eighth.
    const Case cases[] = {
        {{0, false, false, false, false}, "Extension encode failed", true},
        {{1, true, false, false, false}, "Extension encode threw", true},
        {{1, false, true, false, false}, "Extension resource creation failed", false},
        {{1, false, false, true, false}, "Pipeline creation threw", false},
        {{1, false, false, false, false, true}, "Extension encode threw", true},
        {{1, false, false, false, false, false, 0, true}, "Extension encode failed", true},
    };
    for (const Case& c : cases) {
        if (c.behaviour.encodeCrashes && !Modules::Host::detail::guarded())
            continue; // the crash guard is off in this build
        SCOPED_TRACE(c.error);
        // The previous round forgot its scene before this reset, so none of its destroy calls land
        // in the new record.
        s_record = Record();
        log->lines.clear();
        s_record.behaviour["fx.glow"] = c.behaviour;
        // Order -1 makes fx.glow run before fx.after, so the failure happens first and the second
        // extension shows that the stage call carries on.
        Scene& s = scene({frame<1>("fx.glow", 0x2, 3, false, -1), frame<2>("fx.after", 0x2)});
        frameOf(s, 1);
        // The second frame shows that a failed instance is neither retried nor logged again.
        frameOf(s, 1);
        EXPECT_EQ(log->lines, (std::vector<std::string> {"[MetalExtension] fx.glow: " + c.error}));
        // The failed one is called at most in its first frame; the other every frame.
        EXPECT_EQ(encodedIds(), c.created ? (std::vector<std::string> {"fx.glow", "fx.after", "fx.after"})
                                          : (std::vector<std::string> {"fx.after", "fx.after"}));
        EXPECT_EQ(s_record.createdIds, (std::vector<std::string> {"fx.glow", "fx.after"}));
        const json status = MetalExtensions::status(s.getUUID().value());
        EXPECT_EQ(status[0]["error"], c.error);
        // The failed instance stays registered, even when create threw or returned null. That
        // entry is what prevents another attempt in the next frame.
        EXPECT_EQ(status[0]["instances"], 1);
        // A failed call is not counted as a frame.
        EXPECT_EQ(status[0]["frames"], 0);
        EXPECT_EQ(status[1]["error"], "");
        EXPECT_EQ(status[1]["frames"], 2);
        // Forgotten here and not in TearDown so that the destroy calls can be checked; bound is
        // then cleared to keep TearDown from forgetting the scene again.
        ModuleHost::forgetScene(&s);
        bound.clear();
        // Destroy runs once per instance whose create returned one, failed or not.
        std::sort(s_record.destroyed.begin(), s_record.destroyed.end());
        // The list was sorted because the order of destruction is not part of what is promised.
        EXPECT_EQ(s_record.destroyed,
            c.created ? (std::vector<std::string> {"fx.after", "fx.glow"}) : (std::vector<std::string> {"fx.after"}));
    }
}

TEST_F(MetalExtensionFrames, AMissingLibraryFailsWithTheLoadersText)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    Scene& s = scene({frame<1>("fx.glow", 0x2)});
    // Removed after the catalog was prepared, so the failure arises when the first frame loads the
    // library.
    std::filesystem::remove(folder / "fx.metallib");
    std::string expected;
    // Asks the loader directly for its message, so the expected log line follows its wording
    // without being spelled out here.
    EXPECT_EQ(GPU::Library::loadFromFile(folder / "fx.metallib", &expected), nullptr);
    frameOf(s, 1);
    // Loading comes before create, so the extension's own code is not reached.
    EXPECT_TRUE(s_record.createdIds.empty());
    EXPECT_EQ(log->lines, (std::vector<std::string> {"[MetalExtension] fx.glow: " + expected}));
}

TEST_F(MetalExtensionFrames, ContextsThatFailTheChecksAreIgnored)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    Scene& s = scene({frame<1>("fx.glow", 0xE, 3, true)});
    auto commandBuffer = queue->commandBuffer();
    ExtensionFrameTargets context = targets(s, 1, commandBuffer.get());
    // 152, the size of the version 1 context, is the smallest accepted; one byte less is ignored.
    context.size = 151;
    EXPECT_EQ(MetalExtensions::encode(device.get(), context), 0u);
    context.size = 152;
    EXPECT_EQ(MetalExtensions::encode(device.get(), context), 1u);
    context = targets(s, 1, nullptr);
    EXPECT_EQ(MetalExtensions::encode(device.get(), context), 0u);
    context = targets(s, 1, commandBuffer.get());
    context.colorTexture = nullptr;
    EXPECT_EQ(MetalExtensions::encode(device.get(), context), 0u);
    // Frame begin needs no colour.
    context.stage = 3;
    EXPECT_EQ(MetalExtensions::encode(device.get(), context), 1u);
    // The catalog's mask 0xE covers stages 1 to 3 only. 32 is as wide as the mask itself, where
    // shifting a 32-bit value by the stage is undefined, so the range has to be checked before the
    // shift.
    for (const uint32_t stage : {4u, 5u, 6u, 32u}) {
        context = targets(s, stage, commandBuffer.get());
        EXPECT_EQ(MetalExtensions::encode(device.get(), context), 0u) << stage;
    }
    EXPECT_EQ(MetalExtensions::encode(nullptr, targets(s, 1, commandBuffer.get())), 0u);
    // A scene without a catalog, and a stage the catalog lacks.
    context = targets(s, 1, commandBuffer.get());
    // Moves the id away from the bound scene, so the lookup finds no catalog for it.
    context.sceneId += 12345;
    EXPECT_EQ(MetalExtensions::encode(device.get(), context), 0u);
    // The mask 0x4 means stage 2 only, while the call below asks for stage 1.
    install(MetalExtensions::prepare({frame<2>("fx.final", 0x4)}));
    Scene& other = *scenes.emplace_back(std::make_unique<Scene>("Other"));
    ModuleHost::bindScene(&other);
    bound.push_back(&other);
    EXPECT_EQ(MetalExtensions::encode(device.get(), targets(other, 1, commandBuffer.get())), 0u);
    // Some of the calls above did encode, so the buffer is completed to let go of what they
    // attached to it before the fixture is torn down.
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
}

TEST_F(MetalExtensionFrames, TheLeaseIsFinishedWhenTheCommandBufferCompletes)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    s_record.behaviour["fx.a"].reserve = 100;
    s_record.behaviour["fx.b"].reserve = 100;
    Scene& s = scene({frame<1>("fx.a", 0x2), frame<2>("fx.b", 0x2)});
    auto commandBuffer = queue->commandBuffer();
    EXPECT_EQ(MetalExtensions::encode(device.get(), targets(s, 1, commandBuffer.get())), 2u);
    ASSERT_EQ(s_record.encodes.size(), 2u);
    // One lease serves every extension of the stage call: the second reservation follows the first.
    EXPECT_EQ(s_record.encodes[0].reserved, 1u);
    EXPECT_EQ(s_record.encodes[1].reserved, 1u);
    EXPECT_EQ(s_record.encodes[0].slice.offset, 0u);
    // The first slice ends at byte 100, yet the second starts at 256: reservations are spaced
    // wider than the data needs.
    EXPECT_EQ(s_record.encodes[1].slice.offset, 256u);
    // Entry 4 counts unfinished leases. It is 1, not 2, although two extensions reserved memory,
    // and it falls to 0 once the command buffer completes.
    EXPECT_EQ(MetalFrameResources::statistics(*device)[4], 1u);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(MetalFrameResources::statistics(*device)[4], 0u);
    EXPECT_GT(MetalFrameResources::statistics(*device)[3], 0u) << "the page went back to the pool";
    // Releasing the device retires its pool even after its instances are gone.
    MetalExtensions::forgetScene(s.getUUID().value());
    // forgetScene has already removed the instances, so the device must be found through its pool
    // alone for entry 2 to drop to 0.
    MetalExtensions::releaseDevice(device.get());
    EXPECT_EQ(MetalFrameResources::statistics(*device)[2], 0u);
    // Outside the call the services refuse.
    SVMetalBufferSlice slice {};
    const uint8_t byte = 1;
    // The saved context has the right contents, but its call has returned, so the reservation
    // yields 0.
    EXPECT_EQ(MetalFrameResources::api()->reserveTransient(&s_record.encodes[0].context, &byte, 1, 1, &slice), 0u);
}

TEST_F(MetalExtensionFrames, ModulesRunWithoutTheRegistryLock)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    s_record.behaviour["fx.glow"].readStatus = true;
    Scene& s = scene({frame<1>("fx.glow", 0x2)});
    frameOf(s, 1);
    ASSERT_EQ(s_record.encodes.size(), 1u);
    // The instance is already registered while its first encode is still running.
    EXPECT_EQ(s_record.encodes[0].status[0]["instances"], 1);
}

TEST_F(MetalExtensionFrames, TheCommandBufferKeepsForgottenInstancesUntilItCompletes)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    Scene& s = scene({frame<1>("fx.glow", 0x2)});
    auto commandBuffer = queue->commandBuffer();
    MetalExtensions::encode(device.get(), targets(s, 1, commandBuffer.get()));
    // The command buffer is not committed yet. Forgetting drops the registry's hold at once, so
    // status shows 0 instances, while the buffer's own hold delays destroy until completion.
    MetalExtensions::forgetScene(s.getUUID().value());
    EXPECT_EQ(MetalExtensions::status(s.getUUID().value())[0]["instances"], 0);
    EXPECT_TRUE(s_record.destroyed.empty());
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(s_record.destroyed, (std::vector<std::string> {"fx.glow"}));
    // The next frame makes the instance again.
    frameOf(s, 1);
    // One instance before the scene was forgotten and one after it.
    EXPECT_EQ(s_record.createdIds.size(), 2u);
}

TEST_F(MetalExtensionFrames, StatusCountsFramesPerSceneUntilTheSceneIsForgotten)
{
    color = texture(GPU::PixelFormat::BGRA8Unorm);
    Scene& first = scene({frame<1>("fx.a", 0x2, 2), frame<2>("fx.b", 0x2, 2), ofKind<3>("fx.c", 4), ofKind<4>("fx.d", 5)});
    // Bound by hand because scene() would install a new catalog; here both scenes share one.
    Scene& second = *scenes.emplace_back(std::make_unique<Scene>("Second"));
    ModuleHost::bindScene(&second);
    bound.push_back(&second);
    for (int i = 0; i < 10; ++i)
        frameOf(first, 1);
    frameOf(second, 1);
    const json one = MetalExtensions::status(first.getUUID().value());
    ASSERT_EQ(one.size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(one[i]["instances"], 1);
        EXPECT_EQ(one[i]["frames"], 10);
    }
    // Sorted and refraction extensions do not run at stage 1.
    EXPECT_EQ(one[2].dump(), R"({"abiVersion":3,"error":"","frames":0,"id":"fx.c","instances":0,)"
                             R"("refraction":false,"sharedInstance":false,"sorted":true,"stage":4,"stages":16})");
    EXPECT_EQ(one[3]["refraction"], true);
    EXPECT_EQ(one[3]["stages"], 32);
    EXPECT_EQ(one[0].dump(), R"({"abiVersion":2,"error":"","frames":10,"id":"fx.a","instances":1,)"
                             R"("refraction":false,"sharedInstance":false,"sorted":false,"stage":2,"stages":2})");
    // Without a scene id the counts are summed over scenes: one fx.a instance each gives 2, and 10
    // + 1 frames give 11.
    const json all = MetalExtensions::status();
    EXPECT_EQ(all[0]["instances"], 2);
    EXPECT_EQ(all[0]["frames"], 11);
    MetalExtensions::forgetScene(first.getUUID().value());
    // The extension is still listed after the scene is forgotten, with its counts back at zero,
    // because the entries come from the catalog and not from the instances.
    EXPECT_EQ(MetalExtensions::status(first.getUUID().value())[0]["instances"], 0);
    EXPECT_EQ(MetalExtensions::status(first.getUUID().value())[0]["frames"], 0);
    EXPECT_EQ(MetalExtensions::status()[0]["instances"], 1);
    // Releasing the device drops the rest.
    MetalExtensions::releaseDevice(device.get());
    EXPECT_EQ(MetalExtensions::status()[0]["instances"], 0);
    // fx.a and fx.b were created once for each of the two scenes, which makes four. fx.c and fx.d
    // had no instance to destroy.
    EXPECT_EQ(s_record.destroyed.size(), 4u);
    install(nullptr);
    EXPECT_EQ(MetalExtensions::status(), json::array());
}

} // namespace
