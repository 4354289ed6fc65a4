/*
 * Exercises the material calls of the render resources service through its function table, then
 * checks the outcome twice: by reading properties back through the service and by inspecting the
 * engine Material behind the id. The table-driven tests edit a copy of one valid property set per
 * case and compare the result with the accepted flag. Material ids come from the service, and the
 * same owner handle must accompany each call. The shader test also needs a catalog bound to the
 * owner's scene before any properties are set.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

using Solvarin::Testing::kNaN;

// Members are built in declaration order and destroyed in reverse, so the execution scope is
// entered before the owner exists and left after it is gone. The service lookup runs last, with
// both in place.
class ModuleMaterialsTest : public testing::Test {
protected:
    // Dereferences the lookup directly, so the id must belong to a live material of this owner.
    // The tests assert that an id is non-zero before passing it here.
    Material& materialOf(uint64_t id) { return *Resources::resource(owner.owner, id)->material; }

    SVMaterialProperties read(uint64_t id)
    {
        // Starts zeroed, including size, so a match with an accepted input also requires the call
        // to fill in the size.
        SVMaterialProperties p {};
        EXPECT_EQ(api.getMaterialProperties(owner.handle, id, &p), 1);
        return p;
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& api
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
};

bool same(const SVMaterialProperties& a, const SVMaterialProperties& b)
{
    // Compares bytes rather than values, so -0.0 differs from 0.0. The negative zero metallic case
    // therefore passes only if the sign bit survives storage.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(ModuleMaterialsTest, PropertyRulesDecideCreateAndSetAndARefusedSetChangesNothing)
{
    using Edit = std::function<void(SVMaterialProperties&)>;
    // The accepted flag applies to both creating and setting: each edit must get the same verdict
    // from the two calls.
    struct Case {
        const char* name;
        Edit edit;
        bool accepted;
    };
    // Several rows sit on either side of a limit: ior 4 passes and 4.01 fails, height scale 0.2
    // passes and 0.21 fails, render mode 2 passes and 3 fails. Albedo colour may reach 2.0, while
    // an alpha of 1.5 is refused.
    const std::vector<Case> cases = {
        {"size 111", [](auto& p) { p.size = 111; }, false},
        {"size 113", [](auto& p) { p.size = 113; }, false},
        {"albedo above 1", [](auto& p) { p.albedo[0] = p.albedo[1] = p.albedo[2] = 2.0f; }, true},
        {"albedo alpha 1.5", [](auto& p) { p.albedo[3] = 1.5f; }, false},
        {"negative albedo", [](auto& p) { p.albedo[1] = -0.01f; }, false},
        {"negative zero metallic", [](auto& p) { p.metallic = -0.0f; }, true},
        {"NaN roughness", [](auto& p) { p.roughness = kNaN; }, false},
        {"infinite uv offset", [](auto& p) { p.uvOffset[1] = INFINITY; }, false},
        {"negative normal scale", [](auto& p) { p.normalScale = -3.0f; }, true},
        {"ior 0.99", [](auto& p) { p.ior = 0.99f; }, false},
        {"ior 4", [](auto& p) { p.ior = 4.0f; }, true},
        {"ior 4.01", [](auto& p) { p.ior = 4.01f; }, false},
        {"height scale 0.2", [](auto& p) { p.heightScale = 0.2f; }, true},
        {"height scale 0.21", [](auto& p) { p.heightScale = 0.21f; }, false},
        {"negative emission strength", [](auto& p) { p.emissionStrength = -1.0f; }, false},
        {"clearcoat roughness 1.01", [](auto& p) { p.clearcoatRoughness = 1.01f; }, false},
        {"render mode 2", [](auto& p) { p.renderMode = 2; }, true},
        {"render mode 3", [](auto& p) { p.renderMode = 3; }, false},
        {"cull mode 3", [](auto& p) { p.cullMode = 3; }, false},
        {"two-sided 2", [](auto& p) { p.twoSided = 2; }, false},
        {"height invert 2", [](auto& p) { p.heightInvert = 2; }, false},
    };
    const SVMaterialProperties base = RenderResourceFixture::properties();
    // This one material receives the set call of every case, while createMaterial is tried
    // separately with the same properties.
    const uint64_t target = api.createMaterial(owner.handle, &base);
    ASSERT_NE(target, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMaterialProperties p = base;
        c.edit(p);
        // Taken afresh for each case because accepted creations stay alive and raise the count for
        // the cases that follow.
        const size_t live = Resources::liveCount();
        const uint64_t created = api.createMaterial(owner.handle, &p);
        EXPECT_EQ(created != 0, c.accepted);
        EXPECT_EQ(Resources::liveCount(), live + (c.accepted ? 1 : 0));
        EXPECT_EQ(api.setMaterialProperties(owner.handle, target, &p), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_TRUE(same(read(created), p));
            EXPECT_TRUE(same(read(target), p));
        } else {
            // A refused set must leave all the old values, not just the offending field. The
            // comparison with base works because each round ends by restoring it.
            EXPECT_TRUE(same(read(target), base));
        }
        // Without this reset, a refused case following an accepted one would find the earlier edit
        // instead of base.
        ASSERT_EQ(api.setMaterialProperties(owner.handle, target, &base), 1);
    }
    EXPECT_EQ(api.createMaterial(owner.handle, nullptr), 0u);
    EXPECT_EQ(api.setMaterialProperties(owner.handle, target, nullptr), 0);
}

TEST_F(ModuleMaterialsTest, CreateMapsEveryFieldAndACopyHasItsOwnValues)
{
    SVMaterialProperties p = RenderResourceFixture::properties();
    // Seven distinct values expose swapped components: albedo takes 0.1 to 0.4, so w is 0.4, and
    // emission starts at the fifth value, so z is 0.7.
    const float values[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    std::memcpy(p.albedo, values, sizeof p.albedo);
    std::memcpy(p.emission, values + 4, sizeof p.emission);
    p.metallic = 0.9f;
    p.transmission = 0.25f;
    p.clearcoat = 0.75f;
    p.uvTiling[1] = 3.0f;
    p.alphaCutoff = 0.125f;
    p.renderMode = 1;
    p.cullMode = 1;
    p.twoSided = p.alphaToCoverage = p.heightInvert = 1;
    const uint64_t id = api.createMaterial(owner.handle, &p);
    ASSERT_NE(id, 0u);
    // This reference is used again after the copy is created, so the Material must keep its
    // address while further resources are added.
    Material& m = materialOf(id);
    EXPECT_EQ(m.name, "Project material");
    EXPECT_EQ(m.albedo.w, 0.4f);
    EXPECT_EQ(m.emission.z, 0.7f);
    EXPECT_EQ(m.uvTiling.y, 3.0f);
    EXPECT_EQ(m.renderMode, Material::kTransparent);
    EXPECT_EQ(m.cullMode, 1);
    EXPECT_TRUE(m.twoSided && m.alphaToCoverage && m.heightInvert);
    EXPECT_EQ(m.projectShader, nullptr);
    EXPECT_TRUE(same(read(id), p));

    // The copy is expected to share this very binding object, which the pointer comparison checks,
    // whereas plain values such as metallic must be independent.
    auto binding = std::make_shared<MaterialShaderBinding>();
    m.setProjectShader(binding);
    const uint64_t copy = api.copyMaterial(owner.handle, id);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(materialOf(copy).projectShader, binding);
    // Changing the source after copying shows the separation: the source drops to 0 while the copy
    // still reads 0.9.
    m.metallic = 0.0f;
    EXPECT_EQ(read(copy).metallic, 0.9f);
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription mesh = quad.description();
    // An id of the wrong kind, here a mesh, yields 0 instead of a copy.
    EXPECT_EQ(api.copyMaterial(owner.handle, api.createMesh(owner.handle, &mesh)), 0u);
}

TEST_F(ModuleMaterialsTest, AProjectShaderBoundsTheValuesItsBlendModeAllows)
{
    // One shader per blend mode, all at version 2 and keyed by id, gives the cases below something
    // to match or miss.
    auto catalog = std::make_shared<MaterialShaderCatalog>();
    for (const auto& [id, blend] : {std::pair {"Game.Opaque", MaterialShaderDefinition::kOpaque},
             std::pair {"Game.Glass", MaterialShaderDefinition::kTransparent},
             std::pair {"Game.Leaves", MaterialShaderDefinition::kMasked}}) {
        auto shader = std::make_shared<MaterialShaderDefinition>();
        shader->id = id;
        shader->version = 2;
        shader->blendMode = blend;
        (*catalog)[id] = shader;
    }
    const uint64_t sceneUuid = owner.scene.getUUID().value();
    // The catalog is attached to the scene's UUID, so it has to be the scene of the owner making
    // the calls.
    ModuleHost::bindMaterialShaders(sceneUuid, catalog);

    using Edit = std::function<void(SVMaterialProperties&)>;
    // Shader and version go into the material's binding, while edit changes the properties sent to
    // the set call.
    struct Case {
        const char* name;
        const char* shader;
        uint32_t version;
        Edit edit;
        bool accepted;
    };
    const Edit none = [](auto&) {};
    // The base set counts as opaque, so it suits Game.Opaque unedited but not Game.Glass. It also
    // carries a height scale that the masked shader refuses: render mode 2 alone fails, and passes
    // once the scale is 0. The binding must match the catalog's id, including case, and its
    // version exactly.
    const std::vector<Case> cases = {
        {"opaque", "Game.Opaque", 2, none, true},
        {"opaque with alpha 0.999", "Game.Opaque", 2, [](auto& p) { p.albedo[3] = 0.999f; }, false},
        {"opaque as transparent", "Game.Opaque", 2, [](auto& p) { p.renderMode = 1; }, false},
        {"transparent", "Game.Glass", 2, [](auto& p) { p.renderMode = 1; p.albedo[3] = 0.5f; }, true},
        {"transparent as opaque", "Game.Glass", 2, none, false},
        {"masked", "Game.Leaves", 2, [](auto& p) { p.renderMode = 2; p.heightScale = 0.0f; }, true},
        {"masked with a height scale", "Game.Leaves", 2, [](auto& p) { p.renderMode = 2; }, false},
        {"transmission", "Game.Opaque", 2, [](auto& p) { p.transmission = 0.1f; }, false},
        {"alpha to coverage", "Game.Opaque", 2, [](auto& p) { p.alphaToCoverage = 1; }, false},
        {"other version", "Game.Opaque", 1, none, false},
        {"unknown shader", "Game.Missing", 2, none, false},
        {"id in other case", "game.opaque", 2, none, false},
    };
    const SVMaterialProperties base = RenderResourceFixture::properties();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new material, created before a shader is attached, so the base
        // properties are not yet held to the shader's limits.
        const uint64_t id = api.createMaterial(owner.handle, &base);
        ASSERT_NE(id, 0u);
        auto binding = std::make_shared<MaterialShaderBinding>();
        binding->id = c.shader;
        binding->version = c.version;
        materialOf(id).setProjectShader(binding);
        SVMaterialProperties p = base;
        // Without this change, cases using none would send base itself, and the read-back could
        // not tell a stored set from a refused one.
        p.metallic = 0.5f;
        c.edit(p);
        EXPECT_EQ(api.setMaterialProperties(owner.handle, id, &p), c.accepted ? 1 : 0);
        EXPECT_TRUE(same(read(id), c.accepted ? p : base));
        // Setting properties must leave the shader binding in place, whether the set is accepted
        // or refused.
        EXPECT_EQ(materialOf(id).projectShader, binding);
    }
    // Unbinds the catalog from this scene, since the binding was made through ModuleHost and not
    // held by the fixture.
    ModuleHost::bindMaterialShaders(sceneUuid, nullptr);
}

} // namespace
