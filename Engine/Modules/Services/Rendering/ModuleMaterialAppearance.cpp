/*
 * Lets modules read and change the look of a material, the depth bias of its transparent shader
 * and the shadow flags of mesh renderers, and read the render frame serial. Each slot works inside
 * `run` and checks ids and values before it writes, so a refused call returns 0 and leaves the
 * material or renderer as it was. Material slots find their object through materialTarget, the
 * depth-bias slots go on through transparentBinding, and the shadow slots use staticRenderer.
 * Callers reach the functions through constant tables, one for each service version, and no state
 * is kept here between calls.
 */
#include "Modules/Services/Rendering/ModuleMaterialAppearance.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleInstances.h"
#include "Modules/Services/Rendering/ModuleMaterialShaders.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/RendererQuality.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Solvarin::Modules::Rendering {

namespace {

using ModuleRenderResources::staticRenderer;
using Modules::Host::finite;
using Modules::Host::finiteArray;
using Modules::Host::notNegative;
using Modules::Host::run;
using Modules::Host::within;

// Written by describeMaterialEffects and demanded by setMaterialEffects, so a described record can
// be changed and handed straight back.
constexpr uint32_t kEffectsSize = sizeof(SVMaterialEffects);

/// The material of a resource of the owner's scene; the resource's owner is not compared.
struct Target {
    Entity* entity = nullptr;
    ModuleRenderResources::Resource* resource = nullptr;
    Material* material = nullptr;
    // Testing the material is enough: materialTarget fills the members in order, so a material
    // implies an entity and a resource.
    explicit operator bool() const { return material != nullptr; }
};

Target materialTarget(uint64_t owner, uint64_t id)
{
    Target target;
    target.entity = Modules::Host::writableOwner(owner);
    // Each step runs only if the one before succeeded. An id that names a resource without a
    // material, such as a mesh, ends with a null material and so an empty target.
    target.resource = target.entity ? ModuleRenderResources::resource(target.entity, id) : nullptr;
    // A raw pointer, kept alive by the resource and not by the target. Use a Target within the
    // call that made it and do not store it.
    target.material = target.resource ? target.resource->material.get() : nullptr;
    return target;
}

// In [0, 1] and finite.
bool appearanceUnit(float value)
{
    return within(value, 0.0f, 1.0f);
}

// Appearance ------------------------------------------------------------------------------------

int32_t describeMaterialAppearance(uint64_t owner, uint64_t id, SVMaterialAppearance* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Target t = materialTarget(owner, id);
            if (!t || !out)
                return 0;
            const Material& m = *t.material;
            // Engine code can fill a material without the limits of the setters, so stored values
            // are judged before they go out. Reading is looser than writing here: a negative
            // colour component is reported, while setMaterialEmission would refuse it.
            if (!finite({m.emission.x, m.emission.y, m.emission.z}) || !notNegative(m.emissionStrength))
                return 0;
            out->emission[0] = m.emission.x;
            out->emission[1] = m.emission.y;
            out->emission[2] = m.emission.z;
            out->emissionStrength = m.emissionStrength;
            out->appearanceFlag = m.appearanceFlag ? 1u : 0u;
            return 1;
        },
        out);
}

int32_t setMaterialEmission(uint64_t owner, uint64_t id, SVVec3 color, float strength)
{
    return run<int32_t>(0, [&] {
        const Target t = materialTarget(owner, id);
        // All four numbers are judged before the first write, so colour and strength change
        // together or not at all. Brightness has no upper limit here.
        if (!t || !notNegative(color.x) || !notNegative(color.y) || !notNegative(color.z)
            || !notNegative(strength))
            return 0;
        t.material->emission = {color.x, color.y, color.z};
        t.material->emissionStrength = strength;
        return 1;
    });
}

int32_t setMaterialEmissionStrength(uint64_t owner, uint64_t id, float strength)
{
    return run<int32_t>(0, [&] {
        const Target t = materialTarget(owner, id);
        if (!t || !notNegative(strength))
            return 0;
        // Leaves the colour alone, so a module can fade a light in and out without knowing or
        // resending it.
        t.material->emissionStrength = strength;
        return 1;
    });
}

int32_t setMaterialAppearanceFlag(uint64_t owner, uint64_t id, int32_t flag)
{
    return run<int32_t>(0, [&] {
        const Target t = materialTarget(owner, id);
        // Unsigned, so a negative flag counts as large.
        if (!t || static_cast<uint32_t>(flag) > 1)
            return 0;
        t.material->appearanceFlag = flag == 1;
        return 1;
    });
}

