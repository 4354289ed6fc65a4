// The GPU call table of render extensions and the handle table behind it: what a module's handles may
// reach, what every call refuses, and what a call that is refused leaves behind (nothing).
#include "Rendering/Resources/ModuleGpuHandles.h"
#include "Rendering/Resources/ModuleGpuTable.h"

#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Resources/MetalResourceStorage.h"

#include "Core/Log.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using Solvarin::GPU::Ref;

/// Bytes of the device's module account (persistent resources and transient textures).
uint64_t accountedBytes(const GPU::Device& device) { return MetalResourceStorage::statistics(device)[0]; }

namespace {

// ---- the handle table ----

TEST(ModuleGpuHandles, HandlesAnswerOnlyTheirKindOwnerAndLifetime)
{
    ModuleGpuHandles handles;
    const uint64_t a = handles.newOwner();
    const uint64_t b = handles.newOwner();
    // One object sits behind both handles. Its use count at the end tells whether the table has
    // let go of each reference it took.
    auto object = std::make_shared<int>(7);
    const uint64_t pipeline = handles.add(ModuleGpuKind::RenderPipeline, a, ModuleGpuLifetime::Owner, object);
    const uint64_t frame = handles.add(ModuleGpuKind::Texture, a, ModuleGpuLifetime::Frame, object);
    ASSERT_NE(pipeline, 0u);
    ASSERT_NE(frame, 0u);

    EXPECT_EQ(handles.find(pipeline, ModuleGpuKind::RenderPipeline, a), object);
    // The kind argument is a mask: one matching bit is enough.
    EXPECT_EQ(handles.find(pipeline, ModuleGpuKind::RenderPipeline | ModuleGpuKind::ComputePipeline, a), object);
    EXPECT_EQ(handles.find(pipeline, ModuleGpuKind::ComputePipeline, a), nullptr);
    EXPECT_EQ(handles.find(pipeline, ModuleGpuKind::RenderPipeline, b), nullptr);
    EXPECT_EQ(handles.find(0, ModuleGpuKind::RenderPipeline, a), nullptr);
    EXPECT_EQ(handles.find(pipeline + 1000, ModuleGpuKind::RenderPipeline, a), nullptr);
    // Flipping a high bit leaves the low part of the handle as it was, and the lookup must still
    // fail. The whole value counts, not just a part that could serve as an index.
    EXPECT_EQ(handles.find(pipeline ^ (uint64_t(1) << 40), ModuleGpuKind::RenderPipeline, a), nullptr);
    // Releasing takes the kind and the owner too.
    EXPECT_FALSE(handles.release(pipeline, ModuleGpuKind::Sampler, a));
    EXPECT_FALSE(handles.release(pipeline, ModuleGpuKind::RenderPipeline, b));

    // Ends the frame handles of this owner and leaves those with owner lifetime. Of the two
    // handles one remains.
    handles.expireFrame(a);
    EXPECT_EQ(handles.find(frame, ModuleGpuKind::Texture, a), nullptr);
    EXPECT_EQ(handles.find(pipeline, ModuleGpuKind::RenderPipeline, a), object);
    EXPECT_EQ(handles.liveHandles(a), 1u);

    handles.releaseOwner(a);
    EXPECT_EQ(handles.find(pipeline, ModuleGpuKind::RenderPipeline, a), nullptr);
    // A released owner can get no new handles, and a null object gets none even from a live owner.
    // Both answer 0, the value that no valid handle has.
    EXPECT_EQ(handles.add(ModuleGpuKind::Sampler, a, ModuleGpuLifetime::Owner, object), 0u);
    EXPECT_EQ(handles.add(ModuleGpuKind::Sampler, b, ModuleGpuLifetime::Owner, nullptr), 0u);
    // The test's own pointer is the last one left.
    EXPECT_EQ(object.use_count(), 1);
}

TEST(ModuleGpuHandles, AReleasedHandleIsNeverHandedOutAgain)
{
    ModuleGpuHandles handles;
    const uint64_t owner = handles.newOwner();
    auto object = std::make_shared<int>(1);
    std::vector<uint64_t> seen;
    // Even rounds end the handle through expireFrame and odd rounds through release, so both ways
    // are held to the rule. Each new handle is compared with those of all rounds before it, which
    // also catches reuse that comes several rounds late.
    for (int round = 0; round < 50; ++round) {
        const uint64_t handle = handles.add(ModuleGpuKind::Buffer, owner, ModuleGpuLifetime::Frame, object);
        ASSERT_NE(handle, 0u);
        for (uint64_t earlier : seen)
            ASSERT_NE(handle, earlier);
        seen.push_back(handle);
        if (round % 2)
            ASSERT_TRUE(handles.release(handle, ModuleGpuKind::Buffer, owner));
        else
            handles.expireFrame(owner);
        EXPECT_EQ(handles.find(handle, ModuleGpuKind::Buffer, owner), nullptr);
        // A second release must fail and not hit whatever has taken the freed place.
        EXPECT_FALSE(handles.release(handle, ModuleGpuKind::Buffer, owner));
    }
    EXPECT_NE(handles.newOwner(), owner);
}

// ---- the GPU table ----

const char* kSquareVertex = R"(#version 450
layout(std140, binding = 0) uniform Rect { vec4 rect; } u_rect;
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(mix(u_rect.rect.xy, u_rect.rect.zw, corner), 0.5, 1.0);
}
)";

