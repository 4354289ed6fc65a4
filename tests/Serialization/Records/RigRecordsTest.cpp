/*
 * Checks the records of IK constraints, bone attachments and rotation animations, along with the
 * runtime behaviour those components rely on. A rig with values unlike the defaults goes through
 * the scene serializer in both encodings, so a field lost on the way shows up. The reader tests
 * then apply small hand-written records to single entities, to fix what an absent, out-of-range or
 * wrongly typed value does. The remaining tests cover track playback and sampling, definition
 * revisions and bone name matching without any records.
 */
#include "Serialization/Records/RigRecords.h"
#include "Serialization/Records/RotationAnimationRecord.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Support/SceneRoundTrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using nlohmann::json;

namespace {

// Compares component by component, so q and -q count as different here although they describe the
// same rotation.
void expectQuat(const Math::Quaternion& q, float x, float y, float z, float w)
{
    EXPECT_NEAR(q.x, x, 1e-6f);
    EXPECT_NEAR(q.y, y, 1e-6f);
    EXPECT_NEAR(q.z, z, 1e-6f);
    EXPECT_NEAR(q.w, w, 1e-6f);
}

// Exact equality is intended: a float written through double and read back gives the same float,
// so any difference is a real loss.
void expectVec(const Math::Vector3& a, const Math::Vector3& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

// 90 degrees about Y: the sine and cosine of the 45 degree half angle are both about 0.7071, so
// the length is already 1 and normalising on read does not visibly change it.
const Math::Quaternion kQuarterTurnY {0.0f, 0.70710677f, 0.0f, 0.70710677f};

// Rigged: both chains filled, an offset on the first chain, disabled. Plain:
// an offset is stored but not flagged, so it is not written.
void buildRig(Scene& scene)
{
    Entity* rigged = scene.createEntity("Rigged");
    auto* ik = rigged->addComponent<IKConstraint>();
    ik->setBones("hip", "knee", "ankle");
    ik->setRightBones("rhip", "rknee", "rankle");
    ik->target = {0.1f, 2.0f, -3.0f};
    ik->targetEntityUUID = "00000000000000ab";
    ik->targetOffset = {0.0f, 0.5f, 0.0f};
    // A newly created constraint has world set to true and both weights at 1, so false, 0.3 and
    // 0.75 would reveal a field that the reader skipped.
    ik->world = false;
    ik->weight = 0.3f;
    ik->rightTarget = {1.0f, 0.0f, 0.0f};
    // Not a valid UUID on purpose: the text must come back as written, without being parsed or
    // dropped.
    ik->rightTargetEntityUUID = "not parsed";
    ik->rightTargetOffset = {0.0f, 0.0f, 0.25f};
    ik->rightWorld = false;
    ik->rightWeight = 0.75f;
    ik->hasRotationOffset = true;
    ik->rotationOffset = kQuarterTurnY;
    // Disabled state is stored in two different places, which is why both this constraint and the
    // attachment below are switched off.
    ik->setEnabled(false);

    auto* attachment = rigged->addComponent<BoneAttachment>();
    attachment->boneName = "Bip01_R_Hand";
    attachment->sourceEntityUUID = "00000000000000cd";
    attachment->positionOffset = {0.1f, 0.2f, 0.3f};
    attachment->rotationOffset = {90.0f, 0.0f, -45.0f};
    attachment->scaleOffset = {2.0f, 2.0f, 0.5f};
    attachment->inheritBoneScale = true;
    attachment->positionStability = 0.25f;
    attachment->rotationStability = 1.0f;
    attachment->setEnabled(false);

    auto* spin = rigged->addComponent<RotationAnimation>();
    spin->setKeys({{0.0f, Math::Quaternion::Identity}, {1.5f, kQuarterTurnY}});

    Entity* plain = scene.createEntity("Plain");
    auto* bare = plain->addComponent<IKConstraint>();
    // hasRightRotationOffset stays false, and that flag, not the value, decides whether the offset
    // is written.
    bare->rightRotationOffset = kQuarterTurnY;
}

} // namespace

TEST(RigRecords, WrittenRecordsAndBothEncodingsRoundTrip)
{
    Scene source("Rig");
    buildRig(source);

    const json doc = json::parse(SceneSerializer::SerializeScene(&source));
    for (const json& e : doc["entities"]) {
        const json& components = e["components"];
        if (e["name"] == "Plain") {
            // components is const, and the library's const operator[] requires the key to exist.
            // Keys that may be absent are therefore tested with contains.
            EXPECT_FALSE(components["IKConstraint"].contains("rotationOffset"));
            EXPECT_FALSE(components["IKConstraint"].contains("rightRotationOffset"));
            EXPECT_FALSE(components["IKConstraint"].contains("enabled"));
            continue;
        }
        EXPECT_EQ(components["IKConstraint"]["enabled"], false);
        EXPECT_EQ(components["IKConstraint"]["rotationOffset"].size(), 4u);
        EXPECT_FALSE(components["BoneAttachment"].contains("enabled"));
        // The constraint carries "enabled" inside its own record, while the attachment's state
        // goes into the shared "$componentEnabled" map beside the records.
        EXPECT_EQ(components["$componentEnabled"]["BoneAttachment"], false);
        EXPECT_EQ(components["RotationAnimation"]["keys"].size(), 2u);
    }

    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "msgpack" : "json");
        // Each encoding reads into its own empty scene, so a value missed by the second pass
        // cannot be covered by the first.
        Scene target("Target");
        ASSERT_TRUE(roundTripScene(source, target, binary));

