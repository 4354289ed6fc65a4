#pragma once

#include "Modules/MaterialShaderDefinition.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace ModuleAudioBanks {
struct Catalog;
}
class Scene;

/// Thread rule of the game-module host: module services answer only on the
/// scene execution thread, which is any thread inside an `ExecutionScope` or
/// the registered owner thread.
class ModuleHost {
public:
    /// Marks the calling thread as running scene code for the scope's lifetime.
    /// Takes no lock.
    class ExecutionScope {
    public:
        ExecutionScope();
        ~ExecutionScope();
        ExecutionScope(const ExecutionScope&) = delete;
        ExecutionScope& operator=(const ExecutionScope&) = delete;
    };

    /// True while an `ExecutionScope` is open on the calling thread, or when the
    /// calling thread is the registered owner thread.
    static bool onOwnerThread();

    /// Registers the calling thread as the owner thread. Set by the project's
    /// module load; nothing clears it.
    static void registerOwnerThread();

    /// Registers the scene so module services can address its entities.
    /// Nothing off the scene execution thread or for null.
    static void bindScene(Scene* scene);
    /// Drops everything the host keeps for the scene. Null is ignored.
    static void forgetScene(Scene* scene);
    /// True between `bindScene` and `forgetScene` of that scene.
    static bool isSceneBound(const Scene* scene);

    /// Audio-bank catalog of the loaded project modules; empty without one or
    /// when called off the scene execution thread.
    static std::shared_ptr<const ModuleAudioBanks::Catalog> activeAudioBankCatalog();

    /// Material-shader catalog of the project bound to the scene; empty off the
    /// scene execution thread or when none is bound.
    static std::shared_ptr<const MaterialShaderCatalog> materialShaders(uint64_t sceneUuid);
    /// Binds (or, with an empty catalog, unbinds) the scene's material-shader
    /// catalog. Called by the project's module load for each scene it serves.
    static void bindMaterialShaders(uint64_t sceneUuid, std::shared_ptr<const MaterialShaderCatalog> catalog);
};

} // namespace Solvarin
