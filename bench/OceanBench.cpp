// The GPU ocean on the GL layer: one `OceanSimulation::update` (evolve, two inverse-FFT passes, assemble,
// mips) beside the same dispatches and mip generation encoded directly; one batch of 512 surface queries
// beside a bare dispatch of 512 threads of the same kernel; 1,000,000 `WaterBody::contains` calls beside a
// bare even-odd loop over the same polygon.
#include "BenchSupport.h"
#include "Core/Log.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Water/OceanSimulation.h"
#include "Rendering/Water/WaveQueryState.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Measures ocean and water code against the bare work inside it, in three pairs of benchmarks. The
// GPU pairs share one OceanSetup, built on first use, which holds the simulation beside hand-made
// kernels, buffers and textures. Their steps are encoded through run, which blocks until the GPU
// is done, so the times cover finished work, and they skip when the set-up did not reach ready.
// The last pair stays on the CPU and tests points against the star-shaped shoreline that
// ShoreSetup builds.
struct OceanSetup {
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Library> library;
    OceanSimulation ocean;
    // The bare side: the same kernels, buffers and textures, encoded by hand.
    GPU::Ref<GPU::ComputePipelineState> evolve, ifft, assemble, query;
    GPU::Ref<GPU::Buffer> spectrum, workA, workB, input, output;
    GPU::Ref<GPU::Texture> displacement, surface, previous;
    bool ready = false;

    // A set device marks the set-up as already tried, so later calls return at once even if ready
    // stayed false. Without a device each call tries again and returns the empty set-up.
    static OceanSetup& get()
    {
        static OceanSetup s;
        if (s.device)
            return s;
        LogCapture quiet;
        s.device = GPU::Device::createSystemDefaultDevice();
        if (!s.device)
            return s;
        s.queue = s.device->newCommandQueue();
        std::string error;
        s.library = s.device->newLibraryWithFile(SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib", &error);
        if (!s.library)
            return s;
        const auto pipeline = [&](const char* name) {
            const GPU::Ref<GPU::Function> function = s.library->newFunction(name);
            return function ? s.device->newComputePipelineState(function, &error) : nullptr;
        };
        s.evolve = pipeline("ocean_evolve");
        s.ifft = pipeline("ocean_ifft_axis");
        s.assemble = pipeline("ocean_assemble");
        s.query = pipeline("ocean_surface_query");
        // The same 8 and 6 are passed to update in the benchmarks, so both sides work from the
        // same spectrum settings.
        const std::vector<float> values = OceanSimulation::makeSpectrum(8.0f, 6.0f);
        s.spectrum = s.device->newBuffer(values.data(), values.size() * 4, GPU::ResourceOptions::StorageModeShared);
        s.workA = s.device->newBuffer(OceanSimulation::kWorkBytes, GPU::ResourceOptions::StorageModePrivate);
        s.workB = s.device->newBuffer(OceanSimulation::kWorkBytes, GPU::ResourceOptions::StorageModePrivate);
        // Room for 512 points of four floats: 512 x 16 = 8192 bytes.
        s.input = s.device->newBuffer(8192, GPU::ResourceOptions::StorageModeShared);
        s.output = s.device->newBuffer(8192, GPU::ResourceOptions::StorageModeShared);
        GPU::TextureDescriptor desc;
        desc.textureType = GPU::TextureType::Type2DArray;
        desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
        desc.width = desc.height = 128;
        desc.arrayLength = 3;
        desc.mipmapLevelCount = 8;
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
        s.displacement = s.device->newTexture(desc);
        s.surface = s.device->newTexture(desc);
        s.previous = s.device->newTexture(desc);
        s.ready = s.evolve && s.ifft && s.assemble && s.query && s.spectrum && s.workA && s.workB && s.displacement;
        return s;
    }

    // Needs a queue, so callers check ready first. encode has finished before the commit, so it
    // can capture the caller's locals by reference.
    void run(const std::function<void(GPU::CommandBuffer&)>& encode)
    {
        const GPU::Ref<GPU::CommandBuffer> commands = queue->commandBuffer();
        encode(*commands);
        commands->commit();
        commands->waitUntilCompleted();
    }
};

void BM_OceanUpdate(benchmark::State& state)
{
    OceanSetup& s = OceanSetup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU or ocean kernels");
        return;
    }
    float time = 1.0f;
    const auto step = [&] {
        s.run([&](GPU::CommandBuffer& commands) {
            time += 1.0f / 60.0f;
            benchmark::DoNotOptimize(s.ocean.update(s.device.get(), s.library.get(), &commands, time, 8.0f, 6.0f));
        });
    };
    Bench::warmUp(step, 3);
    for (auto _ : state)
        step();
}
BENCHMARK(BM_OceanUpdate)->Unit(benchmark::kMillisecond);