        const Entity* rigged = target.findEntityByName("Rigged");
        ASSERT_NE(rigged, nullptr);
        const auto* ik = rigged->getComponent<IKConstraint>();
        ASSERT_NE(ik, nullptr);
        EXPECT_EQ(ik->root, "hip");
        EXPECT_EQ(ik->mid, "knee");
        EXPECT_EQ(ik->end, "ankle");
        EXPECT_EQ(ik->rightRoot, "rhip");
        EXPECT_EQ(ik->rightMid, "rknee");
        EXPECT_EQ(ik->rightEnd, "rankle");
        expectVec(ik->target, {0.1f, 2.0f, -3.0f});
        expectVec(ik->targetOffset, {0.0f, 0.5f, 0.0f});
        expectVec(ik->rightTarget, {1.0f, 0.0f, 0.0f});
        expectVec(ik->rightTargetOffset, {0.0f, 0.0f, 0.25f});
        EXPECT_EQ(ik->targetEntityUUID, "00000000000000ab");
        EXPECT_EQ(ik->rightTargetEntityUUID, "not parsed");
        EXPECT_FALSE(ik->world);
        EXPECT_FALSE(ik->rightWorld);
        EXPECT_EQ(ik->weight, 0.3f);
        EXPECT_EQ(ik->rightWeight, 0.75f);
        EXPECT_TRUE(ik->hasRotationOffset);
        EXPECT_FALSE(ik->hasRightRotationOffset);
        expectQuat(ik->rotationOffset, kQuarterTurnY.x, kQuarterTurnY.y, kQuarterTurnY.z, kQuarterTurnY.w);
        EXPECT_FALSE(ik->isEnabled());

        const auto* a = rigged->getComponent<BoneAttachment>();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->boneName, "Bip01_R_Hand");
        EXPECT_EQ(a->sourceEntityUUID, "00000000000000cd");
        expectVec(a->positionOffset, {0.1f, 0.2f, 0.3f});
        expectVec(a->rotationOffset, {90.0f, 0.0f, -45.0f});
        expectVec(a->scaleOffset, {2.0f, 2.0f, 0.5f});
        EXPECT_TRUE(a->inheritBoneScale);
        EXPECT_EQ(a->positionStability, 0.25f);
        EXPECT_EQ(a->rotationStability, 1.0f);
        EXPECT_FALSE(a->isEnabled());

        const auto* spin = rigged->getComponent<RotationAnimation>();
        ASSERT_NE(spin, nullptr);
        ASSERT_EQ(spin->getKeys().size(), 2u);
        EXPECT_EQ(spin->getKeys()[1].time, 1.5f);
        expectQuat(
            spin->getKeys()[1].value, kQuarterTurnY.x, kQuarterTurnY.y, kQuarterTurnY.z, kQuarterTurnY.w);

        const auto* plain = target.findEntityByName("Plain")->getComponent<IKConstraint>();
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(plain->hasRotationOffset);
        EXPECT_FALSE(plain->hasRightRotationOffset);
        // "enabled" was absent from this record, and absence has to read as enabled.
        EXPECT_TRUE(plain->isEnabled());
    }
}

