// The module water services: surfaces, impacts, regions, displacers and wave queries.
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleWaterDisplacers.h"
#include "Modules/Services/Rendering/ModuleWaveQueries.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Water/WaveQueryState.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace Solvarin;
using Solvarin::Testing::kNaN;

namespace {

/// A water body entity of the scene with a 10 x 10 square shoreline around its origin, listed and started.
WaterBody* addWater(Scene& scene, const char* name, Math::Vector3 position, bool ocean = false)
{
    Entity* entity = scene.createEntity(name);
    entity->getTransform()->setLocalPosition(position);
    auto* water = entity->addComponent<WaterBody>();
    water->ocean = ocean;
    // The points are relative to the entity: a body at x 1 covers x from -4 to 6.
    water->shoreline = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    // Called by hand after the position, the ocean flag and the shoreline are set, so the body
    // starts with its final values.
    water->OnStart();
    return water;
}

SVWaterDisplacer validDisplacer(float x = 0.0f)
{
    // Zeroing the record first also sets the reserved field to 0, which the service requires.
    SVWaterDisplacer d {};
    d.size = sizeof(SVWaterDisplacer);
    // The matrix is stored column by column, so the fourth row sits at 3, 7, 11 and 15 and must be
    // 0, 0, 0, 1. Element 12 is the negated x, as in the inverse of a move by x: a displacer at
    // 500 has -500 there.
    const float m[16] {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, 0, 0, 1};
    std::memcpy(d.transform, m, sizeof m);
    d.extents[0] = d.extents[1] = d.extents[2] = 1.0f;
    // The first parameter may be negative; the second may not.
    d.parameters[0] = -2.0f;
    d.parameters[1] = 0.5f;
    d.parameters[2] = 3.0f;
    // The accepted range for a weight ends at 1.5, so 0.25 leaves room for the cases that edit a
    // single weight.
    for (float& w : d.weights)
        w = 0.25f;
    return d;
}

// Runs the call on a new thread and returns its result. The join comes before the return, so the
// captured references stay valid for the whole call and the result is fully written when read.
bool onOtherThread(const std::function<bool()>& call)
{
    bool result = false;
    std::thread([&] { result = call(); }).join();
    return result;
}

} // namespace

