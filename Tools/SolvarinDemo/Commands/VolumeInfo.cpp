// `SolvarinDemo volume-info`: every frame of a volume effect decoded and described.
#include "SolvarinDemo/DemoCommands.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeFormat.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace Solvarin;

namespace SolvarinDemo::VolumeInfoCommand {

const char* const kUsage = "usage: SolvarinDemo volume-info <project folder> <manifest>\n";

int run(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs(kUsage, stderr);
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

} // namespace SolvarinDemo::VolumeInfoCommand