// Uses binding 0 just as the vertex shader does. The slots are separate per stage, so the draw
// test sets slot 0 twice, once for each stage.
const char* kTintFragment = R"(#version 450
layout(location = 0) out vec4 o_color;
layout(std140, binding = 0) uniform Tint { vec4 color; } u_tint;
void main() { o_color = u_tint.color; }
)";

// One group has four invocations, and each writes its index plus one. A single group thus fills 16
// bytes with 1, 2, 3, 4.
const char* kCountKernel = R"(#version 450
layout(local_size_x = 4) in;
layout(std430, binding = 0) buffer Values { uint values[]; } b_values;
void main() { b_values.values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x + 1u; }
)";

/// Stand-ins for the create info and the frame context: the table only compares their addresses with
/// the scope's.
struct CallRecords {
    // Plain zeroed bytes, aligned to 8 because their addresses are passed as pointers to the
    // records. The object must stay where it is while a scope is open, since a moved record would
    // no longer match.
    alignas(8) std::array<unsigned char, 56> info {};
    alignas(8) std::array<unsigned char, 168> context {};
    alignas(8) std::array<unsigned char, 168> otherContext {};
    const SVMetalExtensionCreateInfo* createInfo() const
    {
        return reinterpret_cast<const SVMetalExtensionCreateInfo*>(info.data());
    }
    const SVMetalFrameContext* frame() const { return reinterpret_cast<const SVMetalFrameContext*>(context.data()); }
    // A second context with equal contents but another address, for the calls that name the wrong
    // frame.
    const SVMetalFrameContext* other() const
    {
        return reinterpret_cast<const SVMetalFrameContext*>(otherContext.data());
    }
};

/// What one instance made at create.
struct Made {
    // Handles, where 0 means that nothing was made.
    uint64_t library = 0, pipeline = 0, compute = 0, sampler = 0, depth = 0;
};

// Two module instances share one handle table and one shader library, each with its own set of
// handles. A handle from `theirs` is valid in itself, so a refusal under `owner` can come just
// from the ownership check.
class ModuleGpuTableTest : public GPU::Test::GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        // A skip in the base class returns from that function alone, so this one has to look for
        // it before it touches the device.
        if (IsSkipped())
            return;
        std::string error;
        library = GPU::Library::fromSources({{"fx_square_vertex", GPU::FunctionType::Vertex, kSquareVertex},
                                                {"fx_tint_fragment", GPU::FunctionType::Fragment, kTintFragment},
                                                {"fx_count_kernel", GPU::FunctionType::Kernel, kCountKernel}},
            &error);
        ASSERT_TRUE(library) << error;
        owner = handles.newOwner();
        other = handles.newOwner();
        mine = create(owner);
        theirs = create(other);
        target = renderTarget(GPU::PixelFormat::RGBA8Unorm);
    }

    // Plays an instance's create call. The library handle is put into the table directly; the
    // others come from the table's own functions, which need the scope that is open here. The
    // scope ends on return, while the handles live on with their owner.
    Made create(uint64_t instance)
    {
        Made made;
        made.library = handles.add(ModuleGpuKind::Library, instance, ModuleGpuLifetime::Owner, library);
        ModuleGpuTable::CallScope scope(handles, instance, *ctx.device, records.createInfo());
        made.pipeline = gpu->createRenderPipeline(records.createInfo(), made.library,
            &pipelineDesc(uint64_t(GPU::PixelFormat::RGBA8Unorm)));
        SVGpuComputePipelineDesc kernel {sizeof(SVGpuComputePipelineDesc), 0, "fx_count_kernel", 0, 0};
        made.compute = gpu->createComputePipeline(records.createInfo(), made.library, &kernel);
        SVGpuSamplerDesc sampler {sizeof(SVGpuSamplerDesc), 1, 1, 0, 0, 0};
        made.sampler = gpu->createSampler(records.createInfo(), &sampler);
        // 7 is the highest compare function accepted; 8 is among the refused cases.
        made.depth = gpu->createDepthState(records.createInfo(), 7, 0);
        EXPECT_NE(made.pipeline, 0u);
        EXPECT_NE(made.compute, 0u);
        EXPECT_NE(made.sampler, 0u);
        EXPECT_NE(made.depth, 0u);
        return made;
    }

    // Returns one static record that each call overwrites. Copy it to change a field, as the
    // create checks do, and do not hold the reference across another call.
    static const SVGpuRenderPipelineDesc& pipelineDesc(uint64_t colorFormat)
    {
        static SVGpuRenderPipelineDesc desc;
        desc = {sizeof(SVGpuRenderPipelineDesc), SV_GPU_BLEND_NONE, "fx_square_vertex", "fx_tint_fragment",
            colorFormat, 0, 0, 0};
        return desc;
    }

    // Shader reading is allowed besides rendering. The size of 32 is the one the scissor and
    // quarter-square numbers rest on.
    Ref<GPU::Texture> renderTarget(GPU::PixelFormat format, uint32_t size = 32)
    {
        auto desc = GPU::TextureDescriptor::texture2D(format, size, size, false);
        desc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        desc.storageMode = GPU::StorageMode::Private;
        return ctx.device->newTexture(desc);
    }

    // A pass with one colour target, no depth target and opaque black as its clear colour. Nothing
    // is checked here, so tests may pass handles that are stale, released or of the wrong kind.
    SVGpuRenderPassDesc pass(uint64_t color) const
    {
        return {sizeof(SVGpuRenderPassDesc), 2, color, 0, {0, 0, 0, 1}, 1.0f, 0};
    }

    ModuleGpuHandles handles;
    const SVGpuTable* gpu = ModuleGpuTable::api();
    CallRecords records;
    Ref<GPU::Library> library;
    uint64_t owner = 0, other = 0;
    Made mine, theirs;
    Ref<GPU::Texture> target;
};

