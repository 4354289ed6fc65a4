#pragma once

#include "Rendering/Textures/TextureLoader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

/// The texture loader's part of a GPU memory report: the "texture_loader" section (residency queues, the
/// running load, finished loads, desired qualities, events, the weak cache and the tier reload queue) and
/// one reference per finished load's replacement texture, naming the texture object it will replace.
struct TextureLoaderGpuMemoryDiagnostics {
    nlohmann::json section;
    /// (identity of the loaded replacement texture, reference object).
    std::vector<std::pair<uint64_t, nlohmann::json>> references;
};

/// Builds the diagnostics at this moment (engine thread): the residency state is copied in one critical
/// section; the cache and the reload queue, which only the engine thread changes, without the lock.
TextureLoaderGpuMemoryDiagnostics CollectTextureLoaderDiagnostics(const TextureLoader& loader);

/// Adds the loader's diagnostics to a GPU memory snapshot: `referenceTextureObject(identity, json)` for each
/// replacement, then `section("texture_loader", json)`.
template <class Snapshot>
void CollectTextureLoaderGpuMemory(const TextureLoader& loader, Snapshot& snapshot)
{
    TextureLoaderGpuMemoryDiagnostics diagnostics = CollectTextureLoaderDiagnostics(loader);
    for (auto& [identity, reference] : diagnostics.references)
        snapshot.referenceTextureObject(identity, std::move(reference));
    snapshot.section("texture_loader", std::move(diagnostics.section));
}

} // namespace Solvarin
