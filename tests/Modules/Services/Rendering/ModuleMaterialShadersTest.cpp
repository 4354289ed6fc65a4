/*
 * Checks the slots that list project shaders, assign them to materials, write their parameters and
 * textures and report their blend mode, then checks how a module's shader bank reaches the catalog
 * when a project loads. The first fixture binds a hand-made catalog to a scene; assigning a shader
 * gives the material a binding with its own id, version and values, which later calls resolve
 * against the catalog again. A changed binding is a new object, so tests compare projectShader
 * pointers to tell a refused or needless write from a real one. The second fixture loads a copied
 * build through GameModules and reads the resulting catalog through a scene.
 */
#include "Modules/Services/Rendering/ModuleMaterialShaders.h"

#include "Core/Log.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Textures/Texture2D.h"
#include "Support/ModuleFixtures.h"
#include "Support/NonFinite.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Solvarin::Testing::kNaN;

// Builds a definition with no parameters or textures; the caller adds those. The default version
// is 2, which the listing and binding tests read back, and the version test moves on from it to 3.
std::shared_ptr<MaterialShaderDefinition> shader(const std::string& id, uint32_t blend, uint32_t version = 2)
{
    auto d = std::make_shared<MaterialShaderDefinition>();
    d->id = id;
    d->version = version;
    d->blendMode = blend;
    return d;
}

/// "Game.Paint" (opaque, version 2: float4 tint, float gloss, sRGB texture detail, linear texture mask),
/// "Game.Glass" (transparent) and "Game.Leaves" (masked) in the owner's scene catalog; "Other.Only" in the
/// other scene's.
class ModuleMaterialShadersTest : public testing::Test {
protected:
    // Two scenes get different catalogs, so a lookup that ignored the owner's scene would find
    // "Other.Only" and fail the tests that expect a refusal.
    void SetUp() override
    {
        auto paint = shader("Game.Paint", MaterialShaderDefinition::kOpaque);
        paint->parameters.push_back({"tint", 4, 0, {0.0f, 1.0f, 0.0f, 1.0f}});
        // Offsets are in bytes. Four floats of tint fill bytes 0 to 15, so gloss starts at 16, and
        // in a binding's block of four-float rows that is block[1][0]. Only the first default
        // counts for a one-component parameter; the rest are zero.
        paint->parameters.push_back({"gloss", 1, 16, {0.5f, 0.0f, 0.0f, 0.0f}});
        paint->textures.push_back({"detail", 0, 1, 2});
        // Index 1 with flags 0, a linear input, against the sRGB flag 1 of detail. The texture
        // test needs one input of either kind.
        paint->textures.push_back({"mask", 1, 0, 0});
        for (auto d : {paint, shader("Game.Glass", MaterialShaderDefinition::kTransparent),
                 shader("Game.Leaves", MaterialShaderDefinition::kMasked)})
            (*catalog)[d->id] = d;
        auto other = std::make_shared<MaterialShaderCatalog>();
        (*other)["Other.Only"] = shader("Other.Only", MaterialShaderDefinition::kOpaque);
        ModuleHost::bindMaterialShaders(owner.scene.getUUID().value(), catalog);
        ModuleHost::bindMaterialShaders(owner.otherScene.getUUID().value(), other);
    }

    // Both registrations are keyed by scene UUID in ModuleHost and would outlast the fixture, so
    // both are dropped while the scenes still exist.
    void TearDown() override
    {
        ModuleHost::bindMaterialShaders(owner.scene.getUUID().value(), nullptr);
        ModuleHost::bindMaterialShaders(owner.otherScene.getUUID().value(), nullptr);
    }

    // Goes through the createMaterial slot, so the material is one that a module could have made.
    // Alpha is open to the caller because an opaque shader refuses a material with alpha below 1.
    uint64_t material(float alpha = 1.0f)
    {
        SVMaterialProperties p = RenderResourceFixture::properties();
        p.albedo[3] = alpha;
        return resources.createMaterial(owner.handle, &p);
    }

    // Gives direct access to the stored material, without a check: the id must name a live
    // material of this owner. Tests use it to look at the binding and to set fields that the slots
    // would not let through.
    Material& materialOf(uint64_t id) { return *Resources::resource(owner.owner, id)->material; }

