// Steps per second of the spatial library against bare Bullet with the same bodies,
// and the cost of one 128 x 128 camera render with all channels.
#include "SolvarinSpatial.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times single physics steps through the spatial library's C interface and through a plain Bullet
// world, then times a camera render. For the pile, one list of boxes feeds both sides: sceneFile
// writes it as JSON for the library and BareWorld turns it into rigid bodies. For the built-in
// scene the library gets a null path and builtInBoxes supplies the matching bodies. runLibrary and
// runBare use the same loop, going back to the start every EpisodeSubsteps with the clock paused,
// and report iterations as items so that results read as steps per second.
constexpr float FixedDt = 1.0f / 60.0f;
// Both sides restart the episode this often so that the measured window is the same
// mix of falling, colliding and resting boxes.
constexpr int EpisodeSubsteps = 240;

// half holds half extents, so 0.25 means a box 0.5 wide. A mass of 0 marks a body that never
// moves.
struct Box {
    uint32_t id;
    float position[3];
    float half[3];
    float mass;
    float friction;
};

std::vector<Box> builtInBoxes()
{
    // Box 2's spawn after seed-0 jitter.
    return {{1, {0.0f, -0.5f, 0.0f}, {10.0f, 0.5f, 10.0f}, 0.0f, 0.5f},
        {2, {0.0958277f, 1.5f, -0.0171180f}, {0.25f, 0.25f, 0.25f}, 1.0f, 0.5f}};
}

// A floor and 255 boxes in three staggered layers that fall, collide and settle.
std::vector<Box> pileBoxes()
{
    // Centred at y = -0.5 with a half height of 0.5, the floor has its top at y = 0.
    std::vector<Box> boxes {{1, {0.0f, -0.5f, 0.0f}, {20.0f, 0.5f, 20.0f}, 0.0f, 0.6f}};
    for (uint32_t i = 0; i < 255; ++i) {
        // Each layer has 85 boxes in rows of ten. For i = 100 the layer is 1 and k is 15, which
        // gives x = 0.7, y = 1.3 and z = -2.9.
        const uint32_t layer = i / 85;
        const uint32_t k = i % 85;
        const float x = -4.5f + 1.0f * float(k % 10) + 0.2f * float(layer);
        const float z = -4.0f + 1.0f * float(k / 10) + 0.1f * float(layer);
        // The lowest boxes start 0.15 above the floor and layers are 0.9 apart for boxes 0.5 tall,
        // so nothing overlaps at the start.
        const float y = 0.4f + 0.9f * float(layer);
        boxes.push_back({i + 2, {x, y, z}, {0.25f, 0.25f, 0.25f}, 1.0f, 0.5f});
    }
    return boxes;
}

std::string sceneFile(const std::vector<Box>& boxes, const char* name)
{
    std::string bodies;
    for (const Box& b : boxes) {
        char line[512];
        std::snprintf(line, sizeof(line),
            "%s{\"id\":%u,\"semantic_class\":%u,\"cell_id\":1,\"position\":[%.7g,%.7g,%.7g],"
            "\"half_extents\":[%.7g,%.7g,%.7g],\"mass\":%.7g,\"friction\":%.7g}",
            bodies.empty() ? "" : ",", b.id, b.id % 8, b.position[0], b.position[1], b.position[2], b.half[0],
            b.half[1], b.half[2], b.mass, b.friction);
        bodies += line;
    }
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    // The goal is far from the boxes and the step limit far above the 240 steps between resets, so
    // neither should end an episode during timing.
    std::ofstream(path) << "{\"version\":1,\"gravity\":[0,-9.81,0],\"max_episode_steps\":1000000,\"bodies\":["
                        << bodies
                        << "],\"goal\":{\"entity_id\":2,\"position\":[100,100,100],\"radius\":0.5}}";
    return path.string();
}

// Bare Bullet with the bodies set up as the library sets them up.
class BareWorld {
public:
    explicit BareWorld(const std::vector<Box>& boxes)
        : m_dispatcher(&m_configuration)
        , m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_configuration)
    {
        m_world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        for (const Box& b : boxes) {
            auto shape = std::make_unique<btBoxShape>(btVector3(b.half[0], b.half[1], b.half[2]));
            const float smallest = std::min({b.half[0], b.half[1], b.half[2]});
            // A box with a half extent of 0.25 gets a margin of 0.01. The second term takes over
            // only below 0.02, where a fixed margin would fill too much of the shape.
            shape->setMargin(std::min(0.01f, 0.5f * smallest));
            btVector3 inertia(0.0f, 0.0f, 0.0f);
            if (b.mass > 0.0f) {
                shape->calculateLocalInertia(b.mass, inertia);
            }
            // There is no motion state, so the starting position has to be given through the
            // construction info.
            btRigidBody::btRigidBodyConstructionInfo info(b.mass, nullptr, shape.get(), inertia);
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(btVector3(b.position[0], b.position[1], b.position[2]));
            // Bullet multiplies frictions; square roots give the same geometric mean.
            info.m_friction = std::sqrt(b.friction);
            info.m_linearDamping = 0.05f;
            info.m_angularDamping = 0.05f;
            auto body = std::make_unique<btRigidBody>(info);
            if (b.mass > 0.0f) {
                // Continuous collision applies once a body moves further than its smallest half
                // extent in one step. For 0.25 that is 15 m/s at 60 steps per second.
                body->setCcdMotionThreshold(smallest);
                body->setCcdSweptSphereRadius(0.5f * smallest);
                // Group 2 with mask 3 lets moving boxes meet each other and the floor. The fixed
                // bodies below use group 1 and mask 2, so they meet only moving ones.
                m_world.addRigidBody(body.get(), 2, 3);
            } else {
                m_world.addRigidBody(body.get(), 1, 2);
            }
            // The body keeps a raw pointer to its shape. Moving the owner into the vector does not
            // move the shape, so that pointer stays valid.
            m_shapes.push_back(std::move(shape));
            m_bodies.push_back(std::move(body));
        }
    }
    ~BareWorld()
    {
        // Members are destroyed in reverse order, so the bodies would go before the world that
        // still points to them. They are taken out of it first.
        for (auto& body : m_bodies) {
            m_world.removeRigidBody(body.get());
        }
    }
    // With zero substeps allowed, Bullet advances once by exactly the time given and does no
    // accumulation or interpolation, so each call is one step.
    void step() { m_world.stepSimulation(FixedDt, 0, FixedDt); }

