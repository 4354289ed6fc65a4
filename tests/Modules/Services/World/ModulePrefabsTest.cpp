/*
 * Checks the prefab service that modules call through a table of functions: a scene file or a JSON
 * document becomes an id, and the id is then described, retained, spawned or released. The fixture
 * writes small scene files into a temporary project, loads the project's modules and hands out
 * handles of entities in two scenes, because an id is usable across one scene but not from
 * another. Refusals show as 0, false or zeroed output, so most tests set an accepted call beside
 * its refused neighbours. Where the service does not show which document an id stands for, the
 * tests ask ModulePrefabs directly.
 */
#include "Modules/Services/World/ModulePrefabs.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include "Support/ModuleFixtures.h"
#include "Support/NonFinite.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;
using namespace Solvarin;

namespace {

namespace fs = std::filesystem;

using Solvarin::Testing::kNaN;

// Returns a record that spawnPrefab accepts as it stands, so a test changes just the field it is
// about. The name pointer is stored, not copied, so its text must live until the spawn call is
// done.
SVPrefabSpawn identitySpawn(const char* name = nullptr)
{
    // The braces zero every field, which leaves parent, position and transient at 0. Size, scale
    // and rotation must then be filled in, since a zero in them is refused.
    SVPrefabSpawn spawn {};
    spawn.size = sizeof spawn;
    spawn.scale[0] = spawn.scale[1] = spawn.scale[2] = 1.0f;
    // Rotation is stored as x, y, z, w, so (0, 0, 0, 1) is the identity quaternion.
    spawn.rotation[3] = 1.0f;
    spawn.active = 1;
    spawn.name = name;
    return spawn;
}

// Saves a scene of `roots` root entities named "Root<i>", the first with `children` children.
void writeTemplate(const std::string& path, int roots, int children)
{
    // The scene lives just for this call; the tests see nothing but the saved file.
    Scene scene("Template");
    Entity* first = nullptr;
    for (int i = 0; i < roots; ++i) {
        Entity* root = scene.createEntity("Root" + std::to_string(i));
        // Keeps pointing at Root0 however many roots follow. With children above 0, roots must be
        // at least 1, or there is no entity to hang them on.
        first = first ? first : root;
    }
    for (int i = 0; i < children; ++i)
        scene.createEntity("Part" + std::to_string(i))
            ->getTransform()
            ->setParent(first->getTransform(), false);
    fs::create_directories(fs::path(path).parent_path());
    // A fatal assertion leaves this helper but not its caller, and it compiles here because the
    // function returns void.
    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, path));
    // Leaves the scene file alone in its folder if saving made a backup. Removing a path that does
    // not exist is not an error.
    fs::remove(path + ".bak");
}

} // namespace

// A project whose Scenes/crate.sscene holds Root0 with two children and Scenes/pair.sscene two roots; its
// modules are loaded, and the owner (a child of Parent) and a second entity lie in one scene.
class ModulePrefabsTest : public testing::Test {
protected:
    // The files come first because loadProject needs the project folder in place, and the scenes
    // come before the handles taken from their entities.
    void SetUp() override
    {
        writeFile(project / "Project.sproj", "{}");
        writeTemplate(project / "Scenes/crate.sscene", 1, 2);
        writeTemplate(project / "Scenes/pair.sscene", 2, 0);
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // modules.
        ASSERT_TRUE(GameModules::loadProject(project.path().string(),
            json::array({SolvarinTest::fixtureModuleEntry(project.path(), "Fixture")}), error))
            << error;
        scene = std::make_unique<Scene>("Play");
        other = std::make_unique<Scene>("Other");
        parent = scene->createEntity("Parent");
        ownerEntity = scene->createEntity("Owner");
        // Gives the owner a real parent, which the slot check at the end of the fixture's tests
        // passes on beside the owner.
        ownerEntity->getTransform()->setParent(parent->getTransform(), false);
        owner = handleFor(ownerEntity);
        second = handleFor(scene->createEntity("Second"));
        // Lies in the other scene, so a call made with it must not reach ids of the first scene.
        foreign = handleFor(other->createEntity("Foreign"));
    }
    void TearDown() override
    {
        // The host is told about each scene while its pointer is still valid. The modules are
        // cleared last, when both scenes are gone.
        ModuleHost::forgetScene(scene.get());
        ModuleHost::forgetScene(other.get());
        scene.reset();
        other.reset();
        GameModules::clear();
    }

