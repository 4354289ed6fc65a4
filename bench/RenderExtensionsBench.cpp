// Render extensions of game modules beside the same essential work done directly:
// - 4,096 transient reservations of 256 bytes through the resource services in one encode scope (pages
//   reused from an earlier frame) beside a bump allocator over one mapped buffer copying the same bytes and
//   writing the same (handle, offset, length) records;
// - `prepareSorted` with 3 sorted extensions and 1,024 items (instances made) plus `SortedTransparency::order`
//   beside a bare loop reading the same packets with the same checks and running the same two stable sorts
//   with the cut;
// - a persistent buffer made and released through the resource services beside `Device::newBuffer` of the
//   accounted size, dropped;
// - 1,000 draws through `SVGpuTable` (bind pipeline, a buffer, a texture, 64 bytes, draw) beside the same
//   calls on the layer's render encoder with the same objects.
// Both sides of a pair record into a command buffer of their own that is dropped uncommitted, so the GPU's
// own work is in neither figure.

#include "Core/Math/Vector3.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Resources/MetalResourceStorage.h"
#include "Rendering/Resources/ModuleGpuHandles.h"
#include "Rendering/Resources/ModuleGpuTable.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Together with kReservationBytes this makes 4,096 x 256 = 1,048,576 bytes per measured frame. The
// size equals the 256-byte alignment asked for, so neither side spends bytes on padding.
constexpr uint32_t kReservations = 4096;
constexpr uint64_t kReservationBytes = 256;
constexpr uint32_t kDraws = 1000;
constexpr uint64_t kBufferBytes = 4096;

// A vertex function reading a storage buffer and a 64-byte block, a fragment function sampling a texture.
const char* kVertexSource = R"(#version 450
layout(std430, binding = 1) readonly buffer Offsets { vec4 offsets[]; } b_offsets;
layout(std140, binding = 0) uniform DrawBlock { vec4 values[4]; } u_draw;
void main()
{
    vec2 corner = vec2(gl_VertexID == 1 ? 1.0 : 0.0, gl_VertexID == 2 ? 1.0 : 0.0);
    gl_Position = vec4(corner * 0.01 + u_draw.values[0].xy + b_offsets.offsets[0].xy, 0.0, 1.0);
}
)";
const char* kFragmentSource = R"(#version 450
layout(binding = 0) uniform sampler2D tint;
layout(location = 0) out vec4 o_color;
void main()
{
    o_color = texelFetch(tint, ivec2(0), 0);
}
)";

// GPU objects shared by the reservation, buffer and draw benchmarks. Whatever could not be made
// stays null or 0, and usable() turns that into a skipped benchmark, so call it before touching
// any other member.
struct Setup {
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Texture> target, sampled;
    GPU::Ref<GPU::Buffer> offsets;
    ModuleGpuHandles handles;
    uint64_t owner = 0;
    uint64_t pipeline = 0;
    std::shared_ptr<MetalResourceStorage::Owner> storage;

    static Setup& get()
    {
        // Built on the first call and kept until the process exits, so its cost falls outside the
        // timed loops: callers fetch it before their loop starts.
        static Setup s;
        return s;
    }

