/*
 * Pins down the rules that sort materials and entities for drawing: name matching, transparent,
 * cutout and foliage materials, first-person viewmodels, door hierarchies, moved transforms and
 * renderer bounds. Most tests run a table of cases, set up the state for one row, call the
 * function and compare, with values placed on both sides of each threshold. Several tables reuse
 * one entity or renderer for all rows, so a row has to set or reset everything that an earlier row
 * may have changed. Hierarchy tests build parent chains with a shared helper to find the exact
 * depth at which the upward search stops.
 */
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/MaterialClassification.h"

#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Component.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

TEST(ContainsIgnoreCase, MatchesSubstringsInAnyCase)
{
    struct Case {
        const char* text;
        const char* token;
        bool found;
    };
    // Only letter case is ignored. Separators are compared as they are, so an underscore in the
    // text does not match a space in the token.
    const Case cases[] = {
        {"Player FPS Arms", "fps arms", true},
        {"OAK_LEAVES", "leaves", true},
        {"Leaf", "leaf", true},
        {"lea", "leaf", false}, // a token longer than the text
        {"Leaf", "", false}, // an empty token never matches
        {"", "", false},
        {"fps_arms", "fps arms", false},
        {"GLASS", "glas", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.token);
        // The token is passed both as a C string and as a std::string, and the two forms have to
        // agree on every row.
        EXPECT_EQ(ContainsIgnoreCase(c.text, c.token), c.found);
        EXPECT_EQ(ContainsIgnoreCase(c.text, std::string(c.token)), c.found);
    }
    // The cast makes the null arrive as a C string. It counts as not found, like an empty token.
    EXPECT_FALSE(ContainsIgnoreCase("anything", static_cast<const char*>(nullptr)));
}

