// `SolvarinDemo exr-stats`: the figures of a baked EXR.
#include "SolvarinDemo/DemoCommands.h"
#include "Baker/OutputLightmap.h"

#include <cstdio>
#include <optional>
#include <string>

using namespace Solvarin;

namespace SolvarinDemo::ExrStatsCommand {

// `exr-stats <file>`: size, texels with alpha 1, their largest channel and mean luminance, and the baker attribute.
int run(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: SolvarinDemo exr-stats <file>\n");
        return 2;
    }
    std::string error;
    const std::optional<Solvarin::Baker::ExrStats> stats = Solvarin::Baker::read_exr_stats(argv[2], error);
    if (!stats) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", error.c_str());
        return 1;
    }
    std::printf("%dx%d covered %llu max %g mean %g baker '%s'\n", stats->width, stats->height,
        static_cast<unsigned long long>(stats->covered), double(stats->maximum), stats->meanLuminance,
        stats->baker.c_str());
    return 0;
}

} // namespace SolvarinDemo::ExrStatsCommand