    Setup()
    {
        // Returning early leaves pipeline at 0 and storage null, which is the state usable()
        // reports.
        device = GPU::Device::createSystemDefaultDevice();
        if (!device)
            return;
        queue = device->newCommandQueue();
        // The 64 x 64 size matches the width and height EncodeCall puts in the frame context, and
        // the pixel format matches the one the pipeline is made for below.
        auto targetDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, 64, 64, false);
        targetDesc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        target = device->newTexture(targetDesc);
        sampled = device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 4, 4, false));
        // Sixteen bytes, one vec4: the vertex function reads only offsets[0], so this is the
        // smallest buffer that serves it.
        const float zero[4] = {0, 0, 0, 0};
        offsets = device->newBuffer(zero, sizeof zero, GPU::ResourceOptions::StorageModeShared);
        storage = MetalResourceStorage::makeOwner(*device);

        // The pipeline is made the way an extension makes it: at create, from its library handle.
        owner = handles.newOwner();
        std::string error;
        auto library = GPU::Library::fromSources({{"BenchDrawVertex", GPU::FunctionType::Vertex, kVertexSource},
                                                     {"BenchDrawFragment", GPU::FunctionType::Fragment, kFragmentSource}},
            &error);
        const uint64_t libraryHandle = handles.add(ModuleGpuKind::Library, owner, ModuleGpuLifetime::Owner, library);
        SVMetalExtensionCreateInfo info {};
        info.size = sizeof info;
        info.version = 3;
        info.device = ModuleGpuTable::api();
        info.library = libraryHandle;
        // Must stay the format of target, because the draw benchmarks use the pipeline in a pass
        // whose color attachment is that texture.
        info.colorPixelFormat = uint64_t(GPU::PixelFormat::BGRA8Unorm);
        info.sampleCount = 1;
        // The scope is opened on the address of info, and the same pointer is passed to
        // createRenderPipeline as its context. It lives to the end of the constructor, so info has
        // to be declared before it.
        ModuleGpuTable::CallScope create(handles, owner, *device, &info);
        SVGpuRenderPipelineDesc desc {};
        desc.size = sizeof desc;
        desc.vertexFunction = "BenchDrawVertex";
        desc.fragmentFunction = "BenchDrawFragment";
        desc.colorPixelFormat = info.colorPixelFormat;
        // The handle belongs to owner and not to one frame, so every later EncodeCall can bind it
        // without making it again.
        pipeline = info.device->createRenderPipeline(&info, libraryHandle, &desc);
    }

    // Callers must return at once on false: SkipWithError only marks the run as failed and does
    // not leave the function.
    bool usable(benchmark::State& state) const
    {
        if (device && pipeline && storage)
            return true;
        state.SkipWithError("no GPU device or module pipeline");
        return false;
    }
};

/// One encode call of an extension: the GPU table's call scope and the resource services' scope on one
/// frame context.
struct EncodeCall {
    // The order matters. The context's plain fields are set first, then the GPU scope opens on its
    // address and supplies the command buffer and color texture handles, and only then does the
    // resource scope receive the filled context. The lease stays with the caller, who declares it
    // before this object so that it outlives both scopes.
    EncodeCall(Setup& s, std::shared_ptr<MetalFrameResources::Lease>& lease)
        : commandBuffer(s.queue->commandBuffer())
    {
        context.size = sizeof context;
        context.stage = SV_METAL_STAGE_OPAQUE;
        context.width = context.height = 64;
        gpuScope.emplace(s.handles, s.owner, *s.device, &context, commandBuffer);
        context.commandBuffer = gpuScope->frameCommandBuffer();
        context.colorTexture = gpuScope->frameTexture(s.target);
        // As the framework opens it: command buffer, targets and handles come from the GPU table's scope.
        resources.emplace(*s.device, &context, lease, s.storage, "Bench.extension");
    }
    // The scopes close in the reverse of the order they were opened in, the resource scope first,
    // since the context it was given holds handles that came from the GPU scope.
    ~EncodeCall()
    {
        resources.reset();
        gpuScope.reset();
    }

    // Declared first and therefore destroyed last, after both scopes. It is never committed here.
    GPU::Ref<GPU::CommandBuffer> commandBuffer;
    SVMetalFrameContext context {};
    std::optional<ModuleGpuTable::CallScope> gpuScope;
    std::optional<MetalFrameResources::EncodeScope> resources;
};

std::array<uint8_t, kReservationBytes> payload()
{
    // Each byte is i * 7 modulo 256: byte 36 is 252 and byte 37 wraps from 259 to 3. As 7 is odd,
    // all 256 bytes differ.
    std::array<uint8_t, kReservationBytes> bytes {};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    return bytes;
}

