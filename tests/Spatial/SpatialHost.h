/*
 * Gives the spatial tests their access to the shared library and the small helpers they share.
 * api() opens the library on first use and fills a table of function pointers, and Sim and the
 * read helpers call through that table. Records are zeroed and stamped with size and version
 * before each call, as the library checks both. The scene helpers build JSON text and write it to
 * a temporary folder, whose paths then go to Sim.
 */
#pragma once

// Loads libSolvarinSpatial the way an outside host does: dlopen and the thirteen
// exported names, nothing else.
#include "SolvarinSpatial.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace SpatialTest {

// Each slot takes its type from the declaration in the public header, so a changed signature shows
// up when the tests are compiled. The names are still looked up at run time.
struct SpatialApi {
    decltype(&sv_spatial_sim_create) create = nullptr;
    decltype(&sv_spatial_sim_destroy) destroy = nullptr;
    decltype(&sv_spatial_last_error) lastError = nullptr;
    decltype(&sv_spatial_sim_reset) reset = nullptr;
    decltype(&sv_spatial_sim_step) step = nullptr;
    decltype(&sv_spatial_sim_read_entities) readEntities = nullptr;
    decltype(&sv_spatial_sim_query_cell_entities) queryCell = nullptr;
    decltype(&sv_spatial_sim_apply_action) applyAction = nullptr;
    decltype(&sv_spatial_sim_read_feedback) readFeedback = nullptr;
    decltype(&sv_spatial_sim_read_telemetry) readTelemetry = nullptr;
    decltype(&sv_spatial_sim_set_camera) setCamera = nullptr;
    decltype(&sv_spatial_sim_read_camera) readCamera = nullptr;
    decltype(&sv_spatial_sim_read_camera_telemetry) readCameraTelemetry = nullptr;
    // Kept open for the life of the process, since the pointers above lead into the library.
    void* handle = nullptr;
};

inline std::string libraryPath()
{
    return std::string(SOLVARIN_BINARY_DIR) + "/lib/libSolvarinSpatial.so";
}

/// The process-wide loaded library (loaded once; never unloaded).
inline const SpatialApi& api()
{
    // A function-local static is initialised once, even if several threads arrive together, and
    // later calls return the same table.
    static SpatialApi s_api = [] {
        SpatialApi a;
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's names from serving other libraries.
        a.handle = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!a.handle) {
            ADD_FAILURE() << "dlopen failed: " << dlerror();
            return a;
        }
        // The slot is passed by reference, so the reference is stripped from its type before the
        // cast. A name that is not exported is reported by name.
        auto load = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(a.handle, name));
            EXPECT_NE(slot, nullptr) << name;
        };
        load(a.create, "sv_spatial_sim_create");
        load(a.destroy, "sv_spatial_sim_destroy");
        load(a.lastError, "sv_spatial_last_error");
        load(a.reset, "sv_spatial_sim_reset");
        load(a.step, "sv_spatial_sim_step");
        load(a.readEntities, "sv_spatial_sim_read_entities");
        load(a.queryCell, "sv_spatial_sim_query_cell_entities");
        load(a.applyAction, "sv_spatial_sim_apply_action");
        load(a.readFeedback, "sv_spatial_sim_read_feedback");
        load(a.readTelemetry, "sv_spatial_sim_read_telemetry");
        load(a.setCamera, "sv_spatial_sim_set_camera");
        load(a.readCamera, "sv_spatial_sim_read_camera");
        load(a.readCameraTelemetry, "sv_spatial_sim_read_camera_telemetry");
        return a;
    }();
    return s_api;
}

/// Owns one simulation instance.
class Sim {
public:
    // Either pointer may be null and is handed on as it is. A refused scene or config leaves the
    // instance null; test the object before using get().
    explicit Sim(const char* path = nullptr, const SVSpatialSimConfig* config = nullptr)
        : m_sim(api().create(path, config))
    {
    }
    // Loads with a null config, as the delegated constructor's default applies.
    explicit Sim(const std::string& path)
        : Sim(path.c_str())
    {
    }
    ~Sim()
    {
        if (m_sim) {
            api().destroy(m_sim);
        }
    }
    // A copy would destroy the same instance a second time.
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;
    SVSpatialSimInstance* get() const { return m_sim; }
    explicit operator bool() const { return m_sim != nullptr; }

private:
    SVSpatialSimInstance* m_sim;
};

