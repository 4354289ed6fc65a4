/*
 * Gives modules access to a scene's light mix, visibility portals, audio source settings and the
 * enabled flag of some built-in components. Each slot works inside `run`, which answers 0 for a
 * refused or throwing call, and checks its plain arguments before it resolves the target. Versions
 * 1 and 2 share one layout and nearly all slots; only `findComponent` and
 * `setBuiltInComponentEnabled` are built per version, with version 2 reaching more component
 * kinds. Apart from `scene->applySettings()` and `setEnabled`, the writes only store values in the
 * scene's own objects.
 */
#include "Modules/Services/World/ModuleWorldFacilities.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleQuests.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/World/ModuleWorldResolution.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Host::run;
using Modules::World::notNegative;
using Modules::World::positiveZero;
using Modules::World::typed;

constexpr uint32_t kLightMixFlags = SV_LIGHT_MIX_STATIC_LIGHTING | SV_LIGHT_MIX_PROBE_VOLUME
    | SV_LIGHT_MIX_LOCAL_REFLECTION_PROBES;
constexpr size_t kMaxFacilityPathBytes = 4096;
constexpr float kMaxSourceVolume = 4.0f;
constexpr float kMinSourceDistance = 0.01f;
constexpr float kMaxSourceDistance = 1000000.0f;
// `bus` is unsigned, so this upper bound is the whole range check in `setSourceBus`. It relies on
// `UI` having the highest value in `AudioBus`; a bus added after it would be refused until this
// constant follows.
constexpr uint32_t kLastBus = static_cast<uint32_t>(AudioBus::UI);

using Modules::Host::flag;

// Gathers values from four groups of the scene settings into one flat block: environment, ambient
// dust, fog and static lighting. The three static lighting switches are packed into `flags`, one
// bit each.
int32_t readLightMix(uint64_t owner, SVSceneLightMix* out)
{
    return run<int32_t>(
        0,
        [&] {
            Scene* scene = Modules::World::ownerScene(owner, false);
            if (!scene || !out)
                return 0;
            const SceneSettings& s = scene->getSettings();
            const SceneEnvironmentSettings& env = s.environment;
            *out = {env.iblIntensity, env.ambientIntensity, env.indirectDiffuseIntensity,
                env.skyBounceIntensity, env.groundBounceIntensity, env.sunBounceIntensity,
                s.ambientDust.ambientVisibility, {s.fog.color.x, s.fog.color.y, s.fog.color.z},
                (s.staticLighting.enabled ? SV_LIGHT_MIX_STATIC_LIGHTING : 0u)
                    | (s.staticLighting.probeVolume ? SV_LIGHT_MIX_PROBE_VOLUME : 0u)
                    | (s.staticLighting.localReflectionProbes ? SV_LIGHT_MIX_LOCAL_REFLECTION_PROBES : 0u)};
            return 1;
        },
        out);
}

// The fog colour only has to be finite, so negative channels pass; the seven intensities must not
// be negative. A flag bit outside `kLightMixFlags` refuses the whole mix, so a module cannot set a
// bit that this table would silently ignore.
bool validLightMix(const SVSceneLightMix& mix)
{
    if ((mix.flags & ~kLightMixFlags) != 0 || !finite({mix.fogColor[0], mix.fogColor[1], mix.fogColor[2]}))
        return false;
    for (const float value :
        {mix.iblIntensity, mix.ambientIntensity, mix.indirectDiffuseIntensity, mix.skyBounceIntensity,
            mix.groundBounceIntensity, mix.sunBounceIntensity, mix.ambientVisibility}) {
        if (!notNegative(value))
            return false;
    }
    return true;
}

int32_t writeLightMix(uint64_t owner, const SVSceneLightMix* mix)
{
    return run<int32_t>(0, [&] {
        Scene* scene = Modules::World::ownerScene(owner, false);
        // The order matters: `mix` is tested for null before `validLightMix` takes it by
        // reference.
        if (!scene || !mix || !validLightMix(*mix))
            return 0;
        SceneSettings& s = scene->getSettings();
        SceneEnvironmentSettings& env = s.environment;
        // Stored as given: a negative zero stays one.
        env.iblIntensity = mix->iblIntensity;
        env.ambientIntensity = mix->ambientIntensity;
        env.indirectDiffuseIntensity = mix->indirectDiffuseIntensity;
        env.skyBounceIntensity = mix->skyBounceIntensity;
        env.groundBounceIntensity = mix->groundBounceIntensity;
        env.sunBounceIntensity = mix->sunBounceIntensity;
        s.ambientDust.ambientVisibility = mix->ambientVisibility;
        s.fog.color = {mix->fogColor[0], mix->fogColor[1], mix->fogColor[2]};
        // A clear bit switches the feature off; there is no way to say "leave as it is". A module
        // that wants to change one value reads the mix first and writes all of it back. With only
        // the probe volume bit set, static lighting and local reflection probes both go off.
        s.staticLighting.enabled = (mix->flags & SV_LIGHT_MIX_STATIC_LIGHTING) != 0;
        s.staticLighting.probeVolume = (mix->flags & SV_LIGHT_MIX_PROBE_VOLUME) != 0;
        s.staticLighting.localReflectionProbes = (mix->flags & SV_LIGHT_MIX_LOCAL_REFLECTION_PROBES) != 0;
        // A throw here answers 0 with the settings already stored: the renderer catches up on the next apply.
        scene->applySettings();
        return 1;
    });
}