TEST(RigRecords, IKConstraintReaderRules)
{
    Scene scene("IK");
    Entity* entity = scene.createEntity("Leg");
    auto* ik = entity->addComponent<IKConstraint>();
    ik->setBones("hip", "knee", "ankle");
    ik->weight = 0.4f;
    ik->rotationOffset = kQuarterTurnY;
    ik->hasRotationOffset = true;
    // Taken after all setup, so only the record applied next can raise it.
    const uint64_t before = ik->getDefinitionRevision();

    // No "mid" and no "weight": the middle bone clears, the weight stays.
    ApplyIKConstraintRecord(*entity, json::parse(R"({"IKConstraint": {"root": "hip", "end": "ankle"}})"));
    EXPECT_EQ(ik->mid, "");
    EXPECT_EQ(ik->root, "hip");
    EXPECT_EQ(ik->weight, 0.4f);
    EXPECT_GT(ik->getDefinitionRevision(), before) << "bone names invalidate even when unchanged";
    // Leaving out rotationOffset clears the flag but keeps the stored quaternion, so the flag has
    // to be consulted before the value is used.
    EXPECT_FALSE(ik->hasRotationOffset);
    expectQuat(ik->rotationOffset, kQuarterTurnY.x, kQuarterTurnY.y, kQuarterTurnY.z, kQuarterTurnY.w);

    struct Case {
        const char* record;
        float weight, rightWeight;
        Math::Quaternion offset;
    };
    // Weights are clamped to 0..1: 1.5 becomes 1 and -2 becomes 0; true reads as 1, and a missing
    // weight keeps the default 1. Offsets are normalised, so [0, 0, 2, 0] becomes (0, 0, 1, 0). An
    // offset with zero length, three elements or the wrong type becomes identity. So does [1e30,
    // 1e30, 0, 0], whose squared length of 2e60 does not fit in a float.
    const Case cases[] = {
        {R"({"weight": 1.5, "rightWeight": -2, "rotationOffset": [0, 0, 0, 0]})", 1.0f, 0.0f, {}},
        {R"({"weight": true, "rightWeight": 0.5, "rotationOffset": [0, 0, 2, 0]})", 1.0f, 0.5f,
            {0.0f, 0.0f, 1.0f, 0.0f}},
        {R"({"weight": 0, "rotationOffset": [0, 0, 2]})", 0.0f, 1.0f, {}},
        {R"({"rotationOffset": [1e30, 1e30, 0, 0]})", 1.0f, 1.0f, {}},
        {R"({"rotationOffset": "up"})", 1.0f, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // A new entity has no constraint yet, so the reader must create one, and fields not in the
        // record show their defaults.
        Entity* fresh = scene.createEntity("Fresh");
        ApplyIKConstraintRecord(*fresh, json {{"IKConstraint", json::parse(c.record)}});
        const auto* read = fresh->getComponent<IKConstraint>();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->weight, c.weight);
        EXPECT_EQ(read->rightWeight, c.rightWeight);
        // The key is present in every case, and that alone sets the flag, even when its value is
        // unusable and identity takes its place.
        EXPECT_TRUE(read->hasRotationOffset);
        expectQuat(read->rotationOffset, c.offset.x, c.offset.y, c.offset.z, c.offset.w);
        EXPECT_TRUE(read->world) << "defaults of a created constraint";
        EXPECT_TRUE(read->isEnabled());
    }

    // A wrong type throws where a bad quaternion is forgiven. Booleans are strict in one
    // direction: a weight accepts true, but world does not accept 1.
    for (const char* bad : {R"([1, 2])", R"({"weight": "heavy"})", R"({"world": 1})", R"({"mid": 3})",
             R"({"target": ["a", 0, 0]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(
            ApplyIKConstraintRecord(*entity, json {{"IKConstraint", json::parse(bad)}}), json::type_error);
    }
}