void BM_BareOceanDispatches(benchmark::State& state)
{
    OceanSetup& s = OceanSetup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU or ocean kernels");
        return;
    }
    OceanEvolveParameters parameters;
    parameters.evolved = 1;
    parameters.patchSize0 = 409.6f;
    parameters.patchSize1 = 93.84f;
    parameters.step = 1.0f / 60.0f;
    const auto step = [&] {
        s.run([&](GPU::CommandBuffer& commands) {
            parameters.time += 1.0f / 60.0f;
            GPU::ComputeCommandEncoder* compute = commands.computeCommandEncoder();
            compute->setComputePipelineState(s.evolve);
            compute->setBuffer(s.spectrum, 0, 0);
            compute->setBuffer(s.workA, 0, 1);
            compute->setBytes(&parameters, sizeof(parameters), 2);
            compute->dispatchThreads({128, 128, 3}, {8, 8, 1});
            compute->setComputePipelineState(s.ifft);
            // The passes swap buffers: axis 0 reads workA and writes workB, axis 1 reads workB and
            // writes workA. After two passes the result is back in workA, where assemble reads it;
            // an odd number of passes would leave it in workB.
            for (uint32_t axis = 0; axis < 2; ++axis) {
                parameters.axis = axis;
                compute->setBuffer(axis == 0 ? s.workA : s.workB, 0, 0);
                compute->setBuffer(axis == 0 ? s.workB : s.workA, 0, 1);
                compute->setBytes(&parameters, sizeof(parameters), 2);
                // 128 x 3 groups of 128 threads are 49,152 threads, as many as the texels of three
                // 128 x 128 layers.
                compute->dispatchThreadgroups({128, 3, 1}, {128, 1, 1});
            }
            // parameters outlives the step, so without this reset assemble, and the next step's
            // evolve, would be given axis 1.
            parameters.axis = 0;
            compute->setComputePipelineState(s.assemble);
            compute->setBuffer(s.workA, 0, 0);
            compute->setBytes(&parameters, sizeof(parameters), 1);
            compute->setTexture(s.displacement, 0);
            compute->setTexture(s.surface, 1);
            compute->setTexture(s.previous, 2);
            compute->dispatchThreads({128, 128, 3}, {8, 8, 1});
            compute->endEncoding();
            // The mips are built from what assemble wrote to the top level, so this comes after
            // the compute encoder has ended.
            GPU::BlitCommandEncoder* blit = commands.blitCommandEncoder();
            blit->generateMipmaps(s.displacement);
            blit->generateMipmaps(s.surface);
            blit->endEncoding();
        });
    };
    Bench::warmUp(step, 3);
    for (auto _ : state)
        step();
}
BENCHMARK(BM_BareOceanDispatches)->Unit(benchmark::kMillisecond);

void BM_OceanQueryBatch(benchmark::State& state)
{
    OceanSetup& s = OceanSetup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU or ocean kernels");
        return;
    }
    std::vector<std::shared_ptr<WaveQueryState>> states;
    // Four states of 128 points make the 512 that the bare dispatch also uses. State i holds a row
    // of points whose first value runs from 0 to 127 and whose third is i.
    for (int i = 0; i < 4; ++i) {
        auto query = std::make_shared<WaveQueryState>();
        for (int p = 0; p < 128; ++p)
            query->points.push_back({float(p), 0.0f, float(i), 0.0f});
        query->results.assign(128, {});
        states.push_back(query);
    }
    float time = 100.0f;
    // The evolution is made once; each batch waits out the 1/30 s rate limit by moving the last time.
    s.run([&](GPU::CommandBuffer& commands) { s.ocean.update(s.device.get(), s.library.get(), &commands, time, 8.0f, 6.0f); });
    const auto batch = [&] {
        s.run([&](GPU::CommandBuffer& commands) {
            // 0.05 s is more than 1/30 s (about 0.033), so no batch falls under the limit.
            time += 0.05f;
            // Encoded first in the same command buffer, so the queries follow the surface for this
            // time. Both query benchmarks pay for an update, so the difference between them lies
            // in the query work.
            s.ocean.update(s.device.get(), s.library.get(), &commands, time, 8.0f, 6.0f);
            s.ocean.querySurfacePoints(s.device.get(), s.library.get(), &commands, states, 0.0f);
        });
    };
    Bench::warmUp(batch, 3);
    for (auto _ : state)
        batch();
}
BENCHMARK(BM_OceanQueryBatch)->Unit(benchmark::kMillisecond);

