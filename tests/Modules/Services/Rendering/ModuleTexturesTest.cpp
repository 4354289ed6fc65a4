// "Solvarin.Textures": project images as texture resources and the texture slots of module materials.
#include "Assets/Images/PngWriter.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Support/GPUTestContext.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

// The loader source installed in SetUp is a lambda without captures, so it reaches the current
// test's loader through this variable.
TextureLoader* s_loader = nullptr;

/// A project holding one 4 x 2 PNG, its (empty) module set bound to the owner's scene, and a texture loader
/// on the shared headless device standing in for the engine renderer's.
class ModuleTexturesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once, so no loader or project is made and the test body
        // does not run.
        auto& gpu = GPU::Test::GPUTestContext::get();
        if (!gpu.device)
            GTEST_SKIP() << "no GPU device";
        loader = std::make_unique<TextureLoader>(gpu.device.get(), gpu.queue.get(), false);
        s_loader = loader.get();
        // The source is shared by the whole process, so the one it replaces is kept for TearDown.
        previous = Resources::setTextureLoaderSource([] { return s_loader; });
        // Four columns, two rows and four channels make 32 bytes, all with the value 200.
        std::vector<uint8_t> pixels(4 * 2 * 4, 200);
        ASSERT_TRUE(WriteRGBA8PNG((project.path() / "Textures/wall.png").string(), pixels.data(), 4, 2));
        std::string error;
        ASSERT_TRUE(GameModules::loadProject(project.path().string(), nlohmann::json::array(), error))
            << error;
        // The owner's scene took its scope before the project loaded.
        ModuleHost::forgetScene(&owner.scene);
        // The order matters: the old scope has to be forgotten first, and binding after
        // loadProject lets the scene take its scope from the loaded project.
        ModuleHost::bindScene(&owner.scene);
    }

    void TearDown() override
    {
        // The earlier loader source goes back before the project is cleared; the loader itself is
        // destroyed only afterwards, with the fixture's members.
        Resources::setTextureLoaderSource(previous);
        GameModules::clear();
    }

    uint64_t material()
    {
        const SVMaterialProperties p = RenderResourceFixture::properties();
        return api.createMaterial(owner.handle, &p);
    }

    uint64_t wall(uint32_t flags = 0)
    {
        return textures.loadTextureAsset(owner.handle, "Textures/wall.png", flags);
    }

    // Members are destroyed in reverse order: the loader goes before the owner and the project
    // folder, and the environment variable is restored after them.
    ModuleHost::ExecutionScope scope;
    // No cooking: the project has no import cache and the encoder is not run.
    ScopedEnv noKtx2 {"SOLVARIN_DISABLE_KTX2", "1"};
    TempFolder project;
    SlotFrame::Owner owner;
    std::unique_ptr<TextureLoader> loader;
    Resources::TextureLoaderSource previous = nullptr;
    const SVRenderResourcesService& api
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    const SVTexturesService& textures = SlotFrame::service<SVTexturesService>("Solvarin.Textures", 1);
};