TEST(RigRecords, BoneAttachmentReaderRules)
{
    Scene scene("Attach");
    Entity* entity = scene.createEntity("Sword");
    auto* a = entity->addComponent<BoneAttachment>();
    a->boneName = "Head";
    a->scaleOffset = {3.0f, 3.0f, 3.0f};
    a->positionStability = 0.5f;
    a->referenceCaptured = true;

    // 2 is clamped to 1, while 0.0000005 must survive as it is and not be rounded down to 0.
    // Unlike the constraint's bone names, an absent boneName is not cleared.
    ApplyBoneAttachmentRecord(*entity,
        json::parse(R"({"BoneAttachment": {"positionStability": 2, "rotationStability": 0.0000005}})"));
    EXPECT_EQ(a->boneName, "Head") << "an absent name keeps the current one";
    expectVec(a->scaleOffset, {3.0f, 3.0f, 3.0f});
    EXPECT_EQ(a->positionStability, 1.0f);
    EXPECT_EQ(a->rotationStability, 0.0000005f);
    EXPECT_FALSE(a->referenceCaptured) << "every read restarts the smoothing";

    Entity* fresh = scene.createEntity("Fresh");
    // Two elements do not make a vector, so the whole offset stays at its default; x is not taken
    // from the 1.
    ApplyBoneAttachmentRecord(*fresh, json::parse(R"({"BoneAttachment": {"positionOffset": [1, 2]}})"));
    const auto* created = fresh->getComponent<BoneAttachment>();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->boneName, "mixamorig:RightHand");
    expectVec(created->positionOffset, {0.0f, 0.0f, 0.0f});
    expectVec(created->scaleOffset, {1.0f, 1.0f, 1.0f});

    for (const char* bad : {R"("Hand")", R"({"boneName": 4})", R"({"inheritBoneScale": 1})",
             R"({"positionStability": "high"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ApplyBoneAttachmentRecord(*entity, json {{"BoneAttachment", json::parse(bad)}}),
            json::type_error);
    }
}

TEST(RigRecords, RotationAnimationReaderRules)
{
    struct Case {
        const char* record;
        std::vector<QuaternionKeyframe> expected;
    };
    // What [0, 0, 2, 0] becomes after division by its length of 2.
    const Math::Quaternion zTurn {0.0f, 0.0f, 1.0f, 0.0f};
    // In the first case the entry without a rotation and the bare 5 are skipped, and a missing
    // time reads as 0. In the second, keys are sorted by time, and of the two at time 1 the first
    // is kept. In the third, a negative time and a zero-length rotation each drop their key,
    // leaving only time 4; the constraint reader would turn that zero rotation into identity. A
    // rotation with two elements becomes identity, and keys of the wrong type or absent give an
    // empty track.
    const Case cases[] = {
        {R"({"keys": [{"time": 1}, {"rotation": [0, 0, 0, 1]}, 5]})", {{0.0f, {}}}},
        {R"({"keys": [{"time": 2, "rotation": [0, 0, 0, 1]}, {"time": 1, "rotation": [0, 0, 2, 0]},
                      {"time": 1, "rotation": [1, 0, 0, 0]}]})",
            {{1.0f, zTurn}, {2.0f, {}}}},
        {R"({"keys": [{"time": -1, "rotation": [0, 0, 0, 1]}, {"time": 3, "rotation": [0, 0, 0, 0]},
                      {"time": 4, "rotation": [0, 0, 2, 0]}]})",
            {{4.0f, zTurn}}},
        {R"({"keys": [{"time": 1, "rotation": [0, 1]}]})", {{1.0f, {}}}},
        {R"({"keys": {}})", {}},
        {R"({})", {}},
    };
    Scene scene("Spin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Entity* entity = scene.createEntity("Sign");
        // A key at 7 s is set beforehand, so the empty results prove that reading replaces the old
        // track and does not add to it.
        entity->addComponent<RotationAnimation>()->setKeys({{7.0f, {}}});
        ApplyRotationAnimationRecord(*entity, json {{"RotationAnimation", json::parse(c.record)}});
        const auto& keys = entity->getComponent<RotationAnimation>()->getKeys();
        // Stops on a size mismatch, because the loop below indexes both lists by the same i.
        ASSERT_EQ(keys.size(), c.expected.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].time, c.expected[i].time);
            const Math::Quaternion& q = c.expected[i].value;
            expectQuat(keys[i].value, q.x, q.y, q.z, q.w);
        }
    }

    Entity* entity = scene.createEntity("Broken");
    // Skipping covers only entries that are not objects or lack a rotation. A time of the wrong
    // type still throws, as does a record that is not an object.
    for (const char* bad : {R"([])", R"({"keys": [{"time": "soon", "rotation": [0, 0, 0, 1]}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ApplyRotationAnimationRecord(*entity, json {{"RotationAnimation", json::parse(bad)}}),
            json::type_error);
    }
}

