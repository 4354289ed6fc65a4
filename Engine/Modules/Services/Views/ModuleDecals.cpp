/*
 * Lets modules read and change the look of a decal component. The slots go through
 * `readViewComponent` and `writeViewComponent`, which take the entity handle and a lambda that
 * moves the values. `validAppearance` guards both directions, so reading and writing share one set
 * of limits.
 */
#include "Modules/Services/Views/ModuleDecals.h"

#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Views/ModuleViewComponent.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Effects/Decal.h"

#include <algorithm>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using ModuleViews::inRange;
using ModuleViews::readViewComponent;
using ModuleViews::writeViewComponent;

constexpr float kMaxSoftness = 0.49f;

// Opacity must lie within 0 to 1 and softness within 0 to 0.49; colour, tiling and offset need
// only be finite, so negative tiling or a colour above 1 passes.
bool validAppearance(const float (&color)[4], float opacity, float softness, const float (&tiling)[2],
    const float (&offset)[2])
{
    return finite({color[0], color[1], color[2], color[3], tiling[0], tiling[1], offset[0], offset[1]})
        && inRange(opacity, 0.0f, 1.0f) && inRange(softness, 0.0f, kMaxSoftness);
}

int32_t getDecalState(uint64_t handle, SVDecalState* state)
{
    return readViewComponent<Decal>(handle, state, [](const Decal& decal, SVDecalState& out) {
        SVDecalAppearance& a = out.appearance;
        // Filled in so that the appearance can be edited and handed straight to
        // `setDecalAppearance`, which refuses any other size.
        a.size = sizeof(SVDecalAppearance);
        a.color[0] = decal.color.x;
        a.color[1] = decal.color.y;
        a.color[2] = decal.color.z;
        a.color[3] = decal.color.w;
        a.opacity = decal.opacity;
        a.softness = decal.softness;
        a.tiling[0] = decal.tiling.x;
        a.tiling[1] = decal.tiling.y;
        a.offset[0] = decal.offset.x;
        a.offset[1] = decal.offset.y;
        out.componentId = decal.getInstanceId();
        out.enabled = decal.isEnabled() ? 1 : 0;
        // A decal edited out of range by other means is not reported as if it were well-formed.
        return validAppearance(a.color, a.opacity, a.softness, a.tiling, a.offset);
    });
}

int32_t setDecalAppearance(uint64_t handle, const SVDecalAppearance* a)
{
    // Decided before the component is looked up. The null test comes first, and the lambda below
    // relies on it when it reads through `a`.
    const bool admitted = a && a->size == sizeof(SVDecalAppearance)
        && validAppearance(a->color, a->opacity, a->softness, a->tiling, a->offset);
    return writeViewComponent<Decal>(handle, admitted, [&](Decal& decal) {
        decal.color = {a->color[0], a->color[1], a->color[2], a->color[3]};
        decal.opacity = std::clamp(a->opacity, 0.0f, 1.0f);
        decal.softness = std::clamp(a->softness, 0.0f, kMaxSoftness);
        decal.tiling = {a->tiling[0], a->tiling[1]};
        decal.offset = {a->offset[0], a->offset[1]};
    });
}

// Changes the opacity alone, so a fade need not read and resend the whole appearance.
int32_t setDecalOpacity(uint64_t handle, float opacity)
{
    return writeViewComponent<Decal>(
        handle, inRange(opacity, 0.0f, 1.0f), [&](Decal& decal) { decal.opacity = opacity; });
}

const SVDecalsService kDecals {
    sizeof(SVDecalsService), 1, getDecalState, setDecalAppearance, setDecalOpacity};

} // namespace

const SVDecalsService* ModuleViews::decals()
{
    return &kDecals;
}

} // namespace Solvarin