int32_t readPortal(uint64_t owner, uint64_t portal, SVPortalInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            const VisibilityPortal* p = typed<VisibilityPortal>(owner, portal);
            if (!p || !out)
                return 0;
            *out = {{p->center.x, p->center.y, p->center.z}, {p->size.x, p->size.y}, 0, p->open ? 1u : 0u};
            return 1;
        },
        out);
}

int32_t setPortalOpen(uint64_t owner, uint64_t portal, int32_t open)
{
    return run<int32_t>(0, [&] {
        // A value that is no flag skips the lookup, so a bad value and a missing portal share the
        // null check below.
        VisibilityPortal* p = flag(open) ? typed<VisibilityPortal>(owner, portal) : nullptr;
        if (!p)
            return 0;
        p->open = open == 1;
        return 1;
    });
}

// The built-in kinds a version reaches, in kind order.
Component* componentOfKind(const Entity& target, uint32_t kind)
{
    // Knows the kinds of both versions; which of them a caller may reach is decided before by
    // `lastKind`. A new kind needs a case here and a raised limit there, or it stays out of reach.
    switch (kind) {
    case SV_BUILT_IN_ROTATION_ANIMATION:
        return typed<RotationAnimation>(&target);
    case SV_BUILT_IN_AUDIO_SOURCE:
        return typed<AudioSource>(&target);
    case SV_BUILT_IN_AMBIENCE_ZONE:
        return typed<AudioAmbienceZone>(&target);
    case SV_BUILT_IN_MESH_RENDERER:
        return typed<MeshRenderer>(&target);
    case SV_BUILT_IN_PHYSICS_COLLIDER:
        return typed<PhysicsCollider>(&target);
    default:
        return nullptr;
    }
}

uint32_t lastKind(uint32_t version)
{
    // Works as a limit only while the kinds are numbered without a gap in the order of the switch
    // above. A mesh renderer asked for through version 1 lies above the limit and is refused,
    // though `componentOfKind` could find it.
    return version >= 2 ? SV_BUILT_IN_PHYSICS_COLLIDER : SV_BUILT_IN_AMBIENCE_ZONE;
}

// The version is a template argument because a table slot is a plain function pointer and receives
// no version from its caller.
template<uint32_t Version>
int32_t findComponent(
    uint64_t owner, uint64_t target, uint32_t kind, SVComponentHandle* out, int32_t* enabled)
{
    // Without a handle out only the flag is zeroed; the frame skips null pointers.
    return run<int32_t>(
        0,
        [&] {
            if (!out || !enabled || kind < 1 || kind > lastKind(Version))
                return 0;
            const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, target);
            Component* component = pair ? componentOfKind(*pair.target, kind) : nullptr;
            if (!component)
                return 0;
            *out = {target, component->getInstanceId()};
            *enabled = component->isEnabled() ? 1 : 0;
            return 1;
        },
        out, enabled);
}

// Compares the component's type id with that of each listed type; one match is enough.
template <class... T>
bool oneOf(const Component& component)
{
    const uint64_t id = component.getFastTypeId();
    return ((id == ComponentFastTypeId<T>()) || ...);
}

// The first of the entity's components, in order, with the id, not queued for removal, that `accepted` takes.
template <class Accepted>
Component* switchable(const Entity& entity, uint64_t id, Accepted accepted)
{
    // Empty entries are skipped. A component waiting for removal is passed over too, so a handle
    // kept from earlier in the frame cannot switch it on again.
    for (const auto& component : entity.getComponents()) {
        if (component && component->getInstanceId() == id && !component->isRemovalPending()
            && accepted(*component))
            return component.get();
    }
    return nullptr;
}

template <uint32_t Version>
int32_t setBuiltInComponentEnabled(uint64_t owner, SVComponentHandle handle, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        if (!flag(enabled))
            return 0;
        const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, handle.entity);
        if (!pair)
            return 0;
        Component* component = nullptr;
        // Version 2 tries its two added types first, then falls back to the three of version 1. In
        // version 1 this search is not compiled in, so the handle of a collider answers 0 there.
        // The order decides only when components of both groups carry the same id.
        if constexpr (Version >= 2)
            component = switchable(*pair.target, handle.component,
                [](const Component& c) { return oneOf<MeshRenderer, PhysicsCollider>(c); });
        if (!component)
            component = switchable(*pair.target, handle.component, [](const Component& c) {
                return oneOf<RotationAnimation, AudioSource, AudioAmbienceZone>(c);
            });
        if (!component)
            return 0;
        // Unchanged asks nothing of the component; a change runs its enable or disable callback.
        component->setEnabled(enabled == 1);
        return 1;
    });
}

