/*
 * Stateless helpers that act on a scene the caller passes in: they create, find and destroy
 * entities, and hand model imports on to ModelImporter unchanged. UUIDs arrive as text and are
 * parsed here before the scene is asked for the entity. Without a scene the entity calls do
 * nothing or return null, while the import calls leave that case to the importer.
 */
#include "Scene/SceneCommands.h"

#include "Assets/ModelImporter.h"
#include "Core/Entity.h"
#include "Core/UUID.h"
#include "Scene/Components/Camera.h"
#include "Scene/Scene.h"

#include <cstdio>

namespace Solvarin {

Entity* SceneCommands::createCamera(Scene* scene, const std::string& name)
{
    if (!scene)
        return nullptr;
    Entity* entity = scene->createEntity(name);
    if (entity)
        entity->addComponent<Camera>();
    return entity;
}

void SceneCommands::destroyEntitiesByUUID(Scene* scene, const std::vector<std::string>& uuidTexts)
{
    if (!scene)
        return;
    for (const std::string& text : uuidTexts) {
        UUID uuid(0);
        // A text that does not parse and a UUID that no entity has both end in the "not found"
        // line, and the loop goes on with the next text.
        Entity* entity = UUID::TryParse(text, uuid) ? scene->findEntity(uuid) : nullptr;
        if (entity) {
            // Logged before the destroy call, while the entity's name can still be read.
            std::printf("[SceneCommands] Destroying entity: %s (UUID: %s)\n", entity->getName().c_str(),
                text.c_str());
            scene->destroyEntity(entity);
        } else {
            std::printf("[SceneCommands] Entity not found for UUID: %s\n", text.c_str());
        }
    }
}

Entity* SceneCommands::getEntityByUUID(Scene* scene, const std::string& uuidText)
{
    if (!scene)
        return nullptr;
    UUID uuid(0);
    if (!UUID::TryParse(uuidText, uuid)) {
        std::fprintf(stderr, "Failed to parse UUID: %s\n", uuidText.c_str());
        return nullptr;
    }
    return scene->findEntity(uuid);
}

Entity* SceneCommands::importModel(
    Scene* scene, const std::string& path, const ModelImportSettings& settings, const std::string& rootName)
{
    return ModelImporter::importModel(scene, path, settings, rootName);
}

Entity* SceneCommands::importRuntimeModel(Scene* scene, const std::string& path,
    const ModelImportSettings& settings, const std::string& allowedRoot,
    std::vector<std::string>* dependencies)
{
    return ModelImporter::importRuntimeModel(scene, path, settings, allowedRoot, dependencies);
}

} // namespace Solvarin
