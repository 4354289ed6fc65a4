/*
 * Exercises the entity hierarchy and transform services that modules call, against real scenes.
 * The fixture builds a small tree and looks each service up by name; a test sets state through
 * engine pointers, calls a slot with the entity's handle, then checks the returned value, the
 * output and the engine object. Listing and text slots follow a size-then-fill protocol in which 1
 * is success, 0 a buffer that is too short and -1 a refused call. An execution scope stays open
 * throughout, and the host forgets both scenes before they are destroyed.
 */
#include "Core/Math/Quaternion.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

// A root with a parent-and-child pair under it, and an entity of another scene.
class ModuleHierarchyTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = scene.createEntity("Root");
        parent = add("Parent", root);
        child = add("Child", parent);
        foreign = handleFor(otherScene.createEntity("Foreign"));
    }
    // Runs while both scenes are still alive, because fixture members are destroyed only after
    // TearDown returns. The host is told to forget a scene before its address becomes stale.
    void TearDown() override
    {
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&otherScene);
    }

    // Siblings are expected to list in the order they were added, so the order of these calls in a
    // test is part of its expected result.
    Entity* add(const char* name, Entity* under)
    {
        Entity* entity = scene.createEntity(name);
        if (under)
            entity->getTransform()->setParent(under->getTransform(), false);
        return entity;
    }

    // The handles `listEntities` gives, or a one-element {-1 result} marker when refused.
    std::vector<uint64_t> list(Entity* of, uint32_t scope, uint32_t filter)
    {
        // A null buffer with zero capacity asks only for the count. Any answer but 1 becomes the
        // marker, so refused cases can sit in the same expectation table as real lists.
        size_t count = 0;
        if (hierarchy.listEntities(handleFor(of), scope, filter, nullptr, 0, &count) != 1)
            return {~uint64_t(0)};
        std::vector<uint64_t> handles(count);
        EXPECT_EQ(
            hierarchy.listEntities(handleFor(of), scope, filter, handles.data(), handles.size(), &count), 1);
        return handles;
    }

    std::vector<uint64_t> handles(std::initializer_list<Entity*> entities)
    {
        std::vector<uint64_t> out;
        for (Entity* e : entities)
            out.push_back(handleFor(e));
        return out;
    }

    // Declared first: members are built in this order, so the scope is open before the services
    // are looked up, and it closes after both scenes are gone.
    ModuleHost::ExecutionScope scope;
    Scene scene {"Hierarchy"};
    Scene otherScene {"Other"};
    Entity* root = nullptr;
    Entity* parent = nullptr;
    Entity* child = nullptr;
    uint64_t foreign = 0;
    const SVHierarchyService& hierarchy = SlotFrame::service<SVHierarchyService>("Solvarin.Hierarchy");
    const SVTransformMatricesService& matrices
        = SlotFrame::service<SVTransformMatricesService>("Solvarin.TransformMatrices");
    const SVTransformEditsService& edits
        = SlotFrame::service<SVTransformEditsService>("Solvarin.TransformEdits");
    const SVTransformPosesService& poses
        = SlotFrame::service<SVTransformPosesService>("Solvarin.TransformPoses");
    const SVTransformWritesService& writes
        = SlotFrame::service<SVTransformWritesService>("Solvarin.TransformWrites");
    const SVLocalRotationsService& rotations
        = SlotFrame::service<SVLocalRotationsService>("Solvarin.LocalRotations");
    const SVLocalPositionsService& positions
        = SlotFrame::service<SVLocalPositionsService>("Solvarin.LocalPositions");
};