// Clears the whole record first, so fields a test does not set are zero. Tests pass another size
// or version to provoke a refusal.
template<typename Record> Record record(uint32_t size = sizeof(Record), uint32_t version = 1)
{
    Record r;
    std::memset(&r, 0, sizeof(r));
    r.size = size;
    r.version = version;
    return r;
}

inline SVSpatialStepFeedback feedback(SVSpatialSimInstance* sim)
{
    auto fb = record<SVSpatialStepFeedback>();
    EXPECT_EQ(api().readFeedback(sim, &fb), 0);
    return fb;
}

// The returned view is a copy, but its states pointer leads to storage of the simulation. Each
// call also raises the view_reads counter in the telemetry.
inline SVSpatialEntityView entities(SVSpatialSimInstance* sim)
{
    auto view = record<SVSpatialEntityView>();
    EXPECT_EQ(api().readEntities(sim, &view), 0);
    return view;
}

inline SVSpatialTelemetry telemetry(SVSpatialSimInstance* sim)
{
    auto t = record<SVSpatialTelemetry>();
    EXPECT_EQ(api().readTelemetry(sim, &t), 0);
    return t;
}

// The action type stays zero, which is the type the library accepts as an impulse; w must be zero
// to be accepted.
inline SVSpatialAction impulse(uint32_t entity, float x, float y, float z, float w = 0.0f)
{
    auto a = record<SVSpatialAction>();
    a.entity_id = entity;
    a.x = x;
    a.y = y;
    a.z = z;
    a.w = w;
    return a;
}

// The default up is +y, so a camera looking along y must pass another one or it is refused as
// parallel.
inline SVSpatialCameraConfig camera(uint32_t width, uint32_t height, float px, float py, float pz, float fx,
    float fy, float fz, float ux = 0.0f, float uy = 1.0f, float uz = 0.0f)
{
    auto c = record<SVSpatialCameraConfig>();
    c.width = width;
    c.height = height;
    c.channels = 15;
    c.position[0] = px;
    c.position[1] = py;
    c.position[2] = pz;
    c.forward[0] = fx;
    c.forward[1] = fy;
    c.forward[2] = fz;
    c.up[0] = ux;
    c.up[1] = uy;
    c.up[2] = uz;
    c.vertical_fov_degrees = 60.0f;
    c.near_m = 0.05f;
    c.far_m = 100.0f;
    return c;
}

inline std::string fixture(const std::string& name)
{
    return std::string(SOLVARIN_FIXTURES_DIR) + "/spatial/" + name;
}

/// Writes `text` to a file in the test program's temporary folder and returns its path.
inline std::string writeTemp(const std::string& name, const std::string& text)
{
    static TempFolder folder; // this process's own: parallel test processes write the same names
    const std::string path = folder / name;
    writeFile(path, text);
    return path;
}

/// A scene of `count` dynamic boxes all at one point (no gravity), which overflows the
/// contact capacity in the first update.
inline std::string pileScene(int count, float spacing)
{
    std::string bodies;
    for (int i = 0; i < count; ++i) {
        // Sixteen boxes fill a row along x before y grows: with spacing 2, index 17 lands at x =
        // 2, y = 2. The boxes are 0.5 wide, so a smaller spacing makes neighbours overlap, and 0
        // puts them all at one point.
        const float x = spacing * float(i % 16);
        const float y = spacing * float(i / 16);
        // Ids start at 1 and cells cycle through 1 to 4, so index 4 becomes id 5 in cell 1.
        bodies += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i + 1)
            + ",\"semantic_class\":1,\"cell_id\":" + std::to_string(1 + i % 4) + ",\"position\":["
            + std::to_string(x) + "," + std::to_string(y)
            + ",0],\"half_extents\":[0.25,0.25,0.25],\"mass\":1}";
    }
    // The goal lies far from the boxes, so that box 1 does not start inside it.
    return "{\"version\":1,\"gravity\":[0,0,0],\"max_episode_steps\":1000,\"bodies\":[" + bodies
        + "],\"goal\":{\"entity_id\":1,\"position\":[100,100,100],\"radius\":0.5}}";
}

} // namespace SpatialTest
