// Baked files the renderer reads: probe-volume files (the probe grid, its fog volumes and the CPU steps of a
// load) and cooked environment files (.senv).
#include "FuzzTargets.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/CookedEnvironmentMap.h"
#include "Rendering/Resources/ProbeVolumeFile.h"

#include <cstring>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {
namespace {

uint32_t u32At(const uint8_t* data, size_t at)
{
    uint32_t value;
    std::memcpy(&value, data + at, 4);
    return value;
}

int probeVolume(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    ProbeFileContents contents;
    const ProbeFileStatus status = ParseProbeFile(bytes, contents);
    const size_t announced = ProbeFileRecordCount(bytes);
    if (status != ProbeFileStatus::Loaded)
        return 0;
    const size_t probes = contents.records.size();
    require(probes == contents.grid.count() && probes == announced, "probe_volume",
        "the records do not match the grid the header announces");
    require(contents.invalid.size() == probes, "probe_volume", "one validity per probe");

    RepairInvalidProbes(contents.grid, contents.records, contents.invalid);
    const ProbeGrid& grid = contents.grid;
    AssignReflectionSlots(grid, contents.records,
        {{grid.boundsMin, grid.boundsMin, grid.boundsMax}, {grid.boundsMax, grid.boundsMin, grid.boundsMax}});

    BakedFogAtlas atlas;
    const bool built = PrepareBakedFogAtlas(contents, atlas);
    require(built == BakedFogAtlasRefusal(contents).empty(), "probe_volume", "the atlas refusal and build disagree");
    if (!built) {
        require(atlas.texels[0].empty() && atlas.width == 0, "probe_volume", "a refused atlas holds texels");
        return 0;
    }
    // The atlas never costs much more than what the file fills.
    const uint64_t texels = uint64_t(atlas.width) * atlas.height * atlas.depth;
    require(texels <= kFogAtlasFreeTexels || texels / kFogAtlasTexelsPerFilled <= probes + contents.fogRecords.size(),
        "probe_volume", "the atlas is mostly empty");
    for (const auto& plane : atlas.texels)
        require(plane.size() == texels, "probe_volume", "an atlas plane has the wrong size");
    require(atlas.volumes.size() == contents.fogVolumes.size() + 1, "probe_volume", "one atlas entry per volume");

    std::vector<ProbeAmbientCubeDataGPU> buffer(probes);
    WriteProbeBufferAndGridFog(contents, buffer.data(), &atlas);
    for (size_t i = 0; i < probes; ++i)
        require(std::memcmp(&buffer[i], &contents.records[i].probe, sizeof(ProbeAmbientCubeDataGPU)) == 0,
            "probe_volume", "the probe buffer differs from the records");
    return 0;
}

GPU::Device& noopDevice()
{
    static GPU::Ref<GPU::Device> s_device = GPU::Device::createNoopDevice();
    return *s_device;
}

int environment(const uint8_t* data, size_t size)
{
    const fs::path file = scratch() / "fuzz.senv";
    if (!writeBytes(file, data, size))
        return 0;
    std::shared_ptr<GPU::Texture> cubes[3];
    if (!LoadCookedEnvironmentBlob(file.string(), &noopDevice(), cubes[0], cubes[1], cubes[2])) {
        require(!cubes[0] && !cubes[1] && !cubes[2], "environment", "a refused file leaves a cube behind");
        return 0;
    }
    // What loads is what the header declares, and the file holds all of it.
    uint64_t used = CookedEnvironmentMap::kHeaderBytes;
    for (int i = 0; i < 3; ++i) {
        require(cubes[i] != nullptr, "environment", "a loaded file misses a cube");
        const uint32_t edge = u32At(data, 8 + 8 * size_t(i));
        const uint32_t mips = u32At(data, 12 + 8 * size_t(i));
        require(cubes[i]->width() == edge && cubes[i]->mipmapLevelCount() == mips, "environment",
            "a cube differs from its header");
        used += CookedEnvironmentMap::cubeByteSize(edge, mips);
    }
    require(used <= size, "environment", "the cubes need more bytes than the file holds");
    return 0;
}

SOLVARIN_FUZZ_TARGET("probe_volume", probeVolume);
SOLVARIN_FUZZ_TARGET("environment", environment);

} // namespace
} // namespace Solvarin::Fuzz
