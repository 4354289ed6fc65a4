/*
 * Drives the material appearance, effects, rain and raster slots and the mesh shadow slots through
 * their versioned service tables, then checks the answers against the engine's own Material and
 * MeshRenderer objects. The fixture stores one material as a resource and gives the same shared
 * pointer to a renderer, so a write through a slot can be seen from either side. The raster tests
 * also need the shader catalog bound to the owner's scene, because depth bias is judged by the
 * definition that a material's binding names. Slots answer 1 for success and 0 for refusal, and
 * most tests pair that answer with a look at what was or was not stored.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

using Solvarin::Testing::kInf;
using Solvarin::Testing::kNaN;

// An owner with a material resource (shared with a renderer of the owner) and, for the raster slots, a
// project catalog with one transparent and one opaque shader.
class MaterialAppearanceTest : public testing::Test {
protected:
    // Runs after the member initialisers, so owner and material already exist here. A stored
    // resource has a non-zero id, and the assertion stops the test early, since the calls that
    // follow would otherwise be refused for the wrong reason.
    void SetUp() override
    {
        renderer = owner.owner->addComponent<MeshRenderer>();
        renderer->setMaterial(material);
        id = Resources::storeMaterial(owner.owner, material);
        ASSERT_NE(id, 0u);
        auto catalog = std::make_shared<MaterialShaderCatalog>();
        // The definitions leave their version at its default while glass() writes version 1 into
        // its bindings; the two must agree for a binding to resolve, so a change to one needs the
        // other.
        for (const auto& [name, blend] : {std::pair {"Game.Glass", MaterialShaderDefinition::kTransparent},
                 std::pair {"Game.Opaque", MaterialShaderDefinition::kOpaque}}) {
            auto shader = std::make_shared<MaterialShaderDefinition>();
            shader->id = name;
            shader->blendMode = blend;
            (*catalog)[name] = shader;
        }
        ModuleHost::bindMaterialShaders(owner.scene.getUUID().value(), catalog);
    }
    // The catalog is registered with ModuleHost under the scene's UUID, outside this fixture.
    // Binding null drops it while owner, and with it the UUID, still exists, because TearDown runs
    // before the members are destroyed.
    void TearDown() override { ModuleHost::bindMaterialShaders(owner.scene.getUUID().value(), nullptr); }

    // A transparent material bound to "Game.Glass" (or another shader), as a new resource.
    uint64_t glass(const char* shader = "Game.Glass", int32_t renderMode = Material::kTransparent)
    {
        auto m = std::make_shared<Material>("Glass");
        m->renderMode = renderMode;
        // The binding is built by hand instead of through a slot, so it can name a shader the
        // catalog does not hold, such as "Game.Unknown", or one that does not suit the material.
        auto binding = std::make_shared<MaterialShaderBinding>();
        binding->id = shader;
        binding->version = 1;
        // A non-zero start value, so the depth bias test can tell that describe read the binding
        // and did not just return a zeroed record.
        binding->depthBias = 1.0f;
        m->setProjectShader(binding);
        return Resources::storeMaterial(owner.owner, m);
    }
    // Looks the resource up under the owner and dereferences it without a check, so the id must be
    // that of a live material resource of this owner. The reference is to the stored material
    // itself, and edits through it bypass the range checks of the slots.
    Material& materialOf(uint64_t resource) { return *Resources::resource(owner.owner, resource)->material; }

    // Declared first so that it is opened before the owner is built and closed after everything
    // below is gone; members are constructed in the order of declaration and destroyed in reverse.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    std::shared_ptr<Material> material = std::make_shared<Material>("Shared");
    MeshRenderer* renderer = nullptr;
    uint64_t id = 0;
    // The service tables are looked up by name and version during construction and kept as
    // references. They stand after owner in the class, so the lookups happen once the scope and
    // the owner exist.
    const SVMaterialAppearanceService& appearance
        = SlotFrame::service<SVMaterialAppearanceService>("Solvarin.MaterialAppearance", 1);
    const SVMaterialEffectsService& effects
        = SlotFrame::service<SVMaterialEffectsService>("Solvarin.MaterialEffects", 1);
    const SVMaterialRainService& rain = SlotFrame::service<SVMaterialRainService>("Solvarin.MaterialRain", 1);
    const SVMaterialRasterService& raster
        = SlotFrame::service<SVMaterialRasterService>("Solvarin.MaterialRaster", 1);
    // This table is requested at version 2, unlike the material tables above, which are requested
    // at version 1.
    const SVMeshShadowsService& shadows = SlotFrame::service<SVMeshShadowsService>("Solvarin.MeshShadows", 2);
};

// Builds a record that passes the checks of setMaterialEffects, for callers to spoil one field at
// a time. The values differ from a new material's zeros, so a store leaves a trace: flags 1 turns
// on effectFlag0 and vectorA[0] becomes -2. Vector A may hold negative numbers, while vector B is
// refused when one of its components is below zero.
SVMaterialEffects validEffects()
{
    SVMaterialEffects e {};
    // The slot compares this with the size it expects, so a record left at size 0 would be turned
    // away whatever its other fields hold.
    e.size = sizeof(SVMaterialEffects);
    e.flags = 1;
    e.vectorA[0] = -2.0f;
    e.vectorB[1] = 3.0f;
    e.amount = 0.5f;
    e.billboardStart = 10.0f;
    e.billboardEnd = 20.0f;
    return e;
}

// Describes the slots of the five tables as rows for the shared SlotFrame check. A row wraps one
// call as a function of an owner handle and a target handle and reports whether the slot answered
// 1, with the other arguments valid, so that the handles decide the outcome.
TEST_F(MaterialAppearanceTest, EverySlotKeepsTheSlotFrame)
{
    // The raster rows need their own material: the fixture's id has no project shader, and the
    // depth bias slots would refuse it even for a good owner.
    const uint64_t transparent = glass();
    // Raw byte buffers of exactly the record sizes, so the check can inspect the output without
    // knowing its type. The rows keep pointers and references to them, so they must outlive the
    // check and must not be resized.
    std::vector<uint8_t> look(sizeof(SVMaterialAppearance)), fx(sizeof(SVMaterialEffects)),
        wet(sizeof(SVMaterialRain)), bias(sizeof(SVMaterialDepthBias)), wind(sizeof(int32_t)),
        shadow(sizeof(SVMeshShadowState));
    // Views a byte buffer as a record. The second argument is a null pointer that is not read; its
    // type alone selects the cast, so as(wind, (int32_t*)0) yields an int32_t* to the start of
    // wind.
    const auto as = [](std::vector<uint8_t>& record, auto* type) {
        return reinterpret_cast<decltype(type)>(record.data());
    };
    const SVMaterialEffects e = validEffects();
    const SVMaterialRain r {{1.0f, 0.5f, 0.0f}};
    const SVMaterialDepthBias b {2.0f, 1.0f, 0.5f};
    using Call = std::function<bool(uint64_t, uint64_t)>;
    using Null = std::function<bool(uint64_t)>;
    // Makes a row for a slot that fills no output record: the record pointer is null and there is
    // no call with a null output.
    const auto plain = [](const char* name, Call call) {
        return SlotFrame::Case {name, call, false, false, nullptr, true};
    };
    // Makes a row for a slot that fills a record. It carries the buffer to inspect and a second
    // call that passes null for the output; target is set for a slot that also takes the second
    // handle.
    const auto out
        = [](const char* name, std::vector<uint8_t>& record, Call call, Null nullOut, bool target = false) {
              return SlotFrame::Case {name, call, false, target, &record, true, nullOut};
          };
    const std::vector<SlotFrame::Case> cases = {
        out(
            "describeMaterialAppearance", look,
            [&](uint64_t o, uint64_t) {
                return appearance.describeMaterialAppearance(o, id, as(look, (SVMaterialAppearance*)0)) == 1;
            },
            [&](uint64_t o) { return appearance.describeMaterialAppearance(o, id, nullptr) == 1; }),
        plain("setMaterialEmission",
            [&](uint64_t o, uint64_t) {
                return appearance.setMaterialEmission(o, id, {1, 1, 1}, 2) == 1;
            }),
        plain("setMaterialEmissionStrength",
            [&](uint64_t o, uint64_t) { return appearance.setMaterialEmissionStrength(o, id, 2) == 1; }),
        plain("setMaterialAppearanceFlag",
            [&](uint64_t o, uint64_t) { return appearance.setMaterialAppearanceFlag(o, id, 0) == 1; }),
        plain("setMaterialRenderMode",
            [&](uint64_t o, uint64_t) { return appearance.setMaterialRenderMode(o, id, 0, 0) == 1; }),
        out(
            "describeMaterialEffects", fx,
            [&](uint64_t o, uint64_t) {
                return effects.describeMaterialEffects(o, id, as(fx, (SVMaterialEffects*)0)) == 1;
            },
            [&](uint64_t o) { return effects.describeMaterialEffects(o, id, nullptr) == 1; }),
        plain("setMaterialEffects",
            [&](uint64_t o, uint64_t) { return effects.setMaterialEffects(o, id, &e) == 1; }),
        plain("setMaterialEffectAmount",
            [&](uint64_t o, uint64_t) { return effects.setMaterialEffectAmount(o, id, 0.5f) == 1; }),
        out(
            "materialWindEnabled", wind,
            [&](uint64_t o, uint64_t) {
                return effects.materialWindEnabled(o, id, as(wind, (int32_t*)0)) == 1;
            },
            [&](uint64_t o) { return effects.materialWindEnabled(o, id, nullptr) == 1; }),
        out(
            "describeMaterialRain", wet,
            [&](uint64_t o, uint64_t) {
                return rain.describeMaterialRain(o, id, as(wet, (SVMaterialRain*)0)) == 1;
            },
            [&](uint64_t o) { return rain.describeMaterialRain(o, id, nullptr) == 1; }),
        plain("setMaterialRain", [&](uint64_t o, uint64_t) { return rain.setMaterialRain(o, id, &r) == 1; }),
        out(
            "describeMaterialDepthBias", bias,
            [&](uint64_t o, uint64_t) {
                return raster.describeMaterialDepthBias(o, transparent, as(bias, (SVMaterialDepthBias*)0))
                    == 1;
            },
            [&](uint64_t o) { return raster.describeMaterialDepthBias(o, transparent, nullptr) == 1; }),
        plain("setMaterialDepthBias",
            [&](uint64_t o, uint64_t) { return raster.setMaterialDepthBias(o, transparent, &b) == 1; }),
        plain("setMeshShadows", [&](uint64_t o, uint64_t) { return shadows.setMeshShadows(o, 1, 1) == 1; }),
        out(
            "describeMeshShadows", shadow,
            [&](uint64_t o, uint64_t t) {
                return shadows.describeMeshShadows(o, t, as(shadow, (SVMeshShadowState*)0)) == 1;
            },
            [&](uint64_t o) { return shadows.describeMeshShadows(o, o, nullptr) == 1; }, true),
        SlotFrame::Case {"setMeshCastShadows",
            [&](uint64_t o, uint64_t t) {
                // The component handle joins the target the check passes in with the instance id
                // of the owner's renderer. It names a real component only when the target is the
                // owner's own entity.
                return shadows.setMeshCastShadows(o, {t, renderer->getInstanceId()}, 1) == 1;
            },
            false, true, nullptr, true},
    };
    SlotFrame::World world = owner.world();
    // The second handle is set to the owner itself, because the setMeshCastShadows row pairs it
    // with the owner's renderer. Another entity there would make that row fail even with a good
    // owner.
    world.second = owner.handle;
    SlotFrame::check(cases, world);
}

// Runs refused and accepted values through the appearance setters, then proves that accepted ones
// land in the material the renderer draws with. The last part writes a bad value straight into the
// material to show that describe applies the ranges as well.
TEST_F(MaterialAppearanceTest, AppearanceSettersJudgeEveryValueAndWriteTheSharedMaterial)
{
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        bool accepted;
    };
    // These three builders return a call to be made later. The captures copy the arguments, since
    // the parameters are gone by the time the loop runs the call, while id and owner are read
    // through this at that moment.
    const auto emission = [&](SVVec3 c, float s) {
        return [=, this] { return appearance.setMaterialEmission(owner.handle, id, c, s); };
    };
    const auto flag = [&](int32_t f) {
        return [=, this] { return appearance.setMaterialAppearanceFlag(owner.handle, id, f); };
    };
    const auto mode = [&](uint32_t m, int32_t t) {
        return [=, this] { return appearance.setMaterialRenderMode(owner.handle, id, m, t); };
    };
    // Negative zero passes because it does not compare below zero, while -0.001 does. A flag must
    // be 0 or 1, and so must twoSided; render modes run from 0 to 2, so 3 is the first one
    // refused.
    const std::vector<Case> cases = {
        {"emission -0.0", emission({-0.0f, 0.0f, 0.0f}, 0.0f), true},
        {"emission -0.001", emission({-0.001f, 0.0f, 0.0f}, 1.0f), false},
        {"emission NaN", emission({0.0f, kNaN, 0.0f}, 1.0f), false},
        {"strength infinity", emission({1.0f, 1.0f, 1.0f}, kInf), false},
        {"strength -1", [&] { return appearance.setMaterialEmissionStrength(owner.handle, id, -1.0f); },
            false},
        {"strength NaN", [&] { return appearance.setMaterialEmissionStrength(owner.handle, id, kNaN); },
            false},
        {"flag 2", flag(2), false},
        {"flag -1", flag(-1), false},
        {"render mode 3", mode(3, 0), false},
        {"twoSided 2", mode(0, 2), false},
        {"twoSided -1", mode(0, -1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full copy taken before the call, so a refused setter can be checked for fields it was
        // not even asked to change.
        const Material before = *material;
        EXPECT_EQ(c.call(), c.accepted ? 1 : 0);
        if (!c.accepted) {
            // Exact comparison is right here because an untouched float keeps its bits. It also
            // catches a stored NaN, which does not equal anything, itself included.
            EXPECT_EQ(material->emissionStrength, before.emissionStrength);
            EXPECT_EQ(material->emission.x, before.emission.x);
            EXPECT_EQ(material->appearanceFlag, before.appearanceFlag);
            EXPECT_EQ(material->renderMode, before.renderMode);
            EXPECT_EQ(material->twoSided, before.twoSided);
        }
    }

    // The renderer shares the very material the resource names.
    ASSERT_EQ(appearance.setMaterialEmission(owner.handle, id, {0.5f, 0.25f, 1.0f}, 3.0f), 1);
    // Changes the strength alone. The colour from the call before must survive, which is why the
    // checks below expect green 0.25 together with strength 4 and not 3.
    ASSERT_EQ(appearance.setMaterialEmissionStrength(owner.handle, id, 4.0f), 1);
    ASSERT_EQ(appearance.setMaterialAppearanceFlag(owner.handle, id, 1), 1);
    // Mode 2 is the cutout mode and the last argument turns on twoSided; both are read back from
    // the renderer's material below.
    ASSERT_EQ(appearance.setMaterialRenderMode(owner.handle, id, 2, 1), 1);
    const Material& shown = *renderer->getMaterials()[0];
    EXPECT_EQ(shown.emission.y, 0.25f);
    EXPECT_EQ(shown.emissionStrength, 4.0f);
    EXPECT_TRUE(shown.appearanceFlag);
    EXPECT_EQ(shown.renderMode, Material::kCutout);
    EXPECT_TRUE(shown.twoSided);
    SVMaterialAppearance read {};
    ASSERT_EQ(appearance.describeMaterialAppearance(owner.handle, id, &read), 1);
    EXPECT_EQ(read.emission[0], 0.5f);
    EXPECT_EQ(read.emissionStrength, 4.0f);
    EXPECT_EQ(read.appearanceFlag, 1u);

    // A stored value outside the module ranges is not described.
    material->emissionStrength = -1.0f;
    // Filling the record with 0xAB means that the zeros expected below can only have been written
    // by the slot, not left over from the successful read above.
    std::memset(&read, 0xAB, sizeof(read));
    EXPECT_EQ(appearance.describeMaterialAppearance(owner.handle, id, &read), 0);
    EXPECT_EQ(read.emission[0], 0.0f);
    EXPECT_EQ(read.appearanceFlag, 0u);
}

// One bad field must refuse the whole record with nothing stored. After the table, the test covers
// how the flag bits map to the material, the single-value amount setter, the describe slot and the
// wind query.
TEST_F(MaterialAppearanceTest, EffectsAreCheckedWholeBeforeAnyStore)
{
    using Edit = std::function<void(SVMaterialEffects&)>;
    // edit changes a fresh valid record in place, so a refused row differs from an accepted record
    // in the one field its name gives.
    struct Case {
        const char* name;
        Edit edit;
        bool accepted;
    };
    // Flags have five bits, so 31 is the largest value and 32 the first refused. The amount runs
    // from 0 to 1 inclusive, billboard distances must be finite and not negative, and size must
    // match the record exactly.
    const std::vector<Case> cases = {
        {"flags 32", [](auto& e) { e.flags = 32; }, false},
        {"size 43", [](auto& e) { e.size = 43; }, false},
        {"amount 1.5", [](auto& e) { e.amount = 1.5f; }, false},
        {"amount -0.1", [](auto& e) { e.amount = -0.1f; }, false},
        {"vector A infinite", [](auto& e) { e.vectorA[2] = kInf; }, false},
        {"vector B negative", [](auto& e) { e.vectorB[0] = -0.5f; }, false},
        {"billboard end NaN", [](auto& e) { e.billboardEnd = kNaN; }, false},
        {"billboard start -1", [](auto& e) { e.billboardStart = -1.0f; }, false},
        {"every value at its edge",
            [](auto& e) {
                e.flags = 31;
                e.amount = 1.0f;
                e.billboardStart = -0.0f;
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *material = Material("Shared");
        // Record and material both start afresh for the row. Assigning into *material keeps the
        // pointer that the resource and the renderer share, and only its contents go back to the
        // defaults.
        SVMaterialEffects e = validEffects();
        c.edit(e);
        EXPECT_EQ(effects.setMaterialEffects(owner.handle, id, &e), c.accepted ? 1 : 0);
        // A refused record leaves every value at its start.
        EXPECT_EQ(material->effectFlag0, c.accepted);
        // For the accepted row, -2 and 20 come from validEffects() and the amount 1 from the edit.
        // For refused rows, zeros are the defaults of a new material, so one early store would
        // show here.
        EXPECT_EQ(material->effectVectorA.x, c.accepted ? -2.0f : 0.0f);
        EXPECT_EQ(material->effectAmount, c.accepted ? 1.0f : 0.0f);
        EXPECT_EQ(material->billboardEnd, c.accepted ? 20.0f : 0.0f);
    }
    // Relies on the accepted row being the last in the table: it passed -0.0f, and the stored
    // value must have lost its sign. A row added after it would make this look at a different
    // material state.
    EXPECT_FALSE(std::signbit(material->billboardStart));

    // Flags 16 sets only "billboardEnabled".
    *material = Material("Shared");
    SVMaterialEffects e = validEffects();
    e.flags = 16;
    ASSERT_EQ(effects.setMaterialEffects(owner.handle, id, &e), 1);
    EXPECT_TRUE(material->billboardEnabled);
    EXPECT_FALSE(
        material->effectFlag0 || material->effectFlag1 || material->effectFlag2 || material->effectFlag3);
    // Bits 1 and 3. The material still has bit 4 from the call before, so reading back exactly
    // 0b01010 proves that the setter replaces the whole set of flags and does not add to it.
    e.flags = 0b01010;
    ASSERT_EQ(effects.setMaterialEffects(owner.handle, id, &e), 1);
    SVMaterialEffects read {};
    ASSERT_EQ(effects.describeMaterialEffects(owner.handle, id, &read), 1);
    // The slot fills in size on success, so a record read this way can be edited and passed back
    // to the setter.
    EXPECT_EQ(read.size, sizeof(SVMaterialEffects));
    EXPECT_EQ(read.flags, 0b01010u);
    EXPECT_EQ(read.vectorB[1], 3.0f);
    EXPECT_EQ(read.billboardStart, 10.0f);

    EXPECT_EQ(effects.setMaterialEffectAmount(owner.handle, id, 1.0f), 1);
    EXPECT_EQ(material->effectAmount, 1.0f);
    // Just past the upper edge. The value 1.0 stored two lines earlier must still be there after
    // this refusal and the NaN one.
    EXPECT_EQ(effects.setMaterialEffectAmount(owner.handle, id, 1.0001f), 0);
    EXPECT_EQ(effects.setMaterialEffectAmount(owner.handle, id, kNaN), 0);
    EXPECT_EQ(material->effectAmount, 1.0f);

    // A scene file may hold what the module ranges refuse: the describe slot refuses it, zeroed.
    material->billboardStart = -1.0f;
    // A record full of 0xAB makes the zeroing visible. Even size must come back as 0, so a refused
    // record cannot be mistaken for a filled one.
    std::memset(&read, 0xAB, sizeof(read));
    EXPECT_EQ(effects.describeMaterialEffects(owner.handle, id, &read), 0);
    EXPECT_EQ(read.size, 0u);
    EXPECT_EQ(read.amount, 0.0f);

    // Starts at 7 so that both results, 1 and 0, must have been written by the slot. The return
    // value says whether the call worked; the state itself comes through the pointer.
    int32_t wind = 7;
    material->windEnabled = true;
    EXPECT_EQ(effects.materialWindEnabled(owner.handle, id, &wind), 1);
    EXPECT_EQ(wind, 1);
    material->windEnabled = false;
    EXPECT_EQ(effects.materialWindEnabled(owner.handle, id, &wind), 1);
    EXPECT_EQ(wind, 0);
}

// Reads the defaults of a new material, then tries the edges. The first value runs from 0 to 8 and
// the second from 0 to 1, both inclusive; the third may be negative but must be finite.
TEST_F(MaterialAppearanceTest, RainValuesHaveTheirRangesAndDefaults)
{
    SVMaterialRain read {};
    ASSERT_EQ(rain.describeMaterialRain(owner.handle, id, &read), 1);
    EXPECT_EQ(read.values[0], 2.4f);
    EXPECT_EQ(read.values[1], 0.22f);
    EXPECT_EQ(read.values[2], 0.0f);

    struct Case {
        SVMaterialRain rain;
        bool accepted;
    };
    // The accepted row comes first, so the refused rows meet a material that holds 8, 1 and -5 and
    // not the defaults.
    for (const Case& c : {Case {{{8.0f, 1.0f, -5.0f}}, true}, Case {{{8.01f, 0.5f, 0.0f}}, false},
             Case {{{-0.01f, 0.5f, 0.0f}}, false}, Case {{{1.0f, 1.01f, 0.0f}}, false},
             Case {{{1.0f, -0.01f, 0.0f}}, false}, Case {{{1.0f, 0.5f, kInf}}, false},
             Case {{{kNaN, 0.5f, 0.0f}}, false}}) {
        SCOPED_TRACE(c.rain.values[0]);
        // For a refused row, the value to keep is whatever the earlier rows left, here 8.0 after
        // the first row.
        const float before = material->effectParam0;
        EXPECT_EQ(rain.setMaterialRain(owner.handle, id, &c.rain), c.accepted ? 1 : 0);
        EXPECT_EQ(material->effectParam0, c.accepted ? c.rain.values[0] : before);
    }
    // The third value of the first row, still in place after six refused records, two of which
    // were bad in their first value through range alone.
    EXPECT_EQ(material->effectParam2, -5.0f);
    EXPECT_EQ(rain.setMaterialRain(owner.handle, id, nullptr), 0);
    // Spoils the second stored value. The first is still a valid 8, yet it must read as 0 below,
    // because describe gives out the whole record or none of it.
    material->effectParam1 = kNaN;
    EXPECT_EQ(rain.describeMaterialRain(owner.handle, id, &read), 0);
    EXPECT_EQ(read.values[0], 0.0f);
}

// A binding can be shared, so the setter must install a changed copy and leave the old object
// alone. The test follows the projectShader pointer to see this, then collects the kinds of
// material that both raster slots refuse.
TEST_F(MaterialAppearanceTest, DepthBiasBelongsToTransparentProjectShadersAndCopiesTheBinding)
{
    const uint64_t transparent = glass();
    // Holding the first binding keeps it alive after the material moves to a new one, so its value
    // can still be checked at the end.
    const auto original = materialOf(transparent).projectShader;
    SVMaterialDepthBias read {};
    ASSERT_EQ(raster.describeMaterialDepthBias(owner.handle, transparent, &read), 1);
    EXPECT_EQ(read.depthBias, 1.0f);

    struct Case {
        SVMaterialDepthBias bias;
        bool accepted;
    };
    // The limits are 65536 for the bias, 16 for the slope scale and 1 for the clamp, of either
    // sign and inclusive. The second row swaps the signs of the first, so the two together touch
    // both ends of each range.
    for (const Case& c : {Case {{65536.0f, 16.0f, -1.0f}, true}, Case {{-65536.0f, -16.0f, 1.0f}, true},
             Case {{65537.0f, 0.0f, 0.0f}, false}, Case {{0.0f, 16.5f, 0.0f}, false},
             Case {{0.0f, 0.0f, -1.01f}, false}, Case {{kNaN, 0.0f, 0.0f}, false}}) {
        SCOPED_TRACE(c.bias.slopeScale);
        // A shared pointer and not a raw address: as long as it is held, a new binding cannot take
        // the same address and pass for the old one.
        const auto before = materialOf(transparent).projectShader;
        EXPECT_EQ(raster.setMaterialDepthBias(owner.handle, transparent, &c.bias), c.accepted ? 1 : 0);
        if (c.accepted) {
            ASSERT_EQ(raster.describeMaterialDepthBias(owner.handle, transparent, &read), 1);
            EXPECT_EQ(read.depthBias, c.bias.depthBias);
            EXPECT_EQ(read.slopeScale, c.bias.slopeScale);
            EXPECT_EQ(read.clamp, c.bias.clamp);
        } else {
            EXPECT_EQ(materialOf(transparent).projectShader, before);
        }
    }
    // The shared binding itself never changed; equal values install nothing new.
    EXPECT_EQ(original->depthBias, 1.0f);
    // This is the binding installed by the second accepted row, since the refused rows left it
    // alone. The record below repeats its numbers, so an equal write must keep this very pointer.
    const auto current = materialOf(transparent).projectShader;
    const SVMaterialDepthBias same {-65536.0f, -16.0f, 1.0f};
    EXPECT_EQ(raster.setMaterialDepthBias(owner.handle, transparent, &same), 1);
    EXPECT_EQ(materialOf(transparent).projectShader, current);
    // The record is judged first: a bad record with a bad owner is still 0, a null one too.
    EXPECT_EQ(raster.setMaterialDepthBias(owner.handle, transparent, nullptr), 0);

    // No transparent project shader, or a material that may not use it: both slots refuse.
    const SVMaterialDepthBias bias {1.0f, 1.0f, 0.5f};
    // Four reasons to refuse: no project shader, a definition that is opaque, an id the catalog
    // lacks, and a glass material with billboarding on.
    const uint64_t unbound = id;
    const uint64_t opaque = glass("Game.Opaque", Material::kOpaque);
    const uint64_t unknown = glass("Game.Unknown");
    const uint64_t misfit = glass();
    // Set after the binding is in place and directly on the material. The shader and its blend
    // mode are fine here, so it is the billboard setting alone that makes the slots refuse.
    materialOf(misfit).billboardEnabled = true;
    for (const uint64_t refused : {unbound, opaque, unknown, misfit}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(raster.describeMaterialDepthBias(owner.handle, refused, &read), 0);
        // The record is within the ranges, so this refusal can be put down to the material.
        EXPECT_EQ(raster.setMaterialDepthBias(owner.handle, refused, &bias), 0);
    }
}

// Starts with the owner's own renderer, then reaches a second entity through a component handle
// made of entity and instance id. The later steps change one thing at a time (the component, the
// scene, the editor-only mark) and expect both slots or the setter to refuse.
TEST_F(MaterialAppearanceTest, MeshShadowsReachOnlyTheNamedRenderer)
{
    ASSERT_EQ(shadows.setMeshShadows(owner.handle, 0, 1), 1);
    EXPECT_FALSE(renderer->getCastShadows());
    EXPECT_TRUE(renderer->getReceiveShadows());
    // Here the second value is valid and the first is not. Receive shadows must stay on, which
    // shows that both values are judged before either one is stored.
    EXPECT_EQ(shadows.setMeshShadows(owner.handle, 2, 0), 0);
    EXPECT_EQ(shadows.setMeshShadows(owner.handle, 1, -1), 0);
    EXPECT_TRUE(renderer->getReceiveShadows());

    Entity* other = owner.scene.createEntity("Wall");
    auto* wall = other->addComponent<MeshRenderer>();
    const uint64_t target = handleFor(other);
    SVMeshShadowState state {};
    ASSERT_EQ(shadows.describeMeshShadows(owner.handle, target, &state), 1);
    EXPECT_EQ(state.renderer.entity, target);
    EXPECT_EQ(state.renderer.component, wall->getInstanceId());
    EXPECT_EQ(state.castShadows, 1u);

    EXPECT_EQ(shadows.setMeshCastShadows(owner.handle, {target, wall->getInstanceId()}, 2), 0);
    EXPECT_EQ(shadows.setMeshCastShadows(owner.handle, {target, wall->getInstanceId()}, 0), 1);
    EXPECT_FALSE(wall->getCastShadows());
    // A renderer replaced since the handle was taken is another component.
    const SVComponentHandle stale = state.renderer;
    {
        // Inside an iteration scope the removal is made as a request. Describe must already leave
        // the wall out at this point, before the scope closes.
        Scene::IterationScope iteration(owner.scene);
        ASSERT_TRUE(owner.scene.requestRemoveComponent(other, wall));
        EXPECT_EQ(shadows.describeMeshShadows(owner.handle, target, &state), 0);
    }
    // Added after the scope has closed, to the same entity, so the stale handle still has a valid
    // entity part.
    auto* replacement = other->addComponent<MeshRenderer>();
    // The refusal below rests on this: if instance ids were reused, the old handle would name the
    // new renderer and the setter would reach it.
    ASSERT_NE(replacement->getInstanceId(), stale.component);
    EXPECT_EQ(shadows.setMeshCastShadows(owner.handle, stale, 0), 0);
    EXPECT_TRUE(replacement->getCastShadows());
    // A renderer of another scene is out of reach.
    Entity* elsewhere = owner.otherScene.createEntity("Elsewhere");
    auto* foreignWall = elsewhere->addComponent<MeshRenderer>();
    EXPECT_EQ(shadows.describeMeshShadows(owner.handle, handleFor(elsewhere), &state), 0);
    // The two halves of this handle do belong together, so it is the other scene that makes the
    // setter refuse, not a mismatch.
    const SVComponentHandle foreign {handleFor(elsewhere), foreignWall->getInstanceId()};
    EXPECT_EQ(shadows.setMeshCastShadows(owner.handle, foreign, 0), 0);
    EXPECT_TRUE(foreignWall->getCastShadows());
    // An editor-only target is out of reach.
    other->setEditorOnly(true);
    EXPECT_EQ(shadows.describeMeshShadows(owner.handle, target, &state), 0);
    // Uses the live replacement's id and not the stale one, so the editor-only mark is the
    // remaining reason to refuse. This step stands last because the mark puts the entity out of
    // reach for further checks.
    EXPECT_EQ(shadows.setMeshCastShadows(owner.handle, {target, replacement->getInstanceId()}, 0), 0);
}

TEST_F(MaterialAppearanceTest, MaterialsOfAnotherSceneAreOutOfReach)
{
    // Stored under the owner of the other scene, after its handle is resolved to the entity that
    // storeMaterial takes.
    const uint64_t foreign
        = Resources::storeMaterial(ModuleHost::resolve(owner.foreign), std::make_shared<Material>("F"));
    // Without this, the refusals below could come from a zero id and would say nothing about
    // scenes.
    ASSERT_NE(foreign, 0u);
    SVMaterialRain read {};
    EXPECT_EQ(rain.describeMaterialRain(owner.handle, foreign, &read), 0);
    EXPECT_EQ(appearance.setMaterialAppearanceFlag(owner.handle, foreign, 1), 0);
    // A mesh resource is no material.
    const uint64_t mesh = Resources::storeMesh(owner.owner, std::make_shared<Mesh>());
    // The mesh is stored under the right owner, so only its kind is wrong. The slot has to check
    // that the resource holds a material before it writes to it.
    EXPECT_EQ(appearance.setMaterialAppearanceFlag(owner.handle, mesh, 1), 0);
}

} // namespace
