/*
 * Turns the texture loader's live state into one JSON section plus a list of references for
 * replacement textures. The collector takes a clock sample, then copies queued, running and
 * finished requests, events and desired qualities under the residency mutex, and last walks the
 * weak cache and reload queue with the mutex released. Textures appear by identity number, so
 * entries of different lists can be matched with each other.
 */
#include "Rendering/Textures/TextureLoaderDiagnostics.h"

#include "Rendering/Textures/Texture2D.h"

#include <algorithm>
#include <chrono>

namespace Solvarin {

namespace {

// Only reported to the reader of the section; the copy below takes every entry that
// m_ResidencyEvents holds.
constexpr size_t kEventHistoryCapacity = 128;

// The address serves as a number and is never read through, so the texture may already be
// destroyed. Null gives 0, which is how expired or failed entries show up.
uint64_t identityOf(const Texture2D* texture)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(texture));
}

} // namespace

TextureLoaderGpuMemoryDiagnostics CollectTextureLoaderDiagnostics(const TextureLoader& loader)
{
    const double sample
        = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The sample is taken before the mutex is acquired, so an entry stamped while this thread
    // waits can be later than it. With sample 100.0 and time 100.2 the difference is -0.2,
    // reported as 0.
    const auto age = [sample](double time) { return std::max(sample - time, 0.0); };
    TextureLoaderGpuMemoryDiagnostics out;
    nlohmann::json& section = out.section;
    // A braced list made only of pairs that start with a string becomes a JSON object. The empty
    // arrays keep their keys present when a list has no entries.
    section = {
        {"async_enabled", loader.m_AsyncResidency},
        {"quality", loader.m_TextureQuality},
        {"sample_steady_seconds", sample},
        {"queued", nlohmann::json::array()},
        {"completed", nlohmann::json::array()},
        {"desired", nlohmann::json::array()},
        {"quality_reload_queue", nlohmann::json::array()},
        {"weak_cache", nlohmann::json::array()},
    };
    {
        std::lock_guard<std::mutex> lock(loader.m_ResidencyMutex);
        // Reads m_ResidencyGenerations, so it may be called only while the lock is held. A request
        // counts as current only if the map still has its key with the same generation; a missing
        // entry or another number gives false.
        const auto requestObject = [&](const TextureLoader::ResidencyRequest& request) {
            const auto current = loader.m_ResidencyGenerations.find(request.key);
            return nlohmann::json {
                {"object_identity", identityOf(request.key)},
                {"source_path", request.path},
                {"quality", request.quality},
                {"generation", request.generation},
                {"lighting_priority", request.lightingPriority},
                {"current_generation",
                    current != loader.m_ResidencyGenerations.end() && current->second == request.generation},
                {"target_expired", request.texture.expired()},
                {"queued_at", request.queuedAt},
                {"started_at", request.startedAt},
                {"completed_at", request.completedAt},
                {"age_seconds", age(request.queuedAt)},
            };
        };
        for (const auto& request : loader.m_ResidencyRequests)
            section["queued"].push_back(requestObject(request));
        section["active"] = loader.m_ActiveResidencyRequest ? requestObject(*loader.m_ActiveResidencyRequest)
                                                            : nlohmann::json(nullptr);
        for (const auto& completion : loader.m_ResidencyCompletions) {
            nlohmann::json object = requestObject(completion.request);
            object["replacement_object_identity"] = identityOf(completion.loaded.get());
            section["completed"].push_back(std::move(object));
            // A load that produced no texture is still listed as completed, with replacement
            // identity 0, but adds no reference.
            if (completion.loaded)
                out.references.emplace_back(identityOf(completion.loaded.get()),
                    nlohmann::json {{"kind", "residency_completion_replacement"}, {"work_in_progress", true},
                        {"target_object_identity", identityOf(completion.request.key)}});
        }
        nlohmann::json counts = nlohmann::json::object();
        for (const auto& [name, count] : loader.m_ResidencyEventCounts)
            counts[name] = count;
        section["event_counts"] = std::move(counts);
        nlohmann::json events = nlohmann::json::array();
        for (const auto& event : loader.m_ResidencyEvents)
            events.push_back({{"object_identity", identityOf(event.texture)}, {"generation", event.generation},
                {"quality", event.quality}, {"event", event.event}, {"steady_seconds", event.time},
                {"age_seconds", age(event.time)}});
        section["recent_events"] = std::move(events);
        section["event_history_capacity"] = kEventHistoryCapacity;
        for (const auto& [texture, quality] : loader.m_PendingResidencyQuality)
            section["desired"].push_back({{"object_identity", identityOf(texture)}, {"quality", quality}});
    }
    for (const auto& [key, weak] : loader.m_TextureCache) {
        // The strong reference lasts for one pass of the loop, so the texture cannot die between
        // taking its identity and reporting it as alive.
        const std::shared_ptr<Texture2D> texture = weak.lock();
        section["weak_cache"].push_back(
            {{"key", key}, {"object_identity", identityOf(texture.get())}, {"expired", !texture}});
    }
    for (const auto& reload : loader.m_PendingQualityReloads) {
        const std::shared_ptr<Texture2D> texture = reload.texture.lock();
        section["quality_reload_queue"].push_back(
            {{"source_path", reload.path}, {"object_identity", identityOf(texture.get())}, {"expired", !texture}});
    }
    return out;
}

} // namespace Solvarin
