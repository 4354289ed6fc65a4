// The offline lightmap baker: one bake job per run, events as JSON lines on standard output.
#include "Baker/BakeDriver.h"
#include "Baker/Events.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: SolvarinCyclesBaker <job.json>\n", stderr);
        return 1;
    }
    try {
        Solvarin::Baker::bake_job_file(argv[1], Solvarin::Baker::program_integrator());
    } catch (const std::exception& error) {
        Solvarin::Baker::emit_event("error", {{"message", error.what()}});
        return 1;
    }
    return 0;
}