int32_t setMaterialRenderMode(uint64_t owner, uint64_t id, uint32_t renderMode, int32_t twoSided)
{
    return run<int32_t>(0, [&] {
        const Target t = materialTarget(owner, id);
        // Modes 0, 1 and 2 are accepted. The cast turns a twoSided of -1 into 4294967295, so one
        // comparison refuses negative values as well as those above 1.
        if (!t || renderMode > 2 || static_cast<uint32_t>(twoSided) > 1)
            return 0;
        // The upper bound tested above makes the change to a signed type lossless.
        t.material->renderMode = static_cast<int32_t>(renderMode);
        t.material->twoSided = twoSided == 1;
        return 1;
    });
}

// Effects ---------------------------------------------------------------------------------------

bool effectValuesValid(const float (&a)[3], const float (&b)[3], float amount, float start, float end)
{
    // Shared by the reader and the writer, so what can be described can also be set again. The
    // first vector may have negative parts and the second may not. Start and end are judged
    // separately, not against each other.
    return finiteArray(a) && notNegative(b[0]) && notNegative(b[1]) && notNegative(b[2])
        && appearanceUnit(amount) && notNegative(start) && notNegative(end);
}

int32_t describeMaterialEffects(uint64_t owner, uint64_t id, SVMaterialEffects* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Target t = materialTarget(owner, id);
            if (!t || !out)
                return 0;
            const Material& m = *t.material;
            // Copied into arrays because the check takes references to arrays of exactly three
            // floats, as the record has them.
            const float a[3] = {m.effectVectorA.x, m.effectVectorA.y, m.effectVectorA.z};
            const float b[3] = {m.effectVectorB.x, m.effectVectorB.y, m.effectVectorB.z};
            // One bad stored value refuses the whole description; no part of it is handed out.
            if (!effectValuesValid(a, b, m.effectAmount, m.billboardStart, m.billboardEnd))
                return 0;
            out->size = kEffectsSize;
            // One bit for each switch: with only effectFlag0 and effectFlag2 on, the result is 1 +
            // 4 = 5. setMaterialEffects takes the same bits apart, so the two must change
            // together.
            out->flags = (m.effectFlag0 ? 1u : 0u) | (m.effectFlag1 ? 2u : 0u) | (m.effectFlag2 ? 4u : 0u)
                | (m.effectFlag3 ? 8u : 0u)
                | (m.billboardEnabled ? uint32_t(SV_MATERIAL_EFFECT_BILLBOARD) : 0u);
            std::copy(a, a + 3, out->vectorA);
            std::copy(b, b + 3, out->vectorB);
            out->amount = m.effectAmount;
            out->billboardStart = m.billboardStart;
            out->billboardEnd = m.billboardEnd;
            return 1;
        },
        out);
}

int32_t setMaterialEffects(uint64_t owner, uint64_t id, const SVMaterialEffects* in)
{
    return run<int32_t>(0, [&] {
        const Target t = materialTarget(owner, id);
        // 31 is all five low bits set, so any higher bit is refused instead of being silently
        // dropped. A new flag needs this limit raised along with the packing and unpacking.
        if (!t || !in || in->size != kEffectsSize || in->flags > 31
            || !effectValuesValid(in->vectorA, in->vectorB, in->amount, in->billboardStart, in->billboardEnd))
            return 0;
        Material& m = *t.material;
        // The record replaces everything: a clear bit switches its effect off. To change a single
        // field, describe first, edit the record and set it back.
        m.effectFlag0 = (in->flags & 1u) != 0;
        m.effectFlag1 = (in->flags & 2u) != 0;
        m.effectFlag2 = (in->flags & 4u) != 0;
        m.effectFlag3 = (in->flags & 8u) != 0;
        m.billboardEnabled = (in->flags & SV_MATERIAL_EFFECT_BILLBOARD) != 0;
        m.effectVectorA = {in->vectorA[0], in->vectorA[1], in->vectorA[2]};
        m.effectVectorB = {in->vectorB[0], in->vectorB[1], in->vectorB[2]};
        m.effectAmount = in->amount;
        // -0 is stored as +0.
        m.billboardStart = Modules::Host::positiveZero(in->billboardStart);
        m.billboardEnd = Modules::Host::positiveZero(in->billboardEnd);
        return 1;
    });
}

int32_t setMaterialEffectAmount(uint64_t owner, uint64_t id, float amount)
{
    return run<int32_t>(0, [&] {
        const Target t = materialTarget(owner, id);
        // Changes the amount alone and skips the full record, which suits a value that is animated
        // often. The flags and vectors keep their values.
        if (!t || !appearanceUnit(amount))
            return 0;
        t.material->effectAmount = std::min(amount, 1.0f);
        return 1;
    });
}

