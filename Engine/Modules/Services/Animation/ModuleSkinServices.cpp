/*
 * Serves constant tables of functions that read and change the skinned renderer a module controls,
 * and that switch the animator on its entity. Slots answer 1 for success and 0 for refusal, and
 * those that set a value check it before changing anything. Two control tables share most of their
 * functions, the second filling two slots the first leaves null. A separate instance table hands
 * out a handle to a renderer and later accepts it from another owner in the same scene.
 */
#include "Modules/Services/Animation/ModuleSkinServices.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Modules/Services/Animation/ModuleAnimationAccess.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <cmath>
#include <limits>

namespace Solvarin {

namespace {

using ModuleAnimation::controlledSkin;
using Modules::Host::finite;
using Modules::Host::run;

constexpr float kMaxBoundsMargin = 1000000.0f;

// 0 or 1, tested as unsigned so negative values are refused.
bool isSwitch(int32_t value)
{
    // A value of -1 becomes 4294967295 and fails the same single comparison as 2 does.
    return static_cast<uint32_t>(value) <= 1;
}

// The component's enabled state changed as `Component::setEnabled` does; the hook's exception
// leaves the new flag and refuses.
int32_t switchSkinEnabled(Component& component, int32_t enabled)
{
    // Asking for the state already in force succeeds without calling `setEnabled`, so repeated
    // requests do not run its hook again.
    if (component.isEnabled() == (enabled == 1))
        return 1;
    try {
        component.setEnabled(enabled == 1);
    } catch (...) {
        return 0;
    }
    return 1;
}

int32_t readSkinVisualState(uint64_t owner, int32_t mode, SVSkinVisualState* state)
{
    return run<int32_t>(
        0,
        [&] {
            const SkinnedMeshRenderer* skin = controlledSkin(owner);
            if (!skin || !state || static_cast<uint32_t>(mode) > SV_SKIN_BOUNDS_TIGHT)
                return 0;
            const float stored = skin->boundsPadding;
            // The stored margin is part of the answer in both modes, so it must be finite even
            // when the tight bounds ignore it.
            if (!std::isfinite(stored))
                return 0;
            const float margin = mode == SV_SKIN_BOUNDS_WITH_MARGIN ? stored : 0.0f;
            Math::Vector3 lo, hi;
            if (skin->mesh) {
                // The renderer's own dynamic bounds are preferred while they are valid; otherwise
                // the bounds of the mesh stand in.
                lo = skin->dynamicBoundsValid ? skin->dynamicBoundsMin : skin->mesh->bounds.min;
                hi = skin->dynamicBoundsValid ? skin->dynamicBoundsMax : skin->mesh->bounds.max;
                const Entity* entity = skin->getEntity();
                if (entity && entity->getTransform()) {
                    // Separate results keep the transform from overwriting corners it still has to
                    // read.
                    Math::Vector3 worldLo, worldHi;
                    entity->getTransform()->getWorldMatrix().transformAABB(lo, hi, worldLo, worldHi);
                    lo = worldLo;
                    hi = worldHi;
                }
                // Added after the transform, so the margin is in world units and does not scale
                // with the entity. A box from 0 to 1 at scale 2 with margin 0.5 becomes -0.5 to
                // 2.5.
                lo = lo - Math::Vector3 {margin, margin, margin};
                hi = hi + Math::Vector3 {margin, margin, margin};
            }
            // Tested after all arithmetic, so an overflow from the transform or the margin is
            // refused before `state` is written.
            if (!finite({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}))
                return 0;
            *state = SVSkinVisualState {skin->getInstanceId(), skin->boneMatrices.size(),
                skin->mesh ? 1u : 0u, skin->skeleton ? 1u : 0u, skin->isEnabled() ? 1u : 0u, stored,
                {lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}};
            return 1;
        },
        state);
}

// One slot per boolean setter of the renderer; nothing else changes.
template<class Set> int32_t skinBoolean(uint64_t owner, int32_t value, Set&& set)
{
    return run<int32_t>(0, [&] {
        // A value other than 0 or 1 skips the owner lookup and ends in the same refusal as a
        // missing renderer.
        SkinnedMeshRenderer* skin = isSwitch(value) ? controlledSkin(owner) : nullptr;
        if (!skin)
            return 0;
        set(*skin, value == 1);
        return 1;
    });
}

int32_t setPlaying(uint64_t owner, int32_t value)
{
    return skinBoolean(owner, value, [](SkinnedMeshRenderer& skin, bool on) { skin.setPlaying(on); });
}

int32_t setLooping(uint64_t owner, int32_t value)
{
    return skinBoolean(owner, value, [](SkinnedMeshRenderer& skin, bool on) { skin.setLooping(on); });
}

int32_t setDrivenByAnimator(uint64_t owner, int32_t value)
{
    return skinBoolean(
        owner, value, [](SkinnedMeshRenderer& skin, bool on) { skin.setDrivenByAnimator(on); });
}

int32_t setExternalPoseOverrideEnabled(uint64_t owner, int32_t value)
{
    return skinBoolean(
        owner, value, [](SkinnedMeshRenderer& skin, bool on) { skin.setExternalPoseOverrideEnabled(on); });
}

int32_t setSkinSpeed(uint64_t owner, float speed)
{
    return run<int32_t>(0, [&] {
        // Any finite speed passes, including zero and negative ones; no range is applied here.
        SkinnedMeshRenderer* skin = std::isfinite(speed) ? controlledSkin(owner) : nullptr;
        if (!skin)
            return 0;
        skin->speed = speed;
        return 1;
    });
}

int32_t setSkinActiveClip(uint64_t owner, int32_t clip)
{
    return run<int32_t>(0, [&] {
        SkinnedMeshRenderer* skin = controlledSkin(owner);
        // The sign is tested before the cast, and an empty slot is refused, so the active clip is
        // never set to a missing one.
        if (!skin || clip < 0 || static_cast<size_t>(clip) >= skin->clips.size()
            || !skin->clips[size_t(clip)])
            return 0;
        return skin->setActiveClipIndex(clip) ? 1 : 0;
    });
}

int32_t setSkinBoundsMargin(uint64_t owner, float margin)
{
    return run<int32_t>(0, [&] {
        // Both ends are accepted, and NaN fails the finite test. The upper limit also keeps the
        // stored margin far from float overflow.
        SkinnedMeshRenderer* skin = std::isfinite(margin) && margin >= 0.0f && margin <= kMaxBoundsMargin
            ? controlledSkin(owner)
            : nullptr;
        if (!skin)
            return 0;
        // -0 is stored as 0.
        skin->boundsPadding = margin == 0.0f ? 0.0f : margin;
        return 1;
    });
}

int32_t setAnimatorEnabled(uint64_t owner, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        Entity* entity = isSwitch(enabled) ? ModuleHost::resolveWritable(owner) : nullptr;
        // Entities that are editor-only are refused here, a stricter rule than the one
        // `ModuleAnimation::animator` applies.
        Animator* animator = entity && !entity->isEditorOnly() ? entity->getComponent<Animator>() : nullptr;
        if (!animator || animator->isRemovalPending())
            return 0;
        return switchSkinEnabled(*animator, enabled);
    });
}