// Transparent mode alone is not enough: a plain "Body" stays out, while a name such as "Glass" or
// "Visor", an opacity texture or a project shader lets it in. An opaque material still becomes
// transparent when its alpha is below 0.999 or its transmission is above 0.0001; both limits
// themselves stay opaque. Cutout mode overrides alpha and transmission, so "Glass" at alpha 0.5 is
// cutout and not transparent.
TEST(MaterialClassification, TransparentCutoutAndFoliageFollowModeAlphaTexturesAndName)
{
    // One empty texture and one empty binding serve all rows, since the rows vary only in whether
    // a slot is filled.
    auto texture = std::make_shared<Texture2D>();
    auto binding = std::make_shared<const MaterialShaderBinding>();
    // The defaults describe a plain solid material, so a row names only what differs. Designated
    // initializers have to follow the order of declaration, which matters when a field is added or
    // moved.
    struct Case {
        const char* name;
        int32_t mode;
        float alpha = 1.0f;
        float transmission = 0.0f;
        bool albedoTexture = false, opacityTexture = false, shader = false, wind = false, billboard = false,
             lodFade = false;
        bool transparent, cutout, foliage;
    };
    const int32_t O = Material::kOpaque, T = Material::kTransparent, C = Material::kCutout;
    // Cutout follows from cutout mode, or from transparent mode with an opacity texture, or with
    // an albedo texture and a name such as "Oak_Leaves" or "Detail_Atlas". Foliage by name needs
    // cutout mode itself: "Oak_Leaves" in transparent mode with an albedo texture is cutout but
    // not foliage. Wind, billboard or LOD fade each make "PINE_bark" foliage even when it is
    // opaque.
    const Case cases[] = {
        {.name = "Glass", .mode = T, .transparent = true, .cutout = false, .foliage = false},
        {.name = "Glass", .mode = O, .transparent = false, .cutout = false, .foliage = false},
        {.name = "Body", .mode = T, .transparent = false, .cutout = false, .foliage = false},
        {.name = "Body",
            .mode = T,
            .opacityTexture = true,
            .transparent = true,
            .cutout = true,
            .foliage = false},
        {.name = "Body", .mode = O, .alpha = 0.998f, .transparent = true, .cutout = false, .foliage = false},
        {.name = "Body", .mode = O, .alpha = 0.999f, .transparent = false, .cutout = false, .foliage = false},
        {.name = "Body",
            .mode = O,
            .transmission = 1.1e-4f,
            .transparent = true,
            .cutout = false,
            .foliage = false},
        {.name = "Body",
            .mode = O,
            .transmission = 1e-4f,
            .transparent = false,
            .cutout = false,
            .foliage = false},
        {.name = "Glass", .mode = C, .alpha = 0.5f, .transparent = false, .cutout = true, .foliage = false},
        {.name = "Body",
            .mode = C,
            .transmission = 1.0f,
            .transparent = false,
            .cutout = true,
            .foliage = false},
        {.name = "Body",
            .mode = T,
            .alpha = 1.0f,
            .shader = true,
            .transparent = true,
            .cutout = false,
            .foliage = false},
        {.name = "Body",
            .mode = T,
            .alpha = 0.2f,
            .shader = true,
            .transparent = true,
            .cutout = false,
            .foliage = false},
        {.name = "Oak_Leaves",
            .mode = T,
            .albedoTexture = true,
            .transparent = false,
            .cutout = true,
            .foliage = false},
        {.name = "Oak_Leaves", .mode = T, .transparent = false, .cutout = false, .foliage = false},
        {.name = "Oak_Leaves",
            .mode = O,
            .albedoTexture = true,
            .transparent = false,
            .cutout = false,
            .foliage = false},
        {.name = "Oak_Leaves", .mode = C, .transparent = false, .cutout = true, .foliage = true},
        {.name = "Detail_Atlas",
            .mode = T,
            .albedoTexture = true,
            .transparent = false,
            .cutout = true,
            .foliage = false},
        {.name = "PINE_bark", .mode = O, .transparent = false, .cutout = false, .foliage = false},
        {.name = "PINE_bark", .mode = C, .transparent = false, .cutout = true, .foliage = true},
        {.name = "PINE_bark",
            .mode = O,
            .wind = true,
            .transparent = false,
            .cutout = false,
            .foliage = true},
        {.name = "PINE_bark",
            .mode = O,
            .billboard = true,
            .transparent = false,
            .cutout = false,
            .foliage = true},
        {.name = "PINE_bark",
            .mode = O,
            .lodFade = true,
            .transparent = false,
            .cutout = false,
            .foliage = true},
        {.name = "Rock", .mode = C, .transparent = false, .cutout = true, .foliage = false},
        {.name = "Helmet Visor", .mode = T, .transparent = true, .cutout = false, .foliage = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " mode " << c.mode << " alpha " << c.alpha << " trans "
                                        << c.transmission << " albedoTex " << c.albedoTexture
                                        << " opacityTex " << c.opacityTexture << " shader " << c.shader);
        // A new material for each row, so textures, shader and flags from the row before cannot
        // carry over.
        Material material(c.name);
        material.renderMode = c.mode;
        material.albedo.w = c.alpha;
        material.transmission = c.transmission;
        if (c.albedoTexture)
            material.albedoTexture = texture;
        if (c.opacityTexture)
            material.opacityTexture = texture;
        if (c.shader)
            material.projectShader = binding;
        material.windEnabled = c.wind;
        material.billboardEnabled = c.billboard;
        material.lodFadeEnabled = c.lodFade;
        // The three answers are checked separately because they can overlap: "Body" in transparent
        // mode with an opacity texture is both transparent and cutout.
        EXPECT_EQ(ShouldRenderMaterialTransparent(&material), c.transparent);
        EXPECT_EQ(IsCutoutMaterial(&material), c.cutout);
        EXPECT_EQ(IsFoliageMaterial(&material), c.foliage);
    }
    EXPECT_FALSE(ShouldRenderMaterialTransparent(nullptr));
    EXPECT_FALSE(IsLikelyTrueTransparentMaterial(nullptr));
    EXPECT_FALSE(IsCutoutMaterial(nullptr));
    EXPECT_FALSE(IsFoliageMaterial(nullptr));
}