// Only the reservation loop and its check are timed. Opening the scopes, closing them and
// completing the lease all happen with the timer paused, and the timer is running again whenever
// control returns to the loop head.
void BM_ReserveTransientServices(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const auto bytes = payload();
    const SVMetalResourceServices* services = MetalFrameResources::api();
    // One frame first, so the pool holds the pages every measured frame reuses.
    for (int warm = 0; warm < 2; ++warm) {
        // The warm-up runs two whole frames, each closed and completed before the next opens. The
        // lease sits outside the inner block because complete() may only follow the end of the
        // encode scope.
        std::shared_ptr<MetalFrameResources::Lease> lease;
        {
            EncodeCall call(s, lease);
            SVMetalBufferSlice slice;
            for (uint32_t i = 0; i < kReservations; ++i)
                services->reserveTransient(&call.context, bytes.data(), kReservationBytes, 256, &slice);
        }
        MetalFrameResources::complete(lease);
    }
    std::vector<SVMetalBufferSlice> slices(kReservations);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<MetalFrameResources::Lease> lease;
        {
            EncodeCall call(s, lease);
            state.ResumeTiming();
            uint32_t made = 0;
            // The results are added up instead of tested one by one, which keeps a branch out of
            // the timed loop. The total reaches kReservations when each call returns 1, and a call
            // returning 0 leaves it short.
            for (uint32_t i = 0; i < kReservations; ++i)
                made += services->reserveTransient(&call.context, bytes.data(), kReservationBytes, 256, &slices[i]);
            if (made != kReservations)
                state.SkipWithError("a reservation was refused");
            benchmark::DoNotOptimize(slices.data());
            // Pausing inside the block keeps the destructor of call, which runs at the closing
            // brace, out of the figure.
            state.PauseTiming();
        }
        MetalFrameResources::complete(lease);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReservations);
}
BENCHMARK(BM_ReserveTransientServices)->Unit(benchmark::kMicrosecond);