int32_t setSkinEnabled(uint64_t owner, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        SkinnedMeshRenderer* skin = isSwitch(enabled) ? controlledSkin(owner) : nullptr;
        return skin ? switchSkinEnabled(*skin, enabled) : 0;
    });
}

int32_t describeSkinInstance(uint64_t owner, SVSkinInstance* instance)
{
    return run<int32_t>(
        0,
        [&] {
            const SkinnedMeshRenderer* skin = controlledSkin(owner);
            // The clip count is reported in 32 bits, so a larger one is refused instead of being
            // cut.
            if (!skin || !instance || skin->clips.size() > std::numeric_limits<uint32_t>::max())
                return 0;
            // Pairs the entity with the renderer's instance id, so that `setSkinInstanceEnabled`
            // can tell this renderer from a later one on the same entity.
            instance->skin = SVComponentHandle {owner, skin->getInstanceId()};
            instance->clipCount = static_cast<uint32_t>(skin->clips.size());
            return 1;
        },
        instance);
}

int32_t setSkinInstanceEnabled(uint64_t owner, SVComponentHandle handle, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        // The owner only establishes who is calling; the renderer to switch comes from the handle
        // and may sit on another entity.
        const Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || entity->isEditorOnly() || !isSwitch(enabled))
            return 0;
        SkinnedMeshRenderer* skin = controlledSkin(handle.entity);
        // The instance id must still match, so a handle kept after the renderer was replaced is
        // refused. Both entities must share a scene.
        if (!skin || skin->getInstanceId() != handle.component
            || skin->getEntity()->getScene() != entity->getScene())
            return 0;
        return switchSkinEnabled(*skin, enabled);
    });
}

// Version 1 leaves the last two slots null: the external pose override and the switching of the
// renderer itself are filled only in version 2.
const SVSkinControlsService controlTable {72, 1, readSkinVisualState, setPlaying, setLooping,
    setDrivenByAnimator, setSkinSpeed, setSkinActiveClip, setSkinBoundsMargin, setAnimatorEnabled, nullptr,
    nullptr};
// Filled by position, with the first eight functions in the same slots as in version 1.
const SVSkinControlsService kSkinControlsTable {sizeof(SVSkinControlsService), 2, readSkinVisualState,
    setPlaying, setLooping, setDrivenByAnimator, setSkinSpeed, setSkinActiveClip, setSkinBoundsMargin,
    setAnimatorEnabled, setExternalPoseOverrideEnabled, setSkinEnabled};
const SVSkinInstancesService instanceTable {
    sizeof(SVSkinInstancesService), 1, describeSkinInstance, setSkinInstanceEnabled};

} // namespace

const SVSkinControlsService* ModuleAnimation::controls()
{
    return &controlTable;
}
const SVSkinControlsService* ModuleAnimation::controlsV2()
{
    return &kSkinControlsTable;
}
const SVSkinInstancesService* ModuleAnimation::instances()
{
    return &instanceTable;
}

} // namespace Solvarin