TEST_F(ModuleTexturesTest, LoadAcceptsTheSixFlagValuesAndProjectPathsOnly)
{
    // The flags are three bits. Bits 1 and 4 exclude each other, so 5 and 7 are refused while 6,
    // which is 4 + 2, loads. The value 8 lies outside the set. The bad paths leave the project
    // folder, are absolute, name no file or are empty.
    const struct {
        const char* path;
        uint32_t flags;
        bool loads;
    } cases[] = {
        {"Textures/wall.png", 0, true},
        {"Textures/wall.png", 1, true},
        {"Textures/wall.png", 2, true},
        {"Textures/wall.png", 3, true},
        {"Textures/wall.png", 4, true},
        {"Textures/wall.png", 6, true},
        {"Textures/wall.png", 5, false},
        {"Textures/wall.png", 7, false},
        {"Textures/wall.png", 8, false},
        {"../wall.png", 0, false},
        {"Textures/../../wall.png", 0, false},
        {"/etc/passwd", 0, false},
        {"Textures/missing.png", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
        // The live count must rise by one for a load and stay level for a refusal, so a failed
        // load leaves no resource behind.
        const size_t before = Resources::liveCount();
        const uint64_t id = textures.loadTextureAsset(owner.handle, c.path, c.flags);
        EXPECT_EQ(id != 0, c.loads);
        EXPECT_EQ(Resources::liveCount(), before + (c.loads ? 1 : 0));
        if (c.loads && id != 0) {
            const Resources::Resource* found = Resources::resource(owner.owner, id);
            ASSERT_NE(found, nullptr);
            // The flags are stored as given, and the lowest bit alone decides sRGB: 3 & 1 gives 1,
            // while 6 & 1 gives 0.
            EXPECT_EQ(found->textureFlags, int32_t(c.flags));
            EXPECT_EQ(found->texture->srgb, int32_t(c.flags & 1));
        }
    }
    EXPECT_EQ(textures.loadTextureAsset(owner.handle, nullptr, 0), 0u);

    // Without a loader nothing loads.
    Resources::setTextureLoaderSource(nullptr);
    // The same path loaded above, so the missing source is the reason for the refusal. TearDown
    // puts the earlier source back.
    EXPECT_EQ(wall(), 0u);
}

TEST_F(ModuleTexturesTest, InfoDescribesTexturesAndRefusesOtherKindsWithAZeroedRecord)
{
    // Flag 1 asks for sRGB, which the record has to report below.
    const uint64_t texture = wall(1);
    ASSERT_NE(texture, 0u);
    SVTextureInfo info {};
    ASSERT_EQ(textures.textureInfo(owner.handle, texture, &info), 1);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.height, 2u);
    // The chain goes 4 x 2, 2 x 1, 1 x 1, which makes three levels.
    EXPECT_EQ(info.mipLevels, 3u);
    EXPECT_EQ(info.srgb, 1u);
    EXPECT_EQ(info.loaded, 1u);
    EXPECT_EQ(textures.textureInfo(owner.handle, texture, nullptr), 0);

    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    // A live mesh, a live material and the id 0 are each refused in the same way.
    for (const uint64_t other : {api.createMesh(owner.handle, &description), material(), uint64_t(0)}) {
        SCOPED_TRACE(other);
        // The record is filled with 0xAB first, so zeros afterwards prove that the refused call
        // cleared it. OR-ing the fields gives zero only when each of them is zero.
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(textures.textureInfo(owner.handle, other, &info), 0);
        EXPECT_EQ(info.width | info.height | info.mipLevels | info.srgb | info.loaded, 0u);
    }
}

