#pragma once

// Where game modules and the render extensions of their scene meet: modules store small named values per
// scene ("Solvarin.RenderData"), the renderer captures them as packets each frame and may answer a value
// with a read-back or a published texture, which the module reads back ("Solvarin.RenderResults",
// "Solvarin.TexturePublications"). One process-wide registry; see the concurrency notes per operation.
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Solvarin {

class Texture2D;

namespace ModuleRenderData {

/// Limits of the values of one scene and of the results of one scene.
constexpr size_t kMaxNameBytes = 160;
constexpr uint64_t kMaxValueBytes = 1u << 20;
constexpr uint64_t kMaxSceneValueBytes = 16u << 20;
constexpr uint64_t kMaxSceneValues = 4096;
constexpr uint64_t kMaxResultBytes = 256u << 10;
constexpr uint64_t kMaxSceneResultBytes = 4u << 20;
constexpr uint64_t kMaxSceneResults = 256;

/// Result states.
enum : uint32_t { kPending = 1, kReady = 2, kFailed = 3 };

/// One stored value; immutable once stored, shared by its owner and by snapshots.
struct Value {
    uint32_t kind = 0;
    uint64_t owner = 0;
    uint64_t key = 0;
    std::vector<uint8_t> bytes;
};

struct ResultBudget;

/// The answer to one value: pending from preparation, then ready or failed exactly once. Held by the
/// renderer while its GPU work runs and by the owner once published.
struct Result {
    Result() = default;
    /// Gives its charge back to the scene budget.
    ~Result();
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool texture = false;
    /// Set when the owner dropped or replaced it; completion then leaves it alone.
    bool cancelled = false;
    std::shared_ptr<Texture2D> textureRef;
    SVTexturePublicationInfo publication {};
    /// Guards info, bytes, textureRef and cancelled.
    std::mutex mutex;
    SVRenderResultInfo info {};
    std::vector<uint8_t> bytes;
    std::shared_ptr<ResultBudget> budget;
    uint64_t charged = 0;
};

/// An immutable capture of a scene's values, shared for as long as a frame needs it. The packets point
/// into `values`, which the snapshot keeps alive.
struct Snapshot {
    std::vector<std::shared_ptr<const Value>> values;
    /// Per name, ordered by owner handle, then key.
    std::map<std::string, std::vector<SVRenderPacket>, std::less<>> packets;
};

/// Raises the calling thread's encode depth for its lifetime: module services that read or change scene
/// state refuse meanwhile (the slots of both tables, `textureResult`, the host's resolver, the camera and
/// gameplay-visibility tables).
class EncodeScope {
public:
    EncodeScope();
    ~EncodeScope();
    EncodeScope(const EncodeScope&) = delete;
    EncodeScope& operator=(const EncodeScope&) = delete;
};

/// True while an encode scope is open on the calling thread.
bool encoding();
/// The calling thread's encode depth, the counter `EncodeScope` raises (kept by the host, whose resolver
/// reads it). Thread-local, no lock.
int& encodeDepth();

/// Whether some render extension of the scene accepts values of this name. Installed by the frame floor;
/// unset, every write is refused.
using AcceptsData = bool (*)(const char* name, uint64_t sceneUuid);
/// Installs the check (null removes it) and returns the previous one.
AcceptsData setAcceptsData(AcceptsData accepts);

/// "Solvarin.RenderData" / "Solvarin.RenderResults" version 1.
const SVRenderDataService* api();
const SVRenderResultsService* resultsAPI();

/// A pending byte result for the value (name, key) of `owner` in the scene: empty for a scene id of 0, a
/// bad name, format 0, a size of 0 or above 256 KiB, no such value, or the scene at 256 results / 4 MiB.
std::shared_ptr<Result> prepare(
    uint64_t sceneUuid, const char* name, uint64_t owner, uint64_t key, uint32_t format, uint64_t byteSize);
/// A pending texture result holding `texture` and a copy of `publication`; refused as `prepare`, and
/// for an empty texture.
std::shared_ptr<Result> prepareTextureResult(uint64_t sceneUuid, const char* name, uint64_t owner,
    uint64_t key, uint32_t format, std::shared_ptr<Texture2D> texture,
    const SVTexturePublicationInfo& publication);
/// Stores the result for (name, key) under the owner, replacing an earlier one; false when the owner no
/// longer holds that value.
bool publishResult(uint64_t sceneUuid, const char* name, uint64_t owner, uint64_t key,
    const std::shared_ptr<Result>& result);
/// Completes a pending byte result with one row of its whole size (any thread).
void completeResult(const std::shared_ptr<Result>& result, const void* source, bool success);
/// Completes a pending byte result from `rowCount` rows of `rowBytes`, read every `sourceStride` bytes;
/// failed unless the rows make exactly its size (any thread).
void completeResultRows(const std::shared_ptr<Result>& result, const void* source, uint64_t rowBytes,
    uint64_t sourceStride, uint64_t rowCount, bool success);
/// Completes a pending texture result (any thread).
void completeTextureResult(const std::shared_ptr<Result>& result, bool success);
/// The result's ticket, 0 for an empty one.
uint64_t resultTicket(const std::shared_ptr<Result>& result);
/// Fills `info` for a texture result of the owner and gives its texture when ready in `expectedFormat`
/// (never for format 0). Refuses inside an encode scope.
std::shared_ptr<Texture2D> textureResult(
    uint64_t owner, const char* name, uint64_t key, uint32_t expectedFormat, SVTexturePublicationInfo* info);
/// The scene's values as packets; empty when it has none. The same snapshot until a value changes.
std::shared_ptr<const Snapshot> capture(uint64_t sceneUuid);

/// Drops everything of one owner / of one scene (values and published results).
void forgetOwner(uint64_t owner);
void forgetScene(uint64_t sceneUuid);

/// Values and live results of the scene (for tests and diagnostics).
uint64_t valueCount(uint64_t sceneUuid);
uint64_t liveResults(uint64_t sceneUuid);

} // namespace ModuleRenderData

} // namespace Solvarin