int32_t materialWindEnabled(uint64_t owner, uint64_t id, int32_t* enabled)
{
    return run<int32_t>(
        0,
        [&] {
            // The effects service only reads this switch; none of its slots sets it, and it is not
            // among the flags of the effects record.
            const Target t = materialTarget(owner, id);
            if (!t || !enabled)
                return 0;
            *enabled = t.material->windEnabled ? 1 : 0;
            return 1;
        },
        enabled);
}

// Rain ------------------------------------------------------------------------------------------

int32_t describeMaterialRain(uint64_t owner, uint64_t id, SVMaterialRain* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Target t = materialTarget(owner, id);
            if (!t || !out)
                return 0;
            const Material& m = *t.material;
            // Asks only that the values are finite. Numbers outside the ranges of setMaterialRain
            // can therefore be read, though they could not be set again.
            if (!finite({m.effectParam0, m.effectParam1, m.effectParam2}))
                return 0;
            out->values[0] = m.effectParam0;
            out->values[1] = m.effectParam1;
            out->values[2] = m.effectParam2;
            return 1;
        },
        out);
}

int32_t setMaterialRain(uint64_t owner, uint64_t id, const SVMaterialRain* in)
{
    return run<int32_t>(0, [&] {
        const Target t = materialTarget(owner, id);
        // The first value runs from 0 to 8 and the second from 0 to 1, while the third may be any
        // finite number, negative ones included.
        if (!t || !in || !notNegative(in->values[0]) || in->values[0] > 8.0f || !appearanceUnit(in->values[1])
            || !std::isfinite(in->values[2]))
            return 0;
        t.material->effectParam0 = in->values[0];
        t.material->effectParam1 = in->values[1];
        t.material->effectParam2 = in->values[2];
        return 1;
    });
}

// Raster ----------------------------------------------------------------------------------------

// The material's resolved project-shader binding when its definition is transparent and the material
// may use it; empty otherwise.
std::shared_ptr<const MaterialShaderBinding> transparentBinding(const Target& t)
{
    // The depth bias lives in the binding and not in the material, so a material without a project
    // shader has none to read or set. Both depth-bias slots pass through here and thus accept
    // exactly the same materials.
    const auto binding = ModuleRenderResources::binding(t.entity, t.resource);
    if (!binding || binding->resolvedDefinition->blendMode != MaterialShaderDefinition::kTransparent
        || !MaterialShaders::compatible(*t.material, *binding->resolvedDefinition))
        return {};
    return binding;
}

int32_t describeMaterialDepthBias(uint64_t owner, uint64_t id, SVMaterialDepthBias* out)
{
    return run<int32_t>(
        0,
        [&] {
            // The shared pointer is held for the whole lambda, so the binding stays alive while
            // its fields are copied.
            const auto binding = out ? transparentBinding(materialTarget(owner, id)) : nullptr;
            if (!binding)
                return 0;
            out->depthBias = binding->depthBias;
            out->slopeScale = binding->depthBiasSlopeScale;
            out->clamp = binding->depthBiasClamp;
            return 1;
        },
        out);
}

bool depthBiasValid(const SVMaterialDepthBias* in)
{
    // The limits hold in both directions, so a bias of -65536 passes just as 65536 does. The
    // finite test goes first and covers all three numbers.
    return in && finite({in->depthBias, in->slopeScale, in->clamp}) && std::fabs(in->depthBias) <= 65536.0f
        && std::fabs(in->slopeScale) <= 16.0f && std::fabs(in->clamp) <= 1.0f;
}

int32_t setMaterialDepthBias(uint64_t owner, uint64_t id, const SVMaterialDepthBias* in)
{
    return run<int32_t>(0, [&] {
        // The record is judged before the owner.
        if (!depthBiasValid(in))
            return 0;
        const Target t = materialTarget(owner, id);
        const auto binding = transparentBinding(t);
        if (!binding)
            return 0;
        // Setting the same values again succeeds without a new binding, so a module may repeat the
        // call each frame without an allocation. The comparison treats -0 and +0 as equal, so a
        // change between those two is not stored.
        if (binding->depthBias == in->depthBias && binding->depthBiasSlopeScale == in->slopeScale
            && binding->depthBiasClamp == in->clamp)
            return 1;
        // Bindings are shared and never changed in place.
        auto copy = std::make_shared<MaterialShaderBinding>(*binding);
        // The copy already holds the rest of the binding; only these three numbers differ from the
        // old one.
        copy->depthBias = in->depthBias;
        copy->depthBiasSlopeScale = in->slopeScale;
        copy->depthBiasClamp = in->clamp;
        // Only this material gets the new binding. Others that shared the old one keep it, along
        // with their depth bias.
        t.material->setProjectShader(std::move(copy));
        return 1;
    });
}

// Mesh shadows ----------------------------------------------------------------------------------

