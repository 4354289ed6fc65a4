// The sorted transparent and scene-refraction paths of the render extensions on a device without a GPU:
// how the scene's packets become one pass's items across extensions, what each draw call hands the module,
// the failure texts of the sorted path, and the checks of the refraction record.
#include "Rendering/Resources/MetalExtensions.h"

#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/Frame/ViewSetup.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/SceneRefractionExtensions.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// One encodeSorted call, kept after it has returned. The copied frame still holds the caller's
// pointers, so the tests read draws and packets from the two vectors, which own their copies, and
// take just plain values from `frame`.
struct SortedCall {
    std::string id;
    SVSortedMetalFrame frame {};
    std::vector<SVSortedDrawRef> draws;
    std::vector<SVRenderPacket> packets;
};

// What the callbacks shall answer and what they have seen, keyed by extension identifier. An
// identifier without an entry gets the good outcome: its instance is made and its draw answers 1.
// `calls` and `refracted` grow in call order, which the order checks rely on.
struct SortedRecord {
    std::map<std::string, int> encodeResult;
    std::map<std::string, bool> createNull;
    std::vector<SortedCall> calls;
    std::vector<std::string> refracted;
};
// The callbacks are plain function pointers without a capture, so they reach the test's settings
// through this global. It outlives each test, which is why SetUp replaces it.
SortedRecord s_sortedRecord;

struct SortedUser {
    std::string id;
};

// One set of callbacks per N. The record handed to create is ignored, so the identifier comes from
// the static `id`, of which each N has its own. Two definitions in one test need different
// numbers: with the same N the second would rename the first.
template <int N>
struct SortedExtension {
    static inline std::string id;
    static void* create(const SVMetalExtensionCreateInfo*)
    {
        // operator[] adds false for an identifier without a setting, so an instance is made unless
        // the test asked for null. The object made here is freed again by destroy.
        return s_sortedRecord.createNull[id] ? nullptr : new SortedUser {id};
    }
    static void destroy(void* user) { delete static_cast<SortedUser*>(user); }
    static int encodeSorted(void* user, const SVSortedMetalFrame* frame)
    {
        SortedCall call {static_cast<SortedUser*>(user)->id, *frame, {}, {}};
        call.draws.assign(frame->draws, frame->draws + frame->drawCount);
        call.packets.assign(frame->context.packets, frame->context.packets + frame->context.packetCount);
        s_sortedRecord.calls.push_back(call);
        // find and not operator[]: a default int would be 0, the answer that marks an instance as
        // failed.
        const auto found = s_sortedRecord.encodeResult.find(id);
        return found == s_sortedRecord.encodeResult.end() ? 1 : found->second;
    }
    static int encodeRefraction(void* user, const SVSceneRefractionFrame*)
    {
        s_sortedRecord.refracted.push_back(static_cast<SortedUser*>(user)->id);
        return 1;
    }
    // Answers success and records nothing, so an extension of stage 1 leaves no trace in `calls`.
    static int encode(void*, const SVMetalFrameContext*) { return 1; }
};