int32_t setSourceFile(uint64_t owner, uint64_t source, const char* path)
{
    return run<int32_t>(0, [&] {
        // Filled by `boundedText` and read only after the null check on `s`, which also proves
        // that the text was accepted.
        std::string_view text;
        AudioSource* s = Modules::Host::boundedText(path, kMaxFacilityPathBytes, text)
            ? typed<AudioSource>(owner, source)
            : nullptr;
        if (!s)
            return 0;
        // An empty path takes the file away from the source. It is handled before the asset
        // lookup, which has nothing to resolve here.
        if (text.empty()) {
            s->filePath.clear();
            return 1;
        }
        std::string resolved;
        // Resolved into a local first: when the lookup refuses the path, the source keeps its
        // former file. What is stored is the resolved path, not the module's text.
        if (!ModuleHost::resolveAssetPath(owner, std::string(text), resolved))
            return 0;
        s->filePath = resolved;
        return 1;
    });
}

int32_t setSourcePlayOnStart(uint64_t owner, uint64_t source, int32_t value)
{
    return run<int32_t>(0, [&] {
        AudioSource* s = flag(value) ? typed<AudioSource>(owner, source) : nullptr;
        if (!s)
            return 0;
        // Only the setting is stored; nothing is started or stopped here.
        s->playOnStart = value == 1;
        return 1;
    });
}

int32_t setSourceBus(uint64_t owner, uint64_t source, uint32_t bus)
{
    return run<int32_t>(0, [&] {
        AudioSource* s = bus <= kLastBus ? typed<AudioSource>(owner, source) : nullptr;
        if (!s)
            return 0;
        s->bus = static_cast<AudioBus>(bus);
        return 1;
    });
}

int32_t setSourceVolume(uint64_t owner, uint64_t source, float volume)
{
    return run<int32_t>(0, [&] {
        // Both ends are allowed: 0 and 4.0 pass, 4.5 is refused rather than clamped.
        const bool valid = notNegative(volume) && volume <= kMaxSourceVolume;
        AudioSource* s = valid ? typed<AudioSource>(owner, source) : nullptr;
        if (!s)
            return 0;
        // Minus zero passes the range check, so it is turned into plain zero before it is stored.
        s->volume = positiveZero(volume);
        return 1;
    });
}

int32_t setSourceDistances(uint64_t owner, uint64_t source, float minDistance, float maxDistance)
{
    return run<int32_t>(0, [&] {
        // The two distances are compared as given, before any clamping: a minimum of 5 with a
        // maximum of 3 is refused, not swapped.
        const bool valid = notNegative(minDistance) && finite({maxDistance}) && maxDistance >= minDistance
            && maxDistance <= kMaxSourceDistance;
        AudioSource* s = valid ? typed<AudioSource>(owner, source) : nullptr;
        if (!s)
            return 0;
        // Small distances are raised instead of refused. A minimum of 0 and a maximum of 0.005
        // pass the check; the minimum becomes 0.01, and the maximum must then be raised to 0.01 as
        // well, or it would fall below the minimum. With 0 and 50, only the minimum changes.
        s->minDistance = std::max(minDistance, kMinSourceDistance);
        s->maxDistance = std::max(maxDistance, s->minDistance);
        return 1;
    });
}

int32_t setSourceRolloff(uint64_t owner, uint64_t source, float rolloff)
{
    return run<int32_t>(0, [&] {
        AudioSource* s
            = notNegative(rolloff) && rolloff <= 1.0f ? typed<AudioSource>(owner, source) : nullptr;
        if (!s)
            return 0;
        s->rolloff = positiveZero(rolloff);
        return 1;
    });
}

// The slot order here must match the struct, since the values are assigned by position. Both
// versions report the same size and differ in the version number and the two templated slots.
template <uint32_t Version>
constexpr SVWorldFacilitiesService facilities()
{
    return {sizeof(SVWorldFacilitiesService), Version, readLightMix, writeLightMix, readPortal, setPortalOpen,
        findComponent<Version>, setBuiltInComponentEnabled<Version>, setSourceFile, setSourcePlayOnStart,
        setSourceBus, setSourceVolume, setSourceDistances, setSourceRolloff,
        ModuleWorldFacilities::emitQuestEvent};
}

constexpr SVWorldFacilitiesService kFacilitiesTable = facilities<1>();
constexpr SVWorldFacilitiesService kFacilitiesExtended = facilities<2>();

} // namespace

const SVWorldFacilitiesService* ModuleWorldFacilities::api(uint32_t version)
{
    // An unknown version gives null, so the caller has to check the pointer before using the
    // table.
    return version == 1 ? &kFacilitiesTable : version == 2 ? &kFacilitiesExtended : nullptr;
}

// Hands out the same table as `api(1)`, but untyped and without an argument.
const void* ModuleWorldFacilities::worldFacilities() { return &kFacilitiesTable; }

const void* ModuleWorldFacilities::worldFacilitiesV2() { return &kFacilitiesExtended; }

} // namespace Solvarin
