/*
 * Fires a pistol whose shot logic sits in fake module entries, through a real controller, scene
 * and physics world. SetUp builds the policy from the tables and installs its resolver before it
 * adds the controller; handleFire then leads to shot, which calls back into the host to trace,
 * prepare and commit. The impact and blood entries log what follows. Tests read the outcome from
 * the shared s_pistol, which SetUp resets, and from the zombie's health. Those that move or add a
 * collider update the world before they fire.
 */
#include "Modules/Services/Actors/ModuleFirstPersonShot.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Services/Actors/ModuleEquipmentPolicy.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinFirstPerson.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/ScopedPolicyResolver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// What the module pistol saw: one shot traces straight ahead, prepares 35 damage and commits,
// then tries the calls a faulty module might make.
struct Pistol {
    std::vector<SVFirstPersonContact> contacts;
    std::vector<std::string> log;
    // Start at 9 because the tests expect 0: a call that was skipped cannot pass for one that was
    // refused.
    uint32_t prepareAgain = 9, commitAgain = 9, prepareZero = 9, prepareBeyond = 9, traceNull = 9;
    int32_t region = -1;
    uint64_t character = 0;
    // What a faulty module keeps past its call.
    const SVFirstPersonShotHost* keptHost = nullptr;
    void* keptContext = nullptr;
} s_pistol;

int32_t shot(const SVHostAPI*, uint64_t, uint64_t, uint64_t, const SVFirstPersonShotRequest* request,
    const SVFirstPersonShotHost* host, void* context)
{
    s_pistol.log.push_back("shot " + std::to_string(request->impactCounter));
    s_pistol.keptHost = host;
    s_pistol.keptContext = context;
    SVFirstPersonContact c {};
    const uint32_t n = host->trace(context, request->aim[0], request->aim[1], request->aim[2], 0.0f, &c);
    // Recorded before the miss is tested, so contacts grows by one with each shot, whether or not
    // it hit.
    s_pistol.contacts.push_back(c);
    // Zero means that the trace met nothing, so there is no contact number to prepare or commit.
    if (n == 0)
        return 1;
    const SVFirstPersonImpact impact {35.0f, {1.0f, 470.0f, 1.0f, 0.0f}, 0};
    host->prepare(context, n, &impact);
    // Three refusals follow: contact n is already prepared, 0 names no contact, and n + 1 was not
    // traced. After a first trace that returned 1, they use 1, 0 and 2.
    s_pistol.prepareAgain = host->prepare(context, n, &impact);
    s_pistol.prepareZero = host->prepare(context, 0, &impact);
    s_pistol.prepareBeyond = host->prepare(context, n + 1, &impact);
    host->commit(context, n);
    // If the second commit counted, a plain hit would take 35 twice and leave 30 health instead of
    // 65.
    s_pistol.commitAgain = host->commit(context, n);
    s_pistol.traceNull = host->trace(context, 0, 0, -1, 0, nullptr);
    return 1;
}

int32_t worldImpact(const SVHostAPI*, uint64_t, const SVFirstPersonWorldImpact* impact)
{
    s_pistol.log.push_back("world impact surface " + std::to_string(impact->surface));
    return 1;
}

int32_t characterImpact(const SVHostAPI*, uint64_t, const SVFirstPersonCharacterImpact* impact)
{
    s_pistol.log.push_back("character impact");
    s_pistol.region = impact->region;
    s_pistol.character = impact->character;
    return 1;
}

int32_t bloodContact(const SVHostAPI*, uint64_t, const SVPlayerBloodContact*)
{
    s_pistol.log.push_back("blood contact");
    return 1;
}

// Only the shot entry is filled in. The two null slots show that firing does not depend on the
// other muzzle entries.
const SVFirstPersonMuzzleTable kMuzzle {
    .header = {.size = 32, .version = 10},
    .muzzleBinding = nullptr,
    .muzzleFlash = nullptr,
    .shot = &shot,
};
const SVFirstPersonWorldImpactTable kWorld {
    .header = {.size = 16, .version = 16}, .worldImpact = &worldImpact};
const SVFirstPersonCharacterImpactTable kCharacter {
    .header = {.size = 16, .version = 17},
    .characterImpact = &characterImpact,
};
const SVPlayerBloodContactTable kBlood {
    .header = {.size = 24, .version = 18},
    .bloodContact = &bloodContact,
    .reserved = nullptr,
};

