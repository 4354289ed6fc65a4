#pragma once

// Game-module fixture libraries (tests/fixtures/modules/BadModule.c, one build per variant).

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace SolvarinTest {

/// The built fixture library `name` (for example "Fixture", "QueryCrashes").
std::filesystem::path moduleFixture(const std::string& name);

/// Copies fixture `name` into `project`/Modules and returns a "gameModules" entry for module `id`
/// naming it as its binary. A fresh copy per call, so each load opens a file of its own.
nlohmann::json fixtureModuleEntry(
    const std::filesystem::path& project, const std::string& id, const std::string& name = "Fixture");

} // namespace SolvarinTest
