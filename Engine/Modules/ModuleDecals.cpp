/*
 * Gives modules read and write access to a decal's appearance through one constant table. Each
 * function resolves its handle with viewComponent. Reading and writing a whole appearance share
 * validAppearance, so a state that is reported also meets the rules for writing it back. Setters
 * check everything before the first assignment, so a refused call leaves the decal unchanged.
 */
#include "Modules/ModuleDecals.h"

#include "Modules/ModuleSlot.h"
#include "Modules/ModuleViewComponent.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Decal.h"

#include <algorithm>

namespace Solvarin {

namespace {

using ModuleSlot::finite;
using ModuleSlot::run;
using ModuleViews::inRange;
using ModuleViews::viewComponent;

constexpr float kMaxSoftness = 0.49f;

// Colour, tiling and offset go through the finite test alone, without a range; opacity is held to
// 0 to 1 and softness to 0 to 0.49. The array references fix the lengths at compile time.
bool validAppearance(const float (&color)[4], float opacity, float softness, const float (&tiling)[2],
    const float (&offset)[2])
{
    return finite({color[0], color[1], color[2], color[3], tiling[0], tiling[1], offset[0], offset[1]})
        && inRange(opacity, 0.0f, 1.0f) && inRange(softness, 0.0f, kMaxSoftness);
}

int32_t getDecalState(uint64_t handle, SVDecalState* state)
{
    return run<int32_t>(
        0,
        [&] {
            const Decal* decal = viewComponent<Decal>(handle);
            if (!decal || !state)
                return 0;
            // Filled locally and copied to the caller only after the check below, so a half-filled
            // state is never handed out.
            SVDecalState out {};
            SVDecalAppearance& a = out.appearance;
            // setDecalAppearance demands this exact size, so a caller can change a field of the
            // reported appearance and pass it straight back.
            a.size = sizeof(SVDecalAppearance);
            a.color[0] = decal->color.x;
            a.color[1] = decal->color.y;
            a.color[2] = decal->color.z;
            a.color[3] = decal->color.w;
            a.opacity = decal->opacity;
            a.softness = decal->softness;
            a.tiling[0] = decal->tiling.x;
            a.tiling[1] = decal->tiling.y;
            a.offset[0] = decal->offset.x;
            a.offset[1] = decal->offset.y;
            // A decal edited out of range by other means is not reported as if it were well-formed.
            if (!validAppearance(a.color, a.opacity, a.softness, a.tiling, a.offset))
                return 0;
            out.componentId = decal->getInstanceId();
            out.enabled = decal->isEnabled() ? 1 : 0;
            *state = out;
            return 1;
        },
        state);
}

int32_t setDecalAppearance(uint64_t handle, const SVDecalAppearance* a)
{
    return run<int32_t>(0, [&] {
        Decal* decal = viewComponent<Decal>(handle);
        // The size is compared before the other fields are read, so a struct of a different layout
        // size is refused unread.
        if (!decal || !a || a->size != sizeof(SVDecalAppearance)
            || !validAppearance(a->color, a->opacity, a->softness, a->tiling, a->offset))
            return 0;
        decal->color = {a->color[0], a->color[1], a->color[2], a->color[3]};
        decal->opacity = std::clamp(a->opacity, 0.0f, 1.0f);
        decal->softness = std::clamp(a->softness, 0.0f, kMaxSoftness);
        decal->tiling = {a->tiling[0], a->tiling[1]};
        decal->offset = {a->offset[0], a->offset[1]};
        return 1;
    });
}

int32_t setDecalOpacity(uint64_t handle, float opacity)
{
    return run<int32_t>(0, [&] {
        // The range is tested first; an opacity of 1.5 returns 0 without resolving the handle.
        Decal* decal = inRange(opacity, 0.0f, 1.0f) ? viewComponent<Decal>(handle) : nullptr;
        if (!decal)
            return 0;
        decal->opacity = opacity;
        return 1;
    });
}

const SVDecalsService kDecals {sizeof(SVDecalsService), 1, getDecalState, setDecalAppearance, setDecalOpacity};

} // namespace

const SVDecalsService* ModuleViews::decals()
{
    return &kDecals;
}

} // namespace Solvarin