TEST_F(ModuleTexturesTest, MaterialSlotsReadAndWriteTheTenTextureSlots)
{
    const uint64_t mat = material();
    const uint64_t texture = wall();
    Material& m = *Resources::resource(owner.owner, mat)->material;
    // The position in this array is the slot number of the service: albedo is 0, emission 5,
    // opacity 8 and rain mask 9. Reordering it would break the link to the literal slot numbers
    // used elsewhere in these tests.
    const std::shared_ptr<Texture2D> Material::*slots[] = {&Material::albedoTexture, &Material::normalTexture,
        &Material::metallicTexture, &Material::roughnessTexture, &Material::aoTexture,
        &Material::emissionTexture, &Material::ormTexture, &Material::heightTexture,
        &Material::opacityTexture, &Material::rainMaskTexture};
    for (uint32_t index = 0; index < 10; ++index) {
        SCOPED_TRACE(index);
        // Each slot is read before it is written, so an index that lands on a slot filled earlier
        // in the loop would show up here.
        EXPECT_EQ(textures.materialTexture(owner.handle, mat, index), 0u) << "an empty slot";
        ASSERT_EQ(textures.setMaterialTexture(owner.handle, mat, index, texture), 1);
        EXPECT_EQ(m.*slots[index], Resources::resource(owner.owner, texture)->texture);
        const uint64_t read = textures.materialTexture(owner.handle, mat, index);
        ASSERT_NE(read, 0u);
        EXPECT_NE(read, texture) << "a new id for the slot's texture";
        EXPECT_EQ(Resources::resource(owner.owner, read)->texture, m.*slots[index]);
        // A texture id obtained by reading a slot carries -1 as its flags, which sets it apart
        // from one made by loadTextureAsset, where the flags are 0 or more.
        EXPECT_EQ(Resources::resource(owner.owner, read)->textureFlags, -1);
    }
    EXPECT_EQ(textures.materialTexture(owner.handle, mat, 10), 0u);
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 10, texture), 0);
    // Index 10 is past the end for reading and writing, and the terrain control texture, which has
    // no slot number, must stay untouched.
    EXPECT_EQ(m.terrainControlTexture, nullptr);

    // Emptying with 0; the emissive slot's cached colour is made stale by every write.
    m.emissionTextureColorValid = true;
    ASSERT_EQ(textures.setMaterialTexture(owner.handle, mat, 5, 0), 1);
    EXPECT_EQ(m.emissionTexture, nullptr);
    EXPECT_FALSE(m.emissionTextureColorValid);
    // The flag is raised again because the write before this one cleared it; without that, the
    // second check would pass whatever the write did.
    m.emissionTextureColorValid = true;
    ASSERT_EQ(textures.setMaterialTexture(owner.handle, mat, 5, texture), 1);
    EXPECT_FALSE(m.emissionTextureColorValid);
}

TEST_F(ModuleTexturesTest, RefusedSlotWritesLeaveTheSlotAsItWas)
{
    const uint64_t mat = material();
    const uint64_t texture = wall();
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const uint64_t mesh = api.createMesh(owner.handle, &description);
    Material& m = *Resources::resource(owner.owner, mat)->material;
    ASSERT_EQ(textures.setMaterialTexture(owner.handle, mat, 0, texture), 1);
    // Holding the texture gives something to compare with after the refused writes, which must
    // neither replace the slot's texture nor empty it.
    const std::shared_ptr<Texture2D> held = m.albedoTexture;

    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 0, mesh), 0) << "a mesh is no texture";
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 0, mat), 0) << "nor is a material";
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 0, 999999), 0);
    // Here the material argument is wrong and the texture is valid, the reverse of the calls
    // above.
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, texture, 0, texture), 0)
        << "a texture is no material";
    EXPECT_EQ(m.albedoTexture, held);

    // A masked material with a project shader keeps its opacity slot empty; emptying is always allowed.
    m.projectShader = std::make_shared<MaterialShaderBinding>();
    // The refusal needs both the shader and the cutout mode. The steps below take away one
    // condition at a time, first the mode and then the shader, and the same write to slot 8 then
    // succeeds.
    m.renderMode = Material::kCutout;
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 8, texture), 0);
    EXPECT_EQ(m.opacityTexture, nullptr);
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 8, 0), 1);
    m.renderMode = Material::kOpaque;
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 8, texture), 1) << "an opaque one may";
    m.renderMode = Material::kCutout;
    m.projectShader = nullptr;
    EXPECT_EQ(textures.setMaterialTexture(owner.handle, mat, 8, texture), 1)
        << "and so may one without a shader";
}