// The direct counterpart keeps one page for the whole run and starts again at offset 0 in each
// iteration, overwriting the same bytes, so allocation is not timed.
void BM_ReserveTransientBumpBaseline(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const auto bytes = payload();
    // Large enough only while kReservationBytes is a multiple of 256. With 200, say, offsets would
    // still advance by 256 and the last copy would end far past 4,096 x 200 bytes.
    const GPU::Ref<GPU::Buffer> page
        = s.device->newBuffer(size_t(kReservations * kReservationBytes), GPU::ResourceOptions::StorageModeShared);
    auto* contents = static_cast<uint8_t*>(page->contents());
    std::vector<SVMetalBufferSlice> slices(kReservations);
    for (auto _ : state) {
        uint64_t used = 0;
        for (uint32_t i = 0; i < kReservations; ++i) {
            // Rounds up to the next multiple of 256: 256 stays 256, while 257 would become 512.
            // With the present sizes it changes nothing, but the arithmetic is part of the work
            // being compared.
            const uint64_t offset = (used + 255) & ~uint64_t(255);
            std::memcpy(contents + offset, bytes.data(), kReservationBytes);
            // The handle is just a running number from 1, as there is no handle table on this
            // side; what counts is writing a record of the same shape.
            slices[i] = {uint64_t(i + 1), offset, kReservationBytes};
            used = offset + kReservationBytes;
        }
        benchmark::DoNotOptimize(slices.data());
        // Makes the compiler assume the copied bytes are read, so it cannot drop the writes into
        // the page that the next iteration overwrites.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReservations);
}
BENCHMARK(BM_ReserveTransientBumpBaseline)->Unit(benchmark::kMicrosecond);

// ---- Sorted transparency ----

constexpr uint32_t kSortedExtensions = 3;
// Also the cut in the bare loop. The lists hold exactly this many entries, so the cut never
// removes any, and BM_PrepareSortedPass treats any other count as an error.
constexpr uint32_t kSortedItems = 1024;
// An entry is a 12-byte position, a 4-byte word that must be zero, and 16 further bytes left at
// zero.
constexpr uint32_t kEntryStride = 32;

// N takes no part in the code; it only makes separate instantiations, so that each extension has
// its own static instance and create returns a different address for each.
template <int N>
struct SortedExtension {
    static void* create(const SVMetalExtensionCreateInfo*)
    {
        static int instance;
        return &instance;
    }
    // Nothing to free, since the instance is a static.
    static void destroy(void*) {}
    static int encodeSorted(void*, const SVSortedMetalFrame*) { return 1; }
};

/// One draw list per extension, 1,024 entries in all, at distances and sort keys that make both sorts move
/// entries.
std::vector<std::vector<uint8_t>> sortedLists()
{
    std::vector<std::vector<uint8_t>> lists;
    uint32_t made = 0;
    for (uint32_t e = 0; e < kSortedExtensions; ++e) {
        // Divides what remains among the extensions still to come, so rounding loses nothing: 1024
        // / 3 = 341, then 683 / 2 = 341, then 342 / 1 = 342.
        const uint32_t count = (kSortedItems - made) / (kSortedExtensions - e);
        std::vector<uint8_t> bytes(16 + size_t(count) * kEntryStride, 0);
        // Header length, entry count, stride and sort key. The middle list has key 3 and the
        // others 7, so the key sort moves it to the front, while the first and third tie and keep
        // their order.
        const uint32_t header[4] = {16, count, kEntryStride, e == 1 ? 3u : 7u};
        std::memcpy(bytes.data(), header, sizeof header);
        for (uint32_t i = 0; i < count; ++i) {
            // x runs from -50 to 50 and z from -96 to 0, always finite. For e = 1 and i = 3, x is
            // 111 % 101 - 50 = -40 and z is -(170 % 97) = -73.
            const float position[3] = {float((i * 37) % 101) - 50.0f, 0.0f, -float((i * 53 + e * 11) % 97)};
            // Copies 12 bytes only. The word after the position keeps the zero it was filled with,
            // which the bare loop requires of a valid entry.
            std::memcpy(bytes.data() + 16 + size_t(i) * kEntryStride, position, sizeof position);
        }
        lists.push_back(std::move(bytes));
        made += count;
    }
    return lists;
}

/// A scene served by three sorted extensions, each given one packet through the render data.
struct SortedSetup {
    std::filesystem::path library;
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Texture> color, depth;
    // Declared before scene, so it exists before the scene is constructed and until after the
    // scene is destroyed.
    ModuleHost::ExecutionScope execution;
    Scene scene {"Sorted bench"};
    uint64_t owner = 0;
    // Both benchmarks work from these bytes: the constructor writes them to the render data, and
    // the bare loop's packets point straight into them, so they must not change or move
    // afterwards.
    std::vector<std::vector<uint8_t>> lists = sortedLists();
    bool ready = false;

    static SortedSetup& get()
    {
        static SortedSetup s;
        return s;
    }

    // Reads library, so the path has to be set first. The stages bit and the stage number both say
    // 4, as does the context built by frame(); change all three together.
    template <int N>
    std::shared_ptr<const MetalExtensionDefinition> definition(const std::string& id)
    {
        auto made = std::make_shared<MetalExtensionDefinition>();
        made->id = id;
        made->libraryPath = library.string();
        made->abiVersion = 3;
        made->stages = 1u << 4;
        made->stage = 4;
        made->create = &SortedExtension<N>::create;
        made->destroy = &SortedExtension<N>::destroy;
        made->encodeSorted = &SortedExtension<N>::encodeSorted;
        return made;
    }

    SortedSetup()
    {
        library = std::filesystem::temp_directory_path() / "bench_RenderExtensions_sorted.metallib";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any definition that names it is prepared.
        std::ofstream(library) << "SOLVARIN-SHADER-LIBRARY 1\nend\n";
        device = GPU::Device::createNoopDevice();
        queue = device->newCommandQueue();
        auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, 64, 32, false);
        desc.usage = GPU::TextureUsage::RenderTarget;
        color = device->newTexture(desc);
        desc.pixelFormat = GPU::PixelFormat::Depth32Float;
        depth = device->newTexture(desc);
        {
            auto& registry = moduleRegistry();
            // Held while the registry's catalog and the scene's copy are both replaced, so no
            // other holder of the mutex sees the two differ. The block ends before the scene is
            // bound, which releases it.
            std::lock_guard lock(registry.mutex);
            registry.renderCatalog = MetalExtensions::prepare(
                {definition<1>("Bench.a"), definition<2>("Bench.b"), definition<3>("Bench.c")});
            // The scene met the host when it was made and holds the catalog of that time.
            if (const auto scope = registry.sceneScopes.find(&scene); scope != registry.sceneScopes.end())
                scope->second.renderCatalog = registry.renderCatalog;
        }
        ModuleHost::bindScene(&scene);
        owner = handleFor(scene.createEntity("Emitter"));
        const char* ids[kSortedExtensions] = {"Bench.a", "Bench.b", "Bench.c"};
        ready = true;
        // The call stands to the left of && ready, so every list is written even after a refusal,
        // and one refusal is enough to leave ready false. List e goes to the extension at position
        // e, the pairing the bare loop assumes.
        for (uint32_t e = 0; e < kSortedExtensions; ++e)
            ready = ModuleRenderData::api()->writeValue(owner, ids[e], 0, 1, lists[e].data(), lists[e].size()) && ready;
    }
    // Runs before any member is destroyed, so the device and the scene are still alive when they
    // are released and forgotten. The error_code overload keeps a failed removal from throwing out
    // of the destructor.
    ~SortedSetup()
    {
        MetalExtensions::releaseDevice(device.get());
        ModuleHost::forgetScene(&scene);
        std::error_code ignored;
        std::filesystem::remove(library, ignored);
    }

    // The targets hold plain pointers and own nothing, so the caller must keep the command buffer
    // alive as long as it uses the result. Width and height repeat the 64 x 32 of both textures.
    SortedFrameTargets frame(GPU::CommandBuffer* commandBuffer) const
    {
        SortedFrameTargets f;
        f.context.stage = 4;
        f.context.sceneId = scene.getUUID().value();
        f.context.width = 64;
        f.context.height = 32;
        f.context.commandBuffer = commandBuffer;
        f.context.colorTexture = color.get();
        f.context.depthTexture = depth.get();
        return f;
    }
};

