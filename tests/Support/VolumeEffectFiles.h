#pragma once

// Cooked volume effects for the tests of the component, the module services and the volume pass: frames
// packed from a field function through `VolumeFrameBuilder`, a manifest beside them, and a decode pool
// without threads that a test drains.

#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeFormat.h"
#include "Assets/Volumes/VolumeFrameBuilder.h"
#include "Assets/Volumes/VolumeIOPool.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace VolumeTestFiles {

/// Density, flame and temperature at (u, v, w) in 0..1 over the box, for frame `frame`.
using Field = std::function<std::array<float, 3>(uint32_t frame, float u, float v, float w)>;

struct Effect {
    uint32_t frames = 4;
    float fps = 24.0f;
    uint32_t resolution[3] = {16, 16, 16};
    float boundsMin[3] = {-1.0f, 0.0f, -1.0f};
    float boundsMax[3] = {1.0f, 2.0f, 1.0f};
    /// Emission of frame k; 0.5 for every frame when empty.
    std::function<float(uint32_t)> emission;
    /// A uniform 0.5 density ball when empty.
    Field field;
};

/// Writes `<dir>/<name>` and its frames under `<dir>/frames`; returns the manifest path. Throws on failure.
inline std::string write(const std::string& dir, const std::string& name, const Effect& e)
{
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(dir) / "frames");
    nlohmann::json records = nlohmann::json::array();
    const uint32_t rx = e.resolution[0], ry = e.resolution[1], rz = e.resolution[2];
    for (uint32_t f = 0; f < e.frames; ++f) {
        std::vector<uint16_t> dense(size_t(rx) * ry * rz * 4, 0);
        for (uint32_t z = 0; z < rz; ++z)
            for (uint32_t y = 0; y < ry; ++y)
                for (uint32_t x = 0; x < rx; ++x) {
                    const float u = (x + 0.5f) / rx, v = (y + 0.5f) / ry, w = (z + 0.5f) / rz;
                    std::array<float, 3> value {0.0f, 0.0f, 0.0f};
                    if (e.field) {
                        value = e.field(f, u, v, w);
                    } else {
                        const float du = u - 0.5f, dv = v - 0.5f, dw = w - 0.5f;
                        value[0] = du * du + dv * dv + dw * dw < 0.16f ? 0.5f : 0.0f;
                    }
                    uint16_t* out = &dense[((size_t(z) * ry + y) * rx + x) * 4];
                    for (int c = 0; c < 3; ++c)
                        out[c] = Solvarin::VolumeFormat::floatToHalf(value[c]);
                }
        std::vector<uint8_t> file;
        std::string error;
        if (!Solvarin::VolumeFrameBuilder::build(rx, ry, rz, dense, true, file, error))
            throw std::runtime_error(error);
        const std::string frameName = "frames/f" + std::to_string(f) + ".svf";
        std::ofstream(fs::path(dir) / frameName, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        Solvarin::VolumeFormat::Header header;
        Solvarin::VolumeFormat::decodeHeader(file.data(), file.size(), header);
        records.push_back({{"file", frameName}, {"emission", e.emission ? e.emission(f) : 0.5f},
            {"residentBytes", header.payloadBytes}, {"bricks", header.activeBrickCount}});
    }
    const nlohmann::json manifest = {{"format", "SolvarinVolume"}, {"version", 1}, {"fps", e.fps},
        {"boundsMin", e.boundsMin}, {"boundsMax", e.boundsMax}, {"resolution", {rx, ry, rz}},
        {"sourceOrigin", {0, 0, 0}}, {"frames", records}};
    const fs::path path = fs::path(dir) / name;
    std::ofstream(path) << manifest.dump(2) << "\n";
    return path.string();
}

/// A decode pool without threads; `drain` decodes everything asked for.
struct ManualPool {
    Solvarin::VolumeIOPool pool {Solvarin::VolumeIOPoolOptions {0, std::chrono::hours(1), {}}};

    void drain()
    {
        for (int i = 0; i < 100000 && pool.runOnce(); ++i) {
        }
    }
};

} // namespace VolumeTestFiles
