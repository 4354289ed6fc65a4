// Materials of the "Solvarin.RenderResources" table: create, copy, read and write surface values.

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"

#include <algorithm>
#include <memory>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::finite;
using Modules::Host::run;

// Both ends are included: 0 and 1 pass, 1.01 does not.
bool materialUnit(float value)
{
    return value >= 0.0f && value <= 1.0f;
}

// -0.0 passes the >= 0 tests as the record's rules ask; NaN fails every comparison.
bool materialValid(const SVMaterialProperties* p)
{
    // The size must match exactly, so a record of another layout is refused before its other
    // fields are read.
    if (!p || p->size != sizeof(SVMaterialProperties))
        return false;
    const float* a = p->albedo;
    const float* e = p->emission;
    // The range tests below cannot replace this one: infinity passes a lower bound such as
    // emissionStrength >= 0, and the tiling, offset and normal scale have no range test at all.
    if (!finite({a[0], a[1], a[2], a[3], e[0], e[1], e[2], p->metallic, p->roughness, p->ao,
            p->emissionStrength, p->transmission, p->clearcoat, p->clearcoatRoughness, p->ior, p->uvTiling[0],
            p->uvTiling[1], p->uvOffset[0], p->uvOffset[1], p->normalScale, p->heightScale, p->alphaCutoff}))
        return false;
    // Albedo colour and emission have no upper limit, so values above 1 are accepted; only the
    // albedo's fourth component is held to 0 to 1.
    return a[0] >= 0.0f && a[1] >= 0.0f && a[2] >= 0.0f && materialUnit(a[3]) && e[0] >= 0.0f && e[1] >= 0.0f
        && e[2] >= 0.0f && materialUnit(p->metallic) && materialUnit(p->roughness) && materialUnit(p->ao)
        && p->emissionStrength >= 0.0f && materialUnit(p->transmission) && materialUnit(p->clearcoat)
        && materialUnit(p->clearcoatRoughness) && p->ior >= 1.0f && p->ior <= 4.0f && p->heightScale >= 0.0f
        && p->heightScale <= 0.2f && materialUnit(p->alphaCutoff) && p->renderMode <= 2 && p->cullMode <= 2
        && p->twoSided <= 1 && p->alphaToCoverage <= 1 && p->heightInvert <= 1;
}

// Values a project shader of the material's binding allows; true without a binding.
bool shaderAllows(Entity* entity, const Material& material, const SVMaterialProperties& p)
{
    // The binding stores only the shader's id and version; the blend rules come from the catalog
    // of the entity's scene.
    const MaterialShaderBinding* binding = material.projectShader.get();
    if (!binding)
        return true;
    const auto shader = definition(entity, binding->id.c_str());
    // A shader that is gone from the catalog, or is there under another version, refuses every
    // property write until the material is bound again or its binding removed. Transmission and
    // alpha to coverage must be off for any project shader.
    if (!shader || shader->version != binding->version || p.transmission != 0.0f || p.alphaToCoverage != 0)
        return false;
    // The shader's blend mode dictates the render mode. A masked shader takes cutout with
    // heightScale 0 and refuses 0.05; the default case takes opaque with an alpha of exactly 1 and
    // refuses 0.5.
    switch (shader->blendMode) {
    case MaterialShaderDefinition::kTransparent:
        return p.renderMode == Material::kTransparent;
    case MaterialShaderDefinition::kMasked:
        return p.renderMode == Material::kCutout && p.heightScale == 0.0f;
    default:
        return p.renderMode == Material::kOpaque && p.albedo[3] == 1.0f;
    }
}

// Writes every value; the name, textures and project shader stay. Validated values need no clamp.
void apply(Material& m, const SVMaterialProperties& p)
{
    // Stores go straight into the object, so everything that shares this material gets the new
    // values. Callers must have run materialValid first.
    m.albedo = {p.albedo[0], p.albedo[1], p.albedo[2], p.albedo[3]};
    m.emission = {p.emission[0], p.emission[1], p.emission[2]};
    m.metallic = p.metallic;
    m.roughness = p.roughness;
    m.ao = p.ao;
    m.emissionStrength = p.emissionStrength;
    m.transmission = p.transmission;
    m.clearcoat = p.clearcoat;
    m.clearcoatRoughness = p.clearcoatRoughness;
    m.ior = p.ior;
    m.uvTiling = {p.uvTiling[0], p.uvTiling[1]};
    m.uvOffset = {p.uvOffset[0], p.uvOffset[1]};
    m.normalScale = p.normalScale;
    m.heightScale = p.heightScale;
    m.alphaCutoff = p.alphaCutoff;
    m.renderMode = static_cast<int32_t>(p.renderMode);
    m.cullMode = static_cast<int32_t>(p.cullMode);
    m.twoSided = p.twoSided != 0;
    m.alphaToCoverage = p.alphaToCoverage != 0;
    m.heightInvert = p.heightInvert != 0;
}