    /// A texture resource as a loading service records it.
    uint64_t texture(int32_t flags, const std::string& path = "Assets/Detail.png")
    {
        // Bit 0 of flags means sRGB, and it goes both into the texture and into textureFlags on
        // the record. The slot compares the flags with those the input declares, and it also needs
        // a non-empty path.
        Resources::Resource record;
        record.texture = std::make_shared<Texture2D>();
        record.texture->path = path;
        record.texture->srgb = (flags & 1) ? 1 : 0;
        record.textureFlags = flags;
        return Resources::store(owner.owner, std::move(record));
    }

    std::array<float, 4> parameter(uint64_t id, const char* name)
    {
        // Starts at zero and uses EXPECT, because the ASSERT macros cannot be used in a function
        // that returns a value. A failed read is reported with the parameter's name and the test
        // goes on.
        std::array<float, 4> value {};
        EXPECT_EQ(shaders.getShaderParameter(owner.handle, id, name, value.data()), 1) << name;
        return value;
    }

    // Opened before owner and closed after it, since members are built in order and destroyed in
    // reverse.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    // Kept as a member so that a test can copy the catalog and bind a changed one in its place.
    std::shared_ptr<MaterialShaderCatalog> catalog = std::make_shared<MaterialShaderCatalog>();
    const SVRenderResourcesService& resources
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    const SVMaterialShadersService& shaders
        = SlotFrame::service<SVMaterialShadersService>("Solvarin.MaterialShaders", 1);
    const SVMaterialParametersService& parameters
        = SlotFrame::service<SVMaterialParametersService>("Solvarin.MaterialParameters", 1);
    const SVMaterialShaderPoliciesService& policies
        = SlotFrame::service<SVMaterialShaderPoliciesService>("Solvarin.MaterialShaderPolicies", 1);
};

