#pragma once

#include "Support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

/// A bake job and its scene contract in a temporary folder, editable before `write`: by default a lightmap
/// job of an 8 x 8 atlas over a unit quad (two triangles), one grey material, no occluders or lights and an
/// ambient radiance of 0.5. Payloads are named after their keys; `write` fills in every hash and digest.
struct BakerJobFixture {
    BakerJobFixture();

    TempFolder folder;
    nlohmann::json job;
    nlohmann::json contract;
    /// File name (inside the folder) to its bytes; written with the documents.
    std::map<std::string, std::vector<uint8_t>> payloads;

    /// Sets the target: `atlasUVs` six floats per triangle, positions three per vertex; normals up,
    /// surface UVs zero, material 0.
    void setTarget(const std::vector<float>& atlasUVs, const std::vector<float>& positions,
        const std::vector<uint32_t>& indices);
    /// Adds an occluder of the contract from a target-shaped mesh, in `group`.
    void addOccluder(int32_t group, const std::vector<float>& positions, const std::vector<uint32_t>& indices);

    /// Writes payloads, contract and job (hashes of what is written, unless `keepHashes`).
    void write(bool keepHashes = false);
    std::filesystem::path jobPath() const { return folder.path() / "job.json"; }
    std::filesystem::path contractPath() const { return folder.path() / "scene_contract.json"; }
    std::filesystem::path outputPath() const { return folder.path() / "out" / "atlas.exr"; }
};

/// The names of the EXR publications' temporary files ("*.tmp.exr") left in `folder`.
inline std::vector<std::string> temporaryExrFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".tmp.exr") == 0)
            names.push_back(name);
    }
    return names;
}

/// The payload bytes of 32-bit values.
template <typename T>
std::vector<uint8_t> payloadBytes(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    if (!values.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/// A run of the built baker program: exit status and both streams.
struct BakerRun {
    int status = -1;
    std::string out;
    std::string err;
};
BakerRun runBaker(const std::vector<std::string>& arguments);
/// A run of any built program in build/bin.
BakerRun runProgram(const std::string& program, const std::vector<std::string>& arguments);