TEST_F(ModuleGpuTableTest, TableHeaderAndCreateChecks)
{
    EXPECT_EQ(gpu->size, 192u);
    EXPECT_EQ(gpu->version, 1u);

    // Five at this point: the library, two pipelines, the sampler and the depth state. The same
    // count at the end proves that a refused create leaves no handle behind.
    const uint64_t before = handles.liveHandles(owner);
    ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, records.createInfo());
    auto info = records.createInfo();
    // Each record is a copy of a good one with one field changed, so a refusal has a single cause.
    SVGpuRenderPipelineDesc missing = pipelineDesc(70);
    missing.fragmentFunction = "fx_missing_fragment";
    SVGpuRenderPipelineDesc swapped = pipelineDesc(70);
    swapped.vertexFunction = "fx_tint_fragment"; // a fragment function as the vertex stage
    SVGpuRenderPipelineDesc badSize = pipelineDesc(70);
    badSize.size = 40;
    SVGpuRenderPipelineDesc depthFormat = pipelineDesc(70);
    depthFormat.depthPixelFormat = 250;
    SVGpuComputePipelineDesc missingKernel {sizeof(SVGpuComputePipelineDesc), 0, "fx_missing_kernel", 0, 0};
    SVGpuSamplerDesc badAddress {sizeof(SVGpuSamplerDesc), 1, 1, 0, 5, 0};
    const struct {
        const char* name;
        std::function<uint64_t()> call;
    } refused[] = {
        {"a function the library lacks", [&] { return gpu->createRenderPipeline(info, mine.library, &missing); }},
        {"a kernel the library lacks", [&] { return gpu->createComputePipeline(info, mine.library, &missingKernel); }},
        {"a function of the wrong stage", [&] { return gpu->createRenderPipeline(info, mine.library, &swapped); }},
        {"another instance's library", [&] { return gpu->createRenderPipeline(info, theirs.library, &pipelineDesc(70)); }},
        {"a pipeline as the library", [&] { return gpu->createRenderPipeline(info, mine.pipeline, &pipelineDesc(70)); }},
        {"a record of the wrong size", [&] { return gpu->createRenderPipeline(info, mine.library, &badSize); }},
        {"a depth format other than Depth32Float", [&] { return gpu->createRenderPipeline(info, mine.library, &depthFormat); }},
        {"an address mode past 4", [&] { return gpu->createSampler(info, &badAddress); }},
        {"a compare function past 7", [&] { return gpu->createDepthState(info, 8, 0); }},
        {"another create info", [&] {
             // A real address, but not the one the scope was opened with.
             return gpu->createDepthState(reinterpret_cast<const SVMetalExtensionCreateInfo*>(records.context.data()), 7, 0);
         }},
        {"an encode call inside create", [&] {
             // Here the address is the scope's own. The call is refused because the scope belongs
             // to a create call and encoding is not part of that.
             SVGpuRenderPassDesc p = pass(0);
             return uint64_t(gpu->beginRender(reinterpret_cast<const SVMetalFrameContext*>(info), &p));
         }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Takes the log output of the refused calls while the case runs.
        LogCapture quiet;
        EXPECT_EQ(c.call(), 0u);
    }
    EXPECT_EQ(handles.liveHandles(owner), before);
}

TEST_F(ModuleGpuTableTest, CreateCallsOutsideTheirScopeAreRefused)
{
    auto info = records.createInfo();
    EXPECT_EQ(gpu->createDepthState(info, 7, 0), 0u); // no scope at all
    auto commandBuffer = ctx.queue->commandBuffer();
    // The scope holds the very address that the calls pass, so just its kind can be the reason for
    // the refusal.
    ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, info, commandBuffer); // an encode call
    EXPECT_EQ(gpu->createDepthState(info, 7, 0), 0u);
    SVGpuSamplerDesc sampler {sizeof(SVGpuSamplerDesc), 1, 1, 0, 0, 0};
    EXPECT_EQ(gpu->createSampler(info, &sampler), 0u);
}

