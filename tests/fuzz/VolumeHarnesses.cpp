// The volume cooker's input: the VDB check made before OpenVDB reads a file, and the whole import, which runs
// OpenVDB in the cooker's own process under a memory and a time limit (so the sanitizers and libFuzzer's
// coverage see the check and the importer here, not OpenVDB itself).
#include "FuzzTargets.h"

#include "Assets/Volumes/VdbFileCheck.h"
#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeIOPool.h"
#include "Assets/Volumes/VolumeImporter.h"
#include "Core/EnvironmentSwitches.h"

#include <cstring>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {
namespace {

int volumeCook(const uint8_t* data, size_t size)
{
    // A small memory limit and a short time limit, well inside libFuzzer's per-input ones, unless set.
    [[maybe_unused]] static const bool s_limited
        = (EnvironmentSwitches::get(&EnvironmentSwitches::volumeImportTimeout)
              || EnvironmentSwitches::setValue("SOLVARIN_VOLUME_IMPORT_TIMEOUT", "20"))
        && (EnvironmentSwitches::get(&EnvironmentSwitches::volumeImportMemoryMB)
            || EnvironmentSwitches::setValue("SOLVARIN_VOLUME_IMPORT_MEMORY_MB", "1024"));
    const std::optional<VdbFileProblem> problem
        = VdbFileCheck::checkBytes(data, size, {"density", "flames", "temperature"});

    const fs::path folder = freshFolder("volume");
    const fs::path file = folder / "plume.vdb";
    if (!writeBytes(file, data, size))
        return 0;
    VolumeImportRequest request;
    request.sourcePath = file.string();
    request.assetsDirectory = (folder / "Assets").string();
    request.sequence = false;
    request.resolution = 16;
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    const std::string unread = "the volume file could not be read: " + file.string() + ": ";
    if (problem && !problem->unsupported)
        require(result.error == unread + problem->reason, "volume_cook",
            "the import of a file the check refuses (" + problem->reason + ") ended with: " + result.error);
    if (!result.success) {
        // No crash and no sanitizer report in the cooker: a refusal names the file, and nothing is published.
        require(result.error.find("crashed") == std::string::npos
                && result.error.find("Sanitizer") == std::string::npos,
            "volume_cook", "the cooker failed on the file: " + result.error);
        std::error_code ec;
        require(fs::is_empty(folder / "Assets/Volumes", ec), "volume_cook", "a failed import left files behind");
        return 0;
    }
    require(!problem, "volume_cook", "a file the check refuses was cooked: " + (problem ? problem->reason : ""));
    std::string error;
    require(VolumeAsset::load(result.manifest, error) != nullptr, "volume_cook",
        "an imported manifest does not load: " + error);
    return 0;
}

SOLVARIN_FUZZ_TARGET("volume_cook", volumeCook);

// A volume effect: the manifest text, then optionally a NUL byte and the bytes of its one frame
// "f/frame_0.svf", decoded through a pool without threads.
int volumeAsset(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const fs::path folder = freshFolder("volume_asset");
    fs::create_directories(folder / "f");
    if (!writeText(folder / "fx.svol", std::string(input.substr(0, split))))
        return 0;
    std::vector<uint8_t> frame;
    if (split != std::string_view::npos)
        frame.assign(data + split + 1, data + size);
    if (!writeBytes(folder / "f/frame_0.svf", frame))
        return 0;
    VolumeFrame decoded;
    std::string decodeError;
    if (VolumeAsset::decodeFrame(frame, decoded, decodeError))
        require(decoded.payload.size() == decoded.header.payloadBytes, "volume_asset",
            "a decoded frame's payload differs from its header");
    // Before the asset, so that it outlives the asset's requests.
    VolumeIOPool pool {VolumeIOPoolOptions {0, std::chrono::seconds(3), {}}};
    std::string error;
    const std::shared_ptr<VolumeAsset> asset = VolumeAsset::load((folder / "fx.svol").string(), error);
    if (!asset)
        return 0;
    asset->usePool(&pool);
    asset->requestFrames({0});
    for (int i = 0; i < 64 && pool.runOnce(); ++i) {
    }
    if (const std::shared_ptr<VolumeFrame> ready = asset->frame(0))
        require(ready->header.resolutionX == asset->resolution()[0], "volume_asset",
            "a frame of another resolution than its manifest's was kept");
    return 0;
}

SOLVARIN_FUZZ_TARGET("volume_asset", volumeAsset);

} // namespace
} // namespace Solvarin::Fuzz
