// `SolvarinDemo import-volume`: a VDB file or sequence imported into the project through the volume cooker.
#include "SolvarinDemo/DemoCommands.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeImporter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace Solvarin;

namespace SolvarinDemo::ImportVolumeCommand {

// Turns the command line into one import request, runs the importer, then reads the outcome back
// from disk. The import log beside the manifest is echoed, and the manifest is loaded again as an
// asset, so the closing summary describes what can really be loaded. A bad command line returns 2;
// a missing project folder, a failed import or an unloadable manifest returns 1.
const char* const kUsage
    = "usage: SolvarinDemo import-volume <project folder> <source> [--name N] [--resolution N] [--fps F] "
      "[--single] [--first N] [--count N] [--stride N]\n";

namespace {

// Accepts a decimal number only if it fills the whole text, so "12x" and "" give nothing. The
// limits keep the later cast to int32_t from changing the value: 3000000000 is refused.
std::optional<long> demoVolumeInteger(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < -2147483647L || value > 2147483647L)
        return std::nullopt;
    return value;
}

// Shortens a path for printing: "/p/Assets/a.b" under "/p" becomes "Assets/a.b". The error_code
// overload reports failure without throwing, and the full path is then used instead.
std::string demoVolumeRelative(const fs::path& path, const fs::path& project)
{
    std::error_code ec;
    const fs::path relative = fs::relative(path, project, ec);
    return ec || relative.empty() ? path.string() : relative.generic_string();
}

} // namespace

int run(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const fs::path project = argv[2];
    VolumeImportRequest request;
    request.sourcePath = argv[3];
    request.assetsDirectory = (project / "Assets").string();
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        // This option takes no value, so it is handled before the check for a following argument
        // and may stand last.
        if (option == "--single") {
            request.sequence = false;
            continue;
        }
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        // Advancing `i` here consumes the value, so the loop resumes at the next option.
        const char* value = argv[++i];
        if (option == "--name") {
            request.name = value;
            continue;
        }
        if (option == "--fps") {
            char* end = nullptr;
            request.fps = std::strtof(value, &end);
            if (end == value || *end != '\0') {
                std::fputs(kUsage, stderr);
                return 2;
            }
            continue;
        }
        const std::optional<long> number = demoVolumeInteger(value);
        // An unknown option leaves the pointer null, so a wrong name and a bad number are refused
        // by the same test. A repeated option overwrites the earlier value.
        int32_t* field = option == "--resolution" ? &request.resolution
            : option == "--first"                 ? &request.first
            : option == "--count"                 ? &request.count
            : option == "--stride"                ? &request.stride
                                                  : nullptr;
        if (!field || !number) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        *field = static_cast<int32_t>(*number);
    }
    // Checked after the options, so a malformed command line returns 2 even when the folder is
    // missing too.
    if (!fs::is_directory(project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", project.c_str());
        return 1;
    }
    const VolumeImportResult result = VolumeImporter::importVolume(request);
    // The importer has already logged its failure, one "[VolumeImporter] " line.
    if (!result.success)
        return 1;
    const fs::path manifest = result.manifest;
    // The stem drops only the last extension: "a.b" has its log in "a.import.log" in the same
    // folder.
    const fs::path log = manifest.parent_path() / (manifest.stem().string() + ".import.log");
    std::ifstream logFile(log, std::ios::binary);
    // If the log cannot be opened, the iterators yield an empty text; nothing is echoed and the
    // command carries on.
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

} // namespace SolvarinDemo::ImportVolumeCommand