private:
    // The declaration order matters: the dispatcher needs the configuration and the world needs
    // the four members above it. The shapes come before the bodies so that they outlive them.
    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btSequentialImpulseConstraintSolver m_solver;
    btDiscreteDynamicsWorld m_world;
    std::vector<std::unique_ptr<btBoxShape>> m_shapes;
    std::vector<std::unique_ptr<btRigidBody>> m_bodies;
};

void runLibrary(benchmark::State& state, const char* path)
{
    SVSpatialSimInstance* sim = sv_spatial_sim_create(path, nullptr);
    if (!sim) {
        state.SkipWithError(sv_spatial_last_error());
        return;
    }
    int substeps = 0;
    for (auto _ : state) {
        if (substeps == EpisodeSubsteps) {
            state.PauseTiming();
            sv_spatial_sim_reset(sim, 0);
            substeps = 0;
            state.ResumeTiming();
        }
        if (sv_spatial_sim_step(sim, 1, 0, nullptr) != 0) {
            state.SkipWithError(sv_spatial_last_error());
            // Leaving by break and not by return ensures that the simulation is still destroyed
            // below.
            break;
        }
        ++substeps;
    }
    state.SetItemsProcessed(state.iterations());
    sv_spatial_sim_destroy(sim);
}

void runBare(benchmark::State& state, const std::vector<Box>& boxes)
{
    auto world = std::make_unique<BareWorld>(boxes);
    int substeps = 0;
    for (auto _ : state) {
        if (substeps == EpisodeSubsteps) {
            state.PauseTiming();
            // A fresh world stands in for the library's reset. Building it and destroying the old
            // one both happen while the clock is paused.
            world = std::make_unique<BareWorld>(boxes);
            substeps = 0;
            state.ResumeTiming();
        }
        world->step();
        ++substeps;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SpatialStep_BuiltIn(benchmark::State& state)
{
    runLibrary(state, nullptr);
}

void BM_BareBulletStep_BuiltIn(benchmark::State& state)
{
    runBare(state, builtInBoxes());
}

void BM_SpatialStep_256Boxes(benchmark::State& state)
{
    // The benchmark function can be called several times while the iteration count is being
    // chosen. The static writes the file only once.
    static const std::string path = sceneFile(pileBoxes(), "solvarin_bench_256.spatial.json");
    runLibrary(state, path.c_str());
}

void BM_BareBulletStep_256Boxes(benchmark::State& state)
{
    runBare(state, pileBoxes());
}

void BM_SpatialCamera128AllChannels(benchmark::State& state)
{
    const int scene = int(state.range(0));
    static const std::string pile = sceneFile(pileBoxes(), "solvarin_bench_256.spatial.json");
    SVSpatialSimInstance* sim = sv_spatial_sim_create(scene ? pile.c_str() : nullptr, nullptr);
    if (!sim) {
        state.SkipWithError(sv_spatial_last_error());
        return;
    }
    SVSpatialCameraConfig config {};
    config.size = sizeof(config);
    config.version = 1;
    config.width = 128;
    config.height = 128;
    config.channels = 15;
    const float position[3] = {0.0f, 6.0f, 9.0f};
    // Need not be of unit length to show the aim: from (0, 6, 9) the ray meets y = 0 after 10 such
    // steps, at z = -1, near the middle of the boxes.
    const float forward[3] = {0.0f, -0.6f, -1.0f};
    std::copy(position, position + 3, config.position);
    std::copy(forward, forward + 3, config.forward);
    config.up[1] = 1.0f;
    config.vertical_fov_degrees = 60.0f;
    config.near_m = 0.05f;
    config.far_m = 100.0f;
    sv_spatial_sim_set_camera(sim, 1, &config);
    SVSpatialAction nudge {sizeof(SVSpatialAction), 1, 2, 0, 0.0f, 0.0f, 0.0f, 0.0f};
    SVSpatialCameraView view {};
    view.size = sizeof(view);
    view.version = 1;
    for (auto _ : state) {
        // Paused so that only the read, which has to render the stale image again, is timed.
        state.PauseTiming();
        sv_spatial_sim_apply_action(sim, &nudge); // marks the image stale
        state.ResumeTiming();
        sv_spatial_sim_read_camera(sim, 1, &view);
        benchmark::DoNotOptimize(view.depth);
    }
    SVSpatialCameraTelemetry telemetry {};
    telemetry.size = sizeof(telemetry);
    telemetry.version = 1;
    sv_spatial_sim_read_camera_telemetry(sim, 1, &telemetry);
    // Reported so that the number of renders can be compared with the iterations, showing whether
    // each read really rendered.
    state.counters["renders"] = double(telemetry.renders);
    sv_spatial_sim_destroy(sim);
}

} // namespace

BENCHMARK(BM_SpatialStep_BuiltIn);
BENCHMARK(BM_BareBulletStep_BuiltIn);
BENCHMARK(BM_SpatialStep_256Boxes);
BENCHMARK(BM_BareBulletStep_256Boxes);
BENCHMARK(BM_SpatialCamera128AllChannels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