// The same update the query side needs, plus a bare 512-thread dispatch of the query kernel.
void BM_BareQueryDispatch(benchmark::State& state)
{
    OceanSetup& s = OceanSetup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU or ocean kernels");
        return;
    }
    OceanQueryParameters parameters;
    parameters.waveScale = 8.0f;
    // This is 1 / 0.05, from the time step between batches; waveScale likewise repeats the 8 given
    // to update.
    parameters.inverseStep = 20.0f;
    parameters.pointCount = 512;
    float time = 500.0f;
    const auto batch = [&] {
        s.run([&](GPU::CommandBuffer& commands) {
            time += 0.05f;
            s.ocean.update(s.device.get(), s.library.get(), &commands, time, 8.0f, 6.0f);
            GPU::ComputeCommandEncoder* compute = commands.computeCommandEncoder();
            compute->setComputePipelineState(s.query);
            compute->setBuffer(s.input, 0, 0);
            compute->setBuffer(s.output, 0, 1);
            compute->setBytes(&parameters, sizeof(parameters), 2);
            // These textures come from the simulation, so update has to be encoded before this
            // dispatch.
            compute->setTexture(s.ocean.displacement(), 0);
            compute->setTexture(s.ocean.previousDisplacement(), 1);
            compute->dispatchThreads({512, 1, 1}, {32, 1, 1});
            compute->endEncoding();
        });
    };
    Bench::warmUp(batch, 3);
    for (auto _ : state)
        batch();
}
BENCHMARK(BM_BareQueryDispatch)->Unit(benchmark::kMillisecond);

struct ShoreSetup {
    Scene scene {"Shore"};
    WaterBody* body = nullptr;
    std::vector<float> xs, zs;

    ShoreSetup()
    {
        Entity* entity = scene.createEntity("Lake");
        // A moved and turned entity makes the world-to-local step matter: the test points cannot
        // be compared with the shoreline as they stand.
        entity->getTransform()->setLocalPosition({100.0f, 2.0f, 50.0f});
        entity->getTransform()->setLocalEulerAngles({0.0f, 0.3f, 0.0f});
        body = entity->addComponent<WaterBody>();
        // Even corners lie at radius 14 and odd ones at 20, 15 degrees apart, which gives a
        // concave star of 12 points. Corner 0 is (14, 0) and corner 1 about (19.3, 5.2).
        for (int i = 0; i < 24; ++i) {
            const float a = float(i) / 24.0f * 6.2831853f;
            const float r = i % 2 ? 20.0f : 14.0f;
            body->shoreline.push_back({r * std::cos(a), r * std::sin(a)});
        }
        body->OnStart();
        body->OnDisable();
        // Offsets run from -25 to 24 around the lake's centre, so points fall both inside and
        // outside. For i = 3, 111 % 50 = 11 and 159 % 50 = 9 give x = 86 and z = 34.
        for (int i = 0; i < 1024; ++i) {
            xs.push_back(100.0f + float((i * 37) % 50) - 25.0f);
            zs.push_back(50.0f + float((i * 53) % 50) - 25.0f);
        }
    }
};

void BM_WaterBodyContains(benchmark::State& state)
{
    static ShoreSetup s;
    for (auto _ : state) {
        int inside = 0;
        for (int i = 0; i < 1000000; ++i)
            inside += s.body->contains(s.xs[i & 1023], s.zs[i & 1023]) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_WaterBodyContains)->Unit(benchmark::kMillisecond);

// The even-odd loop alone over the same polygon, on points already in its local frame.
void BM_BareEvenOdd(benchmark::State& state)
{
    static ShoreSetup s;
    std::vector<float> lx, lz;
    for (size_t i = 0; i < s.xs.size(); ++i) {
        const Math::Vector3 p = s.body->worldToLocal.transformPoint({s.xs[i], 2.0f, s.zs[i]});
        lx.push_back(p.x);
        lz.push_back(p.z);
    }
    const std::vector<Math::Vector2>& poly = s.body->shoreline;
    for (auto _ : state) {
        int inside = 0;
        for (int n = 0; n < 1000000; ++n) {
            const float x = lx[n & 1023], z = lz[n & 1023];
            bool in = false;
            // j trails i by one and starts at the last corner, so the closing edge from corner 23
            // to corner 0 is tested too.
            for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                // An edge counts when its ends lie on different sides of z, so a level edge is
                // passed over before the division by its height. For an edge from (0, 0) to (10,
                // 10) and z = 4 the crossing is at x = 4: a point at x = 3 flips in, one at x = 5
                // does not.
                if ((z < poly[j].y) != (z < poly[i].y)
                    && x < poly[i].x + (z - poly[i].y) * (poly[j].x - poly[i].x) / (poly[j].y - poly[i].y))
                    in = !in;
            }
            inside += in ? 1 : 0;
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_BareEvenOdd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