/// Builds a chain root -> ... -> leaf of `depth` entities below `root`; returns the leaf.
Entity* chainBelow(Scene& scene, Entity* root, int depth)
{
    // The depth counts parent links, so a depth of 0 returns the root itself and a depth of 7
    // makes the root the leaf's seventh ancestor.
    Entity* parent = root;
    for (int i = 0; i < depth; ++i) {
        Entity* child = scene.createEntity("Bone");
        child->getTransform()->setParent(parent->getTransform());
        parent = child;
    }
    return parent;
}

// The chain entities are all named "Bone", which does not match, so a true answer for a leaf can
// only come from the root's name. At depth 7 the root is the last ancestor looked at; at depth 8
// it lies one step too far.
TEST(EntityClassification, ViewmodelNamesReachSevenAncestorsAndTheCacheKeepsAnswers)
{
    Scene scene("Viewmodel");
    Entity* root = scene.createEntity("Player FPS Arms");
    EXPECT_TRUE(IsFirstPersonViewmodelEntity(root, nullptr));
    EXPECT_TRUE(IsFirstPersonViewmodelEntity(chainBelow(scene, root, 7), nullptr));
    EXPECT_FALSE(IsFirstPersonViewmodelEntity(chainBelow(scene, root, 8), nullptr));
    EXPECT_FALSE(IsFirstPersonViewmodelEntity(nullptr, nullptr));
    for (const char* name : {"FPS ViewModel", "fps main camera", "FPS Attachments", "WeaponViewmodel"})
        EXPECT_TRUE(IsFirstPersonViewmodelEntity(scene.createEntity(name), nullptr)) << name;
    // The prefix "FPS" alone does not make a viewmodel.
    EXPECT_FALSE(IsFirstPersonViewmodelEntity(scene.createEntity("FPS Legs"), nullptr));

    // A cached answer survives a rename; without the cache the new name decides.
    FirstPersonViewmodelCache cache;
    Entity* arms = scene.createEntity("FPS Arms");
    EXPECT_TRUE(IsFirstPersonViewmodelEntity(arms, &cache));
    // The cache is not told about the rename, so the next two checks differ only in whether it is
    // passed in.
    arms->setName("Crate");
    EXPECT_TRUE(IsFirstPersonViewmodelEntity(arms, &cache));
    EXPECT_FALSE(IsFirstPersonViewmodelEntity(arms, nullptr));
    // Answers are stored under the entity's UUID, which does not change when the name does.
    EXPECT_EQ(cache.count(arms->getUUID()), 1u);
}

// Guards the choice of the UUID as cache key. With the address as key, a crate placed in the freed
// block would inherit the true answer stored for the arms.
TEST(EntityClassification, AnEntityMadeWhereADeletedOneLivedGetsItsOwnAnswer)
{
    Scene scene("Reuse");
    FirstPersonViewmodelCache cache;
    Entity* arms = scene.createEntity("FPS Arms");
    // Kept only to compare addresses; it must not be dereferenced once the entity is destroyed.
    const Entity* oldAddress = arms;
    ASSERT_TRUE(IsFirstPersonViewmodelEntity(arms, &cache));
    scene.destroyEntity(arms);

    // The allocator usually hands the freed block straight back; try a few times to land on it.
    Entity* crate = nullptr;
    // Entities that miss the old address stay alive in the scene, so they keep their blocks
    // occupied and the next attempt has to get a different one.
    std::vector<Entity*> misses;
    for (int attempt = 0; attempt < 8; ++attempt) {
        crate = scene.createEntity("Crate");
        if (crate == oldAddress)
            break;
        misses.push_back(crate);
    }
    // This has to be false whether or not the loop landed on the old address; when it did, the
    // stale entry for the arms is what gets tested.
    EXPECT_FALSE(IsFirstPersonViewmodelEntity(crate, &cache));
    for (Entity* other : misses)
        EXPECT_FALSE(IsFirstPersonViewmodelEntity(other, &cache));
}

/// A component that is also a door, reporting a fixed passage word.
class TestDoor : public Component, public NavigationDoor {
public:
    std::string getTypeName() const override { return "TestDoor"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(TestDoor)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<TestDoor>(); }
    // Returned unchanged, so a test chooses the reported flags just by writing to word.
    uint32_t passageVisibility() const override { return word; }
    uint32_t word = 0;
};