// Tests only the pointer, not the resource's kind.
Material* materialIn(Resource* resource)
{
    return resource ? resource->material.get() : nullptr;
}

} // namespace

// Returns the id of the new resource, or 0 on failure. No shader rule is checked here; that
// happens when setMaterialShader binds one.
uint64_t createMaterial(uint64_t owner, const SVMaterialProperties* properties)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || !materialValid(properties))
            return 0;
        // The record has been validated in full by now, so a refused call allocates and stores
        // nothing.
        auto material = std::make_shared<Material>("Project material");
        apply(*material, *properties);
        return storeMaterial(entity, std::move(material));
    });
}

// Later writes to the copy's surface values leave the source untouched, which lets a module vary
// one object without changing others that use the original.
uint64_t copyMaterial(uint64_t owner, uint64_t id)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Material* source = materialIn(resource(entity, id));
        if (!source)
            return 0;
        // The copy shares textures and the immutable binding; values are its own.
        return storeMaterial(entity, std::make_shared<Material>(*source));
    });
}

int32_t getMaterialProperties(uint64_t owner, uint64_t id, SVMaterialProperties* properties)
{
    return run<int32_t>(
        0,
        [&] {
            // A null record is tested before the lookup, so the call fails without writing
            // anything.
            const Material* m
                = properties ? materialIn(resource(ModuleHost::resolveWritable(owner), id)) : nullptr;
            if (!m)
                return 0;
            SVMaterialProperties& p = *properties;
            // Filling in the size lets a module read the record, change a few fields and hand it
            // straight to setMaterialProperties, which refuses any other size.
            p.size = sizeof(SVMaterialProperties);
            const float albedo[4] = {m->albedo.x, m->albedo.y, m->albedo.z, m->albedo.w};
            std::copy(albedo, albedo + 4, p.albedo);
            const float emission[3] = {m->emission.x, m->emission.y, m->emission.z};
            std::copy(emission, emission + 3, p.emission);
            p.metallic = m->metallic;
            p.roughness = m->roughness;
            p.ao = m->ao;
            p.emissionStrength = m->emissionStrength;
            p.transmission = m->transmission;
            p.clearcoat = m->clearcoat;
            p.clearcoatRoughness = m->clearcoatRoughness;
            p.ior = m->ior;
            p.uvTiling[0] = m->uvTiling.x;
            p.uvTiling[1] = m->uvTiling.y;
            p.uvOffset[0] = m->uvOffset.x;
            p.uvOffset[1] = m->uvOffset.y;
            p.normalScale = m->normalScale;
            p.heightScale = m->heightScale;
            p.alphaCutoff = m->alphaCutoff;
            p.renderMode = static_cast<uint32_t>(m->renderMode);
            p.cullMode = static_cast<uint32_t>(m->cullMode);
            // Flags are written as exactly 0 or 1, the only values materialValid accepts back.
            p.twoSided = m->twoSided ? 1u : 0u;
            p.alphaToCoverage = m->alphaToCoverage ? 1u : 0u;
            p.heightInvert = m->heightInvert ? 1u : 0u;
            return 1;
        },
        properties);
}

// Replaces all the values at once; to change one, read the record first and write it back whole.
int32_t setMaterialProperties(uint64_t owner, uint64_t id, const SVMaterialProperties* properties)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        Material* material = materialIn(resource(entity, id));
        // The order matters: the material is tested before it is dereferenced, and materialValid
        // rejects a null record before shaderAllows receives a reference to it. Nothing is written
        // unless all three pass.
        if (!material || !materialValid(properties) || !shaderAllows(entity, *material, *properties))
            return 0;
        apply(*material, *properties);
        return 1;
    });
}

} // namespace Solvarin::ModuleRenderResources