TEST(RotationAnimation, PlaysTheTrackOntoTheLocalRotation)
{
    Scene scene("Spin");
    Entity* entity = scene.createEntity("Fan");
    auto* spin = entity->addComponent<RotationAnimation>();
    Transform* transform = entity->getTransform();

    // No keys: the rotation is left alone.
    transform->setLocalRotation(kQuarterTurnY);
    spin->OnUpdate(0.5f);
    expectQuat(
        transform->getLocalRotation(), kQuarterTurnY.x, kQuarterTurnY.y, kQuarterTurnY.z, kQuarterTurnY.w);

    // Half a turn about Y over 2 s, looping: 2.5 s in is the sample at 0.5 s.
    const Math::Quaternion half {0.0f, 1.0f, 0.0f, 0.0f};
    spin->setKeys({{0.0f, Math::Quaternion::Identity}, {2.0f, half}});
    // Starting applies the first key at once, so identity replaces the quarter turn before any
    // update has run.
    spin->OnStart();
    expectQuat(transform->getLocalRotation(), 0.0f, 0.0f, 0.0f, 1.0f);
    spin->OnUpdate(1.5f);
    spin->OnUpdate(1.0f);
    // 1.5 + 1.0 gives 2.5 s, and taking off the 2 s track length leaves 0.5 s.
    EXPECT_NEAR(spin->getTime(), 0.5f, 1e-6f);
    const float angle = 0.25f * 3.14159265f; // a quarter of the half turn
    // 0.5 s of 2 s is a quarter of 180 degrees, so 45 degrees, with y = sin(22.5°) = 0.3827 and w
    // = 0.9239. Interpolation must be spherical: a normalised linear blend would give about 0.316
    // and 0.949 and miss the tolerance.
    expectQuat(transform->getLocalRotation(), 0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));

    // A negative, infinite or NaN step must leave the time where it was. A NaN added once would
    // stay in the time for good.
    for (const float dt : {-0.1f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        spin->OnUpdate(dt);
        EXPECT_NEAR(spin->getTime(), 0.5f, 1e-6f);
    }

    // A single key is held every frame and time does not advance.
    spin->setKeys({{0.0f, kQuarterTurnY}});
    // Reset to identity first, so the check below sees what the update writes and not a leftover
    // value. The time was 0.5 before the new keys and must read 0 afterwards.
    transform->setLocalRotation(Math::Quaternion::Identity);
    spin->OnUpdate(0.3f);
    EXPECT_EQ(spin->getTime(), 0.0f);
    expectQuat(
        transform->getLocalRotation(), kQuarterTurnY.x, kQuarterTurnY.y, kQuarterTurnY.z, kQuarterTurnY.w);
}