int32_t setMeshShadows(uint64_t owner, int32_t castShadows, int32_t receiveShadows)
{
    return run<int32_t>(0, [&] {
        // Cast and receive must each be 0 or 1. Both are judged before the renderer is sought, so
        // a bad second flag cannot leave the first one applied.
        if (static_cast<uint32_t>(castShadows) > 1 || static_cast<uint32_t>(receiveShadows) > 1)
            return 0;
        // The owner stands for both sides here, so this slot reaches only the owner's own
        // renderer.
        MeshRenderer* renderer = staticRenderer(owner, owner);
        if (!renderer)
            return 0;
        renderer->setCastShadows(castShadows == 1);
        renderer->setReceiveShadows(receiveShadows == 1);
        return 1;
    });
}

int32_t describeMeshShadows(uint64_t owner, uint64_t target, SVMeshShadowState* out)
{
    return run<int32_t>(
        0,
        [&] {
            const MeshRenderer* renderer = out ? staticRenderer(owner, target) : nullptr;
            if (!renderer)
                return 0;
            // The handle pairs the entity id with the instance id of this very renderer.
            // setMeshCastShadows wants both back.
            out->renderer = {target, renderer->getInstanceId()};
            out->castShadows = renderer->getCastShadows() ? 1u : 0u;
            out->receiveShadows = renderer->getReceiveShadows() ? 1u : 0u;
            return 1;
        },
        out);
}

int32_t setMeshCastShadows(uint64_t owner, SVComponentHandle handle, int32_t castShadows)
{
    return run<int32_t>(0, [&] {
        MeshRenderer* renderer = staticRenderer(owner, handle.entity);
        // The instance id shows whether the handle still means the same component. If it was taken
        // from renderer 7 and the entity now holds renderer 9, the call is refused instead of
        // changing the newcomer.
        if (!renderer || static_cast<uint32_t>(castShadows) > 1
            || renderer->getInstanceId() != handle.component)
            return 0;
        // The receive flag is left as it is, unlike in setMeshShadows, which writes both.
        renderer->setCastShadows(castShadows == 1);
        return 1;
    });
}

// Render clock ----------------------------------------------------------------------------------

int32_t renderFrameSerial(uint64_t owner, uint64_t* serial)
{
    return run<int32_t>(
        0,
        [&] {
            if (!serial || !Modules::Host::writableOwner(owner))
                return 0;
            // Read into a local first, so the caller's variable gets a number only when the engine
            // supplied one.
            uint64_t value = 0;
            if (!EngineRenderFrameSerial(value))
                return 0;
            *serial = value;
            return 1;
        },
        serial);
}

// Entries are matched by position, here and in the tables below, so their order must follow the
// struct. Two slots with the same signature could be swapped without any complaint from the
// compiler.
const SVMaterialAppearanceService appearanceTable {sizeof(SVMaterialAppearanceService), 1,
    describeMaterialAppearance, setMaterialEmission, setMaterialEmissionStrength, setMaterialAppearanceFlag,
    setMaterialRenderMode};
const SVMaterialEffectsService effectsTable {sizeof(SVMaterialEffectsService), 1, describeMaterialEffects,
    setMaterialEffects, setMaterialEffectAmount, materialWindEnabled};
const SVMaterialRainService rainTable {
    sizeof(SVMaterialRainService), 1, describeMaterialRain, setMaterialRain};
const SVMaterialRasterService rasterTable {
    sizeof(SVMaterialRasterService), 1, describeMaterialDepthBias, setMaterialDepthBias};
// Version 1 offers setMeshShadows alone. The two later slots are null, and the stated size is a
// literal 16 and not sizeof, because the struct also holds the slots of version 2.
const SVMeshShadowsService shadowsTable {16, 1, setMeshShadows, nullptr, nullptr};
const SVRenderClockService clockTable {sizeof(SVRenderClockService), 1, renderFrameSerial};

} // namespace

const SVMaterialAppearanceService* appearance() { return &appearanceTable; }
const SVMaterialEffectsService* effects() { return &effectsTable; }
const SVMaterialRainService* rain() { return &rainTable; }
const SVMaterialRasterService* raster() { return &rasterTable; }
const SVMeshShadowsService* meshShadows() { return &shadowsTable; }

// A table of its own, so that callers of version 1 keep seeing the shorter size and the null
// slots. Both versions share the same setMeshShadows.
const SVMeshShadowsService* meshShadowsV2()
{
    // Filled on first request; the static's guard makes that thread-safe.
    static const SVMeshShadowsService table {
        sizeof(SVMeshShadowsService), 2, setMeshShadows, describeMeshShadows, setMeshCastShadows};
    return &table;
}

const SVRenderClockService* renderClock() { return &clockTable; }

} // namespace Solvarin::Modules::Rendering