/// One refused call: `prepare` brings the scope into the state the case needs (through the table), `call`
/// is the call that must answer 0 and record nothing. `expected` 1 marks the accepted twin of a boundary.
struct EncodeCase {
    // Both steps are functions, so nothing runs while the list is built. A handle is thus used in
    // the state that the scope has when the case's turn comes.
    const char* name;
    std::function<void()> prepare;
    std::function<uint64_t()> call;
    uint64_t expected = 0;
};

TEST_F(ModuleGpuTableTest, EncodeCallsRefuseAndRecordNothing)
{
    const auto* frame = records.frame();
    auto commandBuffer = ctx.queue->commandBuffer();
    uint64_t stale = 0;
    {
        // A scope for the same owner on the same command buffer, closed at once. Its texture
        // handle differs from a good one just in having outlived its call.
        ModuleGpuTable::CallScope earlier(handles, owner, *ctx.device, frame, commandBuffer);
        stale = earlier.frameTexture(target);
    }
    ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, frame, commandBuffer);
    const uint64_t color = scope.frameTexture(target);
    const uint64_t bgraColor = scope.frameTexture(renderTarget(GPU::PixelFormat::BGRA8Unorm));
    auto storage = ctx.device->newBuffer(64, GPU::ResourceOptions::StorageModeShared);
    // Bytes 16 to 48 of a 64-byte buffer. Offsets in later calls count from the start of the
    // buffer, not of the slice: 47 is the last one accepted, while 15 and 48 lie inside the buffer
    // and are still refused. Copies end at 48 too: 32 + 16 fits, 33 + 16 = 49 does not.
    const uint64_t slice = scope.frameBuffer(storage, 16, 32);
    ASSERT_NE(color, 0u);
    ASSERT_NE(slice, 0u);
    SVGpuTextureDesc transientDesc {sizeof(SVGpuTextureDesc), 32, 32, 5, 70};
    const uint64_t released = gpu->createTransientTexture(frame, &transientDesc);
    ASSERT_NE(released, 0u);
    // Released before any case runs, so that the case finds a handle that was good earlier in this
    // same call.
    ASSERT_EQ(gpu->releaseTransientTexture(frame, released), 1u);

    // One byte above the limit, so that the refused size also points at readable memory.
    std::array<unsigned char, SV_GPU_MAX_SET_BYTES + 1> bytes {};
    const SVGpuRenderPassDesc colorPass = pass(color);
    // The preparing steps go through the table as a module would. An assertion in a lambda leaves
    // just the lambda, so the case goes on and its call fails as well.
    auto render = [&] { ASSERT_EQ(gpu->beginRender(frame, &colorPass), 1u); };
    auto compute = [&] { ASSERT_EQ(gpu->beginCompute(frame), 1u); };
    auto computeWithPipeline = [&] {
        compute();
        ASSERT_EQ(gpu->bindPipeline(frame, mine.compute), 1u);
    };
    auto blit = [&] { ASSERT_EQ(gpu->beginBlit(frame), 1u); };
    auto nothing = [] {};

    // Boundaries come in pairs where the last accepted value stands beside the first refused one,
    // such as buffer slots 30 and 31. For the copies, 16 bytes from 16 to 32 merely touch, while
    // from 16 to 24 they share bytes 24 to 32. The scissor fails because 16 + 17 = 33 exceeds the
    // 32 texels of the target.
    const std::vector<EncodeCase> cases = {
        {"another instance's pipeline", render, [&] { return gpu->bindPipeline(frame, theirs.pipeline); }},
        {"a sampler as a pipeline", render, [&] { return gpu->bindPipeline(frame, mine.sampler); }},
        {"a compute pipeline in a render encoder", render, [&] { return gpu->bindPipeline(frame, mine.compute); }},
        {"a pipeline of another colour format", [&] {
             // The pass itself is valid and opens. The mismatch shows when a pipeline made for
             // RGBA8Unorm is bound to it.
             const SVGpuRenderPassDesc p = pass(bgraColor);
             ASSERT_EQ(gpu->beginRender(frame, &p), 1u);
         },
            [&] { return gpu->bindPipeline(frame, mine.pipeline); }},
        {"a released transient texture", nothing, [&] {
             const SVGpuRenderPassDesc p = pass(released);
             return gpu->beginRender(frame, &p);
         }},
        {"a texture of an earlier frame", nothing, [&] {
             const SVGpuRenderPassDesc p = pass(stale);
             return gpu->beginRender(frame, &p);
         }},
        {"a buffer handle as a texture", nothing, [&] {
             const SVGpuRenderPassDesc p = pass(slice);
             return gpu->beginRender(frame, &p);
         }},
        {"another context", nothing, [&] { return gpu->beginCompute(records.other()); }},
        {"a bind in another context", render, [&] { return gpu->bindPipeline(records.other(), mine.pipeline); }},
        {"a second begin", compute, [&] { return gpu->beginRender(frame, &colorPass); }},
        {"a second compute begin", compute, [&] { return gpu->beginCompute(frame); }},
        {"a draw without a pipeline", render, [&] { return gpu->draw(frame, 4, 0, 4, 1); }},
        {"a draw in a compute encoder", computeWithPipeline, [&] { return gpu->draw(frame, 4, 0, 4, 1); }},
        {"a dispatch without a pipeline", compute, [&] { return gpu->dispatch(frame, 1, 1, 1); }},
        {"a dispatch of 65536 groups", computeWithPipeline, [&] { return gpu->dispatch(frame, 65536, 1, 1); }},
        {"4096 bytes", render, [&] { return gpu->setBytes(frame, SV_GPU_STAGE_FRAGMENT, 0, bytes.data(), 4096); }, 1},
        {"4097 bytes", render, [&] { return gpu->setBytes(frame, SV_GPU_STAGE_FRAGMENT, 0, bytes.data(), 4097); }},
        {"bytes for the compute stage in a render pass", render,
            [&] { return gpu->setBytes(frame, SV_GPU_STAGE_COMPUTE, 0, bytes.data(), 16); }},
        {"buffer slot 30", compute, [&] { return gpu->bindBuffer(frame, SV_GPU_STAGE_COMPUTE, 30, slice, 16); }, 1},
        {"buffer slot 31", compute, [&] { return gpu->bindBuffer(frame, SV_GPU_STAGE_COMPUTE, 31, slice, 16); }},
        {"texture slot 63", render, [&] { return gpu->bindTexture(frame, SV_GPU_STAGE_FRAGMENT, 63, color); }, 1},
        {"texture slot 64", render, [&] { return gpu->bindTexture(frame, SV_GPU_STAGE_FRAGMENT, 64, color); }},
        {"sampler slot 15", render, [&] { return gpu->bindSampler(frame, SV_GPU_STAGE_VERTEX, 15, mine.sampler); }, 1},
        {"sampler slot 16", render, [&] { return gpu->bindSampler(frame, SV_GPU_STAGE_VERTEX, 16, mine.sampler); }},
        {"another instance's sampler", render,
            [&] { return gpu->bindSampler(frame, SV_GPU_STAGE_VERTEX, 0, theirs.sampler); }},
        {"another instance's depth state", render, [&] { return gpu->bindDepthState(frame, theirs.depth); }},
        {"a buffer offset at the end of its slice", compute,
            [&] { return gpu->bindBuffer(frame, SV_GPU_STAGE_COMPUTE, 0, slice, 47); }, 1},
        {"a buffer offset past its slice", compute,
            [&] { return gpu->bindBuffer(frame, SV_GPU_STAGE_COMPUTE, 0, slice, 48); }},
        {"a buffer offset before its slice", compute,
            [&] { return gpu->bindBuffer(frame, SV_GPU_STAGE_COMPUTE, 0, slice, 15); }},
        {"a copy inside the slice", blit, [&] { return gpu->copyBuffer(frame, slice, 16, slice, 32, 16); }, 1},
        {"a copy that overlaps itself", blit, [&] { return gpu->copyBuffer(frame, slice, 16, slice, 24, 16); }},
        {"a copy past the slice", blit, [&] { return gpu->copyBuffer(frame, slice, 16, slice, 33, 16); }},
        {"a copy outside a blit encoder", compute, [&] { return gpu->copyBuffer(frame, slice, 16, slice, 32, 16); }},
        {"a scissor past the pass", render, [&] { return gpu->setScissor(frame, 16, 0, 17, 1); }},
        {"an end without an encoder", nothing, [&] { return gpu->endEncoder(frame); }},
        {"a transient texture inside an encoder", render,
            [&] { return gpu->createTransientTexture(frame, &transientDesc); }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Taken after prepare, whose own begin and bind may record commands. What is compared is
        // the refused call alone.
        const size_t commands = commandBuffer->commands().size();
        const size_t inlineBytes = commandBuffer->inlineBytes().size();
        {
            LogCapture quiet;
            EXPECT_EQ(c.call(), c.expected);
        }
        // The accepted twins may record, so the counts hold just for refused calls.
        if (c.expected == 0) {
            EXPECT_EQ(commandBuffer->commands().size(), commands);
            EXPECT_EQ(commandBuffer->inlineBytes().size(), inlineBytes);
        }
        // Closes the encoder that prepare or the call left open. Without it the next case could
        // not begin its own and would fail for the wrong reason.
        scope.finish();
    }
}