TEST_F(ModuleTexturesTest, EngineTexturesCrossToModulesAndBackOnlyForTheirOwner)
{
    // This texture comes straight from the loader and has no module id until it is shared.
    const auto texture = loader->createSolidTexture(1.0f, 0.0f, 0.0f, 1.0f, false);
    const uint64_t shared = Resources::shareTexture(owner.handle, texture);
    ASSERT_NE(shared, 0u);
    const Resources::Resource* found = Resources::resource(owner.owner, shared);
    // A shared texture has the same -1 flags as one read back from a slot, because no load flags
    // belong to it.
    EXPECT_EQ(found->textureFlags, -1);
    EXPECT_FALSE(found->published);
    EXPECT_FALSE(found->streamed);
    EXPECT_EQ(Resources::shareTexture(owner.handle, nullptr), 0u);
    EXPECT_EQ(Resources::shareTexture(0, texture), 0u);

    // The lookup wants the scene's UUID value, the owner's handle and the id, and the three have
    // to belong together.
    const uint64_t scene = owner.scene.getUUID().value();
    EXPECT_EQ(Resources::sampledTexture(scene, owner.handle, shared), texture);
    const uint64_t mat = material();
    const uint64_t other = handleFor(owner.scene.createEntity("Other"));
    // Each row changes a single argument of the accepted call above, so each refusal has one
    // cause. The material row uses a live id of the right owner and fails only on its kind.
    const struct {
        const char* name;
        uint64_t scene, owner, id;
    } refused[] = {
        {"another owner", scene, other, shared},
        {"another scene", owner.otherScene.getUUID().value(), owner.handle, shared},
        {"a material", scene, owner.handle, mat},
        {"no scene", 0, owner.handle, shared},
        {"no owner", scene, 0, shared},
        {"no id", scene, owner.handle, 0},
        {"an unknown id", scene, owner.handle, shared + 1000},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Resources::sampledTexture(r.scene, r.owner, r.id), nullptr);
    }
    // The pointer starts out as the texture, so null afterwards proves that the lookup ran on the
    // other thread and was refused. The join makes it readable here.
    std::shared_ptr<Texture2D> offThread = texture;
    std::thread([&] { offThread = Resources::sampledTexture(scene, owner.handle, shared); }).join();
    EXPECT_EQ(offThread, nullptr);

    // Forgetting the owner drops its ids; the object lives on with its other holders.
    Resources::forgetOwner(owner.handle);
    // The same three arguments worked before, so only the forgotten owner explains the null. The
    // local pointer still holds the texture, whose handle stays valid.
    EXPECT_EQ(Resources::sampledTexture(scene, owner.handle, shared), nullptr);
    EXPECT_NE(texture->handle, nullptr);
}

TEST_F(ModuleTexturesTest, EverySlotRefusesWhatTheCommonPrologueRefuses)
{
    const uint64_t mat = material();
    const uint64_t texture = wall();
    // Plain bytes, so the check can look at the output of a refused call without knowing the
    // record type.
    std::vector<uint8_t> info(sizeof(SVTextureInfo));
    // Each call takes the caller's handle from the check and returns true when the service accepts
    // it. The resources stay those of the real owner, so the caller is what varies.
    const std::vector<SlotFrame::Case> cases = {
        {"loadTextureAsset",
            [&](uint64_t o, uint64_t) { return textures.loadTextureAsset(o, "Textures/wall.png", 0) != 0; }},
        {"textureInfo",
            [&](uint64_t o, uint64_t) {
                return textures.textureInfo(o, texture, reinterpret_cast<SVTextureInfo*>(info.data())) == 1;
            },
            false, false, &info, false,
            [&](uint64_t o) { return textures.textureInfo(o, texture, nullptr) == 1; }},
        {"materialTexture",
            [&](uint64_t o, uint64_t) {
                // Slot 0 is filled before the read, because an empty slot also gives 0 and an
                // accepted call would then look like a refused one.
                Resources::resource(owner.owner, mat)->material->albedoTexture
                    = Resources::resource(owner.owner, texture)->texture;
                return textures.materialTexture(o, mat, 0) != 0;
            }},
        {"setMaterialTexture",
            [&](uint64_t o, uint64_t) { return textures.setMaterialTexture(o, mat, 1, texture) == 1; }},
    };
    SlotFrame::check(cases, owner.world());
}

} // namespace