    // Describes a prefab and returns zeros when the call is refused, so tests can read an entity
    // count of 0 as "not usable by this caller".
    SVPrefabInfo describe(uint64_t by, uint64_t prefab)
    {
        // Starts at 99 so that a refused call has to overwrite both fields; an untouched record
        // would fail the check below.
        SVPrefabInfo info {99, 99};
        if (!prefabs.describePrefab(by, prefab, &info)) {
            // The bitwise or is 0 only if both counts are 0.
            EXPECT_EQ(info.entityCount | info.rootCount, 0u);
        }
        return info;
    }

    // Declared first, so it is built before the other members and destroyed after them; the scope
    // is open for the whole test, SetUp and TearDown included.
    ModuleHost::ExecutionScope executing;
    TempFolder project;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Scene> other;
    Entity* parent = nullptr;
    Entity* ownerEntity = nullptr;
    uint64_t owner = 0;
    uint64_t second = 0;
    uint64_t foreign = 0;
    // Bound while the fixture is constructed, before SetUp loads the project, so the service has
    // to be available without one.
    const SVPrefabsService& prefabs
        = *static_cast<const SVPrefabsService*>(ModuleHost::queryService("Solvarin.Prefabs", 1));
};

// Each refused path differs from the good one in a single respect: its extension, its form, where
// it leads, or what the file holds.
TEST_F(ModulePrefabsTest, LoadsOnlySceneFilesInsideTheProject)
{
    // The outside folder is named like the project with "-out" added. Its full path therefore
    // begins with the project's path as text, and comparing bare prefixes would take it for a part
    // of the project.
    writeTemplate(
        (project.path().parent_path() / (project.path().filename().string() + "-out/x.sscene")).string(), 1,
        0);
    fs::create_directories(project.path() / "Links");
    // "Links/out/x.sscene" has no ".." and starts inside the project, yet the link leads to the
    // outside folder. Refusing it takes a look at the resolved path.
    fs::create_symlink(project.path().string() + "-out", project.path() / "Links/out");
    writeFile(project / "Scenes/broken.sscene", "{ not json");
    // Holds the same bytes as the good scene, so its refusal comes from the extension and not from
    // the content.
    writeFile(project / "Scenes/crate.json", readFile(project / "Scenes/crate.sscene"));
    const std::string outside = "../" + project.path().filename().string() + "-out/x.sscene";
    // The absolute path and the one through "Scenes/.." both lead to the valid crate file, so they
    // are refused for how they are written.
    const struct {
        std::string path;
        bool loads;
    } cases[] = {
        {"Scenes/crate.sscene", true},
        {"Scenes/crate.SSCENE", false},
        {"Scenes/crate", false},
        {"Scenes/crate.json", false},
        {project / "Scenes/crate.sscene", false},
        {outside, false},
        {"Scenes/../Scenes/crate.sscene", false},
        {"Links/out/x.sscene", false},
        {"Scenes/missing.sscene", false},
        {"Scenes/broken.sscene", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(prefabs.loadPrefab(owner, c.path.c_str()) != 0, c.loads);
    }
    EXPECT_EQ(prefabs.loadPrefab(owner, nullptr), 0u);
    // The folder lies beside the project folder rather than in it, so it is removed separately.
    fs::remove_all(project.path().string() + "-out");
}

// The crate counts 1 root + 2 children = 3 entities and 1 root; the pair counts 2 entities that
// are both roots.
TEST_F(ModulePrefabsTest, CountsEntitiesAndRoots)
{
    const uint64_t crate = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    const uint64_t pair = prefabs.loadPrefab(owner, "Scenes/pair.sscene");
    EXPECT_EQ(describe(owner, crate).entityCount, 3u);
    EXPECT_EQ(describe(owner, crate).rootCount, 1u);
    EXPECT_EQ(describe(owner, pair).entityCount, 2u);
    EXPECT_EQ(describe(owner, pair).rootCount, 2u);
    EXPECT_FALSE(prefabs.describePrefab(owner, crate, nullptr));
}

// The cooked scene has 1 entity and the plain one 3, so the entity count tells which of the two
// files was read.
TEST_F(ModulePrefabsTest, APackagedProjectReadsTheCookedSibling)
{
    Scene cooked("Cooked");
    cooked.createEntity("Only");
    ASSERT_TRUE(SceneSerializer::SaveCookedRuntimeScene(&cooked, project / "Scenes/crate.scscene", false));
    // The host must drop the local scene before it is destroyed at the end of the test.
    ModuleHost::forgetScene(&cooked);
    EXPECT_EQ(describe(owner, prefabs.loadPrefab(owner, "Scenes/crate.sscene")).entityCount, 3u);
    // The file's text is no real archive: its presence alone turns the project into a packaged
    // one. Before this the cooked sibling is ignored, after it the same path gives 1 entity
    // instead of 3.
    writeFile(project / "Content.spak", "pak");
    EXPECT_EQ(describe(owner, prefabs.loadPrefab(owner, "Scenes/crate.sscene")).entityCount, 1u);
    EXPECT_EQ(describe(owner, prefabs.loadPrefab(owner, "Scenes/crate.scscene")).entityCount, 1u);
}

// Follows ids through load, retain and release. Loading twice gives two ids with two documents,
// while retaining gives a new id for the same document.
TEST_F(ModulePrefabsTest, IdsAreSharedWithinTheSceneAndReleasedOnce)
{
    const uint64_t first = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    const uint64_t again = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    ASSERT_NE(first, 0u);
    EXPECT_NE(again, first);
    EXPECT_NE(ModulePrefabs::document(owner, first), ModulePrefabs::document(owner, again));

    const uint64_t retained = prefabs.retainPrefab(owner, first);
    ASSERT_NE(retained, 0u);
    EXPECT_EQ(ModulePrefabs::document(owner, retained), ModulePrefabs::document(owner, first));
    // The second release fails because the id is already gone. The retained id still works, so a
    // document lives on while another id refers to it.
    EXPECT_TRUE(prefabs.releasePrefab(owner, first));
    EXPECT_FALSE(prefabs.releasePrefab(owner, first));
    EXPECT_EQ(describe(owner, retained).entityCount, 3u);

    // Another owner of the scene may use, spawn and release the id; one in another scene may not.
    const SVPrefabSpawn spawn = identitySpawn();
    EXPECT_EQ(describe(second, retained).entityCount, 3u);
    EXPECT_NE(prefabs.spawnPrefab(second, retained, &spawn), 0u);
    EXPECT_EQ(prefabs.retainPrefab(foreign, retained), 0u);
    EXPECT_EQ(describe(foreign, retained).entityCount, 0u);
    EXPECT_EQ(prefabs.spawnPrefab(foreign, retained, &spawn), 0u);
    EXPECT_FALSE(prefabs.releasePrefab(foreign, retained));
    EXPECT_EQ(ModulePrefabs::document(foreign, retained), nullptr);
    EXPECT_TRUE(prefabs.releasePrefab(second, retained));
    EXPECT_EQ(describe(owner, retained).entityCount, 0u);
    // Ids keep rising across scenes, so the foreign scene's new id cannot equal one handed out
    // earlier to the first scene.
    EXPECT_GT(prefabs.loadPrefab(foreign, "Scenes/crate.sscene"), again);
}

// An id belongs to the entity that loaded or retained it, even though others in the scene may use
// it. Forgetting the owner ends "mine", but "kept" refers to the same document on behalf of the
// second entity and survives.
TEST_F(ModulePrefabsTest, ForgettingAnOwnerDropsOnlyItsIds)
{
    const uint64_t mine = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    const uint64_t kept = prefabs.retainPrefab(second, mine);
    const uint64_t secondOwn = prefabs.loadPrefab(second, "Scenes/pair.sscene");
    ASSERT_NE(kept, 0u);
    GameModules::forgetEntity(ownerEntity);
    EXPECT_EQ(describe(second, mine).entityCount, 0u);
    EXPECT_EQ(prefabs.retainPrefab(second, mine), 0u);
    EXPECT_FALSE(prefabs.releasePrefab(second, mine));
    const SVPrefabSpawn spawn = identitySpawn();
    EXPECT_EQ(prefabs.spawnPrefab(second, mine, &spawn), 0u);
    EXPECT_EQ(describe(second, kept).entityCount, 3u);
    EXPECT_EQ(describe(second, secondOwn).entityCount, 2u);
}

// Changes one field of a good record per case. The values sit close to the limits: a name of 1024
// bytes passes and 1025 does not, and sizes of 71 and 73 are both refused because the size must
// match exactly.
TEST_F(ModulePrefabsTest, BadSpawnRecordsAreRefused)
{
    const uint64_t prefab = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    // Without a valid id every refusal below would pass for the wrong reason.
    ASSERT_NE(prefab, 0u);
    // Both texts outlive the loop because the records hold bare pointers into them.
    const std::string longest(1024, 'n');
    const std::string tooLong(1025, 'n');
    using Edit = void (*)(SVPrefabSpawn&, const std::string&, const std::string&);
    const struct {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the two names are
        // handed in as arguments.
        Edit edit;
        bool spawns;
    } cases[] = {
        {"as given", [](SVPrefabSpawn&, const std::string&, const std::string&) {}, true},
        {"size 71", [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.size = 71; }, false},
        {"size 73", [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.size = 73; }, false},
        {"NaN position",
            [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.position[1] = kNaN; }, false},
        {"zero scale", [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.scale[2] = 0.0f; },
            false},
        {"negative scale",
            [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.scale[0] = -2.0f; }, true},
        {"infinite scale",
            [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.scale[0] = INFINITY; }, false},
        {"zero rotation",
            [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.rotation[3] = 0.0f; }, false},
        {"tiny rotation",
            [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.rotation[3] = 1e-7f; }, false},
        {"NaN rotation",
            [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.rotation[0] = kNaN; }, false},
        {"active 2", [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.active = 2; }, false},
        {"transient 2", [](SVPrefabSpawn& s, const std::string&, const std::string&) { s.transient = 2; },
            false},
        {"name of 1024",
            [](SVPrefabSpawn& s, const std::string& ok, const std::string&) { s.name = ok.c_str(); }, true},
        {"name of 1025",
            [](SVPrefabSpawn& s, const std::string&, const std::string& bad) { s.name = bad.c_str(); },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps one edit from leaking into the next.
        SVPrefabSpawn spawn = identitySpawn();
        c.edit(spawn, longest, tooLong);
        EXPECT_EQ(prefabs.spawnPrefab(owner, prefab, &spawn) != 0, c.spawns);
    }
    EXPECT_EQ(prefabs.spawnPrefab(owner, prefab, nullptr), 0u);
    EXPECT_EQ(prefabs.spawnPrefab(owner, prefab + 1000, nullptr), 0u);
}

// The spawn makes a new entity that carries the record's name, parent, transform and flags, and
// puts the template's root under it: Ghost, then Root0, then two parts.
TEST_F(ModulePrefabsTest, SpawnAppliesTheRecordToANewRoot)
{
    const uint64_t prefab = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    SVPrefabSpawn spawn = identitySpawn("Ghost");
    spawn.parent = second;
    spawn.position[0] = 4.0f;
    spawn.scale[1] = 2.0f;
    // Not of unit length on purpose. The spawn normalizes it, so w comes back as 2 / 2 = 1; a
    // rotation too short to normalize, such as 1e-7, is refused instead.
    spawn.rotation[3] = 2.0f;
    spawn.active = 0;
    spawn.transient = 1;
    // A refused spawn returns 0, which the assertion below catches as a null entity.
    Entity* ghost = ModuleHost::resolve(prefabs.spawnPrefab(owner, prefab, &spawn));
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->getName(), "Ghost");
    EXPECT_EQ(ghost->getTransform()->getParent(), ModuleHost::resolve(second)->getTransform());
    EXPECT_EQ(ghost->getTransform()->getLocalPosition().x, 4.0f);
    EXPECT_EQ(ghost->getTransform()->getLocalScale().y, 2.0f);
    EXPECT_EQ(ghost->getTransform()->getLocalRotation().w, 1.0f);
    EXPECT_FALSE(ghost->isActive());
    ASSERT_EQ(ghost->getTransform()->getChildren().size(), 1u);
    Entity* crate = ghost->getTransform()->getChildren()[0]->getEntity();
    EXPECT_EQ(crate->getName(), "Root0");
    EXPECT_EQ(crate->getTransform()->getChildren().size(), 2u);
    // The flag reaches the template's own entities, not just the new root above them.
    EXPECT_TRUE(crate->isTransient());

    // A kept spawn with the template's name is saved, the transient one with all its entities is not.
    const SVPrefabSpawn kept = identitySpawn();
    Entity* solid = ModuleHost::resolve(prefabs.spawnPrefab(owner, prefab, &kept));
    ASSERT_NE(solid, nullptr);
    EXPECT_TRUE(solid->isActive());
    // Both spawns are in the scene at this point. If the transient one were saved too, the counts
    // below would be 2 roots and 4 parts instead of 1 and 2.
    const json saved = json::parse(SceneSerializer::SerializeScene(scene.get()));
    size_t roots = 0;
    size_t parts = 0;
    for (const json& entity : saved.at("entities")) {
        const std::string name = entity.value("name", "");
        EXPECT_NE(name, "Ghost");
        // The scene renames copies whose name is taken ("Root0 (1)").
        roots += name.rfind("Root0", 0) == 0;
        // rfind with position 0 matches only at the start of the name, and the comparison adds 1
        // or 0.
        parts += name.rfind("Part", 0) == 0;
    }
    EXPECT_EQ(roots, 1u);
    EXPECT_EQ(parts, 2u);

    // Releasing the prefab leaves what it spawned.
    EXPECT_TRUE(prefabs.releasePrefab(owner, prefab));
    EXPECT_EQ(ModuleHost::resolve(handleFor(solid)), solid);
}

TEST_F(ModulePrefabsTest, ParentsMustBeWritableNonEditorEntitiesOfTheScene)
{
    const uint64_t prefab = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    Entity* tool = scene->createEntity("Tool");
    tool->setEditorOnly(true);
    SVPrefabSpawn spawn = identitySpawn();
    // An entity of another scene, an editor-only entity of this scene, and a number that was never
    // handed out as a handle.
    for (const uint64_t bad : {foreign, handleFor(tool), uint64_t(123456789)}) {
        SCOPED_TRACE(bad);
        spawn.parent = bad;
        EXPECT_EQ(prefabs.spawnPrefab(owner, prefab, &spawn), 0u);
    }
    // An editor-only owner may not load, but spawns from an id it holds.
    ownerEntity->setEditorOnly(true);
    EXPECT_EQ(prefabs.loadPrefab(owner, "Scenes/crate.sscene"), 0u);
    // Clears the last bad parent, which would otherwise cause a refusal of its own.
    spawn.parent = 0;
    EXPECT_NE(prefabs.spawnPrefab(owner, prefab, &spawn), 0u);
    ownerEntity->setEditorOnly(false);
}

// Runs each slot of the service through the shared slot check. Each lambda takes the calling
// entity and a target and reduces the slot's answer to accepted or refused.
TEST_F(ModulePrefabsTest, SlotsFollowTheFrame)
{
    const uint64_t prefab = prefabs.loadPrefab(owner, "Scenes/crate.sscene");
    ASSERT_NE(prefab, 0u);
    // Raw bytes, so that the check can look at the output without knowing its type. The buffer
    // must not be resized, since the lambda writes through its data pointer.
    std::vector<uint8_t> infoOut(sizeof(SVPrefabInfo));
    const std::vector<SlotFrame::Case> cases = {
        {"loadPrefab",
            [&](uint64_t e, uint64_t) { return prefabs.loadPrefab(e, "Scenes/crate.sscene") != 0; }, false,
            false, nullptr, true},
        {"retainPrefab", [&](uint64_t e, uint64_t) { return prefabs.retainPrefab(e, prefab) != 0; }},
        {"describePrefab",
            [&](uint64_t e, uint64_t) {
                return prefabs.describePrefab(e, prefab, reinterpret_cast<SVPrefabInfo*>(infoOut.data()));
            },
            false, false, &infoOut, false,
            [&](uint64_t e) { return prefabs.describePrefab(e, prefab, nullptr); }},
        {"spawnPrefab",
            [&](uint64_t e, uint64_t target) {
                SVPrefabSpawn spawn = identitySpawn();
                // The target becomes the parent, so a spawn is judged by both entities.
                spawn.parent = target;
                return prefabs.spawnPrefab(e, prefab, &spawn) != 0;
            },
            false, true},
        {"releasePrefab",
            [&](uint64_t e, uint64_t) {
                // A release uses up its id, so every round releases a new copy retained through
                // the owner. Releasing the shared prefab itself would leave the other slots
                // without a valid id.
                const uint64_t copy = prefabs.retainPrefab(owner, prefab);
                return prefabs.releasePrefab(e, copy);
            }},
    };
    SlotFrame::check(cases, {*scene, ownerEntity, parent, owner, second, foreign});
}

// prepare turns a JSON document into an id without loading a scene file. It stores a document only
// if "entities" is a non-empty array whose entries have a uuid and, where a parent is given, a
// text for it.
TEST_F(ModulePrefabsTest, PreparedDocumentsNeedEntities)
{
    // Copies the document out, so the cases do not depend on the loaded id staying alive.
    const json crate
        = *ModulePrefabs::document(owner, prefabs.loadPrefab(owner, "Scenes/crate.sscene"));
    const struct {
        const char* name;
        json document;
        bool stored;
    } cases[] = {
        {"template", crate, true},
        {"not an object", json::array({crate}), false},
        {"no entities", json::object({{"name", "x"}}), false},
        {"null entities", json::object({{"entities", nullptr}}), false},
        {"empty array", json::object({{"entities", json::array()}}), false},
        {"empty object", json::object({{"entities", json::object()}}), false},
        {"entity without uuid", json::object({{"entities", json::array({{{"name", "x"}}})}}), false},
        {"parent not text",
            json::object({{"entities", json::array({{{"uuid", "1"}, {"parent", 5}}})}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No such model file is written by the fixture, so the document alone has to be enough.
        const uint64_t id = ModulePrefabs::prepare(owner, c.document, "Models/model.gltf");
        EXPECT_EQ(id != 0, c.stored);
        if (c.stored) {
            ASSERT_NE(ModulePrefabs::document(owner, id), nullptr);
            EXPECT_EQ(*ModulePrefabs::document(owner, id), crate);
            // A prepared id is shared within the scene just like a loaded one: the owner made it,
            // the second entity reads it.
            EXPECT_EQ(describe(second, id).rootCount, 1u);
        }
    }
    // The document is valid here, so the refusal comes from the unknown owner.
    EXPECT_EQ(ModulePrefabs::prepare(foreign + 1000, crate, "x"), 0u);
    EXPECT_EQ(ModulePrefabs::document(owner, 0), nullptr);
}
