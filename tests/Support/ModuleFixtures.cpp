/*
 * Locates built fixture libraries and gives a project its own numbered copies.
 */
#include "Support/ModuleFixtures.h"

#include <atomic>

namespace SolvarinTest {

namespace fs = std::filesystem;

fs::path moduleFixture(const std::string& name)
{
    return fs::path(SOLVARIN_BINARY_DIR) / "tests/modules" / ("lib" + name + ".so");
}

nlohmann::json fixtureModuleEntry(const fs::path& project, const std::string& id, const std::string& name)
{
    // One counter serves all fixtures: a first call for "Fixture" gives libFixture-0.so, the next
    // call ends in -1.
    static std::atomic<int> s_copies {0};
    const std::string file = "Modules/lib" + name + "-" + std::to_string(s_copies++) + ".so";
    fs::create_directories(project / "Modules");
    // Numbering restarts with each process, so a reused project folder may already hold this name.
    fs::copy_file(moduleFixture(name), project / file, fs::copy_options::overwrite_existing);
    return {{"id", id}, {"binary", file}};
}

} // namespace SolvarinTest