// Members are built in order and destroyed in reverse. The resolver guard comes before the scene,
// so the controller is gone when the old lookup returns, and the scene comes before the world
// reference and entity pointers that lead into it.
struct ModulePistol : ::testing::Test {
    // The start-up policy lookup comes back when the test ends.
    Testing::ScopedPolicyResolver resolver {nullptr};
    ModuleHost::ExecutionScope sceneThread;
    Scene scene {"Shooting"};
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* player = scene.createEntity("Player");
    Entity* cameraEntity = scene.createEntity("Camera");
    Entity* zombie = scene.createEntity("Zombie");
    Entity* zone = scene.createEntity("LeftForeArmZone");
    FirstPersonController* fp = nullptr;
    Health* health = nullptr;

    void SetUp() override
    {
        s_pistol = {};
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        player->getTransform()->setLocalPosition({0, 1.02f, 0});
        player->addComponent<CharacterController>()->radius = 0.4f;
        cameraEntity->getTransform()->setParent(player->getTransform(), false);
        cameraEntity->addComponent<Camera>();
        zombie->getTransform()->setLocalPosition({0, 1.5f, -5});
        zombie->addComponent<PhysicsCollider>()->setSize({1, 3, 0.5f});
        health = zombie->addComponent<Health>();
        // The zone: a small collider in front of the body, a child of it.
        zone->getTransform()->setParent(zombie->getTransform(), false);
        // Relative to the zombie at (0, 1.5, -5), this puts the zone's centre at (0, 2.6, -4.5).
        // Tests that need a zone hit move it to the camera's height first.
        zone->getTransform()->setLocalPosition({0, 1.1f, 0.5f});
        zone->addComponent<PhysicsCollider>()->setSize({0.3f, 0.3f, 0.3f});

        const std::map<uint32_t, const void*> tables {
            {10, &kMuzzle}, {16, &kWorld}, {17, &kCharacter}, {18, &kBlood}};
        // The lookup copies the map, which is local to SetUp. The host is null because the fake
        // entries never read it.
        auto policy = Modules::Actors::buildEquipmentPolicy(
            "SampleGame.Pistol", 1, nullptr, [tables](uint32_t version, uint64_t) {
                const auto it = tables.find(version);
                return Modules::Actors::EquipmentPolicyTable {
                    it == tables.end() ? nullptr : it->second, nullptr};
            });
        // The captured shared pointer keeps the policy alive for as long as the resolver is
        // installed.
        FirstPersonController::setEquipmentPolicyResolver(
            [policy](const std::string&, Entity&) { return policy; });
        fp = player->addComponent<FirstPersonController>();
        fp->setEquipmentSelectionService("SampleGame.Pistol");
        world.update(kDt, false);
        fp->OnCreate();
        fp->OnUpdate(kDt);
        world.update(kDt, false);
    }
    void TearDown() override
    {
        // The scene manager is shared by the whole process, so Game mode would otherwise carry
        // over into later tests.
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
    }
    // Writes the three parameters that together describe a hit zone. A failed assertion leaves
    // only this helper: the test is marked as failed but carries on after the call.
    void writeZone(float region, float multiplier, float critical)
    {
        ASSERT_TRUE(ModuleEntityParameters::write(zone, "hitZone.region", region));
        ASSERT_TRUE(ModuleEntityParameters::write(zone, "hitZone.multiplier", multiplier));
        ASSERT_TRUE(ModuleEntityParameters::write(zone, "hitZone.critical", critical));
    }
};

TEST_F(ModulePistol, FiresTracesPreparesAndCommitsOnce)
{
    writeZone(3, 1, 1);
    const float height = cameraEntity->getTransform()->getPosition().y;
    // Set to the camera's height, so that the level shot meets the zone before the body behind it.
    zone->getTransform()->setPosition({0, height, -4.6f});
    world.update(kDt, false);

    fp->handleFire();
    ASSERT_EQ(s_pistol.contacts.size(), 1u);
    const SVFirstPersonContact& c = s_pistol.contacts[0];
    // Contacts are numbered from 1, which leaves 0 free to mean none.
    EXPECT_EQ(c.contact, 1u);
    EXPECT_EQ(c.region, 3u);
    EXPECT_EQ(c.critical, 1u);
    EXPECT_EQ(c.surface, 5u);
    EXPECT_EQ(s_pistol.prepareAgain, 0u);
    EXPECT_EQ(s_pistol.prepareZero, 0u);
    EXPECT_EQ(s_pistol.prepareBeyond, 0u);
    EXPECT_EQ(s_pistol.commitAgain, 0u);
    EXPECT_EQ(s_pistol.traceNull, 0u);
    // The exact order matters: the shot entry finishes its own logging first, then come the
    // character impact and the blood contact. No world impact is logged for a character.
    EXPECT_EQ(s_pistol.log,
        (std::vector<std::string> {"shot 0", "character impact", "blood contact"}));
    EXPECT_EQ(s_pistol.region, 3);
    // The ray met the zone's collider, but the impact names the zombie, the parent that owns the
    // health.
    EXPECT_EQ(s_pistol.character, handleFor(zombie));
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 65.0f);
    // The request carried 0, as "shot 0" in the log shows, and the counter has moved on by one
    // after the shot.
    EXPECT_EQ(fp->impactCounter(), 1u);
}

