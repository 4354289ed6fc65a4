/*
 * Lets modules put a filter on a camera, read the effective one and take their own away again,
 * through a table of three functions. Each resolves the camera handle inside a guarded call that
 * has a fallback result. Setting stamps the filter with a new revision and hands it to the caller,
 * who must present it to clear that filter.
 */
#include "Modules/Services/Views/ModuleViews.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Components/Cameras/Camera.h"

#include <atomic>
#include <cstring>

namespace Solvarin::ModuleViews {

namespace {

using Modules::Host::run;

// Unique, non-zero and increasing across every camera and scene, so a module removes only its own filter.
std::atomic<uint64_t> s_filterRevision {1};

int32_t setCameraFilter(uint64_t camera, SVComponentHandle source, SVComponentHandle holder,
    const SVCameraFilter* filter, uint64_t* revision)
{
    return run<int32_t>(
        0,
        [&] {
            Camera* target = moduleCamera(camera);
            if (!target || !revision || !validFilter(filter) || !filterComponent(source, *target))
                return 0;
            // An all-zero holder means none was given; any other must be mutable and belong with
            // this camera. A refusal leaves the filter in place untouched.
            if ((holder.entity != 0 || holder.component != 0)
                && (!ModuleHost::canMutate(holder.entity) || !filterComponent(holder, *target)))
                return 0;
            SVCameraFilterState state {};
            state.filter = *filter;
            state.source = source;
            state.holder = holder;
            state.revision = s_filterRevision.fetch_add(1);
            std::memcpy(static_cast<void*>(&target->getModuleFilter()), &state, sizeof(state));
            *revision = state.revision;
            return 1;
        },
        revision);
}

int32_t getCameraFilterState(uint64_t camera, SVCameraFilterState* state)
{
    return run<int32_t>(
        0,
        [&] {
            const Camera* target = moduleCamera(camera);
            if (!target || !state)
                return 0;
            *state = effectiveFilter(target);
            return 1;
        },
        state);
}

int32_t clearCameraFilter(uint64_t camera, uint64_t revision)
{
    return run<int32_t>(-1, [&] {
        Camera* target = revision != 0 ? moduleCamera(camera) : nullptr;
        if (!target)
            return -1;
        // If one module set revision 5 and another then set 6, clearing 5 returns 0 and leaves 6
        // in place; -1 means the camera or the revision was unusable.
        if (target->getModuleFilter().revision != revision)
            return 0;
        target->getModuleFilter() = Camera::ModuleFilterSlot {};
        return 1;
    });
}

const SVCameraFiltersService filtersTable {
    sizeof(SVCameraFiltersService), 1, setCameraFilter, getCameraFilterState, clearCameraFilter};

} // namespace

const SVCameraFiltersService* filters()
{
    return &filtersTable;
}

} // namespace Solvarin::ModuleViews