// Times preparing, ordering and the count check. Making the command buffer and the frame,
// destroying the pass and finishing the command buffer are untimed.
void BM_PrepareSortedPass(benchmark::State& state)
{
    SortedSetup& s = SortedSetup::get();
    if (!s.ready) {
        state.SkipWithError("render data refused");
        return;
    }
    const Math::Vector3 camera {0.0f, 1.0f, 5.0f};
    for (auto _ : state) {
        state.PauseTiming();
        GPU::Ref<GPU::CommandBuffer> commandBuffer = s.queue->commandBuffer();
        const SortedFrameTargets frame = s.frame(commandBuffer.get());
        state.ResumeTiming();
        {
            MetalExtensions::SortedPass pass = MetalExtensions::prepareSorted(s.device.get(), frame);
            SortedTransparency::order(pass.items, camera);
            if (pass.items.size() != kSortedItems)
                state.SkipWithError("the pass lost items");
            benchmark::DoNotOptimize(pass.items.data());
            // Stops the clock before the closing brace destroys the pass.
            state.PauseTiming();
        }
        // Unlike the benchmarks built on EncodeCall, this one commits its command buffer and waits
        // for it, once the pass is gone and before the next iteration makes another.
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSortedItems);
}
BENCHMARK(BM_PrepareSortedPass)->Unit(benchmark::kMicrosecond);