TEST_F(ModuleHierarchyTest, EverySlotFollowsTheFrame)
{
    // Raw bytes of exactly each output type's size, so the table can hold one kind of pointer for
    // outputs of different types.
    std::vector<uint8_t> countOut(sizeof(size_t)), infoOut(sizeof(SVEntityInfo)), lengthOut(sizeof(size_t)),
        matrixOut(sizeof(SVTransformMatrices)), poseOut(sizeof(SVQuaternionPose));
    const SVQuaternionPose pose {{1, 2, 3}, {0, 0, 0, 1}};
    // Builds the call for a text slot. The slot is captured by value because the returned lambda
    // outlives this parameter, while lengthOut is captured by reference and lives until the test
    // ends. The null buffer makes each call a pure length query.
    const auto copy = [&](auto slot) {
        return [&, slot](uint64_t e, uint64_t) {
            return slot(e, nullptr, 0, reinterpret_cast<size_t*>(lengthOut.data())) == 1;
        };
    };
    const std::vector<SlotFrame::Case> cases = {
        {"listEntities",
            [&](uint64_t e, uint64_t) {
                return hierarchy.listEntities(e, 4, 7, nullptr, 0, reinterpret_cast<size_t*>(countOut.data()))
                    == 1;
            },
            false, false, &countOut, false,
            [&](uint64_t e) { return hierarchy.listEntities(e, 4, 7, nullptr, 0, nullptr) != -1; }},
        {"describeEntity",
            [&](uint64_t e, uint64_t) {
                return hierarchy.describeEntity(e, reinterpret_cast<SVEntityInfo*>(infoOut.data()));
            },
            false, false, &infoOut, false, [&](uint64_t e) { return hierarchy.describeEntity(e, nullptr); }},
        {"copyName", copy(hierarchy.copyName), false, false, &lengthOut, false,
            [&](uint64_t e) { return hierarchy.copyName(e, nullptr, 0, nullptr) != -1; }},
        {"copyIdentifier", copy(hierarchy.copyIdentifier), false, false, &lengthOut},
        {"copyTag", copy(hierarchy.copyTag), false, false, &lengthOut},
        {"writeName", [&](uint64_t e, uint64_t) { return hierarchy.writeName(e, "Child"); }},
        {"writeTag", [&](uint64_t e, uint64_t) { return hierarchy.writeTag(e, "Untagged"); }},
        {"writeLayer", [&](uint64_t e, uint64_t) { return hierarchy.writeLayer(e, 0); }},
        {"readMatrices",
            [&](uint64_t e, uint64_t) {
                return matrices.readMatrices(e, reinterpret_cast<SVTransformMatrices*>(matrixOut.data()));
            },
            false, false, &matrixOut, false, [&](uint64_t e) { return matrices.readMatrices(e, nullptr); }},
        {"readLocalPose",
            [&](uint64_t e, uint64_t) {
                return poses.readLocalPose(e, reinterpret_cast<SVQuaternionPose*>(poseOut.data()));
            },
            false, false, &poseOut, true, [&](uint64_t e) { return poses.readLocalPose(e, nullptr); }},
        {"writeLocalPose", [&](uint64_t e, uint64_t) { return poses.writeLocalPose(e, &pose); }, false, false,
            nullptr, true, [&](uint64_t e) { return poses.writeLocalPose(e, nullptr); }},
        {"placeLookingAlong",
            [&](uint64_t e, uint64_t) { return poses.placeLookingAlong(e, {0, 0, 0}, {0, 0, 1}); },
            false, false, nullptr, true},
        {"writeLocalScale",
            [&](uint64_t e, uint64_t) { return edits.writeLocalScale(e, {1, 1, 1}); },
            false, false, nullptr, true},
        {"writeWorldPosition",
            [&](uint64_t e, uint64_t) { return writes.writeWorldPosition(e, {0, 1, 0}); },
            false, false, nullptr, true},
        {"writeWorldRotation",
            [&](uint64_t e, uint64_t) { return writes.writeWorldRotation(e, {0, 0, 0, 1}); },
            false, false, nullptr, true},
        {"writeLocalRotation",
            [&](uint64_t e, uint64_t) { return rotations.writeLocalRotation(e, {0, 0, 0, 1}); },
            false, false, nullptr, true},
        {"writeLocalPosition",
            [&](uint64_t e, uint64_t) { return positions.writeLocalPosition(e, {0, 0, 0}); },
            false, false, nullptr, true},
    };
    SlotFrame::check(cases, {scene, child, parent, handleFor(child), 0, foreign});
}

