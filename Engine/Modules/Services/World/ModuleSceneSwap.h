#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace Solvarin {

class Scene;

/// The one way module services replace the playing scene by a scene file of the project: loaded aside
/// into a new inactive scene under the source scene's module scope, then swapped in. Scene execution
/// thread only.
namespace Modules::World {

/// Messages of the refusals that name the caller's situation.
struct SceneSwapMessages {
    const char* escapes; ///< the path leaves the project
    const char* cannotLoad; ///< the scene loader answered false
};

/// Loads `projectRoot`/`path` (the ".scscene" twin of a ".sscene" path when the project carries
/// "Content.spak") into a new scene named `sceneName`; `prepare` runs on the loaded scene while it is
/// still inactive, `loaded` right before the swap. Then the engine's runtime references and the
/// selection are released and the new scene replaces `source` as the active play scene. On any
/// exception the new scene is destroyed, the main camera and the main directional light are put back,
/// and the exception passes on.
void replaceScene(Scene* source, const std::string& projectRoot, const std::string& path,
    const char* sceneName, const SceneSwapMessages& messages, const std::function<void(Scene*)>& prepare,
    const std::function<void(Scene*)>& loaded);

/// Runs before a loaded scene replaces the active one; installed by the engine, which lets go of what it
/// holds in the outgoing scene. Null: nothing.
using ReleaseHook = void (*)();
void setReleaseHook(ReleaseHook hook);

/// The scene is the active scene and play mode is on.
bool activePlaying(const Scene* scene);

/// Writes a request's 256-byte message field, cut to 255 bytes.
void setMessage(char (&field)[256], const std::string& text);

/// Raises a busy flag for its lifetime.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

/// The record of request `id` in a registry's records (each with `info.requestId`), or null.
template <class Records>
auto* findRequest(Records& records, uint64_t id)
{
    typename Records::value_type* found = nullptr;
    for (auto& record : records) {
        if (record.info.requestId == id)
            found = &record;
    }
    return found;
}

/// Newest first, the record of request `id` (any for 0) whose source or result scene is `sceneUuid`.
template <class Records>
auto* visibleRequest(Records& records, uint64_t id, uint64_t sceneUuid)
{
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if ((id == 0 || it->info.requestId == id)
            && (it->sourceScene == sceneUuid || it->resultScene == sceneUuid))
            return &*it;
    }
    return static_cast<typename Records::value_type*>(nullptr);
}

/// The text of a caught exception, `fallback` for one that carries none, cut to 255 bytes.
std::string failureText(const std::exception_ptr& error, const char* fallback);

} // namespace Modules::World

} // namespace Solvarin
