#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>


namespace Solvarin {
class Scene;
}

namespace Solvarin::ModuleAudioBanks {

/// One studio bank the catalog lists.
struct Bank {
    std::string name;
    std::string path;
    bool flag = false;
    std::vector<uint8_t> data;
};

/// Read-only studio bank catalog of one loaded project; shared between the
/// module host and the audio system and never changed after `prepare`.
struct Catalog {
    std::string projectRoot;
    std::string status;
    /// True when a game-module entry of the project declares "audioBanks".
    bool declared = false;
    /// Always empty: no studio backend adds banks in this build.
    std::vector<Bank> banks;
};

/// Builds the catalog of a project from its "gameModules" value. Never throws.
std::shared_ptr<const Catalog> prepare(
    const nlohmann::json& gameModules, const std::string& projectRoot);

} // namespace Solvarin::ModuleAudioBanks