TEST_F(ModulePistol, AContextKeptPastItsShotIsRefused)
{
    fp->handleFire();
    ASSERT_NE(s_pistol.keptHost, nullptr);
    const SVFirstPersonShotHost* host = s_pistol.keptHost;
    const SVFirstPersonImpact impact {35.0f, {1.0f, 470.0f, 1.0f, 0.0f}, 0};
    // Three contexts are tried: the real one after its shot has ended, the address of an unrelated
    // live object, and null.
    for (void* context : {s_pistol.keptContext, static_cast<void*>(&s_pistol), static_cast<void*>(nullptr)}) {
        SVFirstPersonContact c {};
        c.region = 9;
        EXPECT_EQ(host->trace(context, 0, 0, -1, 0, &c), 0u);
        // A refused trace still clears its output, so the 9 set above must not survive.
        EXPECT_EQ(c.region, 0u);
        // Contact 1 was a good number during the shot, so the refusals here come from the context
        // and not from the contact.
        EXPECT_EQ(host->prepare(context, 1, &impact), 0u);
        EXPECT_EQ(host->commit(context, 1), 0u);
        EXPECT_EQ(host->impactAudio(context, 1, 1), 0u);
    }
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 65.0f); // only the shot's own commit
}

TEST_F(ModulePistol, HitZoneParametersMustFormAZone)
{
    struct Case {
        float region, multiplier, critical;
        uint32_t expectRegion;
        float expectHealth;
    };
    const float height = cameraEntity->getTransform()->getPosition().y;
    zone->getTransform()->setPosition({0, height, -4.6f});
    world.update(kDt, false);
    // Health starts at 100 and a hit takes 35 times the multiplier. Region 2 at multiplier 2 takes
    // 70 and leaves 30. A fractional region, a region of 5, a negative multiplier or a critical of
    // 0.5 voids the whole zone, giving region 0 and a plain 65. Region 0 itself is a valid zone:
    // its multiplier of 0.5 takes 17.5 and leaves 82.5.
    for (const Case c : {Case {2, 2, 0, 2, 30}, Case {4.5f, 1, 0, 0, 65}, Case {5, 1, 0, 0, 65},
             Case {1, -0.5f, 0, 0, 65}, Case {1, 1, 0.5f, 0, 65}, Case {0, 0.5f, 0, 0, 82.5f}}) {
        SCOPED_TRACE(testing::Message() << c.region << " " << c.multiplier << " " << c.critical);
        writeZone(c.region, c.multiplier, c.critical);
        // Both carry over between shots, so each case starts again from full health and an empty
        // contact list.
        health->reset();
        s_pistol.contacts.clear();
        fp->handleFire();
        ASSERT_EQ(s_pistol.contacts.size(), 1u);
        EXPECT_EQ(s_pistol.contacts[0].region, c.expectRegion);
        EXPECT_FLOAT_EQ(health->getCurrentHealth(), c.expectHealth);
    }
}

TEST_F(ModulePistol, NothingButTheWorldAheadIsAWorldImpact)
{
    scene.destroyEntity(zombie);
    Entity* wall = scene.createEntity("Wall");
    wall->getTransform()->setLocalPosition({0, 2, -8});
    wall->addComponent<PhysicsCollider>()->setSize({10, 4, 0.5f});
    wall->getComponent<PhysicsCollider>()->surfaceId = PhysicsCollider::SurfaceType::Stone;
    world.update(kDt, false);
    fp->handleFire();
    // The Stone surface set on the wall arrives as 2. Comparing the whole log also rules out a
    // character impact or blood contact beside the world impact.
    EXPECT_EQ(s_pistol.log, (std::vector<std::string> {"shot 0", "world impact surface 2"}));
}

} // namespace