TEST_F(ModuleGpuTableTest, CallsWithoutAScopeAreRefused)
{
    // 1 is no handle from this test's table; with no scope open the call must not get as far as
    // looking it up.
    SVGpuRenderPassDesc p = pass(1);
    EXPECT_EQ(gpu->beginRender(records.frame(), &p), 0u);
    EXPECT_EQ(gpu->beginCompute(records.frame()), 0u);
    EXPECT_EQ(gpu->draw(records.frame(), 3, 0, 3, 1), 0u);
    EXPECT_EQ(gpu->releaseTransientTexture(records.frame(), 1), 0u);
    EXPECT_EQ(ModuleGpuTable::CallScope::current(), nullptr);
    // An encode call whose frame brought no command buffer records nothing and makes nothing.
    ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, records.frame(), nullptr);
    EXPECT_EQ(gpu->beginCompute(records.frame()), 0u);
    // The address matches the scope's record, yet a create function stays closed to an encode
    // call, with or without a command buffer.
    EXPECT_EQ(gpu->createDepthState(reinterpret_cast<const SVMetalExtensionCreateInfo*>(records.frame()), 7, 0), 0u);
}

TEST_F(ModuleGpuTableTest, AnEncoderLeftOpenIsEndedAndFailsTheCall)
{
    auto commandBuffer = ctx.queue->commandBuffer();
    {
        ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, records.frame(), commandBuffer);
        const SVGpuRenderPassDesc p = pass(scope.frameTexture(target));
        ASSERT_EQ(gpu->beginRender(records.frame(), &p), 1u);
        // finish ends the encoder and reports false, since a module has to close what it opens.
        EXPECT_FALSE(scope.finish());
        EXPECT_FALSE(commandBuffer->hasOpenEncoder());
        // The report is given one time: with nothing open any more, the second finish succeeds.
        EXPECT_TRUE(scope.finish()); // once
        // Opened again and left that way, so that the scope's destructor has something to end.
        ASSERT_EQ(gpu->beginCompute(records.frame()), 1u);
        // A scope that closes with an encoder open (the module threw) ends it as well.
    }
    EXPECT_FALSE(commandBuffer->hasOpenEncoder());
    // The engine's own encoder blocks the module's begins.
    auto* engine = commandBuffer->blitCommandEncoder();
    ASSERT_NE(engine, nullptr);
    {
        ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, records.frame(), commandBuffer);
        EXPECT_EQ(gpu->beginCompute(records.frame()), 0u);
        // True, as the module itself left nothing open. The scope must leave the engine's encoder
        // alone, which is ended below by its owner.
        EXPECT_TRUE(scope.finish());
    }
    engine->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(commandBuffer->status(), GPU::CommandBufferStatus::Completed);
}

