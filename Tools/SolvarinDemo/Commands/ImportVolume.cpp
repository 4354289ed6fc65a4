#include "SolvarinDemo/DemoVolume.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeFormat.h"
#include "Assets/Volumes/VolumeImporter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace Solvarin;

const char* const kImportVolumeUsage
    = "usage: SolvarinDemo import-volume <project folder> <source> [--name N] [--resolution N] [--fps F] "
      "[--single] [--first N] [--count N] [--stride N]\n";
const char* const kVolumeInfoUsage = "usage: SolvarinDemo volume-info <project folder> <manifest>\n";

namespace {

std::optional<long> demoVolumeInteger(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < -2147483647L || value > 2147483647L)
        return std::nullopt;
    return value;
}

std::string demoVolumeRelative(const fs::path& path, const fs::path& project)
{
    std::error_code ec;
    const fs::path relative = fs::relative(path, project, ec);
    return ec || relative.empty() ? path.string() : relative.generic_string();
}

} // namespace

int importVolumeCommand(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs(kImportVolumeUsage, stderr);
        return 2;
    }
    const fs::path project = argv[2];
    VolumeImportRequest request;
    request.sourcePath = argv[3];
    request.assetsDirectory = (project / "Assets").string();
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--single") {
            request.sequence = false;
            continue;
        }
        if (i + 1 >= argc) {
            std::fputs(kImportVolumeUsage, stderr);
            return 2;
        }
        const char* value = argv[++i];
        if (option == "--name") {
            request.name = value;
            continue;
        }
        if (option == "--fps") {
            char* end = nullptr;
            request.fps = std::strtof(value, &end);
            if (end == value || *end != '\0') {
                std::fputs(kImportVolumeUsage, stderr);
                return 2;
            }
            continue;
        }
        const std::optional<long> number = demoVolumeInteger(value);
        int32_t* field = option == "--resolution" ? &request.resolution
            : option == "--first"                 ? &request.first
            : option == "--count"                 ? &request.count
            : option == "--stride"                ? &request.stride
                                                  : nullptr;
        if (!field || !number) {
            std::fputs(kImportVolumeUsage, stderr);
            return 2;
        }
        *field = static_cast<int32_t>(*number);
    }
    if (!fs::is_directory(project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", project.c_str());
        return 1;
    }
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    if (!result.success) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    const fs::path manifest = result.manifest;
    const fs::path log = manifest.parent_path() / (manifest.stem().string() + ".import.log");
    std::ifstream logFile(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    std::fputs(text.c_str(), stdout);
    std::string error;
    const auto asset = VolumeAsset::load(result.manifest, error);
    if (!asset) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("Imported %s: %zu frames, %ux%ux%u voxels\n", demoVolumeRelative(manifest, project).c_str(),
        asset->frames().size(), asset->resolution()[0], asset->resolution()[1], asset->resolution()[2]);
    return 0;
}

int volumeInfoCommand(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs(kVolumeInfoUsage, stderr);
        return 2;
    }
    const fs::path project = argv[2];
    const fs::path manifest = fs::path(argv[3]).is_absolute() ? fs::path(argv[3]) : project / argv[3];
    std::string error;
    const auto asset = VolumeAsset::load(manifest.string(), error);
    if (!asset) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto& resolution = asset->resolution();
    std::printf("fps %g frames %zu resolution %u %u %u\n", double(asset->fps()), asset->frames().size(),
        resolution[0], resolution[1], resolution[2]);
    for (uint32_t i = 0; i < asset->frames().size(); ++i) {
        asset->requestFrames({i});
        // The decode threads answer through the asset; a bounded wait, so a stuck pool ends the command.
        std::shared_ptr<VolumeFrame> frame;
        for (int tries = 0; tries < 120000; ++tries) {
            frame = asset->frame(i);
            if (frame || (asset->pendingFrames() == 0 && !asset->error().empty()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!frame) {
            const std::string why = asset->error();
            std::fprintf(stderr, "frame %u: %s\n", i, why.empty() ? "decoding did not finish" : why.c_str());
            return 1;
        }
        std::printf("frame %u bricks %u residentBytes %zu emission %g\n", i, frame->header.activeBrickCount,
            frame->payload.size(), double(asset->frames()[i].emission));
    }
    asset->trim();
    return 0;
}
