// Inspector reads of the sections that belong to no entity.
#include "Bridge/SolvarinEngineBridge.h"

#include "Audio/AudioSystem.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace Solvarin {

void SolvarinEngineBridge::readInspectorForEntity(const std::string& uuid, const std::string& section,
    std::function<void(nlohmann::json)> completion)
{
    performAsync([this, uuid, section, completion = std::move(completion)] {
        const auto start = std::chrono::steady_clock::now();
        nlohmann::json reply = nlohmann::json::object();
        reply["entityUUID"] = uuid;
        // The getters run inline: this block is already on the engine queue.
        if (section == "projectSettings") {
            reply["info"] = getProjectSettings();
        } else if (section == "sceneSettings") {
            reply["info"] = getSceneSettings();
        } else if (section == "viewportSettings") {
            reply["speed"] = getCameraMoveSpeed();
        } else if (section == "audioBackend") {
            const AudioSystem& audio = AudioSystem::getInstance();
            reply["info"] = {{"available", false}, {"initialized", audio.isInitialized()}, {"banksReady", false},
                {"bankCount", 0u}, {"diagnostic", audio.getLastError()}, {"events", getFMODStudioEventPaths()}};
        }
        reply["readMs"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        completion(std::move(reply));
    });
}

std::vector<std::string> SolvarinEngineBridge::getFMODStudioEventPaths() { return {}; }

bool SolvarinEngineBridge::reloadFMODStudioBanks() { return false; }

} // namespace Solvarin