TEST_F(ModuleGpuTableTest, DrawsAndDispatchesReachTheFrame)
{
    // Room for the four values of one group. Zeroed first, so that the numbers read back can come
    // from the kernel alone.
    auto values = ctx.device->newBuffer(16, GPU::ResourceOptions::StorageModeShared);
    std::memset(values->contents(), 0, 16);
    auto commandBuffer = ctx.queue->commandBuffer();
    const auto* frame = records.frame();
    {
        ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, frame, commandBuffer);
        const SVGpuRenderPassDesc p = pass(scope.frameTexture(target));
        // The top left quarter of a 32 x 32 target in clip space (y up).
        const float rect[4] = {-1.0f, 1.0f, 0.0f, 0.0f};
        // Red and blue full, green zero: the texel inside the square must read 255, 0, 255, 255.
        const float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        ASSERT_EQ(gpu->beginRender(frame, &p), 1u);
        ASSERT_EQ(gpu->bindPipeline(frame, mine.pipeline), 1u);
        ASSERT_EQ(gpu->bindDepthState(frame, mine.depth), 1u);
        ASSERT_EQ(gpu->setBytes(frame, SV_GPU_STAGE_VERTEX, 0, rect, sizeof(rect)), 1u);
        ASSERT_EQ(gpu->setBytes(frame, SV_GPU_STAGE_FRAGMENT, 0, magenta, sizeof(magenta)), 1u);
        // Four vertices. The shader turns their indices into the corners (0,0), (1,0), (0,1) and
        // (1,1) and mixes them into the rectangle.
        ASSERT_EQ(gpu->draw(frame, 4, 0, 4, 1), 1u);
        ASSERT_EQ(gpu->endEncoder(frame), 1u);

        ASSERT_EQ(gpu->beginCompute(frame), 1u);
        ASSERT_EQ(gpu->bindPipeline(frame, mine.compute), 1u);
        // The handle is made while the compute encoder is open; it covers the whole buffer and
        // ends with the scope.
        ASSERT_EQ(gpu->bindBuffer(frame, SV_GPU_STAGE_COMPUTE, 0, scope.frameBuffer(values, 0, 16), 0), 1u);
        ASSERT_EQ(gpu->dispatch(frame, 1, 1, 1), 1u);
        ASSERT_EQ(gpu->endEncoder(frame), 1u);
        EXPECT_TRUE(scope.finish());
    }
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    ASSERT_EQ(commandBuffer->status(), GPU::CommandBufferStatus::Completed);

    // Clip space -1 to 0 maps to texels 0 to 15 of 32, and y runs downwards from the top. Texel
    // (15, 15) is the last one inside the square and (16, 16) the first one outside on the
    // diagonal, where the clear colour remains.
    const auto square = GPU::Test::readTexel(target, 15, 15);
    const auto outside = GPU::Test::readTexel(target, 16, 16);
    EXPECT_EQ(square, (std::array<uint8_t, 4> {255, 0, 255, 255}));
    EXPECT_EQ(outside, (std::array<uint8_t, 4> {0, 0, 0, 255}));
    uint32_t written[4];
    std::memcpy(written, values->contents(), 16);
    EXPECT_EQ(std::vector<uint32_t>(written, written + 4), (std::vector<uint32_t> {1, 2, 3, 4}));
}

