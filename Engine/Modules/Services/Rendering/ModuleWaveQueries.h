#pragma once

// The module wave queries: surface points modules ask the ocean about, answered asynchronously by the
// renderer's ocean simulation.
#include <cstdint>
#include <memory>
#include <vector>

struct SVWaveQueriesService;

namespace Solvarin {

class Scene;
struct WaveQueryState;

namespace ModuleWaveQueries {

/// One query to serve this frame.
struct ActiveQuery {
    uint64_t id = 0;
    uint64_t owner = 0;
    /// Module entity handle of the queried ocean body's entity.
    uint64_t body = 0;
    std::shared_ptr<WaveQueryState> state;
};

/// "Solvarin.WaveQueries" version 1 (48 bytes). Static; never freed.
const SVWaveQueriesService* api();
/// The live queries of the scene whose owner and body are active, in ascending id; prunes first. Empty off
/// the scene execution thread, inside render-data encoding or reflection I/O, or for a null scene.
std::vector<ActiveQuery> capture(const Scene* scene);
/// Erases (and invalidates) every query whose owner or body is `handle`. Any thread.
void forgetOwner(uint64_t handle);

} // namespace ModuleWaveQueries
} // namespace Solvarin
