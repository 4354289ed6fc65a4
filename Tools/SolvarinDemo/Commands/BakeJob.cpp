// `SolvarinDemo bake-job`: one prepared offline-baker job run and judged.
#include "SolvarinDemo/DemoCommands.h"
#include "Baking/CyclesBakeJobs.h"
#include "Baking/CyclesLightmapBaker.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace Solvarin;

namespace SolvarinDemo::BakeJobCommand {

// `bake-job [--root <folder>] <job file>`: runs one prepared offline-baker job and judges it as the bakes
// do, without starting the engine, so that a cluster task fails exactly when the local bake would. The
// job's names stay inside the root (by default the folder holding its `.cycles` folder).
int run(int argc, char** argv)
{
    const bool rooted = argc == 5 && std::string(argv[2]) == "--root" && argv[3][0] != '\0';
    if (argc != 3 && !rooted) {
        std::fprintf(stderr, "usage: SolvarinDemo bake-job [--root <folder>] <job file>\n");
        return 2;
    }
    Solvarin::PreparedCyclesJob job;
    std::error_code ec;
    const std::filesystem::path jobPath
        = std::filesystem::absolute(argv[rooted ? 4 : 2], ec).lexically_normal();
    const std::filesystem::path root = rooted ? std::filesystem::path(argv[3]) : std::filesystem::path();
    if (const std::string error = Solvarin::ReadPreparedCyclesJob(jobPath, job, root); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path worker = Solvarin::CyclesLightmapBaker::FindWorker();
    if (worker.empty()) {
        std::fprintf(stderr, "SolvarinCyclesBaker is not installed\n");
        return 1;
    }
    const Solvarin::CyclesJobRun run = Solvarin::RunCyclesJob(worker, job);
    if (!run.accepted) {
        std::fprintf(stderr, "%s\n", run.message.c_str());
        return 1;
    }
    return 0;
}

} // namespace SolvarinDemo::BakeJobCommand