TEST_F(ModuleGpuTableTest, TransientTexturesStayCountedUntilTheFrameCompletes)
{
    const auto* frame = records.frame();
    auto commandBuffer = ctx.queue->commandBuffer();
    // The device may already carry bytes from other work, so the test compares with this value and
    // not with 0.
    const uint64_t base = accountedBytes(*ctx.device);
    uint64_t kept = 0;
    {
        ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, frame, commandBuffer);
        SVGpuTextureDesc desc {sizeof(SVGpuTextureDesc), 100, 100, 5, 70};
        const uint64_t texture = gpu->createTransientTexture(frame, &desc);
        ASSERT_NE(texture, 0u);
        // 100 x 100 texels of 4 bytes are 40000 bytes; ten pages of 4096 are 40960.
        EXPECT_EQ(accountedBytes(*ctx.device), base + 40960); // 40000 rounded up to pages
        // Drawn into, then released before the frame ends.
        const SVGpuRenderPassDesc p = pass(texture);
        ASSERT_EQ(gpu->beginRender(frame, &p), 1u);
        ASSERT_EQ(gpu->endEncoder(frame), 1u);
        // Release ends the handle at once but not the accounting: the commands recorded above
        // still use the texture. That is why the second texture below brings the sum to two and
        // not back to one.
        EXPECT_EQ(gpu->releaseTransientTexture(frame, texture), 1u);
        EXPECT_EQ(gpu->releaseTransientTexture(frame, texture), 0u);
        EXPECT_EQ(gpu->beginRender(frame, &p), 0u); // used earlier in this call, gone now
        kept = gpu->createTransientTexture(frame, &desc); // left for the call's end
        ASSERT_NE(kept, 0u);
        EXPECT_EQ(accountedBytes(*ctx.device), base + 2 * 40960);
    }
    // The end of the scope took the handle of the texture that was not released, while its bytes
    // stay counted until the command buffer completes.
    EXPECT_EQ(handles.find(kept, ModuleGpuKind::TransientTexture, owner), nullptr);
    EXPECT_EQ(accountedBytes(*ctx.device), base + 2 * 40960);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(accountedBytes(*ctx.device), base);
}

TEST_F(ModuleGpuTableTest, TransientTextureLimits)
{
    const auto* frame = records.frame();
    auto commandBuffer = ctx.queue->commandBuffer();
    ModuleGpuTable::CallScope scope(handles, owner, *ctx.device, frame, commandBuffer);
    // Pairs around each limit. 4096 x 2048 texels of 4 bytes are exactly 32 MiB, and one more row
    // adds 16384 bytes. The width cases use a single row, so their byte size cannot be what
    // refuses them.
    const struct {
        const char* name;
        SVGpuTextureDesc desc;
        bool accepted;
    } cases[] = {
        {"8192 texels wide", {sizeof(SVGpuTextureDesc), 8192, 1, 1, 10}, true},
        {"8193 texels wide", {sizeof(SVGpuTextureDesc), 8193, 1, 1, 10}, false},
        {"32 MiB", {sizeof(SVGpuTextureDesc), 4096, 2048, 1, 70}, true},
        {"32 MiB and a row", {sizeof(SVGpuTextureDesc), 4096, 2049, 1, 70}, false},
        {"usage 0", {sizeof(SVGpuTextureDesc), 4, 4, 0, 70}, false},
        {"usage 8", {sizeof(SVGpuTextureDesc), 4, 4, 8, 70}, false},
        {"sRGB written by shaders", {sizeof(SVGpuTextureDesc), 4, 4, 3, 71}, false},
        {"a format outside the list", {sizeof(SVGpuTextureDesc), 4, 4, 1, 125}, false},
        {"a record of another size", {20, 4, 4, 1, 70}, false},
        {"a depth target", {sizeof(SVGpuTextureDesc), 4, 4, 5, 252}, true},
    };
    std::vector<uint64_t> made;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture quiet;
        const uint64_t handle = gpu->createTransientTexture(frame, &c.desc);
        EXPECT_EQ(handle != 0, c.accepted);
        if (handle)
            made.push_back(handle);
    }
    // Gives back the places of the accepted textures, which would otherwise count towards the
    // limit of 32 tested next.
    for (uint64_t handle : made)
        ASSERT_EQ(gpu->releaseTransientTexture(frame, handle), 1u);

    // At most 32 at once in one call; a release makes room again.
    SVGpuTextureDesc small {sizeof(SVGpuTextureDesc), 4, 4, 1, 70};
    made.clear();
    // The loop fills the limit exactly, and the handles are checked afterwards. The textures are
    // tiny, so the next refusal is about their number and not about bytes.
    for (uint32_t i = 0; i < SV_GPU_MAX_TRANSIENT_TEXTURES; ++i)
        made.push_back(gpu->createTransientTexture(frame, &small));
    for (uint64_t handle : made)
        ASSERT_NE(handle, 0u);
    EXPECT_EQ(gpu->createTransientTexture(frame, &small), 0u);
    // A release frees the place in the call at once, although the bytes remain counted until the
    // frame completes.
    ASSERT_EQ(gpu->releaseTransientTexture(frame, made.back()), 1u);
    EXPECT_NE(gpu->createTransientTexture(frame, &small), 0u);
    scope.finish();
}

