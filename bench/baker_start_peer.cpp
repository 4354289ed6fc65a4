// The baker's start beside nothing but OpenEXR: reads the job file named on the command line as the baker does,
// refuses a file that is no version 6 job with the baker's event line, and exits 1. It links OpenEXR (and touches
// it, so the loader maps it) and the header-only JSON library, nothing else.
#include <ImfHeader.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <fstream>

int main(int argc, char** argv)
{
    Imf::staticInitialize();
    if (argc != 2) {
        std::fputs("Usage: baker_start_peer <job.json>\n", stderr);
        return 1;
    }
    std::string message = "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected";
    try {
        std::ifstream in(argv[1]);
        const nlohmann::json job = nlohmann::json::parse(in);
        if (job.value("magic", std::string()) == "SOLVARIN_CYCLES_BAKE" && job.value("version", 0) == 6)
            message = "a real job is not this program's work";
    } catch (const std::exception& error) {
        message = error.what();
    }
    std::puts(nlohmann::json {{"type", "error"}, {"message", message}}.dump().c_str());
    return 1;
}