// Does by hand what the two timed calls of BM_PrepareSortedPass do, from the same lists and camera
// position. It needs no ready check, because it never goes through the render data.
void BM_PrepareSortedBareLoop(benchmark::State& state)
{
    SortedSetup& s = SortedSetup::get();
    std::vector<SVRenderPacket> packets;
    for (const auto& list : s.lists)
        packets.push_back({sizeof(SVRenderPacket), 1, s.owner, 0, list.data(), list.size()});
    const float camera[3] = {0.0f, 1.0f, 5.0f};
    // Kept outside the loop: clear() leaves the capacity, so after the first iteration filling
    // these two vectors allocates nothing.
    std::vector<SortedTransparency::Item> items;
    std::vector<std::pair<double, SortedTransparency::Item>> keyed;
    for (auto _ : state) {
        items.clear();
        for (uint32_t e = 0; e < packets.size(); ++e) {
            const SVRenderPacket& p = packets[e];
            // The minimum of 16 bytes is what makes the header copy below stay inside the packet.
            if (p.size != sizeof(SVRenderPacket) || p.kind == 0 || !p.data || p.length < 16 || p.length > (1u << 20))
                continue;
            uint32_t header[4];
            std::memcpy(header, p.data, sizeof header);
            // The length must match exactly: 341 entries of 32 bytes need 16 + 10,912 = 10,928.
            // Widening to 64 bits keeps the product from wrapping, and the minimum stride of 16
            // keeps the position and the zero word inside each entry.
            if (header[0] != 16 || header[1] > 1024 || header[2] < 16 || header[3] >= 256
                || p.length != 16 + uint64_t(header[1]) * header[2])
                continue;
            // Remembers where this packet's items begin. The first bad entry ends the loop, and
            // everything the packet had added is then taken back, so a packet counts whole or not
            // at all.
            const size_t before = items.size();
            bool good = true;
            for (uint32_t i = 0; good && i < header[1]; ++i) {
                const auto* entry = static_cast<const uint8_t*>(p.data) + 16 + size_t(i) * header[2];
                SortedTransparency::Item item;
                uint32_t zero = 0;
                std::memcpy(item.position, entry, sizeof item.position);
                std::memcpy(&zero, entry + 12, sizeof zero);
                // Finite positions matter beyond validation: a NaN distance would break the strict
                // ordering that the sort's comparison has to provide.
                good = std::isfinite(item.position[0]) && std::isfinite(item.position[1])
                    && std::isfinite(item.position[2]) && zero == 0;
                item.sortKey = header[3];
                item.extension = e + 1;
                item.packet = 0;
                item.entry = i;
                items.push_back(item);
            }
            if (!good)
                items.resize(before);
        }
        // Sorting by key comes before the cut, so a cut would drop the entries with the highest
        // keys. Stability keeps equal keys in packet and entry order.
        std::stable_sort(items.begin(), items.end(),
            [](const SortedTransparency::Item& a, const SortedTransparency::Item& b) { return a.sortKey < b.sortKey; });
        if (items.size() > kSortedItems)
            items.resize(kSortedItems);
        // Farthest first; each distance computed once.
        keyed.clear();
        for (const SortedTransparency::Item& item : items) {
            double d = 0.0;
            // Squared distance orders items just as the distance would, without a root. The entry
            // at (-40, 0, -73) gives 1600 + 1 + 6084 = 7685.
            for (int c = 0; c < 3; ++c)
                d += (double(item.position[c]) - camera[c]) * (double(item.position[c]) - camera[c]);
            keyed.emplace_back(d, item);
        }
        // Distance decides the final order. Because this sort is stable too, the key order from
        // the first sort survives only among items at equal distance.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            items[i] = keyed[i].second;
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSortedItems);
}
BENCHMARK(BM_PrepareSortedBareLoop)->Unit(benchmark::kMicrosecond);

