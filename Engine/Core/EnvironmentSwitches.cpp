/*
 * Keeps one process-wide set of switches behind a mutex, filled from the environment the first
 * time it is needed. Reads and single changes by name go through inForce, which does that filling,
 * while `set` replaces the whole set and makes it unnecessary. A constant table links variable
 * names to fields for both the environment read and the lookups by name.
 */
#include "Core/EnvironmentSwitches.h"

#include <cstdlib>
#include <mutex>

namespace Solvarin {

namespace {

struct SwitchName {
    const char* name;
    EnvironmentSwitches::Value EnvironmentSwitches::*field;
};

// A new switch needs its field in the struct and a row here. Without the row, fromEnvironment
// leaves the field unset and valueOf and setValue do not know its name.
constexpr SwitchName kSwitches[] = {
    {"SOLVARIN_DIRECT_RUNTIME_PLAY", &EnvironmentSwitches::directRuntimePlay},
    {"SOLVARIN_PREFER_COOKED_SCENES", &EnvironmentSwitches::preferCookedScenes},
    {"SOLVARIN_REQUIRE_COOKED_SCENES", &EnvironmentSwitches::requireCookedScenes},
    {"SOLVARIN_HEADLESS_STATIC_LIGHTING", &EnvironmentSwitches::headlessStaticLighting},
    {"SOLVARIN_SKIP_STATIC_LIGHTING", &EnvironmentSwitches::skipStaticLighting},
    {"SOLVARIN_RUNTIME_STARTUP_LOG", &EnvironmentSwitches::runtimeStartupLog},
    {"SOLVARIN_SAVE_DIRECTORY", &EnvironmentSwitches::saveDirectory},
    {"SOLVARIN_BASISU_PATH", &EnvironmentSwitches::basisuPath},
    {"SOLVARIN_SKIP_ASSET_RESCAN", &EnvironmentSwitches::skipAssetRescan},
    {"SOLVARIN_DISABLE_KTX2", &EnvironmentSwitches::disableKtx2},
    {"SOLVARIN_KTX2_DEBUG", &EnvironmentSwitches::ktx2Debug},
    {"SOLVARIN_REQUIRE_COOKED_TEXTURES", &EnvironmentSwitches::requireCookedTextures},
    {"SOLVARIN_TEX_MEM_DEBUG", &EnvironmentSwitches::texMemDebug},
    {"SOLVARIN_RUNTIME_FRONTEND", &EnvironmentSwitches::runtimeFrontend},
    {"SOLVARIN_RUNTIME_FRONTEND_FRAME_READY", &EnvironmentSwitches::runtimeFrontendFrameReady},
    {"SOLVARIN_RUNTIME_CURSOR_FREE", &EnvironmentSwitches::runtimeCursorFree},
    {"SOLVARIN_SKIP_RUNTIME_SPLASH", &EnvironmentSwitches::skipRuntimeSplash},
    {"SOLVARIN_RUNTIME_WINDOWED", &EnvironmentSwitches::runtimeWindowed},
    {"SOLVARIN_RUNTIME_PERF_LOG", &EnvironmentSwitches::runtimePerfLog},
    {"SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER", &EnvironmentSwitches::allowLegacyLightmapBaker},
    {"SOLVARIN_DISABLE_PROBE_LIGHTING", &EnvironmentSwitches::disableProbeLighting},
    {"SOLVARIN_DISABLE_LOCAL_REFLECTION_PROBES", &EnvironmentSwitches::disableLocalReflectionProbes},
    {"SOLVARIN_GPU_MEMORY_MB", &EnvironmentSwitches::gpuMemoryMB},
    {"SOLVARIN_GPU_MAX_TEXTURE_SIZE", &EnvironmentSwitches::gpuMaxTextureSize},
    {"SOLVARIN_MODEL_IMPORT_TIMEOUT", &EnvironmentSwitches::modelImportTimeout},
    {"SOLVARIN_VOLUME_IMPORT_TIMEOUT", &EnvironmentSwitches::volumeImportTimeout},
    {"SOLVARIN_VOLUME_IMPORT_MEMORY_MB", &EnvironmentSwitches::volumeImportMemoryMB},
    {"SOLVARIN_SAVE_ROOT", &EnvironmentSwitches::saveRoot},
    {"SOLVARIN_CYCLES_BAKE_ATLAS", &EnvironmentSwitches::cyclesBakeAtlas},
};

// The match is exact, including case and the full prefix; a null member pointer means that no
// switch has this name.
EnvironmentSwitches::Value EnvironmentSwitches::*fieldOf(std::string_view name)
{
    for (const SwitchName& s : kSwitches) {
        if (name == s.name)
            return s.field;
    }
    return nullptr;
}

// The mutex guards both other members. `read` tells whether `switches` already holds the values in
// force, whether from the environment or from `set`.
struct SwitchState {
    std::mutex mutex;
    bool read = false;
    EnvironmentSwitches switches;
};

// Never destroyed: switches may be read while the process exits.
SwitchState& switchState()
{
    // The static's initialisation runs once even when several threads arrive together, so the
    // mutex exists before anyone locks it.
    static SwitchState* s = new SwitchState();
    return *s;
}

// Caller holds the state's lock.
EnvironmentSwitches& inForce(SwitchState& s)
{
    if (!s.read) {
        s.switches = EnvironmentSwitches::fromEnvironment();
        s.read = true;
    }
    return s.switches;
}

} // namespace

EnvironmentSwitches EnvironmentSwitches::fromEnvironment()
{
    EnvironmentSwitches switches;
    for (const SwitchName& s : kSwitches) {
        // An unset variable leaves the field without a value, while one set to empty text is
        // stored as an empty string: isSet is then true and isOn false.
        if (const char* value = std::getenv(s.name))
            switches.*s.field = std::string(value);
    }
    return switches;
}

EnvironmentSwitches EnvironmentSwitches::current()
{
    SwitchState& s = switchState();
    std::lock_guard lock(s.mutex);
    return inForce(s);
}

EnvironmentSwitches::Value EnvironmentSwitches::get(Value EnvironmentSwitches::*field)
{
    SwitchState& s = switchState();
    std::lock_guard lock(s.mutex);
    // The value is copied out while the lock is still held, so a later change cannot touch what
    // the caller received.
    return inForce(s).*field;
}

void EnvironmentSwitches::set(const EnvironmentSwitches& switches)
{
    SwitchState& s = switchState();
    std::lock_guard lock(s.mutex);
    s.switches = switches;
    // Without this mark the next reader would load the environment over the values just set.
    s.read = true;
}

EnvironmentSwitches::Value EnvironmentSwitches::valueOf(std::string_view name)
{
    // The table is constant, so the name is looked up before taking the lock.
    const auto field = fieldOf(name);
    if (!field)
        return std::nullopt;
    SwitchState& s = switchState();
    std::lock_guard lock(s.mutex);
    return inForce(s).*field;
}

bool EnvironmentSwitches::setValue(std::string_view name, Value value)
{
    const auto field = fieldOf(name);
    if (!field)
        return false;
    SwitchState& s = switchState();
    std::lock_guard lock(s.mutex);
    // Going through inForce loads the environment first if that has not happened yet. Writing the
    // field directly would let that first load overwrite it.
    inForce(s).*field = std::move(value);
    return true;
}

} // namespace Solvarin