TEST_F(ModuleGpuTableTest, ResourceServiceSlicesAreHandlesOfTheCall)
{
    auto commandBuffer = ctx.queue->commandBuffer();
    SVMetalFrameContext context {};
    context.size = sizeof(SVMetalFrameContext);
    context.stage = SV_METAL_STAGE_OPAQUE;
    std::shared_ptr<MetalFrameResources::Lease> lease;
    SVMetalBufferSlice slice {};
    {
        // Opened before the resource scope and so closed after it: `objects.handles` points to
        // this scope, which has to outlive its user.
        ModuleGpuTable::CallScope gpuScope(handles, owner, *ctx.device, &context, commandBuffer);
        MetalFrameResources::FrameObjects objects;
        objects.commandBuffer = commandBuffer.get();
        // The resource services ask this scope for their handles. They land in the same table, and
        // the slice can be bound through the GPU calls without a conversion.
        objects.handles = &gpuScope;
        MetalFrameResources::EncodeScope resources(
            *ctx.device, &context, lease, MetalResourceStorage::makeOwner(*ctx.device), "fx.glow", objects);
        const uint32_t data[4] = {1, 2, 3, 4};
        ASSERT_EQ(MetalFrameResources::api()->reserveTransient(&context, data, 16, 16, &slice), 1u);
        ASSERT_EQ(gpu->beginCompute(&context), 1u);
        // As a buffer pointer would, the handle names the whole page the slice lies in, and nothing past it.
        EXPECT_EQ(gpu->bindBuffer(&context, SV_GPU_STAGE_COMPUTE, 0, slice.buffer, slice.offset + 16), 1u);
        // The last byte of the page is still accepted and the first byte after it is refused. The
        // next handle number was given to nothing and is refused as well.
        EXPECT_EQ(gpu->bindBuffer(&context, SV_GPU_STAGE_COMPUTE, 0, slice.buffer, MetalFrameResources::kPageBytes - 1), 1u);
        EXPECT_EQ(gpu->bindBuffer(&context, SV_GPU_STAGE_COMPUTE, 0, slice.buffer, MetalFrameResources::kPageBytes), 0u);
        EXPECT_EQ(gpu->bindBuffer(&context, SV_GPU_STAGE_COMPUTE, 0, slice.buffer + 1, slice.offset), 0u);
        ASSERT_EQ(gpu->endEncoder(&context), 1u);
    }
    // The slice's handle ends with the call, although its memory stays in use until the GPU is
    // done.
    EXPECT_EQ(handles.find(slice.buffer, ModuleGpuKind::Buffer, owner), nullptr);
    // The handler holds its own reference to the lease and finishes it on completion. It has to be
    // added before the commit.
    commandBuffer->addCompletedHandler([held = lease](GPU::CommandBuffer&) { MetalFrameResources::complete(held); });
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
}

TEST(ModuleGpuTableBudget, TransientTexturesShareTheDeviceAccount)
{
    // A device of its own, so the account starts empty.
    auto device = GPU::Device::createNoopDevice();
    auto queue = device->newCommandQueue();
    ModuleGpuHandles handles;
    const uint64_t owner = handles.newOwner();
    const SVGpuTable* gpu = ModuleGpuTable::api();
    // Zeroed bytes are enough for a context here, because the table compares its address with the
    // scope's.
    alignas(8) std::array<unsigned char, 168> context {};
    const auto* frame = reinterpret_cast<const SVMetalFrameContext*>(context.data());
    auto commandBuffer = queue->commandBuffer();
    {
        ModuleGpuTable::CallScope scope(handles, owner, *device, frame, commandBuffer);
        const SVGpuTextureDesc large {sizeof(SVGpuTextureDesc), 4096, 2048, 1, 70}; // 32 MiB
        const SVGpuTextureDesc small {sizeof(SVGpuTextureDesc), 4, 4, 1, 70};
        // Four textures of 32 MiB make 128 MiB and fill the device's account. Each is within the
        // limit for one texture, and four are far from the limit of 32.
        for (int i = 0; i < 4; ++i)
            ASSERT_NE(gpu->createTransientTexture(frame, &large), 0u) << i;
        EXPECT_EQ(accountedBytes(*device), uint64_t(128) << 20);
        EXPECT_EQ(MetalResourceStorage::statistics(*device)[2], 4u);
        // Even the smallest texture is refused now, so it is the shared sum that decides.
        EXPECT_EQ(gpu->createTransientTexture(frame, &small), 0u);
    }
    // Closing the scope ends the handles but gives no bytes back; completion of the command buffer
    // does, and it takes the count of textures to 0 as well.
    EXPECT_EQ(accountedBytes(*device), uint64_t(128) << 20);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(accountedBytes(*device), 0u);
    EXPECT_EQ(MetalResourceStorage::statistics(*device)[2], 0u);
}

} // namespace