// The listing call has two uses: with no buffer and capacity 0 it reports how many shaders there
// are, and with a large enough buffer it fills it. A buffer that is too small is refused, not
// filled in part.
TEST_F(ModuleMaterialShadersTest, ListingCountsFirstAndFillsOnlyWhenEverythingFits)
{
    struct Case {
        const char* name;
        bool items;
        uint64_t capacity;
        int32_t result;
    };
    // The owner's catalog holds three shaders, so capacity 2 is one short and 3 is the smallest
    // that works. A null buffer goes with capacity 0 alone.
    const std::vector<Case> cases = {
        {"count alone", false, 0, 1},
        {"null items with places", false, 1, 0},
        {"one place short", true, 2, 0},
        {"exactly enough", true, 3, 1},
        {"more than enough", true, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer has room for five whatever capacity the row states, so the slot is told less
        // than there is. Filling it with 0xAB lets the checks see which bytes were written.
        std::vector<SVMaterialShaderInfo> items(5);
        std::memset(items.data(), 0xAB, items.size() * sizeof(SVMaterialShaderInfo));
        uint64_t count = 99;
        EXPECT_EQ(
            shaders.listMaterialShaders(owner.handle, c.items ? items.data() : nullptr, c.capacity, &count),
            c.result);
        // Even when the buffer is one place short the count is 3, so the caller learns what to
        // allocate. For a null buffer with a capacity the count is set to 0, and the starting 99
        // must be gone.
        EXPECT_EQ(count, c.capacity == 1 && !c.items ? 0u : 3u);
        if (c.result == 1 && c.items) {
            // Entries come in the order of their ids: Glass, Leaves, Paint, although Paint was
            // added to the catalog first.
            EXPECT_STREQ(items[0].id, "Game.Glass");
            EXPECT_STREQ(items[2].id, "Game.Paint");
            EXPECT_EQ(items[2].version, 2u);
            EXPECT_EQ(items[2].parameterCount, 2u);
            EXPECT_EQ(items[2].textureCount, 2u);
            // The last byte of the fixed id array was 0xAB before the call, so a zero here shows
            // that the slot wrote the array to its end and not just the text.
            EXPECT_EQ(items[2].id[sizeof items[2].id - 1], 0);
        }
    }
    EXPECT_EQ(shaders.listMaterialShaders(owner.handle, nullptr, 0, nullptr), 0);
}

// Index 1 picks the second declaration, whose offset and default differ from zero, so a zeroed or
// wrong record would be noticed.
TEST_F(ModuleMaterialShadersTest, ParameterAndTextureInfoCopyTheDeclaration)
{
    SVShaderParameterInfo p;
    std::memset(&p, 0xAB, sizeof p);
    ASSERT_EQ(shaders.shaderParameterInfo(owner.handle, "Game.Paint", 1, &p), 1);
    EXPECT_STREQ(p.name, "gloss");
    EXPECT_EQ(p.components, 1u);
    EXPECT_EQ(p.offset, 16u);
    EXPECT_EQ(p.defaults[0], 0.5f);
    EXPECT_EQ(p.defaults[1], 0.0f);
    SVShaderTextureInfo t;
    ASSERT_EQ(shaders.shaderTextureInfo(owner.handle, "Game.Paint", 1, &t), 1);
    EXPECT_STREQ(t.name, "mask");
    EXPECT_EQ(t.index, 1u);
    EXPECT_EQ(t.flags, 0u);

    std::memset(&p, 0xAB, sizeof p);
    // There are two parameters, so index 2 is the first one out of range.
    EXPECT_EQ(shaders.shaderParameterInfo(owner.handle, "Game.Paint", 2, &p), 0);
    EXPECT_EQ(p.components, 0u) << "a refused call leaves zeros";
    EXPECT_EQ(shaders.shaderTextureInfo(owner.handle, "Game.Paint", 2, &t), 0);
    EXPECT_EQ(shaders.shaderParameterInfo(owner.handle, "game.paint", 0, &p), 0) << "ids compare exactly";
    EXPECT_EQ(shaders.shaderParameterInfo(owner.handle, "Other.Only", 0, &p), 0);
    EXPECT_EQ(shaders.shaderParameterInfo(owner.handle, "Game.Paint", 0, nullptr), 0);
}

// Checks which materials a shader may go on, then what the new binding starts with. A material
// must agree with the shader's blend mode, and the shader must be in the catalog of the owner's
// own scene.
TEST_F(ModuleMaterialShadersTest, AssigningAShaderNeedsAFittingMaterialAndStartsFromTheDefaults)
{
    const uint64_t plain = material();
    EXPECT_EQ(shaders.setMaterialShader(owner.handle, plain, ""), 1) << "removing nothing";
    EXPECT_EQ(materialOf(plain).projectShader, nullptr);

    struct Case {
        const char* name;
        float alpha;
        uint32_t renderMode;
        bool opacityTexture;
        const char* shader;
        int32_t result;
    };
    // Render modes 0, 1 and 2 go with opaque, transparent and masked shaders. Rows two and five
    // break one condition of a row that works: alpha drops to 0.5, or an opacity texture is added.
    const std::vector<Case> cases = {
        {"opaque", 1.0f, 0, false, "Game.Paint", 1},
        {"opaque at alpha 0.5", 0.5f, 0, false, "Game.Paint", 0},
        {"transparent", 0.5f, 1, false, "Game.Glass", 1},
        {"masked", 1.0f, 2, false, "Game.Leaves", 1},
        {"masked with an opacity texture", 1.0f, 2, true, "Game.Leaves", 0},
        {"another scene's shader", 1.0f, 0, false, "Other.Only", 0},
        {"unknown shader", 1.0f, 0, false, "Game.None", 0},
        {"null shader", 1.0f, 0, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMaterialProperties p = RenderResourceFixture::properties();
        p.albedo[3] = c.alpha;
        p.renderMode = c.renderMode;
        p.heightScale = 0.0f;
        const uint64_t id = resources.createMaterial(owner.handle, &p);
        // Set directly on the material after creation, so that this one row differs from the
        // accepted masked row in nothing else.
        if (c.opacityTexture)
            materialOf(id).opacityTexture = std::make_shared<Texture2D>();
        EXPECT_EQ(shaders.setMaterialShader(owner.handle, id, c.shader), c.result);
        // A refused assignment must leave the material without a binding, so the pointer is set
        // exactly when the slot answered 1.
        EXPECT_EQ(materialOf(id).projectShader != nullptr, c.result == 1);
    }

    const uint64_t id = material();
    ASSERT_EQ(shaders.setMaterialShader(owner.handle, id, "Game.Paint"), 1);
    const auto binding = materialOf(id).projectShader;
    ASSERT_TRUE(binding);
    // The binding records which scene's catalog it came from, as the UUID used to register that
    // catalog.
    EXPECT_EQ(binding->scene, owner.scene.getUUID().value());
    // One row for tint and one for gloss, filled from the declared defaults. block[0][1] is the
    // second component of tint, whose default is 1.
    ASSERT_EQ(binding->block.size(), 2u);
    EXPECT_EQ(binding->block[0][1], 1.0f);
    EXPECT_EQ(parameter(id, "gloss")[0], 0.5f) << "never written: the default";
    EXPECT_EQ(shaders.setMaterialShader(owner.handle, id, ""), 1);
    EXPECT_EQ(materialOf(id).projectShader, nullptr);

    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription mesh = quad.description();
    // The shader and the owner are good; the resource is a mesh, and the slot must refuse it on
    // its kind.
    EXPECT_EQ(
        shaders.setMaterialShader(owner.handle, resources.createMesh(owner.handle, &mesh), "Game.Paint"), 0);
}

// A batch is judged as a whole before a new binding is installed. The test covers refused batches,
// a batch that changes nothing and one that changes two parameters, then the single-parameter
// calls.
TEST_F(ModuleMaterialShadersTest, ParameterWritesAreAllOrNothing)
{
    const uint64_t id = material();
    ASSERT_EQ(shaders.setMaterialShader(owner.handle, id, "Game.Paint"), 1);
    // count is kept apart from the vector's length so that a row can pass a count of 0 together
    // with a valid update.
    struct Case {
        const char* name;
        std::vector<SVShaderParameterUpdate> updates;
        uint64_t count;
        int32_t result;
    };
    // Marks rows whose count is simply the number of updates listed; the loop replaces it with
    // updates.size() before the call.
    constexpr uint64_t kAll = ~0ull;
    const SVShaderParameterUpdate tint {"tint", {1, 0, 0, 1}};
    const SVShaderParameterUpdate gloss {"gloss", {0.25f, 0, 0, 0}};
    // Several rows put a good tint before the bad update. If updates were stored as they were
    // read, tint would change and the pointer check below would fail. Since gloss has one
    // component, its other three numbers must be zero: {1, 2, 0, 0} is refused for the 2.
    const std::vector<Case> cases = {
        {"no updates", {tint}, 0, 0},
        {"65 updates", std::vector<SVShaderParameterUpdate>(65, tint), kAll, 0},
        {"the same parameter twice", {tint, tint}, kAll, 0},
        {"a float given four components", {tint, {"gloss", {1, 2, 3, 0}}}, kAll, 0},
        {"a float given a second component", {{"gloss", {1, 2, 0, 0}}}, kAll, 0},
        {"NaN first component", {tint, {"gloss", {kNaN, 0, 0, 0}}}, kAll, 0},
        {"unknown name", {tint, {"Tint", {1, 0, 0, 1}}}, kAll, 0},
        {"null name", {tint, {nullptr, {1, 0, 0, 1}}}, kAll, 0},
        {"name of 65 characters",
            {tint, {"ttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt", {1, 0, 0, 1}}}, kAll,
            0},
    };
    const auto before = materialOf(id).projectShader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t count = c.count == kAll ? c.updates.size() : c.count;
        EXPECT_EQ(parameters.writeShaderParameters(owner.handle, id, c.updates.data(), count), c.result);
        EXPECT_EQ(materialOf(id).projectShader, before) << "a refused write changes nothing";
    }
    // A null array with a count of 1 is refused and must not be read.
    EXPECT_EQ(parameters.writeShaderParameters(owner.handle, id, nullptr, 1), 0);

    // Values it already holds: success without a new copy.
    const SVShaderParameterUpdate defaults[] = {{"tint", {0, 1, 0, 1}}, {"gloss", {0.5f, 0, 0, 0}}};
    EXPECT_EQ(parameters.writeShaderParameters(owner.handle, id, defaults, 2), 1);
    EXPECT_EQ(materialOf(id).projectShader, before);

    // The updates come in the opposite order to the declarations. They are matched by name, so
    // tint still ends up in row 0 and gloss in row 1.
    const SVShaderParameterUpdate both[] = {gloss, tint};
    ASSERT_EQ(parameters.writeShaderParameters(owner.handle, id, both, 2), 1);
    // Both pointers are held from here on, so before can still be read after the material has let
    // go of it.
    const auto after = materialOf(id).projectShader;
    EXPECT_NE(after, before);
    EXPECT_EQ(before->block[1][0], 0.5f) << "the old binding is never changed in place";
    EXPECT_EQ(after->block[0][0], 1.0f);
    EXPECT_EQ(after->block[1][0], 0.25f);
    // The default green of 1 has gone to 0, so the write replaced all four components of tint and
    // not just the red one.
    EXPECT_EQ(parameter(id, "tint")[1], 0.0f);

    // The slot takes an array of four floats even for a one-component parameter, with the unused
    // places left at zero.
    const float value[4] = {0.75f, 0, 0, 0};
    EXPECT_EQ(shaders.setShaderParameter(owner.handle, id, "gloss", value), 1);
    EXPECT_EQ(parameter(id, "gloss")[0], 0.75f);
    EXPECT_EQ(shaders.setShaderParameter(owner.handle, id, "gloss", nullptr), 0);
    // Nines show that a read of an unknown name clears the output as well as refusing.
    std::array<float, 4> out {9, 9, 9, 9};
    EXPECT_EQ(shaders.getShaderParameter(owner.handle, id, "shine", out.data()), 0);
    EXPECT_EQ(out, (std::array<float, 4> {}));
}

// A binding keeps the version it was made with. Once the catalog moves on, the material can still
// report what it was bound to, but reads and writes through the binding are refused.
TEST_F(ModuleMaterialShadersTest, ABindingOfAnOlderVersionNoLongerResolves)
{
    const uint64_t id = material();
    ASSERT_EQ(shaders.setMaterialShader(owner.handle, id, "Game.Paint"), 1);
    SVShaderBindingInfo info;
    ASSERT_EQ(shaders.materialShaderBinding(owner.handle, id, &info), 1);
    EXPECT_STREQ(info.id, "Game.Paint");
    EXPECT_EQ(info.version, 2u);
    EXPECT_EQ(info.resolved, 1u);

    // The module now declares version 3 of the shader.
    auto next = std::make_shared<MaterialShaderCatalog>(*catalog);
    // The copied catalog still points to the same definitions, so Paint is cloned before its
    // version changes. Setting the version on the shared object would alter the old catalog too.
    auto v3 = std::make_shared<MaterialShaderDefinition>(*catalog->at("Game.Paint"));
    v3->version = 3;
    (*next)["Game.Paint"] = v3;
    // Replaces the catalog registered for the scene. The material is not touched, and from here
    // its version 2 no longer matches the declared 3.
    ModuleHost::bindMaterialShaders(owner.scene.getUUID().value(), next);
    ASSERT_EQ(shaders.materialShaderBinding(owner.handle, id, &info), 1);
    EXPECT_EQ(info.version, 2u);
    // Asking about the binding still succeeds, with resolved at 0; that field and not the return
    // value tells a caller that the shader has moved on.
    EXPECT_EQ(info.resolved, 0u);
    const float value[4] = {1, 0, 0, 1};
    EXPECT_EQ(shaders.setShaderParameter(owner.handle, id, "tint", value), 0);
    float out[4];
    EXPECT_EQ(shaders.getShaderParameter(owner.handle, id, "tint", out), 0);
    // Texture 0 asks to unbind, and even that is refused while the binding does not resolve.
    EXPECT_EQ(shaders.setShaderTexture(owner.handle, id, "detail", 0), 0);

    const uint64_t bare = material();
    std::memset(&info, 0xAB, sizeof info);
    // A material without a project shader is a valid question: the answer is 1 with an empty
    // record. The 0xAB fill shows that the slot cleared the id and the version itself.
    ASSERT_EQ(shaders.materialShaderBinding(owner.handle, bare, &info), 1);
    EXPECT_EQ(info.id[0], 0);
    EXPECT_EQ(info.version, 0u);
    EXPECT_EQ(shaders.materialShaderBinding(owner.handle, bare, nullptr), 0);
}

// An input takes a texture only when the flags recorded with the resource equal the declared ones.
// The rows also cover a missing path, a resource of the wrong kind, an undeclared input and
// unbinding.
TEST_F(ModuleMaterialShadersTest, TexturesBindOnlyWithTheirDeclaredFlags)
{
    const uint64_t id = material();
    ASSERT_EQ(shaders.setMaterialShader(owner.handle, id, "Game.Paint"), 1);
    // This record has a path but leaves textureFlags at its default. That default must not count
    // as linear, or the mask input would accept the texture.
    const uint64_t fromSlot = Resources::store(owner.owner, [] {
        Resources::Resource r;
        r.texture = std::make_shared<Texture2D>();
        r.texture->path = "Assets/Slot.png";
        return r;
    }());
    struct Case {
        const char* name;
        const char* input;
        uint64_t texture;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"sRGB texture on an sRGB input", "detail", texture(1), 1},
        {"sRGB texture on a linear input", "mask", texture(1), 0},
        {"linear texture on a linear input", "mask", texture(0), 1},
        {"texture taken from a material slot", "mask", fromSlot, 0},
        {"texture without a source path", "detail", texture(1, ""), 0},
        {"a material for a texture", "detail", material(), 0},
        {"undeclared input", "normal", texture(1), 0},
        {"unbinding an input with no texture", "detail", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears both inputs so that a row does not depend on what an earlier one bound. Unbinding
        // has to succeed even when nothing is bound, as is the case for the first row.
        ASSERT_EQ(shaders.setShaderTexture(owner.handle, id, "detail", 0), 1);
        ASSERT_EQ(shaders.setShaderTexture(owner.handle, id, "mask", 0), 1);
        const auto before = materialOf(id).projectShader;
        EXPECT_EQ(shaders.setShaderTexture(owner.handle, id, c.input, c.texture), c.result);
        const auto after = materialOf(id).projectShader;
        // A success must install a new binding, and that includes the last row: unbinding an empty
        // input still gives a new pointer, unlike a parameter write of equal values, which keeps
        // the old one.
        EXPECT_EQ(after == before, c.result == 0);
        // Unbinding rows carry texture 0, which has no resource to look up, so they are left out
        // here.
        if (c.result == 1 && c.texture) {
            ASSERT_EQ(after->textures.count(c.input), 1u);
            EXPECT_EQ(
                after->textures.at(c.input).texture, Resources::resource(owner.owner, c.texture)->texture);
        }
    }
}

// The mode starts at 9, which neither call returns: the masked shader reads as 2, and an unknown
// id must set it to 0 while refusing.
TEST_F(ModuleMaterialShadersTest, BlendModePolicyReadsTheDefinition)
{
    uint32_t mode = 9;
    EXPECT_EQ(policies.materialShaderBlendMode(owner.handle, "Game.Leaves", &mode), 1);
    EXPECT_EQ(mode, 2u);
    mode = 9;
    EXPECT_EQ(policies.materialShaderBlendMode(owner.handle, "Game.Nothing", &mode), 0);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(policies.materialShaderBlendMode(owner.handle, "Game.Leaves", nullptr), 0);
}

TEST_F(ModuleMaterialShadersTest, EverySlotKeepsTheSlotFrame)
{
    const uint64_t id = material();
    ASSERT_EQ(shaders.setMaterialShader(owner.handle, id, "Game.Paint"), 1);
    // Buffers of exactly the record sizes, handed to the check as bytes and cast back to their
    // types inside the calls. They must live, unresized, until the check at the end.
    std::vector<uint8_t> param(sizeof(SVShaderParameterInfo)), tex(sizeof(SVShaderTextureInfo)),
        bind(sizeof(SVShaderBindingInfo));
    const float value[4] = {0.5f, 0, 0, 0};
    const SVShaderParameterUpdate update {"gloss", {0.5f, 0, 0, 0}};
    uint64_t count = 0;
    uint32_t mode = 0;
    float out[4];
    using Call = std::function<bool(uint64_t, uint64_t)>;
    // Gives the name and the call alone and leaves the other members of the row at their defaults.
    const auto plain = [](const char* name, Call call) { return SlotFrame::Case {name, call}; };
    const std::vector<SlotFrame::Case> cases = {
        plain("listMaterialShaders",
            [&](uint64_t o, uint64_t) { return shaders.listMaterialShaders(o, nullptr, 0, &count) == 1; }),
        SlotFrame::Case {"shaderParameterInfo",
            [&](uint64_t o, uint64_t) {
                // Parameter 0 exists, so with a good owner this succeeds and fills the buffer. The
                // last entry of the row repeats the call with a null output.
                return shaders.shaderParameterInfo(
                           o, "Game.Paint", 0, reinterpret_cast<SVShaderParameterInfo*>(param.data()))
                    == 1;
            },
            false, false, &param, false,
            [&](uint64_t o) { return shaders.shaderParameterInfo(o, "Game.Paint", 0, nullptr) == 1; }},
        SlotFrame::Case {"shaderTextureInfo",
            [&](uint64_t o, uint64_t) {
                return shaders.shaderTextureInfo(
                           o, "Game.Paint", 0, reinterpret_cast<SVShaderTextureInfo*>(tex.data()))
                    == 1;
            },
            false, false, &tex, false,
            [&](uint64_t o) { return shaders.shaderTextureInfo(o, "Game.Paint", 0, nullptr) == 1; }},
        SlotFrame::Case {"materialShaderBinding",
            [&](uint64_t o, uint64_t) {
                return shaders.materialShaderBinding(
                           o, id, reinterpret_cast<SVShaderBindingInfo*>(bind.data()))
                    == 1;
            },
            false, false, &bind, false,
            [&](uint64_t o) { return shaders.materialShaderBinding(o, id, nullptr) == 1; }},
        plain("setShaderParameter",
            [&](uint64_t o, uint64_t) { return shaders.setShaderParameter(o, id, "gloss", value) == 1; }),
        plain("getShaderParameter",
            [&](uint64_t o, uint64_t) { return shaders.getShaderParameter(o, id, "gloss", out) == 1; }),
        plain("setShaderTexture",
            [&](uint64_t o, uint64_t) { return shaders.setShaderTexture(o, id, "detail", 0) == 1; }),
        plain("writeShaderParameters",
            [&](uint64_t o, uint64_t) { return parameters.writeShaderParameters(o, id, &update, 1) == 1; }),
        plain("materialShaderBlendMode",
            [&](uint64_t o, uint64_t) {
                return policies.materialShaderBlendMode(o, "Game.Paint", &mode) == 1;
            }),
        plain("setMaterialShader",
            [&](uint64_t o, uint64_t) { return shaders.setMaterialShader(o, id, "Game.Paint") == 1; }),
    };
    // The world is passed as it comes, because no row here uses the second handle.
    SlotFrame::check(cases, owner.world());
}

/// The ShaderFixture module as its build published it (tests/fixtures/modules/ShaderModule.c), copied
/// into a project of the test's own.
class ShaderModuleLoadTest : public testing::Test {
protected:
    // The build's folder is found from another fixture's path, two levels up and across to
    // ShaderProject. Working on a copy in a temporary folder keeps the tests away from the build's
    // own output, and the recursive option is needed to bring the nested Modules folder along.
    void SetUp() override
    {
        const fs::path built
            = SolvarinTest::moduleFixture("Fixture").parent_path().parent_path() / "ShaderProject";
        fs::create_directories(project.path() / "Library");
        fs::copy(built / "Library", project.path() / "Library", fs::copy_options::recursive);
    }

    // Loads a project made of this single module entry and returns the error text, which stays
    // empty when the load reports nothing. The capture lives until the return, so it covers the
    // log output of the load.
    std::string load(const json& entry)
    {
        std::string error;
        LogCapture quiet;
        GameModules::loadProject(project.path().string(), json::array({entry}), error);
        return error;
    }

    static json manifestEntry()
    {
        // Points to the manifest the build wrote, so the binary and the shader banks are taken
        // from there and not listed in the entry.
        return {{"id", "ShaderFixture"}, {"artifactManifest", "Library/Modules/ShaderFixture.json"}};
    }

    /// The project catalog as a scene of the current project sees it.
    static std::shared_ptr<const MaterialShaderCatalog> catalogOf(Scene& scene)
    {
        // The handle itself is dropped; taking it is a step that comes before the catalog is asked
        // for by UUID. Callers let the scene go with forgetScene before it is destroyed.
        handleFor(scene.createEntity("Probe"));
        return ModuleHost::materialShaders(scene.getUUID().value());
    }

    ModuleHost::ExecutionScope scope;
    TempFolder project;
};

// Follows one bank from the manifest on disk to the catalog a scene sees: first the manifest's
// entry, then the definitions after a load.
TEST_F(ShaderModuleLoadTest, TheManifestListsTheBankAndTheLoadFillsTheCatalog)
{
    std::ifstream in(project.path() / "Library/Modules/ShaderFixture.json");
    const json manifest = json::parse(in);
    // Stops here unless there is exactly one bank, because the lines below index the first
    // element.
    ASSERT_EQ(manifest.at("shaderLibraries").size(), 1u);
    EXPECT_EQ(manifest["shaderLibraries"][0]["id"], "Paints");
    EXPECT_EQ(manifest["shaderLibraries"][0]["binary"], "Library/Modules/ShaderFixture/Paints.metallib");

    ASSERT_EQ(load(manifestEntry()), "");
    Scene scene("Shaders");
    const auto catalog = catalogOf(scene);
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->size(), 3u);
    const auto& paint = *catalog->at("ShaderFixture.Paint");
    EXPECT_EQ(paint.entry, "Paint");
    // The manifest holds a path relative to the project, while the definition holds the full one.
    // The expected path is made canonical too, so that a temporary folder reached through a
    // symbolic link still compares equal.
    EXPECT_EQ(paint.library,
        fs::weakly_canonical(project.path() / "Library/Modules/ShaderFixture/Paints.metallib").string());
    EXPECT_EQ(catalog->at("ShaderFixture.Cutout")->blendMode, MaterialShaderDefinition::kMasked);
    // The scene is a local, so ModuleHost has to forget it before it goes out of scope. Clearing
    // the modules then keeps the loaded project from reaching the tests that run later in the
    // process.
    ModuleHost::forgetScene(&scene);
    GameModules::clear();
}

