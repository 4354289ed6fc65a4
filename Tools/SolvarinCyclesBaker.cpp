// The offline lightmap baker: one bake job per run, events as JSON lines on standard output.
#include "Baker/BakeDriver.h"
#include "Baker/Events.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    // --root names the folder the job's contract and output names must stay inside (else its own folder).
    const bool rooted = argc == 4 && std::strcmp(argv[1], "--root") == 0 && argv[2][0] != '\0';
    if (argc != 2 && !rooted) {
        std::fputs("Usage: SolvarinCyclesBaker [--root <folder>] <job.json>\n", stderr);
        return 1;
    }
    try {
        Solvarin::Baker::bake_job_file(
            argv[rooted ? 3 : 1], Solvarin::Baker::program_integrator(), rooted ? argv[2] : "");
    } catch (const std::exception& error) {
        Solvarin::Baker::emit_event("error", {{"message", error.what()}});
        return 1;
    }
    return 0;
}