void BM_PersistentBufferServices(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const SVMetalResourceServices* services = MetalFrameResources::api();
    // A frame keeps what it made alive until it completes, so a frame makes a batch and a new one follows.
    constexpr int kPerFrame = 256;
    // Each pass counts as 256 iterations, so the reported time is per buffer made and released,
    // not per frame. The inner loop must therefore run exactly kPerFrame times.
    while (state.KeepRunningBatch(kPerFrame)) {
        state.PauseTiming();
        std::shared_ptr<MetalFrameResources::Lease> lease;
        {
            EncodeCall call(s, lease);
            state.ResumeTiming();
            for (int i = 0; i < kPerFrame; ++i) {
                const uint64_t buffer = services->createBuffer(&call.context, kBufferBytes);
                // A zero handle short-circuits the test, so release is called only for a buffer
                // that was made.
                if (!buffer || !services->releaseBuffer(&call.context, buffer))
                    state.SkipWithError("create or release refused");
                benchmark::DoNotOptimize(buffer);
            }
            state.PauseTiming();
        }
        MetalFrameResources::complete(lease);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PersistentBufferServices)->Unit(benchmark::kMicrosecond);

// The reference goes out of scope at the end of each iteration, so the timed work covers dropping
// the buffer as well as making it.
void BM_PersistentBufferDeviceBaseline(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    for (auto _ : state) {
        GPU::Ref<GPU::Buffer> buffer
            = s.device->newBuffer(size_t(kBufferBytes), GPU::ResourceOptions::StorageModePrivate);
        benchmark::DoNotOptimize(buffer.get());
    }
}
BENCHMARK(BM_PersistentBufferDeviceBaseline)->Unit(benchmark::kMicrosecond);

// Here the timer is never paused: opening and closing the scopes and making the frame handles are
// included and spread over the 1,000 draws. The encoder baseline includes the same EncodeCall.
void BM_DrawsGpuTable(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const SVGpuTable* gpu = ModuleGpuTable::api();
    const float block[16] = {};
    for (auto _ : state) {
        std::shared_ptr<MetalFrameResources::Lease> lease;
        EncodeCall call(s, lease);
        const SVMetalFrameContext* context = &call.context;
        // Buffer and texture handles are asked of this call's scope and so are made anew in each
        // iteration, unlike the pipeline handle from Setup.
        const uint64_t offsets = call.gpuScope->frameBuffer(s.offsets, 0, s.offsets->length());
        const uint64_t sampled = call.gpuScope->frameTexture(s.sampled);
        SVGpuRenderPassDesc pass {};
        pass.size = sizeof pass;
        pass.colorLoadAction = 1;
        pass.colorTexture = context->colorTexture;
        // Results are combined with a bitwise AND, so one call returning 0 clears ok for good, and
        // the single test after the loop covers them all.
        uint32_t ok = gpu->beginRender(context, &pass);
        for (uint32_t i = 0; i < kDraws; ++i) {
            ok &= gpu->bindPipeline(context, s.pipeline);
            // Slot 1 is the Offsets block's binding; the texture and the 64-byte block both use
            // binding 0 of their own kinds. The encoder baseline has to use the same slots.
            ok &= gpu->bindBuffer(context, SV_GPU_STAGE_VERTEX, 1, offsets, 0);
            ok &= gpu->bindTexture(context, SV_GPU_STAGE_FRAGMENT, 0, sampled);
            ok &= gpu->setBytes(context, SV_GPU_STAGE_VERTEX, 0, block, sizeof block);
            ok &= gpu->draw(context, 3, 0, 3, 1);
        }
        ok &= gpu->endEncoder(context);
        if (!ok)
            state.SkipWithError("a GPU table call was refused");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawsGpuTable)->Unit(benchmark::kMicrosecond);

void BM_DrawsEncoderBaseline(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    // The very objects the table's handles name.
    const auto pipeline = s.handles.get<GPU::RenderPipelineState>(s.pipeline, ModuleGpuKind::RenderPipeline, s.owner);
    const float block[16] = {};
    for (auto _ : state) {
        // The frame context's handles cost the table side as much; the baseline makes them too.
        std::shared_ptr<MetalFrameResources::Lease> lease;
        EncodeCall call(s, lease);
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = s.target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Load;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        // Recorded straight on the call's command buffer, bypassing the GPU scope that was opened
        // on it.
        GPU::RenderCommandEncoder* encoder = call.commandBuffer->renderCommandEncoder(pass);
        for (uint32_t i = 0; i < kDraws; ++i) {
            encoder->setRenderPipelineState(pipeline);
            encoder->setVertexBuffer(s.offsets, 0, 1);
            encoder->setFragmentTexture(s.sampled, 0);
            encoder->setVertexBytes(block, sizeof block, 0);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3, 1);
        }
        encoder->endEncoding();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawsEncoderBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
