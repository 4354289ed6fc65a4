// The offline baker's fixed cost per job: the built SolvarinCyclesBaker started on a job that fails at once
// (loading, start-up, reading the job, the error event, exit), beside a small program linking only OpenEXR that
// does the same. Wall time of the whole child process, spawned and reaped per iteration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace {

// A job the baker refuses on its first check: no magic, no version.
const std::filesystem::path& failingJob()
{
    static const std::filesystem::path path = [] {
        std::filesystem::path p
            = std::filesystem::temp_directory_path() / ("solvarin_baker_start_" + std::to_string(getpid()) + ".json");
        std::ofstream(p) << "{}\n";
        return p;
    }();
    return path;
}

// Runs `program` on the failing job with its output discarded; the exit status, or -1 when it did not run.
int runOnFailingJob(const char* program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string job = failingJob().string();
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(job.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void runStart(benchmark::State& state, const char* program)
{
    if (runOnFailingJob(program) != 1) {
        state.SkipWithError((std::string(program) + " did not fail the job with exit status 1").c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(runOnFailingJob(program));
}

void BM_BakerStartFailingJob(benchmark::State& state)
{
    runStart(state, SOLVARIN_BAKER_PROGRAM);
}
BENCHMARK(BM_BakerStartFailingJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenExrProgramStartFailingJob(benchmark::State& state)
{
    runStart(state, SOLVARIN_BAKER_START_PEER);
}
BENCHMARK(BM_OpenExrProgramStartFailingJob)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(failingJob(), ignored);
    return 0;
}