class ModuleWaterTest : public testing::Test {
protected:
    // The list of bodies is static and would carry this test's bodies into the next one. Disabling
    // a body takes it off that list, so the loop walks a copy; walking the list itself would
    // change it underneath the iteration.
    void TearDown() override
    {
        for (WaterBody* body : std::vector<WaterBody*>(WaterBody::s_Bodies))
            body->OnDisable();
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVWaterSurfacesService& surfaces
        = SlotFrame::service<SVWaterSurfacesService>("Solvarin.WaterSurfaces");
    const SVWaterDescriptionsService& descriptions
        = SlotFrame::service<SVWaterDescriptionsService>("Solvarin.WaterDescriptions");
    // Version 2 is requested because sampleRegion is not part of version 1.
    const SVWaterRegionsService& regions
        = SlotFrame::service<SVWaterRegionsService>("Solvarin.WaterRegions", 2);
    const SVWaterDisplacersService& displacers
        = SlotFrame::service<SVWaterDisplacersService>("Solvarin.WaterDisplacers");
    const SVWaveQueriesService& waves = SlotFrame::service<SVWaveQueriesService>("Solvarin.WaveQueries");
};

TEST_F(ModuleWaterTest, SurfaceSlotsKeepTheSlotFrame)
{
    WaterBody* water = addWater(owner.scene, "Lake", {0.0f, 1.5f, 0.0f});
    // Each output is a byte buffer of exactly the record's size, so the check can inspect it
    // without knowing its type.
    std::vector<uint8_t> state(sizeof(SVWaterSurfaceState)), description(sizeof(SVWaterDescription));
    std::vector<uint8_t> level(sizeof(float)), sample(sizeof(SVWaterRegionSample));
    // Reading impacts needs room for the full ring of sixteen; with less, even an allowed call
    // would return 0 and look refused.
    SVWaterSurfaceImpact ring[16];
    size_t count = 0;
    // Builds a case with the fields that are the same for every water slot. The null-output call
    // defaults to empty for addImpact and setLevel, which have no output to leave out.
    const auto slot
        = [](const char* name, std::function<bool(uint64_t, uint64_t)> call, std::vector<uint8_t>* out,
              bool editorOnlyRefused, std::function<bool(uint64_t)> nullOut = {}) {
              return SlotFrame::Case {
                  name, std::move(call), false, true, out, editorOnlyRefused, std::move(nullOut)};
          };
    const uint64_t body = handleFor(water->getEntity());
    // The region slots pass true for the editor-only field because they refuse such callers; the
    // surface and description slots pass false.
    const std::vector<SlotFrame::Case> cases = {
        slot(
            "getSurfaceState",
            [&](uint64_t o, uint64_t b) {
                return surfaces.getSurfaceState(o, b, reinterpret_cast<SVWaterSurfaceState*>(state.data()))
                    == 1;
            },
            &state, false, [&](uint64_t o) { return surfaces.getSurfaceState(o, body, nullptr) == 1; }),
        slot(
            "addImpact", [&](uint64_t o, uint64_t b) { return surfaces.addImpact(o, b, 1, 2, 0.5f) == 1; },
            nullptr, false),
        slot(
            "readImpacts",
            [&](uint64_t o, uint64_t b) { return surfaces.readImpacts(o, b, ring, 16, &count) == 1; },
            nullptr, false,
            [&](uint64_t o) { return surfaces.readImpacts(o, body, ring, 16, nullptr) == 1; }),
        slot(
            "describeWater",
            [&](uint64_t o, uint64_t b) {
                return descriptions.describeWater(
                           o, b, reinterpret_cast<SVWaterDescription*>(description.data()))
                    == 1;
            },
            &description, false,
            [&](uint64_t o) { return descriptions.describeWater(o, body, nullptr) == 1; }),
        slot(
            "getLevel",
            [&](uint64_t o, uint64_t b) {
                return regions.getLevel(o, b, reinterpret_cast<float*>(level.data())) == 1;
            },
            &level, true, [&](uint64_t o) { return regions.getLevel(o, body, nullptr) == 1; }),
        slot(
            "setLevel", [&](uint64_t o, uint64_t b) { return regions.setLevel(o, b, 0.5f) == 1; }, nullptr,
            true),
        slot(
            "sampleRegion",
            [&](uint64_t o, uint64_t b) {
                return regions.sampleRegion(o, b, 1, 1, reinterpret_cast<SVWaterRegionSample*>(sample.data()))
                    == 1;
            },
            &sample, true, [&](uint64_t o) { return regions.sampleRegion(o, body, 1, 1, nullptr) == 1; }),
    };
    SlotFrame::World world = owner.world();
    // The calls take a second handle besides the caller's. It has to be the water body, or the
    // allowed calls would fail as well.
    world.second = body;
    SlotFrame::check(cases, world);
}

TEST_F(ModuleWaterTest, TheImpactRingKeepsSixteenSlotsInStorageOrder)
{
    WaterBody* water = addWater(owner.scene, "Pond", {});
    const uint64_t body = handleFor(water->getEntity());
    SVWaterSurfaceImpact ring[16];
    // The count starts at 99, so a 16 afterwards must have been written by the call.
    size_t count = 99;
    // A null output with capacity 0 is a valid way to ask for the count alone.
    ASSERT_EQ(surfaces.readImpacts(owner.handle, body, nullptr, 0, &count), 1);
    EXPECT_EQ(count, 16u);
    ASSERT_EQ(surfaces.readImpacts(owner.handle, body, ring, 16, &count), 1);
    // Slots that were never written hold time -100 and strength 0, and reading returns them with
    // the rest instead of skipping them.
    for (const auto& impact : ring) {
        EXPECT_EQ(impact.time, -100.0f);
        EXPECT_EQ(impact.strength, 0.0f);
    }
    EXPECT_EQ(surfaces.readImpacts(owner.handle, body, nullptr, 3, &count), -1) << "null out with a capacity";
    // The failed call also resets the count, which held 16 from the read before.
    EXPECT_EQ(count, 0u);

    // Both coordinates must be finite and the strength must lie between 0 and 1. NaN fails as a
    // strength too.
    for (const auto& [x, z, strength] : {std::tuple {kNaN, 0.0f, 0.5f}, {0.0f, kNaN, 0.5f},
             {0.0f, 0.0f, 1.5f}, {0.0f, 0.0f, -0.1f}, {0.0f, 0.0f, kNaN}})
        EXPECT_EQ(surfaces.addImpact(owner.handle, body, x, z, strength), 0);
    EXPECT_EQ(water->impactCount, 0u) << "refused impacts leave the ring";

    // Seventeen impacts go into sixteen slots: impact 1 lands in slot 0, impact 16 in slot 15, and
    // impact 17 wraps round to slot 0. The body's own count keeps rising to 17.
    for (int i = 1; i <= 17; ++i)
        ASSERT_EQ(surfaces.addImpact(owner.handle, body, float(i), 0.0f, 1.0f), 1);
    EXPECT_EQ(water->impactCount, 17u);
    // Overwrites what the earlier read left, so a partial copy by the next call would be visible.
    std::memset(ring, 0xAB, sizeof ring);
    // Too small a buffer gives 0, not -1, and the count still says 16 so that the caller knows how
    // much room is needed.
    EXPECT_EQ(surfaces.readImpacts(owner.handle, body, ring, 15, &count), 0);
    EXPECT_EQ(count, 16u);
    EXPECT_NE(ring[0].x, 17.0f) << "capacity 15 copies nothing";
    ASSERT_EQ(surfaces.readImpacts(owner.handle, body, ring, 16, &count), 1);
    // Slots come back in storage order, not by age: the newest impact is first, followed by the
    // oldest one left, number 2.
    EXPECT_EQ(ring[0].x, 17.0f) << "the 17th impact overwrote slot 0";
    EXPECT_EQ(ring[1].x, 2.0f);
    EXPECT_EQ(ring[15].x, 16.0f);

    // addImpact would refuse this value, so it is written straight into the ring to reach the
    // check on the reading side.
    water->impacts[3].z = kNaN;
    EXPECT_EQ(surfaces.readImpacts(owner.handle, body, ring, 16, &count), -1)
        << "a ring value that is not finite";
}

TEST_F(ModuleWaterTest, FindBodyTakesTheFirstEnabledBodyOfTheCallersScene)
{
    Scene& scene = owner.scene;
    // The bodies that must not be found stand far from the others, so each query point below tests
    // a single reason for being passed over.
    WaterBody* foreign = addWater(owner.otherScene, "Foreign", {100, 0, 0});
    WaterBody* second = addWater(scene, "Second", {1, 0, 0});
    WaterBody* first = addWater(scene, "First", {0, 0, 0});
    // Listing order decides between overlapping bodies: re-list "Second" after "First".
    second->OnDisable();
    // Second was created first, so creation order would give the opposite answer in the overlap
    // case.
    second->OnEnable();
    WaterBody* hidden = addWater(scene, "Hidden", {50, 0, 0});
    Entity* parent = scene.createEntity("Off");
    // The world position is kept while parenting, so the body still covers x 50 and only the
    // inactive parent hides it.
    hidden->getEntity()->getTransform()->setParent(parent->getTransform(), true);
    parent->setActive(false);
    WaterBody* disabled = addWater(scene, "Disabled", {-50, 0, 0});
    disabled->setEnabled(false);
    WaterBody* pair = addWater(scene, "Pair", {0, 0, 80});
    // Two points enclose no area, so this shoreline can contain no query point.
    pair->shoreline = {{-5, -5}, {5, 5}};

    // First covers x from -5 to 5 and Second from -4 to 6. A query at 0.5 is inside both and takes
    // the one listed first; 5.5 is inside Second alone.
    const struct {
        const char* name;
        float x, z;
        const WaterBody* expected;
    } cases[] = {
        {"overlap: the one listed first", 0.5f, 0.0f, first},
        {"only the second", 5.5f, 0.0f, second},
        {"another scene's body", 100.0f, 0.0f, nullptr},
        {"under an inactive parent", 50.0f, 0.0f, nullptr},
        {"disabled", -50.0f, 0.0f, nullptr},
        {"two-point shoreline", 0.0f, 80.0f, nullptr},
        {"nothing there", 30.0f, 30.0f, nullptr},
        {"not finite", kNaN, 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t expected = c.expected ? handleFor(c.expected->getEntity()) : 0;
        EXPECT_EQ(regions.findBody(owner.handle, c.x, c.z), expected);
    }
    // The same point finds a body on the main thread, so the thread is the reason for this
    // refusal.
    EXPECT_EQ(onOtherThread([&] { return regions.findBody(owner.handle, 0.5f, 0.0f) != 0; }), false);
    // The flag is cleared again afterwards, so the owner leaves the test as an ordinary caller.
    owner.owner->setEditorOnly(true);
    EXPECT_EQ(regions.findBody(owner.handle, 0.5f, 0.0f), 0u) << "an editor-only caller";
    owner.owner->setEditorOnly(false);
    (void)foreign;
}

TEST_F(ModuleWaterTest, RegionVersionsAndSamples)
{
    // Asks the host directly, since the fixture already holds version 2 and both tables are
    // compared here.
    const auto* v1
        = static_cast<const SVWaterRegionsService*>(ModuleHost::queryService("Solvarin.WaterRegions", 1));
    ASSERT_NE(v1, nullptr);
    // Version 2 is 40 bytes against 32, and the 8 bytes between them are the sampleRegion pointer.
    // A caller that holds version 1 must not call it.
    EXPECT_EQ(v1->size, 32u);
    EXPECT_EQ(v1->sampleRegion, nullptr) << "version 1 ends before sampleRegion";
    EXPECT_EQ(regions.size, 40u);
    // A version above the newest one gives null and does not fall back to version 2.
    EXPECT_EQ(ModuleHost::queryService("Solvarin.WaterRegions", 3), nullptr);

    WaterBody* water = addWater(owner.scene, "Sea", {0, 2, 0}, true);
    const uint64_t body = handleFor(water->getEntity());
    SVWaterRegionSample sample {};
    ASSERT_EQ(regions.sampleRegion(owner.handle, body, 1, 1, &sample), 1);
    // The height is the body's y position, and the depth of 1.2 is the value a new body starts
    // with.
    EXPECT_EQ(sample.height, 2.0f);
    EXPECT_EQ(sample.maxDepth, 1.2f);
    // The three states are separate bits: 1 + 2 + 4 = 7.
    EXPECT_EQ(sample.flags, 7u) << "ocean, enabled, active";
    EXPECT_EQ(sample.inside, 1u);
    // A point at x 6 is beyond the shoreline's edge at 5. The call still succeeds and reports this
    // through the inside field.
    ASSERT_EQ(regions.sampleRegion(owner.handle, body, 6, 1, &sample), 1);
    EXPECT_EQ(sample.inside, 0u);
    // The depth must be above zero. NaN is refused along with 0 and -1, and the sample from the
    // successful call before must be cleared.
    for (const float depth : {0.0f, -1.0f, kNaN}) {
        water->maxDepth = depth;
        EXPECT_EQ(regions.sampleRegion(owner.handle, body, 1, 1, &sample), 0) << depth;
        EXPECT_EQ(sample.height, 0.0f) << "zeroed";
    }
    // A level lies between 0 and 1, and the values just outside on both sides are refused.
    for (const float value : {1.01f, -0.01f, kNaN})
        EXPECT_EQ(regions.setLevel(owner.handle, body, value), 0) << value;
    // The loop above left the depth as NaN. Setting and reading the level work all the same, so
    // they do not depend on it.
    ASSERT_EQ(regions.setLevel(owner.handle, body, 0.75f), 1);
    float level = 0.0f;
    ASSERT_EQ(regions.getLevel(owner.handle, body, &level), 1);
    EXPECT_EQ(level, 0.75f);
}

TEST_F(ModuleWaterTest, DisplacerRecordsAreCheckedFieldByField)
{
    Entity* entity = owner.owner;
    // A displacer is identified by the pair of entity and component, so a real component is needed
    // before a record can be set.
    const uint64_t component = entity->addComponent<MeshRenderer>()->getInstanceId();
    const SVComponentHandle handle {owner.handle, component};
    // Each edit spoils one field of a valid record. The fourth row has a tolerance between 0.00005
    // and 0.001, weights reach up to and including 1.5, and negative zero passes where negative
    // values are refused, since -0 is not less than 0.
    const struct {
        const char* name;
        void (*edit)(SVWaterDisplacer&);
        int32_t expected;
    } cases[] = {
        {"valid", [](SVWaterDisplacer&) {}, 1},
        {"size 160", [](SVWaterDisplacer& d) { d.size = 160; }, 0},
        {"reserved 1", [](SVWaterDisplacer& d) { d.reserved = 1; }, 0},
        {"fourth row off by 0.001", [](SVWaterDisplacer& d) { d.transform[11] = 0.001f; }, 0},
        {"fourth row off by 0.00005", [](SVWaterDisplacer& d) { d.transform[11] = 0.00005f; }, 1},
        {"w of the fourth row", [](SVWaterDisplacer& d) { d.transform[15] = 1.001f; }, 0},
        {"transform not finite", [](SVWaterDisplacer& d) { d.transform[5] = kNaN; }, 0},
        {"extent 0", [](SVWaterDisplacer& d) { d.extents[1] = 0.0f; }, 0},
        {"parameter 88 -0", [](SVWaterDisplacer& d) { d.parameters[1] = -0.0f; }, 1},
        {"parameter 88 negative", [](SVWaterDisplacer& d) { d.parameters[1] = -0.01f; }, 0},
        {"parameter 84 not finite", [](SVWaterDisplacer& d) { d.parameters[0] = kNaN; }, 0},
        {"weight 1.6", [](SVWaterDisplacer& d) { d.weights[4] = 1.6f; }, 0},
        {"weight 1.5", [](SVWaterDisplacer& d) { d.weights[4] = 1.5f; }, 1},
        {"weight -0.1", [](SVWaterDisplacer& d) { d.weights[16] = -0.1f; }, 0},
        {"weight -0", [](SVWaterDisplacer& d) { d.weights[16] = -0.0f; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps one edit from leaking into the next.
        SVWaterDisplacer record = validDisplacer();
        c.edit(record);
        // The handle stays the same throughout, so accepted cases after the first replace its
        // record. The empty third argument means that no component is linked.
        EXPECT_EQ(displacers.setDisplacer(owner.handle, handle, {}, &record), c.expected);
    }
    const SVWaterDisplacer record = validDisplacer();
    EXPECT_EQ(displacers.setDisplacer(owner.handle, handle, {}, nullptr), 0);
    EXPECT_EQ(displacers.setDisplacer(owner.handle, {owner.foreign, component}, {}, &record), 0)
        << "a displacer handle on another entity";
    // Leaving the link out entirely is fine, as the cases above show; a link that names an entity
    // but no component is an error.
    EXPECT_EQ(displacers.setDisplacer(owner.handle, handle, {owner.handle, 0}, &record), 0)
        << "a linked handle without component";
    EXPECT_EQ(displacers.setDisplacer(owner.handle, {owner.handle, 123456789}, {}, &record), 0)
        << "no such component";
    EXPECT_EQ(onOtherThread([&] { return displacers.setDisplacer(owner.handle, handle, {}, &record) == 1; }),
        false);
    EXPECT_EQ(onOtherThread([&] { return displacers.removeDisplacer(owner.handle, handle) == 1; }), false);
    // The displacer set by the accepted cases is still there, so neither the refused records nor
    // the calls from the other thread removed it. A second removal finds nothing.
    EXPECT_EQ(displacers.removeDisplacer(owner.handle, handle), 1);
    EXPECT_EQ(displacers.removeDisplacer(owner.handle, handle), 0);
}

TEST_F(ModuleWaterTest, CaptureTakesFourLiveDisplacersInEntityOrder)
{
    Scene& scene = owner.scene;
    const WaterDisplacerFrameGPU empty = ModuleWaterDisplacers::capture(&scene);
    EXPECT_EQ(empty.count, 0.0f);
    static_assert(sizeof(WaterDisplacerFrameGPU) == 736);
    std::vector<Entity*> entities;
    std::vector<MeshRenderer*> parts;
    // Fills the scene up to its limit of 128. Each record carries its index as x, so element 12 of
    // a captured entry tells which entity it came from: entity 4 gives -4.
    for (int i = 0; i < 128; ++i) {
        entities.push_back(scene.createEntity("Displacer"));
        parts.push_back(entities.back()->addComponent<MeshRenderer>());
        const SVWaterDisplacer record = validDisplacer(float(i));
        ASSERT_EQ(displacers.setDisplacer(handleFor(entities.back()),
                      {handleFor(entities.back()), parts.back()->getInstanceId()}, {}, &record),
            1)
            << i;
    }
    Entity* extra = scene.createEntity("Extra");
    const uint64_t extraPart = extra->addComponent<MeshRenderer>()->getInstanceId();
    const SVWaterDisplacer record = validDisplacer(500.0f);
    EXPECT_EQ(displacers.setDisplacer(handleFor(extra), {handleFor(extra), extraPart}, {}, &record), 0)
        << "the 129th displacer of a scene";
    // Replacing an existing record needs no new place, so it works in a full scene. Entity 3 now
    // has x 500.
    EXPECT_EQ(displacers.setDisplacer(
                  handleFor(entities[3]), {handleFor(entities[3]), parts[3]->getInstanceId()}, {}, &record),
        1)
        << "re-setting one of the 128";

    // A disabled component is skipped by capture, though its record stays stored for now.
    parts[1]->setEnabled(false);
    // At most four displacers are captured, in entity order and not by position, so the one at x
    // 500 keeps third place.
    const WaterDisplacerFrameGPU frame = ModuleWaterDisplacers::capture(&scene);
    EXPECT_EQ(frame.count, 4.0f);
    // Entities 0, 2, 3 (re-set at x 500), 4: the disabled one is left out.
    EXPECT_EQ(frame.entries[0][12], -0.0f);
    EXPECT_EQ(frame.entries[1][12], -2.0f);
    EXPECT_EQ(frame.entries[2][12], -500.0f);
    EXPECT_EQ(frame.entries[3][12], -4.0f);
    // An entry is a flat run of floats: the transform at 0 to 15, the extents from 16, the
    // parameters at 20, 22 and 23, and the weights from 24 to 40. The places in between, 19, 21
    // and 41, must be zero.
    EXPECT_EQ(frame.entries[0][16], 1.0f) << "extents";
    EXPECT_EQ(frame.entries[0][19], 0.0f);
    EXPECT_EQ(frame.entries[0][20], -2.0f) << "parameter 84";
    EXPECT_EQ(frame.entries[0][21], 0.0f);
    EXPECT_EQ(frame.entries[0][22], 0.5f) << "parameter 88";
    EXPECT_EQ(frame.entries[0][23], 3.0f) << "parameter 92";
    EXPECT_EQ(frame.entries[0][40], 0.25f) << "the last weight";
    EXPECT_EQ(frame.entries[0][41], 0.0f);
    EXPECT_TRUE(std::all_of(frame.wake, frame.wake + 4, [](float v) { return v == 0.0f; }));

    // The disabled component stays until a later setDisplacer prunes it: the 129th now fits.
    EXPECT_EQ(displacers.setDisplacer(handleFor(extra), {handleFor(extra), extraPart}, {}, &record), 1);

    // With entities 0 and 2 forgotten and entity 1 pruned by the call above, entity 3 is first in
    // order, which gives -500.
    ModuleWaterDisplacers::forgetOwner(handleFor(entities[0]));
    ModuleWaterDisplacers::forgetOwner(handleFor(entities[2]));
    const WaterDisplacerFrameGPU later = ModuleWaterDisplacers::capture(&scene);
    EXPECT_EQ(later.entries[0][12], -500.0f) << "forgotten owners are gone";

    // Fewer than four: the rest of the slots keep the identity.
    for (Entity* entity : entities)
        ModuleWaterDisplacers::forgetOwner(handleFor(entity));
    // Only Extra is left, so the count is 1. Entry 1 shows the identity: ones at 0 and 15 and no
    // translation at 12.
    const WaterDisplacerFrameGPU one = ModuleWaterDisplacers::capture(&scene);
    EXPECT_EQ(one.count, 1.0f);
    EXPECT_EQ(one.entries[1][0], 1.0f);
    EXPECT_EQ(one.entries[1][15], 1.0f);
    EXPECT_EQ(one.entries[1][12], 0.0f);
    // A null scene gives an empty frame.
    EXPECT_EQ(ModuleWaterDisplacers::capture(nullptr).count, 0.0f);
    // Drops the last record, so the test leaves none of its displacers behind.
    ModuleWaterDisplacers::forgetOwner(handleFor(extra));
}

TEST_F(ModuleWaterTest, WaveQueriesKeepFourPerSceneOnOneOceanBody)
{
    Scene& scene = owner.scene;
    const uint64_t sea = handleFor(addWater(scene, "Sea", {0, 2, 0}, true)->getEntity());
    // A real ocean as well, so its refusal further down can only come from the rule of one body
    // per scene.
    WaterBody* otherSeaBody = addWater(scene, "Other sea", {0, 2, 50}, true);
    const uint64_t otherSea = handleFor(otherSeaBody->getEntity());
    const uint64_t lake = handleFor(addWater(scene, "Lake", {0, 0, 90})->getEntity());
    const uint64_t part = owner.owner->addComponent<MeshRenderer>()->getInstanceId();
    const SVComponentHandle mine {owner.handle, part};

    EXPECT_EQ(waves.createQuery(owner.handle, mine, lake), 0u) << "not an ocean";
    EXPECT_EQ(waves.createQuery(owner.handle, {owner.handle, 0}, sea), 0u) << "no component";
    EXPECT_EQ(onOtherThread([&] { return waves.createQuery(owner.handle, mine, sea) != 0; }), false);
    std::vector<uint64_t> ids;
    // All four queries use the same component, so the limit counts queries and not components.
    for (int i = 0; i < 4; ++i)
        ids.push_back(waves.createQuery(owner.handle, mine, sea));
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](uint64_t id) { return id != 0; }));
    EXPECT_LT(ids[0], ids[3]);
    EXPECT_EQ(waves.createQuery(owner.handle, mine, sea), 0u) << "a fifth query";
    // One place has to be free here; otherwise the limit of four would refuse the other sea and
    // hide the rule being tested.
    ASSERT_EQ(waves.releaseQuery(owner.handle, ids[3]), 1);
    EXPECT_EQ(waves.createQuery(owner.handle, mine, otherSea), 0u) << "a second body in the scene";
    ids[3] = waves.createQuery(owner.handle, mine, sea);
    EXPECT_GT(ids[3], ids[2]) << "ids are never reused";

    const uint64_t id = ids[0];
    std::vector<SVVec3> points(129, SVVec3 {1, 0, 2});
    SVWaveQueryInfo info {};
    // Too many points, no points and a null pointer are refused before the first valid submission,
    // so the serial of 1 seen later counts that submission alone.
    EXPECT_EQ(waves.submitPoints(owner.handle, id, points.data(), 129), 0);
    EXPECT_EQ(waves.submitPoints(owner.handle, id, points.data(), 0), 0);
    EXPECT_EQ(waves.submitPoints(owner.handle, id, nullptr, 2), 0);
    ASSERT_EQ(waves.submitPoints(owner.handle, id, points.data(), 3), 1);
    points[1].y = kNaN;
    // Two points are sent so that the NaN in the second is included. The call after it sends only
    // the first, valid point, so there the foreign caller is the sole reason for refusal.
    EXPECT_EQ(waves.submitPoints(owner.handle, id, points.data(), 2), 0);
    EXPECT_EQ(waves.submitPoints(owner.foreign, id, points.data(), 1), 0) << "another caller";
    // A null output with capacity 0 reads the info alone.
    ASSERT_EQ(waves.readResults(owner.handle, id, &info, nullptr, 0), 1);
    EXPECT_EQ(info.size, 24u);
    EXPECT_EQ(info.pointCount, 3u) << "failed submissions keep the old points";
    EXPECT_EQ(info.serial, 1u);
    // With no result yet the time is -1000, so a first completion at time 3 counts as newer.
    EXPECT_EQ(info.resultTime, -1000.0f);

    // A completion as the ocean delivers it.
    const auto active = ModuleWaveQueries::capture(&scene);
    ASSERT_EQ(active.size(), 4u);
    EXPECT_EQ(active[0].id, id);
    EXPECT_EQ(active[0].body, sea);
    // The shared pointer keeps the state alive after the query is dropped, which the checks near
    // the end depend on.
    const std::shared_ptr<WaveQueryState> state = active[0].state;
    // Plays the part of the ocean: under the lock, a completion is dropped when its serial is no
    // longer current or its time is older than the stored result. Otherwise it writes one result
    // per point, with a height of 7.
    const auto complete = [&](uint64_t serial, float time) {
        std::lock_guard lock(state->mutex);
        if (state->serial != serial || time < state->resultTime)
            return;
        state->results.assign(state->points.size(), {7.0f, 0.0f, 0.0f, 0.0f});
        state->resultTime = time;
        state->ready = true;
    };
    // Serial 1 is current and 3 is later than -1000, so this completion is accepted.
    complete(1, 3.0f);
    SVWaveSample samples[4] {};
    // Takes the NaN out again so that the next submission is valid.
    points[1].y = 0.0f;
    // Again three points, so the serial stays at 1 and the finished results remain readable. They
    // belong to the earlier submission until a new completion arrives.
    ASSERT_EQ(waves.submitPoints(owner.handle, id, points.data(), 3), 1);
    ASSERT_EQ(waves.readResults(owner.handle, id, &info, samples, 4), 1);
    EXPECT_EQ(info.ready, 1u) << "the same count keeps the results";
    EXPECT_EQ(samples[2].height, 7.0f);
    // Too little room gives 0, while a bad argument or the wrong caller gives -1. Only the latter
    // clears the info.
    EXPECT_EQ(waves.readResults(owner.handle, id, &info, samples, 2), 0) << "capacity below the count";
    EXPECT_EQ(info.pointCount, 3u) << "the info is still filled";
    EXPECT_EQ(waves.readResults(owner.handle, id, nullptr, samples, 4), -1);
    EXPECT_EQ(waves.readResults(owner.handle, id, &info, nullptr, 4), -1);
    EXPECT_EQ(waves.readResults(owner.foreign, id, &info, samples, 4), -1);
    EXPECT_EQ(info.size, 0u) << "zeroed when refused";

    // Resetting raises the serial from 1 to 2. The late completion below still carries 1 and is
    // dropped, even though its time of 4 is newer.
    ASSERT_EQ(waves.resetQuery(owner.handle, id), 1);
    complete(1, 4.0f);
    ASSERT_EQ(waves.readResults(owner.handle, id, &info, samples, 4), 1);
    EXPECT_EQ(info.ready, 0u) << "a completion after resetQuery";
    EXPECT_EQ(info.serial, 2u);
    // Going from three points to two makes the old results unusable, so the serial rises to 3.
    ASSERT_EQ(waves.submitPoints(owner.handle, id, points.data(), 2), 1);
    ASSERT_EQ(waves.readResults(owner.handle, id, &info, samples, 4), 1);
    EXPECT_EQ(info.serial, 3u) << "a new count raises the serial";

    // The results mean different things: readResults reports refusal as -1, so its call tests for
    // that, while the others test for the 1 of success.
    for (auto&& call : std::vector<std::function<bool()>> {
             [&] { return waves.submitPoints(owner.handle, id, points.data(), 2) == 1; },
             [&] { return waves.readResults(owner.handle, id, &info, samples, 4) != -1; },
             [&] { return waves.resetQuery(owner.handle, id) == 1; },
             [&] { return waves.releaseQuery(owner.handle, id) == 1; }})
        EXPECT_FALSE(onOtherThread(call));

    // The body stops being an ocean: the next prune drops every query and discards in-flight results.
    WaterBody* seaBody = ModuleHost::resolve(sea)->getComponent<WaterBody>();
    // Nothing happens to the queries at this moment; the capture that follows does the pruning.
    seaBody->ocean = false;
    EXPECT_TRUE(ModuleWaveQueries::capture(&scene).empty());
    EXPECT_EQ(waves.readResults(owner.handle, id, &info, samples, 4), -1);
    {
        // The serial went from 3 to 4 when the query was dropped, so a completion still under way
        // with serial 3 would no longer match.
        std::lock_guard lock(state->mutex);
        EXPECT_FALSE(state->ready);
        EXPECT_EQ(state->serial, 4u);
    }

    seaBody->ocean = true;
    const uint64_t again = waves.createQuery(owner.handle, mine, sea);
    ASSERT_NE(again, 0u);
    // The forgotten entity is the water body, not the caller that made the query, and the query
    // disappears all the same.
    ModuleWaveQueries::forgetOwner(sea);
    EXPECT_EQ(waves.releaseQuery(owner.handle, again), 0) << "forgetting the body erases its queries";
    (void)otherSeaBody;
}