// The reports-state flag alone decides: open and decisive without it give false, while a door that
// reports state counts whether it is open or closed.
TEST(EntityClassification, DoorHierarchyNeedsADoorReportingStateWithinSevenAncestors)
{
    Scene scene("Doors");
    Entity* door = scene.createEntity("Door");
    // The entity takes ownership through the unique_ptr. The returned pointer is only borrowed,
    // and is cast back to TestDoor so that the rows can change its word.
    auto* component = static_cast<TestDoor*>(door->attachComponent(std::make_unique<TestDoor>()));
    ASSERT_NE(component, nullptr);
    // Two separate branches under the same door. The door is the seventh ancestor of leaf7 and the
    // eighth of leaf8, so leaf8 stays false even in the rows where the door counts.
    Entity* leaf7 = chainBelow(scene, door, 7);
    Entity* leaf8 = chainBelow(scene, door, 8);
    struct Case {
        uint32_t word;
        bool door;
    };
    const Case cases[] = {
        {0, false},
        {NavigationDoor::kPassageOpen | NavigationDoor::kPassageDecisive, false}, // no state reported: no say
        {NavigationDoor::kPassageReportsState, true}, // closed doors count too
        {NavigationDoor::kPassageReportsState | NavigationDoor::kPassageOpen, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The same door is asked again after each change, so an answer remembered from an earlier
        // row would show up as a failure.
        component->word = c.word;
        EXPECT_EQ(IsDoorHierarchyEntity(door), c.door);
        EXPECT_EQ(IsDoorHierarchyEntity(leaf7), c.door);
        EXPECT_FALSE(IsDoorHierarchyEntity(leaf8));
    }
    EXPECT_FALSE(IsDoorHierarchyEntity(nullptr));
}

TEST(EntityClassification, TransformMovesCountOnlyAgainstACapturedPreviousMatrix)
{
    Scene scene("Moves");
    Transform* transform = scene.createEntity("Box")->getTransform();
    EXPECT_FALSE(TransformMovedSinceFrameStart(nullptr));
    // The transform really has moved to x = 5 here, but with nothing captured to compare against,
    // that must not count as movement.
    transform->setLocalPosition({5.0f, 0.0f, 0.0f});
    EXPECT_FALSE(TransformMovedSinceFrameStart(transform)) << "no previous-frame matrix yet";

    struct Case {
        float step;
        bool moved;
    };
    // The limit lies between the first two rows: a step of 0.0001 is still treated as standing
    // still, and 0.00015 counts as a move.
    for (const Case& c : {Case {1e-4f, false}, Case {1.5e-4f, true}, Case {0.0f, false}, Case {1.0f, true}}) {
        SCOPED_TRACE(c.step);
        // The order matters: return to the origin, capture, then step. Capturing before the reset
        // would measure the new position against the previous row's step. Starting from zero also
        // makes the difference exactly the step.
        transform->setLocalPosition({0.0f, 0.0f, 0.0f});
        transform->capturePreviousWorldMatrix();
        transform->setLocalPosition({0.0f, c.step, 0.0f});
        EXPECT_EQ(TransformMovedSinceFrameStart(transform), c.moved);
    }
}

TEST(EntityClassification, RendererBoundsGrowByTheLargestWindMargin)
{
    Scene scene("Bounds");
    Entity* entity = scene.createEntity("Tree");
    entity->getTransform()->setLocalPosition({10.0f, 0.0f, 0.0f});
    auto* renderer = entity->addComponent<MeshRenderer>();
    renderer->setMesh(Mesh::CreateCube(2.0f));

    struct Wind {
        bool enabled;
        float strength, gust;
    };
    struct Case {
        const char* name;
        std::vector<Wind> slots;
        float margin;
    };
    const Case cases[] = {
        {"no wind", {{false, 0.5f, 0.0f}}, 0.0f},
        {"strength 0.5, negative gust counts as 0", {{true, 0.5f, -1.0f}}, 1.5f},
        {"gust adds to the strength", {{true, 0.5f, 0.5f}}, 3.0f},
        {"strength at the threshold", {{true, 1e-4f, 0.0f}}, 0.0f},
        {"strength 0.00005", {{true, 0.00005f, 2.0f}}, 0.0f},
        {"just past the threshold", {{true, 2e-4f, 0.0f}}, 6e-4f},
        {"the largest slot wins", {{true, 0.5f, 0.0f}, {true, 1.0f, 0.0f}, {false, 9.0f, 0.0f}}, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The renderer is shared by all rows, so the three slots used by the longest row are
        // emptied first. Otherwise a material left in a higher slot could supply the largest
        // margin for a later, shorter row.
        for (size_t slot = 0; slot < 3; ++slot)
            renderer->setMaterial(static_cast<uint32_t>(slot), nullptr);
        for (size_t slot = 0; slot < c.slots.size(); ++slot) {
            auto material = std::make_shared<Material>("Leaves");
            material->windEnabled = c.slots[slot].enabled;
            material->windStrength = c.slots[slot].strength;
            material->windGust = c.slots[slot].gust;
            renderer->setMaterial(static_cast<uint32_t>(slot), material);
        }
        Math::Vector3 center, size;
        ResolveRendererBounds(entity, renderer, center, size);
        // The centre stays at the entity's position, so the margin is spread evenly over both
        // sides. It is added to the full extent: a cube of 2 with margin 3 measures 5, which is
        // 1.5 more on each side.
        EXPECT_FLOAT_EQ(center.x, 10.0f);
        EXPECT_FLOAT_EQ(center.y, 0.0f);
        for (float axis : {size.x, size.y, size.z})
            EXPECT_FLOAT_EQ(axis, 2.0f + c.margin);
    }

    // Filled with ones beforehand, so the zeros below prove that the outputs are written even when
    // there is no renderer.
    Math::Vector3 center {1.0f, 1.0f, 1.0f}, size {1.0f, 1.0f, 1.0f};
    ResolveRendererBounds(entity, nullptr, center, size);
    EXPECT_EQ(center, Math::Vector3::Zero);
    EXPECT_EQ(size, Math::Vector3::Zero);
}

TEST(EntityClassification, APosedSkinnedRendererOnASkinnedMeshGivesItsOwnBox)
{
    Scene scene("Skinned");
    Entity* entity = scene.createEntity("Character");
    auto* renderer = entity->addComponent<MeshRenderer>();
    auto mesh = Mesh::CreateCube(2.0f);
    // Both renderers share this mesh, so changing its skin weight flag in the loop affects them
    // together.
    renderer->setMesh(mesh);
    auto wind = std::make_shared<Material>("Cloth");
    wind->windEnabled = true;
    // This wind gives the plain box a margin of 3, which makes the two possible results easy to
    // tell apart: 3 for the skinned box and 5 for the other.
    wind->windStrength = 1.0f;
    renderer->setMaterial(wind);
    auto* skinned = entity->addComponent<SkinnedMeshRenderer>();
    skinned->setMesh(mesh);
    skinned->boundsPadding = 0.5f;

    struct Case {
        bool skinWeights, bones, enabled, skinnedBox;
    };
    // The first row meets all three conditions; each later row takes away one of them, and losing
    // any one falls back to the MeshRenderer's box.
    for (const Case& c : {Case {true, true, true, true}, Case {false, true, true, false},
             Case {true, false, true, false}, Case {true, true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.skinWeights << c.bones << c.enabled);
        mesh->hasSkinWeights = c.skinWeights;
        // Two identity matrices count as a pose without moving anything, so the box before padding
        // is still the cube's 2. An empty list means there is no pose.
        skinned->boneMatrices.assign(c.bones ? 2 : 0, Math::Matrix4x4::Identity);
        skinned->setEnabled(c.enabled);
        Math::Vector3 center, size;
        // Each row passes in the plain MeshRenderer; the skinned one has to be found through the
        // entity. Padding of 0.5 on both sides makes 2 + 0.5 + 0.5 = 3.
        ResolveRendererBounds(entity, renderer, center, size);
        // The skinned box is the mesh box padded by 0.5 on every side and never takes the wind margin.
        EXPECT_FLOAT_EQ(size.x, c.skinnedBox ? 3.0f : 2.0f + 3.0f);
    }
}

} // namespace