// A failed load must leave the previous project in place. The good load comes first so that there
// is something to keep, and its three shaders are looked for after each failure.
TEST_F(ShaderModuleLoadTest, ABadShaderBankFailsTheProjectLoadAndKeepsNothing)
{
    ASSERT_EQ(load(manifestEntry()), "");
    // Names the binary directly instead of the manifest, so the bank list of a row is the one that
    // gets judged.
    const json base
        = {{"id", "ShaderFixture"}, {"binary", "Library/Modules/ShaderFixture/libShaderFixture.so"}};
    struct Case {
        const char* name;
        json banks;
        const char* message;
    };
    // The first path climbs out of the project folder, the second list is well formed but leaves
    // out the bank the module names, and the third is a string where an array belongs. The
    // messages are compared in full, so rewording one means changing it here too.
    const std::vector<Case> cases = {
        {"bank outside the project", json::array({{{"id", "Paints"}, {"binary", "../Paints.metallib"}}}),
            "Missing/out-of-project material shader bank"},
        {"no banks", json::array(), "Undeclared material shader bank"},
        {"bank list not an array", json("Paints"), "Invalid shader bank list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json entry = base;
        entry["shaderLibraries"] = c.banks;
        EXPECT_EQ(load(entry), c.message);
        EXPECT_EQ(GameModules::lastError(), c.message);
        // A new scene for the row, so the catalog comes from the modules loaded at that moment and
        // not from what an earlier scene was given.
        Scene scene("Kept");
        const auto catalog = catalogOf(scene);
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->size(), 3u) << "the previous project's modules stay";
        ModuleHost::forgetScene(&scene);
    }
    // Drops the modules of the first load, which are still in place because the later loads
    // failed.
    GameModules::clear();
}

} // namespace
