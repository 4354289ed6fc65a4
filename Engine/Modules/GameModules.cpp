/*
 * Keeps the current project's root path and audio bank catalog in the shared module registry.
 * Loading claims the owner thread, prepares the new values without the registry lock, then swaps
 * both in together under it, so a failed preparation leaves the previous project in place.
 * Clearing swaps both out the same way.
 */
#include "Modules/GameModules.h"

#include "Modules/ModuleAudioBanks.h"
#include "Modules/ModuleRegistry.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

const char* const kOffThreadError = "Project modules must be loaded on the scene execution thread";

std::string canonicalRoot(const std::string& root)
{
    // The error_code overload reports failure without throwing. The fallback only tidies the text,
    // without asking the file system: "/games/demo/../demo" becomes "/games/demo".
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(root, ec);
    if (ec)
        return std::filesystem::path(root).lexically_normal().string();
    return path.string();
}

} // namespace

bool GameModules::loadProject(
    const std::string& projectRoot, const nlohmann::json& gameModules, std::string& error)
{
    error.clear();
    auto& registry = moduleRegistry();
    auto fail = [&](const std::string& text) {
        error = text;
        registry.lastError = text;
        std::fprintf(stderr, "[GameModule] %s\n", text.c_str());
        return false;
    };

    {
        std::lock_guard lock(registry.mutex);
        const auto self = std::this_thread::get_id();
        // A different thread may take over only while moduleExecutionDepth is not 0; with no owner
        // recorded yet, any caller passes.
        if (registry.ownerThread && *registry.ownerThread != self && moduleExecutionDepth() == 0)
            return fail(kOffThreadError);
        // Set before preparation, so the caller remains the owner even when the load fails
        // afterwards.
        registry.ownerThread = self;
    }

    std::string root;
    std::shared_ptr<const ModuleAudioBanks::Catalog> audioBanks;
    try {
        audioBanks = ModuleAudioBanks::prepare(gameModules, projectRoot);
        root = canonicalRoot(projectRoot);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("Game module query threw an exception");
    }

    // The old values are released outside the lock.
    std::shared_ptr<const ModuleAudioBanks::Catalog> previousBanks;
    {
        std::lock_guard lock(registry.mutex);
        registry.root.swap(root);
        previousBanks = std::exchange(registry.audioBankCatalog, std::move(audioBanks));
    }
    registry.lastError.clear();
    return true;
}

void GameModules::clear()
{
    auto& registry = moduleRegistry();
    // Declared outside the locked block, so the swapped-out values are destroyed after the mutex
    // is released.
    std::shared_ptr<const ModuleAudioBanks::Catalog> previousBanks;
    std::string previousRoot;
    {
        std::lock_guard lock(registry.mutex);
        previousRoot.swap(registry.root);
        previousBanks.swap(registry.audioBankCatalog);
    }
}

std::string GameModules::lastError()
{
    return moduleRegistry().lastError;
}

} // namespace Solvarin
