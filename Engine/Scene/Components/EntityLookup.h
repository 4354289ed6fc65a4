#pragma once

#include "Core/Log.h"
#include "Core/UUID.h"
#include "Scene/Scene.h"

#include <string>

namespace Solvarin {

class Entity;

/// The entity of `scene` whose UUID reads `uuidText`; null without a scene,
/// for an unknown UUID, or (with a log line) for text that is not a UUID.
/// Internal to the rig components, which store their links as UUID text.
inline Entity* FindEntityByUUIDText(const Scene* scene, const std::string& uuidText)
{
    if (!scene)
        return nullptr;
    UUID uuid(0);
    if (!UUID::TryParse(uuidText, uuid)) {
        Log::write(LogLevel::Error, "Failed to parse UUID: " + uuidText);
        return nullptr;
    }
    return scene->findEntity(uuid);
}

} // namespace Solvarin