// Keeps each log line as a string of its own, because the view passed to write need not outlive
// the call. linesWith searches these lines.
struct SortedLogLines : LogSink {
    void write(LogLevel, std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// Says yes to each name and number, so that writes in these tests do not depend on the check
// installed otherwise. SetUp swaps it in and TearDown puts the previous one back.
bool acceptsAll(const char*, uint64_t)
{
    return true;
}

/// A draw list of `count` entries at (x0 + i, 0, 0) with a 24-byte stride.
std::vector<uint8_t> drawList(uint32_t count, uint32_t sortKey, float x0 = 1.0f)
{
    // A position takes 12 of the 24 bytes; the other 12 stay zero.
    constexpr uint32_t stride = 24;
    // The header takes 16 bytes and the entries follow it directly: two entries give 16 + 2 * 24 =
    // 64 bytes. The cast makes the product a size_t instead of a 32-bit value.
    std::vector<uint8_t> bytes(16 + size_t {count} * stride, 0);
    const uint32_t header[4] = {16, count, stride, sortKey};
    std::memcpy(bytes.data(), header, sizeof(header));
    for (uint32_t i = 0; i < count; ++i) {
        const float position[3] = {x0 + static_cast<float>(i), 0.0f, 0.0f};
        // Entry i starts at 16 + 24 * i, so entry 1 is at byte 40. memcpy because a byte vector is
        // not an array of floats.
        std::memcpy(bytes.data() + 16 + size_t {i} * stride, position, sizeof(position));
    }
    return bytes;
}

class MetalSortedExtensions : public ::testing::Test {
protected:
    // Puts the global state in place before a test serves anything: an empty record, the library
    // file that each definition names, the log sink and the data check. The three textures differ
    // in usage on purpose: colour is a render target, depth and source are readable by shaders, as
    // the refraction checks demand.
    void SetUp() override
    {
        s_sortedRecord = SortedRecord();
        writeFile(folder / "fx.metallib", "SOLVARIN-SHADER-LIBRARY 1\nend\n");
        Log::addSink(log);
        previousAccepts = ModuleRenderData::setAcceptsData(&acceptsAll);
        device = GPU::Device::createNoopDevice();
        queue = device->newCommandQueue();
        color = texture(GPU::PixelFormat::RGBA16Float, GPU::TextureUsage::RenderTarget);
        depth = texture(GPU::PixelFormat::Depth32Float, GPU::TextureUsage::ShaderRead);
        source = texture(GPU::PixelFormat::RGBA16Float, GPU::TextureUsage::ShaderRead);
    }
    // Undoes the global state while scene and device still exist, since members are destroyed
    // after TearDown has returned. The scene is forgotten by its number in the render data and by
    // its address in the host. The sink goes last, so that it still takes what the steps before it
    // log.
    void TearDown() override
    {
        ModuleRenderData::forgetScene(sceneId());
        ModuleHost::forgetScene(&scene);
        MetalExtensions::releaseDevice(device.get());
        install(nullptr);
        ModuleRenderData::setAcceptsData(previousAccepts);
        Log::removeSink(log);
    }

    // The number under which render data and frames name the scene; the host's registry uses its
    // address instead.
    uint64_t sceneId() const { return scene.getUUID().value(); }

    // Builds a definition for one stage, with the one encode pointer that fits it: encodeSorted
    // for 4, encodeRefraction for 5, encode for the others. The static `id` is set here, before
    // create can run and read it.
    template <int N>
    std::shared_ptr<const MetalExtensionDefinition> definition(const std::string& id, uint32_t stage)
    {
        SortedExtension<N>::id = id;
        auto made = std::make_shared<MetalExtensionDefinition>();
        made->id = id;
        made->libraryPath = folder / "fx.metallib";
        made->abiVersion = stage == 1 ? 2 : 3;
        // `stages` is a mask and `stage` a number: stage 4 gives 1 << 4 = 16, the value that the
        // status check expects.
        made->stages = 1u << stage;
        made->stage = stage;
        made->create = &SortedExtension<N>::create;
        made->destroy = &SortedExtension<N>::destroy;
        if (stage == 4)
            made->encodeSorted = &SortedExtension<N>::encodeSorted;
        else if (stage == 5)
            made->encodeRefraction = &SortedExtension<N>::encodeRefraction;
        else
            made->encode = &SortedExtension<N>::encode;
        return made;
    }
    // Swaps the catalog under the registry's mutex, both for scopes to come and for the scope this
    // scene already has. Without the second step the scene would go on with the catalog it took
    // when it was made. Null takes the catalog away.
    void install(std::shared_ptr<const MetalExtensionCatalog> catalog)
    {
        auto& registry = moduleRegistry();
        std::lock_guard lock(registry.mutex);
        registry.renderCatalog = std::move(catalog);
        // The scene met the host when it was made: its scope took the catalog of that time.
        if (const auto scope = registry.sceneScopes.find(&scene); scope != registry.sceneScopes.end())
            scope->second.renderCatalog = registry.renderCatalog;
    }
    /// The scene, served by `definitions` from now on, with the entity that writes its render data.
    void serve(MetalExtensions::Definitions definitions)
    {
        // The catalog goes in before the scene is bound, and the entity comes before the first
        // write, which names it as the owner. Until serve has run, `owner` is 0.
        install(MetalExtensions::prepare(std::move(definitions)));
        ModuleHost::bindScene(&scene);
        owner = handleFor(scene.createEntity("Emitter"));
    }

    // Writes one packet for the extension called `name`. Different keys under one name give
    // separate packets; the tests count them from 0 in key order. Returns the service's own
    // answer, so callers assert it.
    bool write(const char* name, uint64_t key, const std::vector<uint8_t>& bytes)
    {
        return ModuleRenderData::api()->writeValue(owner, name, key, 7, bytes.data(), bytes.size());
    }

    // The default of 64 x 32 equals the width and height the frame records state, so a test has to
    // ask for a mismatch.
    GPU::Ref<GPU::Texture> texture(GPU::PixelFormat format, uint32_t usage, uint32_t width = 64, uint32_t height = 32)
    {
        auto desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
        desc.usage = usage;
        return device->newTexture(desc);
    }

    // A frame that prepareSorted accepts; tests spoil one field at a time. Exposure, camera and
    // ambient get values unlike each other, so that a draw call can show they were passed through.
    // No source colour is set, and the module then sees handle 0.
    SortedFrameTargets sortedFrame(GPU::CommandBuffer* commandBuffer)
    {
        SortedFrameTargets frame;
        frame.context.stage = 4;
        frame.context.sceneId = sceneId();
        frame.context.width = 64;
        frame.context.height = 32;
        frame.context.commandBuffer = commandBuffer;
        frame.context.colorTexture = color.get();
        frame.context.depthTexture = depth.get();
        frame.exposure = 2.0f;
        frame.cameraPosition[2] = -3.0f;
        frame.ambient[0] = 0.5f;
        return frame;
    }

    /// Prepares one pass on a fresh command buffer, orders it, draws every run and completes the buffer.
    std::vector<SortedTransparency::Item> pass()
    {
        auto commandBuffer = queue->commandBuffer();
        std::vector<SortedTransparency::Item> items;
        {
            // The inner block ends the pass before the command buffer is committed.
            MetalExtensions::SortedPass sorted
                = MetalExtensions::prepareSorted(device.get(), sortedFrame(commandBuffer.get()));
            // Far to near from the origin, although the frame's camera is at z = -3: for the
            // tests' lists the distance is simply x.
            SortedTransparency::order(sorted.items, {0.0f, 0.0f, 0.0f});
            // A run is a stretch of neighbouring items of one extension and becomes one draw call.
            // Items at 4 (a), 3 (b), 2 (a), 1 (b) and 0 (b) make four runs, the last with two
            // entries.
            for (const SortedTransparency::Run& run : SortedTransparency::runs(sorted.items)) {
                std::vector<SVSortedDrawRef> refs;
                for (size_t i = run.first; i < run.first + run.count; ++i)
                    refs.push_back({sorted.items[i].packet, sorted.items[i].entry});
                sorted.encode(run.extension, refs.data(), refs.size());
            }
            // Copied after ordering, as `sorted` ends with this block.
            items = sorted.items;
        }
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return items;
    }

    // Counts lines, not matches: a line that holds the text twice counts once.
    size_t linesWith(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : log->lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // Declared first, so it is constructed before the other members and destroyed after them, the
    // scene included.
    ModuleHost::ExecutionScope execution;
    TempFolder folder;
    std::shared_ptr<SortedLogLines> log = std::make_shared<SortedLogLines>();
    ModuleRenderData::AcceptsData previousAccepts = nullptr;
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Texture> color, depth, source;
    Scene scene {"Sorted"};
    uint64_t owner = 0;
};

TEST_F(MetalSortedExtensions, ThreeFullExtensionsKeepTheFirstAndPartOfTheSecond)
{
    // Three lists of 800 entries make 2400, but a pass holds 1024 items. Places go out in catalog
    // order: 800 to the first extension, 1024 - 800 = 224 to the second, none to the third.
    serve({definition<1>("fx.a", 4), definition<2>("fx.b", 4), definition<3>("fx.c", 4)});
    for (const char* name : {"fx.a", "fx.b", "fx.c"})
        ASSERT_TRUE(write(name, 1, drawList(800, 0)));
    auto commandBuffer = queue->commandBuffer();
    MetalExtensions::SortedPass sorted = MetalExtensions::prepareSorted(device.get(), sortedFrame(commandBuffer.get()));
    ASSERT_EQ(sorted.items.size(), 1024u);
    size_t first = 0, second = 0;
    for (const SortedTransparency::Item& item : sorted.items) {
        first += item.extension == 1 ? 1 : 0;
        second += item.extension == 2 ? 1 : 0;
    }
    EXPECT_EQ(first, 800u);
    EXPECT_EQ(second, 224u);
    EXPECT_EQ(sorted.items[1023].extension, 2u);
    // The cut falls inside the second list: item 1023 is its entry 1023 - 800 = 223. Extension
    // numbers count from 1, entries from 0.
    EXPECT_EQ(sorted.items[1023].entry, 223u);
}

TEST_F(MetalSortedExtensions, LowerKeysOfAnExtensionComeFirst)
{
    serve({definition<1>("fx.a", 4)});
    // Packet 0 has sort key 5 and packet 1 has key 2, so the items of packet 1 come first. They
    // keep their packet number, which is the place in the module's packet array and not the place
    // in the sorted list. This is the order before any sorting by distance.
    ASSERT_TRUE(write("fx.a", 1, drawList(2, 5)));
    ASSERT_TRUE(write("fx.a", 2, drawList(2, 2)));
    auto commandBuffer = queue->commandBuffer();
    MetalExtensions::SortedPass sorted = MetalExtensions::prepareSorted(device.get(), sortedFrame(commandBuffer.get()));
    std::vector<std::pair<uint32_t, uint32_t>> refs;
    for (const SortedTransparency::Item& item : sorted.items)
        refs.emplace_back(item.packet, item.entry);
    EXPECT_EQ(refs, (std::vector<std::pair<uint32_t, uint32_t>> {{1, 0}, {1, 1}, {0, 0}, {0, 1}}));
}

TEST_F(MetalSortedExtensions, EachDrawCallGetsItsRunAndItsOwnPackets)
{
    serve({definition<1>("fx.a", 4), definition<2>("fx.b", 4), definition<3>("fx.frame", 1)});
    // Alternating distances: a at 4 and 2, b at 3 and 1.
    ASSERT_TRUE(write("fx.a", 1, drawList(1, 0, 4.0f)));
    ASSERT_TRUE(write("fx.a", 2, drawList(1, 0, 2.0f)));
    // Two entries, at 0 and 1. With b's second packet at 3, the items from far to near are a4, b3,
    // a2, b1, b0.
    ASSERT_TRUE(write("fx.b", 1, drawList(2, 0, 0.0f)));
    std::vector<uint8_t> farB = drawList(1, 0, 3.0f);
    ASSERT_TRUE(write("fx.b", 2, farB));
    // A frame extension with data contributes no items and gets no sorted call, but it does appear
    // in the status.
    ASSERT_TRUE(write("fx.frame", 1, drawList(1, 0)));

    pass();
    std::vector<std::string> order;
    for (const SortedCall& call : s_sortedRecord.calls)
        order.push_back(call.id);
    EXPECT_EQ(order, (std::vector<std::string> {"fx.a", "fx.b", "fx.a", "fx.b"}));
    ASSERT_EQ(s_sortedRecord.calls.size(), 4u);
    // The second call is b's item at distance 3: entry 0 of packet 1. The packet number counts
    // within fx.b's own packets.
    const SortedCall& call = s_sortedRecord.calls[1];
    EXPECT_EQ(call.frame.context.size, 168u);
    EXPECT_EQ(call.frame.context.stage, 4u);
    EXPECT_EQ(call.frame.context.sceneId, sceneId());
    EXPECT_NE(call.frame.context.commandBuffer, 0u);
    EXPECT_NE(call.frame.context.colorTexture, 0u);
    EXPECT_NE(call.frame.context.depthTexture, 0u);
    EXPECT_EQ(call.frame.context.sourceColorTexture, 0u);
    ASSERT_EQ(call.packets.size(), 2u) << "fx.b's own packets";
    EXPECT_EQ(call.packets[1].length, farB.size());
    EXPECT_EQ(call.draws.size(), 1u);
    EXPECT_EQ(call.draws[0].packet, 1u);
    EXPECT_EQ(call.draws[0].entry, 0u);
    EXPECT_EQ(call.frame.drawCount, 1u);
    EXPECT_FLOAT_EQ(call.frame.exposure, 2.0f);
    EXPECT_FLOAT_EQ(call.frame.cameraPosition[2], -3.0f);
    EXPECT_FLOAT_EQ(call.frame.ambient[0], 0.5f);
    EXPECT_EQ(s_sortedRecord.calls[3].draws.size(), 2u) << "b's two nearest entries make one run";

    const nlohmann::json status = MetalExtensions::status(sceneId());
    ASSERT_EQ(status.size(), 3u);
    for (const nlohmann::json& entry : status) {
        if (entry["id"] != "fx.a")
            continue;
        EXPECT_EQ(entry["abiVersion"], 3);
        EXPECT_EQ(entry["sorted"], true);
        EXPECT_EQ(entry["stage"], 4);
        EXPECT_EQ(entry["stages"], 16);
        EXPECT_EQ(entry["instances"], 1);
        // One pass with two draw calls for fx.a counts as 2.
        EXPECT_EQ(entry["frames"], 2);
    }
}

TEST_F(MetalSortedExtensions, DrawCallsOutsideTheRulesDoNothing)
{
    serve({definition<1>("fx.a", 4)});
    ASSERT_TRUE(write("fx.a", 1, drawList(2, 0)));
    auto commandBuffer = queue->commandBuffer();
    MetalExtensions::SortedPass sorted = MetalExtensions::prepareSorted(device.get(), sortedFrame(commandBuffer.get()));
    // One entry more than a call may take, so that the count of 1025 still points at real memory.
    // Each reference names the same entry; repeats are accepted.
    std::vector<SVSortedDrawRef> refs(1025, SVSortedDrawRef {0, 0});
    struct Case {
        const char* name;
        uint32_t extension;
        const SVSortedDrawRef* draws;
        size_t count;
        size_t calls;
    };
    // With one instance, extension 1 is the valid number, so 0 and 2 lie on either side of it. The
    // accepted case comes last and shows that the refused calls have not spoiled the pass.
    const Case cases[] = {
        {"extension 0", 0, refs.data(), 1, 0},
        {"past the instances", 2, refs.data(), 1, 0},
        {"count 0", 1, refs.data(), 0, 0},
        {"count 1025", 1, refs.data(), 1025, 0},
        {"no draws", 1, nullptr, 1, 0},
        {"count 1024", 1, refs.data(), 1024, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_sortedRecord.calls.clear();
        sorted.encode(c.extension, c.draws, c.count);
        EXPECT_EQ(s_sortedRecord.calls.size(), c.calls);
    }
    s_sortedRecord.calls.clear();
    MetalExtensions::SortedPass().encode(1, refs.data(), 1);
    EXPECT_TRUE(s_sortedRecord.calls.empty()) << "an empty pass";
}

TEST_F(MetalSortedExtensions, FramesOutsideTheRulesPrepareNothing)
{
    serve({definition<1>("fx.a", 4)});
    ASSERT_TRUE(write("fx.a", 1, drawList(2, 0)));
    auto commandBuffer = queue->commandBuffer();
    struct Case {
        const char* name;
        void (*change)(SortedFrameTargets&);
        bool withDevice;
    };
    // Each case changes one thing in a frame that is otherwise accepted, and the first proves that
    // the untouched frame gives both entries. The last names a scene number without data.
    const Case cases[] = {
        {"as filled", [](SortedFrameTargets&) {}, true},
        {"no device", [](SortedFrameTargets&) {}, false},
        {"size 167", [](SortedFrameTargets& f) { f.context.size = 167; }, true},
        {"stage 1", [](SortedFrameTargets& f) { f.context.stage = 1; }, true},
        {"no command buffer", [](SortedFrameTargets& f) { f.context.commandBuffer = nullptr; }, true},
        {"no colour", [](SortedFrameTargets& f) { f.context.colorTexture = nullptr; }, true},
        {"another scene", [](SortedFrameTargets& f) { f.context.sceneId += 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SortedFrameTargets frame = sortedFrame(commandBuffer.get());
        c.change(frame);
        const MetalExtensions::SortedPass sorted = MetalExtensions::prepareSorted(c.withDevice ? device.get() : nullptr, frame);
        EXPECT_EQ(sorted.items.size(), std::string(c.name) == "as filled" ? 2u : 0u);
    }
}

TEST_F(MetalSortedExtensions, FailedInstancesLogOnceAndDrawNoMore)
{
    serve({definition<1>("fx.none", 4), definition<2>("fx.zero", 4), definition<3>("fx.ok", 4)});
    // Set after serve and still in time, because no instance is made until later.
    s_sortedRecord.createNull["fx.none"] = true;
    s_sortedRecord.encodeResult["fx.zero"] = 0;
    for (const char* name : {"fx.none", "fx.zero", "fx.ok"})
        ASSERT_TRUE(write(name, 1, drawList(1, 0)));
    // In the first pass fx.none yields nothing, while fx.ok and fx.zero bring one item each. Both
    // lie at distance 1, so they keep catalog order and fx.ok is drawn first. fx.zero then answers
    // 0 and is left out of the second pass.
    EXPECT_EQ(pass().size(), 2u) << "the instance that could not be made contributes nothing";
    const std::vector<SortedTransparency::Item> later = pass();
    ASSERT_EQ(later.size(), 1u) << "the instance whose draw failed is dropped in later frames";
    // Numbers go to the instances that take part: fx.none comes first in the catalog but holds no
    // number, so fx.ok is 1.
    EXPECT_EQ(later[0].extension, 1u);
    EXPECT_EQ(linesWith("[MetalExtension] fx.none: Sorted pipeline creation failed"), 1u);
    EXPECT_EQ(linesWith("[MetalExtension] fx.zero: Sorted encode failed"), 1u);
    std::vector<std::string> called;
    for (const SortedCall& call : s_sortedRecord.calls)
        called.push_back(call.id);
    EXPECT_EQ(called, (std::vector<std::string> {"fx.ok", "fx.zero", "fx.ok"})) << "catalog order: by identifier";
}

TEST_F(MetalSortedExtensions, DataFlagsFollowTheKindOfTheExtensionsWithPackets)
{
    serve({definition<1>("fx.frame", 1), definition<2>("fx.sorted", 4), definition<3>("fx.refract", 5)});
    EXPECT_FALSE(MetalExtensions::hasSortedData(sceneId()));
    EXPECT_FALSE(MetalExtensions::hasRefractionData(sceneId()));
    ASSERT_TRUE(write("fx.frame", 1, drawList(1, 0)));
    EXPECT_FALSE(MetalExtensions::hasSortedData(sceneId()));
    EXPECT_FALSE(MetalExtensions::hasRefractionData(sceneId()));
    // Post-processing is switched off so that it cannot be the reason for an HDR target. The two
    // checks before the sorted write give the baseline, and the same call afterwards shows what
    // the sorted data alone changes.
    const auto features = [this] {
        scene.getSettings().postProcess.enabled = false;
        return ViewSetup::ComputeFeatures(scene, RenderOptions::forGameView(false), false, {}, false, true, 1, 0, 1);
    };
    EXPECT_FALSE(features().sortedExtensionData);
    EXPECT_FALSE(features().hdr);
    ASSERT_TRUE(write("fx.sorted", 1, drawList(1, 0)));
    EXPECT_TRUE(MetalExtensions::hasSortedData(sceneId()));
    // Sorted items are drawn into an off-screen RGBA16Float colour.
    EXPECT_TRUE(features().sortedExtensionData);
    EXPECT_TRUE(features().hdr);
    EXPECT_TRUE(features().intermediateTarget);
    EXPECT_FALSE(MetalExtensions::hasRefractionData(sceneId())) << "only frame and sorted extensions have packets";
    ASSERT_TRUE(write("fx.refract", 1, drawList(1, 0)));
    EXPECT_TRUE(MetalExtensions::hasRefractionData(sceneId()));
    // The flags belong to one scene: the next number has no data.
    EXPECT_FALSE(MetalExtensions::hasSortedData(sceneId() + 1));
}

TEST_F(MetalSortedExtensions, RefractionRecordChecks)
{
    serve({definition<1>("fx.refract", 5)});
    ASSERT_TRUE(write("fx.refract", 1, drawList(1, 0)));
    auto commandBuffer = queue->commandBuffer();
    // Each of these textures differs from an accepted one in a single property: stencil, usage,
    // format, size or device. The foreign one matches in format, size and usage, so its device is
    // what must be noticed.
    const GPU::Ref<GPU::Texture> stencilDepth
        = texture(GPU::PixelFormat::Depth32Float_Stencil8, GPU::TextureUsage::ShaderRead);
    const GPU::Ref<GPU::Texture> unreadableDepth = texture(GPU::PixelFormat::Depth32Float, GPU::TextureUsage::Unknown);
    const GPU::Ref<GPU::Texture> otherFormat = texture(GPU::PixelFormat::BGRA8Unorm, GPU::TextureUsage::ShaderRead);
    const GPU::Ref<GPU::Texture> smaller = texture(GPU::PixelFormat::RGBA16Float, GPU::TextureUsage::ShaderRead, 32, 32);
    const GPU::Ref<GPU::Texture> unwritable = texture(GPU::PixelFormat::RGBA16Float, GPU::TextureUsage::ShaderRead);
    const GPU::Ref<GPU::Device> otherDevice = GPU::Device::createNoopDevice();
    auto foreignDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, 64, 32, false);
    foreignDesc.usage = GPU::TextureUsage::ShaderRead;
    const GPU::Ref<GPU::Texture> foreign = otherDevice->newTexture(foreignDesc);

    // Builds a fresh record for each case, so one case's change cannot leak into the next.
    const auto good = [&] {
        SceneRefractionTargets frame;
        frame.context.stage = 5;
        frame.context.sceneId = sceneId();
        frame.context.width = 64;
        frame.context.height = 32;
        frame.context.commandBuffer = commandBuffer.get();
        frame.context.colorTexture = color.get();
        frame.context.depthTexture = depth.get();
        frame.context.thirdTexture = source.get();
        return frame;
    };
    struct Case {
        const char* name;
        // std::function, because some of the changes capture textures of this test.
        std::function<void(SceneRefractionTargets&)> change;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"as filled", [](SceneRefractionTargets&) {}, true},
        {"head 528, 1, 168, 5", [](SceneRefractionTargets& f) { f.reserved4 = 1; }, false},
        {"size 527", [](SceneRefractionTargets& f) { f.size = 527; }, false},
        {"context size 152", [](SceneRefractionTargets& f) { f.context.size = 152; }, false},
        {"stage 4", [](SceneRefractionTargets& f) { f.context.stage = 4; }, false},
        {"word 148 set", [](SceneRefractionTargets& f) { f.context.reserved[0] = 1; }, false},
        {"word 164 set", [](SceneRefractionTargets& f) { f.context.reserved[4] = 1; }, false},
        {"scene 0", [](SceneRefractionTargets& f) { f.context.sceneId = 0; }, false},
        {"no command buffer", [](SceneRefractionTargets& f) { f.context.commandBuffer = nullptr; }, false},
        {"colour is the source", [&](SceneRefractionTargets& f) { f.context.thirdTexture = color.get(); }, false},
        {"no source", [](SceneRefractionTargets& f) { f.context.thirdTexture = nullptr; }, false},
        {"width 0", [](SceneRefractionTargets& f) { f.context.width = 0; }, false},
        {"depth with stencil", [&](SceneRefractionTargets& f) { f.context.depthTexture = stencilDepth.get(); }, false},
        {"depth not shader-readable", [&](SceneRefractionTargets& f) { f.context.depthTexture = unreadableDepth.get(); },
            false},
        {"source of another format", [&](SceneRefractionTargets& f) { f.context.thirdTexture = otherFormat.get(); },
            false},
        {"source of another size", [&](SceneRefractionTargets& f) { f.context.thirdTexture = smaller.get(); }, false},
        {"colour not a render target", [&](SceneRefractionTargets& f) { f.context.colorTexture = unwritable.get(); },
            false},
        {"source of another device", [&](SceneRefractionTargets& f) { f.context.thirdTexture = foreign.get(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneRefractionTargets frame = good();
        c.change(frame);
        EXPECT_EQ(MetalExtensions::acceptsRefractionFrame(device.get(), frame), c.accepted);
        s_sortedRecord.refracted.clear();
        // The encode call gets the same record without regard to the answer above, so it has to
        // refuse a bad one by itself. An accepted record reaches the one extension once.
        MetalExtensions::encodeRefraction(device.get(), frame);
        EXPECT_EQ(s_sortedRecord.refracted.size(), c.accepted ? 1u : 0u);
    }
    EXPECT_FALSE(MetalExtensions::acceptsRefractionFrame(nullptr, good()));
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
}

} // namespace