TEST_F(ModuleHierarchyTest, ListsByScopeAndFilterInTreeOrder)
{
    Entity* inactive = add("Inactive", parent);
    Entity* underInactive = add("UnderInactive", inactive);
    Entity* transient = add("Transient", parent);
    Entity* editorOnly = add("EditorOnly", parent);
    Entity* dying = add("Dying", parent);
    Entity* underDying = add("UnderDying", dying);
    // Only this entity is switched off. underInactive keeps its own flag, yet is expected only
    // where filter bit 1 is set, so an inactive ancestor is enough to leave an entity out.
    inactive->setActive(false);
    transient->setTransient(true);
    editorOnly->setEditorOnly(true);
    Entity* loose = scene.createEntity("Loose");

    EXPECT_EQ(list(parent, 2, 7),
        handles({child, inactive, underInactive, transient, editorOnly, dying, underDying}));
    // Stays open to the end of the test so that the requested destruction remains pending. dying
    // and underDying must drop out of the lists at once, although underDying is still turned into
    // a handle below.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestDestroyEntity(dying));
    // Scope 1 gives direct children, 2 the whole subtree without the entity itself, 3 the roots of
    // the scene and 4 the whole scene; 0 and 5 are refused. Filter bits admit kinds that are
    // otherwise left out: 1 inactive, 2 transient, 4 editor-only. Filter 1 on scope 2 thus gives
    // child, inactive and underInactive, while filter 8 lies outside the three bits and is
    // refused.
    const struct {
        uint32_t scope, filter;
        std::vector<uint64_t> expected;
    } cases[] = {
        {1, 7, handles({child, inactive, transient, editorOnly})},
        {2, 7, handles({child, inactive, underInactive, transient, editorOnly})},
        {2, 0, handles({child})},
        {2, 1, handles({child, inactive, underInactive})},
        {2, 2, handles({child, transient})},
        {2, 4, handles({child, editorOnly})},
        {1, 1, handles({child, inactive})},
        {3, 7, handles({root, loose})},
        {4, 0, handles({root, parent, child, loose})},
        {4, 7, handles({root, parent, child, inactive, underInactive, transient, editorOnly, loose})},
        {0, 7, {~uint64_t(0)}},
        {5, 7, {~uint64_t(0)}},
        {2, 8, {~uint64_t(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scope " + std::to_string(c.scope) + " filter " + std::to_string(c.filter));
        EXPECT_EQ(list(parent, c.scope, c.filter), c.expected);
    }
    // A dying entity lists nothing, not even itself.
    EXPECT_EQ(list(underDying, 1, 7), std::vector<uint64_t> {~uint64_t(0)});
}

TEST_F(ModuleHierarchyTest, ListingFollowsTheCallerBufferProtocol)
{
    add("Second", parent);
    const uint64_t owner = handleFor(parent);
    size_t count = 99;
    EXPECT_EQ(hierarchy.listEntities(owner, 0, 0, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(hierarchy.listEntities(owner, 1, 0, nullptr, 0, &count), 1);
    ASSERT_EQ(count, 2u);
    uint64_t buffer[2] = {7, 7};
    // A null buffer is only good for a size query with zero capacity. Claiming room for one entry
    // contradicts it, and the call is refused.
    EXPECT_EQ(hierarchy.listEntities(owner, 1, 0, nullptr, 1, &count), -1);
    // A short buffer returns 0, reports the two entries needed and is left as it was: buffer[0]
    // keeps its 7, so the caller gets no partial list.
    EXPECT_EQ(hierarchy.listEntities(owner, 1, 0, buffer, 1, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buffer[0], 7u);
    EXPECT_EQ(hierarchy.listEntities(owner, 1, 0, buffer, 2, &count), 1);
    EXPECT_EQ(buffer[0], handleFor(child));
}

// The three text slots share one signature, so one loop checks them. Lengths include the
// terminating zero: "Abcd" needs 5 bytes, "Enemy" 6 and the 16-character identifier 17.
TEST_F(ModuleHierarchyTest, CopiesTextsWithTheirTerminator)
{
    child->setName("Abcd");
    child->setTag("Enemy");
    const uint64_t entity = handleFor(child);
    const struct {
        const char* name;
        int32_t (*slot)(uint64_t, char*, size_t, size_t*);
        std::string expected;
    } cases[] = {
        {"name", hierarchy.copyName, "Abcd"},
        {"identifier", hierarchy.copyIdentifier, child->getUUIDString()},
        {"tag", hierarchy.copyTag, "Enemy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t length = 0;
        ASSERT_EQ(c.slot(entity, nullptr, 0, &length), 1);
        ASSERT_EQ(length, c.expected.size() + 1);
        std::vector<char> buffer(length, 'x');
        // One byte less would hold the characters but not the terminator. The slot refuses and
        // repeats the needed length; it does not truncate.
        EXPECT_EQ(c.slot(entity, buffer.data(), length - 1, &length), 0);
        EXPECT_EQ(length, c.expected.size() + 1);
        EXPECT_EQ(buffer[0], 'x');
        EXPECT_EQ(c.slot(entity, buffer.data(), length, &length), 1);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
    }
    EXPECT_EQ(child->getUUIDString().size(), 16u);
}

TEST_F(ModuleHierarchyTest, WritesNamesTagsAndLayersWithinTheirLimits)
{
    const uint64_t entity = handleFor(child);
    const std::string longest(1024, 'n'), tooLong(1025, 'n');
    EXPECT_TRUE(hierarchy.writeName(entity, longest.c_str()));
    EXPECT_EQ(child->getName(), longest);
    EXPECT_FALSE(hierarchy.writeName(entity, tooLong.c_str()));
    EXPECT_FALSE(hierarchy.writeName(entity, nullptr));
    EXPECT_EQ(child->getName(), longest);
    // Names stay unique in the scene.
    EXPECT_TRUE(hierarchy.writeName(entity, "Parent"));
    // Another entity already has this name, so the write succeeds but a different name is stored.
    // A caller that needs the final name has to read it back.
    EXPECT_NE(child->getName(), "Parent");
    EXPECT_TRUE(hierarchy.writeTag(entity, longest.c_str()));
    EXPECT_FALSE(hierarchy.writeTag(entity, tooLong.c_str()));
    EXPECT_EQ(child->getTag(), longest);
    EXPECT_TRUE(hierarchy.writeTag(entity, ""));
    EXPECT_EQ(child->getTag(), "");

    for (const int32_t layer : {0, 31, 32, -1}) {
        SCOPED_TRACE(layer);
        // Reset to 5, which is none of the tried values, so a refused write shows as an unchanged
        // layer.
        child->setLayer(5);
        const bool accepted = layer >= 0 && layer <= 31;
        EXPECT_EQ(hierarchy.writeLayer(entity, layer), accepted);
        EXPECT_EQ(child->getLayer(), accepted ? layer : 5);
    }
}

// active is the entity's own flag, while activeInHierarchy takes ancestors into account: with only
// the parent switched off, child reports 1 and 0.
TEST_F(ModuleHierarchyTest, DescribesFlagsAlsoOfEditorOnlyEntities)
{
    parent->setActive(false);
    child->setTransient(true);
    child->setEditorOnly(true);
    child->setLayer(9);
    SVEntityInfo info;
    ASSERT_TRUE(hierarchy.describeEntity(handleFor(child), &info));
    EXPECT_EQ(info.layer, 9);
    EXPECT_EQ(info.active, 1u);
    EXPECT_EQ(info.activeInHierarchy, 0u);
    EXPECT_EQ(info.transient, 1u);
    EXPECT_EQ(info.editorOnly, 1u);
}

// Matrices are column-major, with the translation in elements 12 to 14. The unscaled parent sits
// at x = 10 and child at local x = 1, so world[12] is 11; local[0] is the x scale of 2. Child is
// marked editor-only to show that such entities can still be read.
TEST_F(ModuleHierarchyTest, ReadsLocalAndWorldMatrices)
{
    parent->getTransform()->setLocalPosition({10, 0, 0});
    child->getTransform()->setLocalPosition({1, 2, 3});
    child->getTransform()->setLocalScale({2, 2, 2});
    child->setEditorOnly(true);
    SVTransformMatrices out;
    ASSERT_TRUE(matrices.readMatrices(handleFor(child), &out));
    EXPECT_FLOAT_EQ(out.local[0], 2.0f);
    EXPECT_FLOAT_EQ(out.local[12], 1.0f);
    EXPECT_FLOAT_EQ(out.world[12], 11.0f);
    EXPECT_FLOAT_EQ(out.world[13], 2.0f);
    EXPECT_FLOAT_EQ(out.world[15], 1.0f);

    child->getTransform()->setLocalScale({1, kNaN, 1});
    // The pattern makes sure that the zeros compared below were written by the failing call,
    // across the whole struct.
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_FALSE(matrices.readMatrices(handleFor(child), &out));
    const std::vector<uint8_t> zero(sizeof out, 0);
    EXPECT_EQ(std::memcmp(&out, zero.data(), sizeof out), 0);
}

// Each case starts from the same transform, tries one write and, if it must be refused, expects
// the transform to be as before. Unusable here means a non-finite number, or a rotation or
// direction too short to normalise.
TEST_F(ModuleHierarchyTest, TransformWritesRefuseUnusableValuesBeforeChangingAnything)
{
    const uint64_t entity = handleFor(child);
    Transform& t = *child->getTransform();
    // Four such components give a length of 2e-7: not zero, yet refused just as a zero rotation
    // is.
    const float tiny = 1e-7f;
    const struct {
        const char* name;
        std::function<bool()> write;
        bool accepted;
    } cases[] = {
        {"zero rotation", [&] { return rotations.writeLocalRotation(entity, {0, 0, 0, 0}); }, false},
        {"tiny rotation",
            [&] { return rotations.writeLocalRotation(entity, {tiny, tiny, tiny, tiny}); }, false},
        {"NaN rotation", [&] { return writes.writeWorldRotation(entity, {0, kNaN, 0, 1}); }, false},
        {"zero world rotation", [&] { return writes.writeWorldRotation(entity, {0, 0, 0, 0}); }, false},
        {"NaN scale", [&] { return edits.writeLocalScale(entity, {1, 1, kNaN}); }, false},
        {"infinite position",
            [&] {
                return positions.writeLocalPosition(entity, {std::numeric_limits<float>::infinity(), 0, 0});
            },
            false},
        {"NaN world position", [&] { return writes.writeWorldPosition(entity, {kNaN, 0, 0}); }, false},
        {"zero direction", [&] { return poses.placeLookingAlong(entity, {5, 5, 5}, {0, 0, 0}); }, false},
        {"NaN place position",
            [&] { return poses.placeLookingAlong(entity, {kNaN, 5, 5}, {0, 0, 1}); }, false},
        {"NaN pose position",
            [&] {
                const SVQuaternionPose pose {{kNaN, 0, 0}, {0, 0, 0, 1}};
                return poses.writeLocalPose(entity, &pose);
            },
            false},
        {"zero pose rotation",
            [&] {
                // The position is valid and the rotation is not, so a slot that stored the
                // position before checking the rotation would be caught.
                const SVQuaternionPose pose {{4, 4, 4}, {0, 0, 0, 0}};
                return poses.writeLocalPose(entity, &pose);
            },
            false},
        {"long rotation", [&] { return rotations.writeLocalRotation(entity, {0, 0, 0, 2}); }, true},
        {"zero scale", [&] { return edits.writeLocalScale(entity, {0, -1, 0}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.setLocalPosition({1, 2, 3});
        t.setLocalRotation(Math::Quaternion::FromEulerAngles({0.3f, 0.2f, 0.1f}));
        t.setLocalScale({1, 1, 1});
        const Math::Vector3 position = t.getLocalPosition();
        const Math::Quaternion rotation = t.getLocalRotation();
        EXPECT_EQ(c.write(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(t.getLocalPosition(), position);
            EXPECT_EQ(t.getLocalRotation().x, rotation.x);
            EXPECT_EQ(t.getLocalRotation().w, rotation.w);
            EXPECT_EQ(t.getLocalScale(), Math::Vector3(1, 1, 1));
        }
    }
    // Length 2 is usable: the slot normalises it, so w is stored as 1.
    ASSERT_TRUE(rotations.writeLocalRotation(entity, {0, 0, 0, 2}));
    EXPECT_FLOAT_EQ(t.getLocalRotation().w, 1.0f);
}

// The parent is moved and scaled but not rotated, so on x a world value is 10 + 2 * local, and on
// the other axes 2 * local. Writing world x = 12 must therefore store local (12 - 10) / 2 = 1.
TEST_F(ModuleHierarchyTest, WorldWritesLandInWorldSpaceUnderAParent)
{
    parent->getTransform()->setLocalPosition({10, 0, 0});
    parent->getTransform()->setLocalScale({2, 2, 2});
    const uint64_t entity = handleFor(child);
    ASSERT_TRUE(writes.writeWorldPosition(entity, {12, 4, 0}));
    const Math::Vector3 world = child->getTransform()->getPosition();
    EXPECT_NEAR(world.x, 12.0f, 1e-5f);
    EXPECT_NEAR(world.y, 4.0f, 1e-5f);
    EXPECT_NEAR(child->getTransform()->getLocalPosition().x, 1.0f, 1e-5f);

    ASSERT_TRUE(poses.placeLookingAlong(entity, {0, 0, 5}, {1, 0, 0}));
    EXPECT_NEAR(child->getTransform()->getPosition().z, 5.0f, 1e-5f);
    const Math::Vector3 forward = child->getTransform()->forward();
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);

    // This pose is local, and its rotation of length 4 is stored as length 1. Local x = 3 lands at
    // world 10 + 2 * 3 = 16.
    const SVQuaternionPose pose {{3, 2, 1}, {0, 0, 0, 4}};
    ASSERT_TRUE(poses.writeLocalPose(entity, &pose));
    SVQuaternionPose read;
    ASSERT_TRUE(poses.readLocalPose(entity, &read));
    EXPECT_EQ(read.position[0], 3.0f);
    EXPECT_FLOAT_EQ(read.rotation[3], 1.0f);
    EXPECT_NEAR(child->getTransform()->getPosition().x, 16.0f, 1e-5f);
}

} // namespace
