/*
 * Answers module calls about the water bodies of a scene: height, flags, ocean wave settings, ring
 * of surface impacts, intensity and depth. A caller names itself and a body by handle, and
 * waterSurface turns that pair into a WaterBody or null, so both are resolved anew on each call
 * and no pointer is kept between calls. The service functions catch exceptions and report them as
 * a failure code, so nothing is thrown across the module boundary. The four functions at the end
 * hand out static tables of these functions, and both region versions share their first three
 * entries.
 */
#include "Modules/Services/Rendering/ModuleWater.h"

#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <cmath>
#include <cstring>

namespace Solvarin::ModuleWater {

namespace {

/// Resolves, has a scene that is not tearing down, and nothing of its transform chain is destroyed or waits
/// for destruction.
Entity* waterLive(uint64_t handle)
{
    return ModuleHost::resolveWritable(handle);
}

/// Live and not editor-only.
Entity* waterCaller(uint64_t handle)
{
    Entity* entity = waterLive(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

// World-space y of the entity's position, computed by passing the local position through the
// parent's world matrix. Under an unrotated, unscaled parent at y 10, a local y of 2 gives 12. A
// root uses its local y directly, and an entity with no transform counts as height 0.
float waterHeight(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    if (!transform)
        return 0.0f;
    const Transform* parent = transform->getParent();
    return parent ? parent->getWorldMatrix().transformPoint(transform->getLocalPosition()).y
                  : transform->getLocalPosition().y;
}

/// The water surface of (caller, body), or null.
WaterBody* waterSurface(uint64_t caller, uint64_t body)
{
    // The caller may be editor-only here, but the body may not. Functions that must refuse
    // editor-only callers test waterCaller as well.
    Entity* from = waterLive(caller);
    Entity* entity = from ? waterLive(body) : nullptr;
    if (!entity || entity->getScene() != from->getScene() || entity->isEditorOnly())
        return nullptr;
    auto* water = entity->getComponent<WaterBody>();
    // A non-finite height makes the whole body unavailable, which is why the functions below write
    // waterHeight into their output without testing it again.
    if (!water || water->isRemovalPending() || !std::isfinite(waterHeight(*entity)))
        return nullptr;
    return water;
}

// Bit 1 is ocean, bit 2 an enabled component, bit 4 an entity active in the hierarchy. An enabled
// ocean on an active entity gives 7; an enabled non-ocean body on an inactive entity gives 2.
uint32_t waterFlags(const WaterBody& water)
{
    const Entity* entity = water.getEntity();
    return (water.ocean ? 1u : 0u) | (water.isEnabled() ? 2u : 0u)
        | (entity && entity->isActiveInHierarchy() ? 4u : 0u);
}

int32_t getSurfaceState(uint64_t caller, uint64_t body, SVWaterSurfaceState* out)
{
    try {
        // Cleared before the checks, so a refused call leaves zeros and not stale values.
        if (out)
            *out = {};
        WaterBody* water = waterSurface(caller, body);
        if (!water || !out)
            return 0;
        out->height = waterHeight(*water->getEntity());
        out->flags = waterFlags(*water);
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t addImpact(uint64_t caller, uint64_t body, float x, float z, float strength)
{
    try {
        // Both ends of the strength range are accepted. NaN has to be caught by isfinite, since it
        // would pass the two comparisons.
        if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(strength) || strength < 0.0f
            || strength > 1.0f)
            return 0;
        WaterBody* water = waterSurface(caller, body);
        if (!water)
            return 0;
        // The array is a ring: impactCount keeps counting and the modulo picks the slot, so once
        // the array is full the next impact replaces the oldest. World z goes into the vector's y,
        // and the unscaled time stamp into its z.
        water->impacts[water->impactCount % water->impacts.size()] = {x, z, Time::s_UnscaledTime, strength};
        ++water->impactCount;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Returns 1 when the slots were copied or just the count was asked for (null `out` with capacity
// 0), 0 when the buffer is too small, and -1 on bad arguments, an unavailable body or a non-finite
// slot.
int32_t readImpacts(uint64_t caller, uint64_t body, SVWaterSurfaceImpact* out, size_t capacity, size_t* count)
{
    try {
        if (!count)
            return -1;
        *count = 0;
        WaterBody* water = waterSurface(caller, body);
        if (!water || (!out && capacity != 0))
            return -1;
        // Runs before the count is stored, so one bad slot yields -1 with a count of 0 and an
        // untouched buffer.
        for (const Math::Vector4& impact : water->impacts) {
            if (!std::isfinite(impact.x) || !std::isfinite(impact.y) || !std::isfinite(impact.z)
                || !std::isfinite(impact.w))
                return -1;
        }
        // The count is the size of the ring, not the number of impacts added so far. Slots are
        // copied in storage order, which stops being time order once the ring has wrapped.
        const size_t slots = water->impacts.size();
        *count = slots;
        if (!out)
            return 1;
        // Nothing is copied in part; the count already written tells the caller what capacity to
        // come back with.
        if (capacity < slots)
            return 0;
        for (size_t i = 0; i < slots; ++i) {
            const Math::Vector4& impact = water->impacts[i];
            out[i] = {impact.x, impact.y, impact.z, impact.w};
        }
        return 1;
    } catch (...) {
        if (count)
            *count = 0;
        return -1;
    }
}

int32_t describeWater(uint64_t caller, uint64_t body, SVWaterDescription* out)
{
    try {
        if (out)
            *out = {};
        WaterBody* water = waterSurface(caller, body);
        if (!water || !out || !std::isfinite(water->oceanWaveScale) || !std::isfinite(water->oceanWaveHeight))
            return 0;
        out->height = waterHeight(*water->getEntity());
        out->waveScale = water->oceanWaveScale;
        out->waveHeight = water->oceanWaveHeight;
        out->flags = waterFlags(*water);
        return 1;
    } catch (...) {
        return 0;
    }
}

uint64_t findBody(uint64_t caller, float x, float z)
{
    try {
        Entity* from = waterCaller(caller);
        if (!from || !std::isfinite(x) || !std::isfinite(z))
            return 0;
        WaterBody* found = nullptr;
        // Where bodies overlap, the first match in s_Bodies order wins.
        for (WaterBody* water : WaterBody::s_Bodies) {
            const Entity* entity = water->getEntity();
            if (water->isEnabled() && entity && entity->isActiveInHierarchy()
                && entity->getScene() == from->getScene() && water->contains(x, z)) {
                found = water;
                break;
            }
        }
        if (!found)
            return 0;
        const uint64_t handle = handleFor(found->getEntity());
        Entity* writable = ModuleHost::resolveWritable(caller);
        if (!writable || writable->isEditorOnly())
            return 0;
        // The handle must lead back to the very component that was found. It would not if the
        // entity is editor-only, or if getComponent returns a different WaterBody of the same
        // entity; the answer is then 0.
        return waterSurface(caller, handle) == found ? handle : 0;
    } catch (...) {
        return 0;
    }
}

int32_t getLevel(uint64_t caller, uint64_t body, float* out)
{
    try {
        if (out)
            *out = 0.0f;
        WaterBody* water = waterCaller(caller) ? waterSurface(caller, body) : nullptr;
        if (!water || !out || !std::isfinite(water->moduleIntensity))
            return 0;
        *out = water->moduleIntensity;
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t setLevel(uint64_t caller, uint64_t body, float value)
{
    try {
        if (!waterCaller(caller) || !std::isfinite(value) || value < 0.0f || value > 1.0f)
            return 0;
        WaterBody* water = waterSurface(caller, body);
        if (!water)
            return 0;
        water->moduleIntensity = value;
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t sampleRegion(uint64_t caller, uint64_t body, float x, float z, SVWaterRegionSample* out)
{
    try {
        if (!out)
            return 0;
        *out = {};
        if (!std::isfinite(x) || !std::isfinite(z) || !waterCaller(caller))
            return 0;
        WaterBody* water = waterSurface(caller, body);
        // Written as a negated comparison, so zero and negative depths are both refused.
        if (!water || !std::isfinite(water->maxDepth) || !(water->maxDepth > 0.0f))
            return 0;
        out->height = waterHeight(*water->getEntity());
        out->maxDepth = water->maxDepth;
        out->flags = waterFlags(*water);
        // A point outside the body is still a successful call: the result is 1 with `inside` 0,
        // and the height, depth and flags are filled in.
        out->inside = water->contains(x, z) ? 1u : 0u;
        return 1;
    } catch (...) {
        // An exception can arrive after some fields were written, so the sample is cleared again
        // to keep failures all zero.
        if (out)
            *out = {};
        return 0;
    }
}

} // namespace

const SVWaterSurfacesService* api()
{
    // The leading numbers are the table's byte size and version. Three 8-byte function pointers
    // after an 8-byte header make 32, so the size must grow with any added entry.
    static const SVWaterSurfacesService table {32, 1, getSurfaceState, addImpact, readImpacts};
    return &table;
}

const SVWaterDescriptionsService* descriptions()
{
    static const SVWaterDescriptionsService table {16, 1, describeWater};
    return &table;
}

const SVWaterRegionsService* regions()
{
    // Version 1 ends before `sampleRegion`; its size says so and the slot stays null.
    static const SVWaterRegionsService table {32, 1, findBody, getLevel, setLevel, nullptr};
    return &table;
}

const SVWaterRegionsService* regionsV2()
{
    static const SVWaterRegionsService table {40, 2, findBody, getLevel, setLevel, sampleRegion};
    return &table;
}

} // namespace Solvarin::ModuleWater