TEST(RotationAnimation, SamplingClampsBeforeTheFirstKeyAndTakesTheShortArc)
{
    // The second key is the negated first rotation's neighbour: the short arc
    // is taken, so halfway stays close to both.
    const Math::Quaternion a = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.2f);
    const Math::Quaternion b = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.4f);
    const std::vector<QuaternionKeyframe> keys {{1.0f, a}, {3.0f, {-b.x, -b.y, -b.z, -b.w}}};
    const Math::Quaternion mid = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.3f);
    struct Case {
        float time;
        Math::Quaternion expected;
    };
    // Time 2 is halfway between the keys at 1 and 3, hence 0.3 rad, midway between 0.2 and 0.4.
    // Time -1 wraps by the track length of 3 s to the same pose. 0.5 lies before the first key and
    // holds it, and NaN falls back to it too.
    for (const Case& c :
        {Case {0.5f, a}, Case {1.0f, a}, Case {2.0f, mid}, Case {-1.0f, mid}, Case {std::nanf(""), a}}) {
        SCOPED_TRACE(c.time);
        const Math::Quaternion q = sampleRotationTrack(keys, c.time);
        // The sign is ignored because q and -q are the same rotation. The tolerance still
        // separates the poses: a against mid gives cos(0.05), about 0.99875. Taking the long arc
        // at time 2 would give a result near 0.
        const float dot = std::fabs(q.dot(c.expected));
        EXPECT_NEAR(dot, 1.0f, 1e-5f);
    }
    // An empty track has no key to hold, so it yields identity.
    expectQuat(sampleRotationTrack({}, 1.0f), 0.0f, 0.0f, 0.0f, 1.0f);
}

TEST(IKConstraint, RevisionsAreUniqueAndReplaceSwapsDefinitions)
{
    IKConstraint a;
    IKConstraint b;
    // Revisions come from one counter shared by all constraints, so two built in a row get
    // neighbouring numbers. Invalidating a then takes a new number above b's, and a revision seen
    // on one constraint does not turn up on another.
    EXPECT_EQ(b.getDefinitionRevision(), a.getDefinitionRevision() + 1);
    a.invalidateDefinition();
    EXPECT_GT(a.getDefinitionRevision(), b.getDefinitionRevision());

    a.setBones("hip", "knee", "ankle");
    a.target = {1.0f, 2.0f, 3.0f};
    a.hasRightRotationOffset = true;
    b.rightWeight = 0.2f;
    // Both are read after the edits above, so a later difference can come only from
    // replaceDefinition.
    const uint64_t bRevision = b.getDefinitionRevision();
    const uint64_t aRevision = a.getDefinitionRevision();
    // The definitions trade places, so b ends up with a's bones, target and offset flag, and a
    // with b's empty root and 0.2 weight. Revisions are not traded: a gets a new one, while b,
    // passed as the source of the new definition, keeps its own.
    a.replaceDefinition(b);
    EXPECT_EQ(b.root, "hip");
    EXPECT_EQ(b.target.z, 3.0f);
    EXPECT_TRUE(b.hasRightRotationOffset);
    EXPECT_EQ(a.root, "");
    EXPECT_EQ(a.rightWeight, 0.2f);
    EXPECT_EQ(b.getDefinitionRevision(), bRevision);
    EXPECT_GT(a.getDefinitionRevision(), aRevision);
}

TEST(BoneAttachment, NormalizedBoneNames)
{
    // Matching keys are lower case with colons, underscores, spaces and hyphens removed and digits
    // kept, so the first two spellings meet in one key. A name made only of separators gives an
    // empty key.
    const std::pair<const char*, const char*> cases[] = {
        {"mixamorig:RightHand", "mixamorigrighthand"},
        {"MixamoRig_RightHand", "mixamorigrighthand"},
        {"Bip01 R-Hand 2", "bip01rhand2"},
        {"::", ""},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(BoneAttachment::NormalizeBoneName(name), key) << name;
}
