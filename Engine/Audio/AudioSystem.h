#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace ModuleAudioBanks {
struct Catalog;
}
class Camera;

/// Mixer bus of a sound; the values are stored in scenes and settings.
enum class AudioBus : int32_t {
    Master = 0,
    SFX = 1,
    Vocal = 2,
    Music = 3,
    Ambience = 4,
    UI = 5,
};

/// Process-wide audio facade. This build has no playback backend: it keeps the
/// project's asset root and the studio bank catalog and plays nothing. Used on
/// the scene execution thread.
class AudioSystem {
public:
    /// The single instance, created on first use and destroyed at exit.
    static AudioSystem& getInstance();

    /// Always false: stores "Audio backend disabled (SVDK_ENABLE_FMOD=0)" as
    /// the status message.
    bool initialize();

    /// Releases the studio bank catalog and the (empty) caches.
    void shutdown();

    /// Folder against which relative sound paths resolve; empty when no
    /// project is open.
    void setProjectAssetsPath(const std::string& path);
    const std::string& getProjectAssetsPath() const { return m_projectAssetsPath; }

    /// Keeps `catalog` as the active studio bank catalog, releasing the
    /// previous one; an empty holder clears it.
    void setStudioBankCatalog(std::shared_ptr<const ModuleAudioBanks::Catalog> catalog);
    const std::shared_ptr<const ModuleAudioBanks::Catalog>& getStudioBankCatalog() const
    {
        return m_studioBankCatalog;
    }

    /// Places the listener at the camera's world position and orientation;
    /// null (or a camera without an entity) leaves it.
    void updateListenerFromCamera(const Camera* camera);
    const Math::Vector3& getListenerPosition() const { return m_listenerPosition; }
    const Math::Quaternion& getListenerRotation() const { return m_listenerRotation; }

    /// "Master", "SFX", "Vocal", "Music", "Ambience" or "UI"; any value
    /// outside the list gives "SFX".
    static const char* audioBusToString(AudioBus bus);
    /// Bus of a name, compared case-insensitively; "voice" is Vocal and
    /// "ambient" Ambience; an unknown name gives SFX.
    static AudioBus audioBusFromString(const std::string& name);

    /// Status message of the last `initialize`.
    const std::string& getLastError() const { return m_lastError; }

    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

private:
    AudioSystem() = default;
    ~AudioSystem() = default;

    bool m_initialized = false;
    std::string m_projectAssetsPath;
    std::shared_ptr<const ModuleAudioBanks::Catalog> m_studioBankCatalog;
    std::string m_lastError;
    Math::Vector3 m_listenerPosition {0.0f, 0.0f, 0.0f};
    Math::Quaternion m_listenerRotation;
};

} // namespace Solvarin
