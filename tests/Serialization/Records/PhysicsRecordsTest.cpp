/*
 * Checks how rigid bodies, colliders and character controllers are written to scene records and
 * read back, and how collision meshes are cooked. One scene is built with known values, sent
 * through text and through the binary form, and compared by the same function both times. Table
 * tests then apply small hand-written records, each to a fresh entity, and check the resulting
 * values or the exact error. They tell apart two kinds of failure: a std::runtime_error with a
 * fixed message for a bad value, and the JSON library's type error for a value of the wrong kind.
 */
#include "Serialization/Records/PhysicsRecords.h"

#include "Scene/Entity.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <optional>

using namespace Solvarin;
using namespace Solvarin::SceneSerialization;
using json = nlohmann::json;
using Vec3 = Math::Vector3;

namespace {

// The smallest solid a hull can be made from: four points that do not share a plane. Other tests
// compare against this list, so the order of the points matters.
std::vector<Vec3> tetrahedron()
{
    return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns one. The name in the message tells which lookup failed.
Entity* findNamed(Scene& scene, const std::string& name)
{
    Entity* e = scene.findEntityByName(name);
    EXPECT_NE(e, nullptr) << name;
    return e;
}

// Returns a reference into the document, so the caller has to keep the document in a named
// variable for as long as it uses the result.
const json& componentsOf(const json& document, const std::string& name)
{
    for (const json& e : document["entities"])
        if (e["name"] == name)
            return e["components"];
    // Static, so that the reference returned after a failed lookup still points at a living
    // object.
    static const json none;
    ADD_FAILURE() << name;
    return none;
}

// The values set here and those in expectPhysicsScene belong together and must be changed in both
// places. An ASSERT that fails in here ends only this function; the calling test carries on.
void buildPhysicsScene(Scene& scene)
{
    Entity* crate = scene.createEntity("Crate");
    auto* body = crate->addComponent<Rigidbody>();
    body->setType(RigidbodyType::Kinematic);
    body->setMass(12.5f);
    body->setCenterOfMassOffset({0.0f, -0.25f, 0.1f});
    body->setLinearDamping(0.3f);
    body->setAngularDamping(0.7f);
    body->setUseGravity(false);
    body->setContinuousCollision(true);
    body->setAllowSleep(false);
    body->setEnabled(false);
    auto* collider = crate->addComponent<PhysicsCollider>();
    std::string error;
    // No call sets the shape, yet expectPhysicsScene expects Mesh: assigning a collision mesh
    // settles the shape as well. A hull is cooked from points alone, hence the empty index list.
    collider->setCollisionMesh(
        CollisionMesh::cook(CollisionMesh::Kind::ConvexHull, tetrahedron(), {}, error));
    ASSERT_TRUE(collider->getCollisionMesh()) << error;
    // A mesh shape does not take its form from these three values, but they are part of the record
    // and have to survive the round trip all the same.
    collider->setSize({2.0f, 0.5f, 3.0f});
    collider->setRadius(0.75f);
    collider->setHeight(1.8f);
    collider->setCenter({0.1f, 0.2f, 0.3f});
    collider->setRotation({0.0f, 45.0f, 0.0f});
    collider->setTrigger(true);
    collider->setFriction(0.9f);
    collider->setRestitution(0.2f);
    collider->setFrictionCombine(PhysicsCollider::CombineMode::Max);
    collider->setRestitutionCombine(PhysicsCollider::CombineMode::Multiply);
    // The writer has no name for 12. The record therefore says "Default" in its text key and
    // carries the number in surfaceId, and the number is what has to come back.
    collider->surfaceId = PhysicsCollider::SurfaceType(12);
    // The top bit is set, so this value would not fit a signed 64-bit integer. The record holds it
    // as 16 hex digits of text.
    collider->ignoredEntity = UUID(0xabcdef0123456789ull);
    collider->setCollisionLayer(5);
    collider->setCollisionMask(0x0000F00Fu);

    Entity* floor = scene.createEntity("Floor");
    // The body has to be static, because the reader refuses a triangle mesh on a moving one.
    floor->addComponent<Rigidbody>()->setType(RigidbodyType::Static);
    auto* ground = floor->addComponent<PhysicsCollider>();
    // Two triangles that share the edge from 1 to 2 and form a unit square in the plane y = 0. The
    // index order is compared exactly after the read, so cooking must not reorder it.
    ground->setCollisionMesh(CollisionMesh::cook(CollisionMesh::Kind::TriangleMesh,
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, 2, 1, 1, 2, 3}, error));
    ground->surfaceId = PhysicsCollider::SurfaceType::Metal;
    // On the crate the body is disabled and the collider is not; here it is the collider that is
    // off. Mixing up the enabled flags of two components on one entity would show.
    ground->setEnabled(false);

    // The collision mask is left alone on this controller, so the round trip also covers its
    // default, 0x7FFFFFFF.
    Entity* hero = scene.createEntity("Hero");
    auto* controller = hero->addComponent<CharacterController>();
    controller->radius = 0.4f;
    controller->height = 1.7f;
    controller->skinWidth = 0.05f;
    controller->moveSpeed = 6.5f;
    controller->acceleration = 25.0f;
    controller->airAcceleration = 4.0f;
    controller->jumpSpeed = 7.0f;
    controller->gravity = 18.0f;
    controller->maxFallSpeed = 30.0f;
    controller->groundSnapSpeed = 3.0f;
    controller->stepOffset = 0.3f;
    controller->slopeLimit = 40.0f;
    controller->slopeSlideSpeed = 6.0f;
    controller->groundCheckDistance = 0.1f;
    controller->useInput = false;
    controller->useGravity = false;
    controller->enableStep = false;
    controller->enableSlopeLimit = false;
    controller->snapToGround = false;
    controller->setEnabled(false);
}

// Runs once for the scene read from text and once for the one read from binary, so both forms are
// held to the same exact values. Floats are compared without tolerance.
void expectPhysicsScene(Scene& scene)
{
    const Rigidbody* body = findNamed(scene, "Crate")->getComponent<Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getType(), RigidbodyType::Kinematic);
    EXPECT_EQ(body->getMass(), 12.5f);
    EXPECT_EQ(body->getCenterOfMassOffset(), Vec3(0.0f, -0.25f, 0.1f));
    EXPECT_EQ(body->getLinearDamping(), 0.3f);
    EXPECT_EQ(body->getAngularDamping(), 0.7f);
    EXPECT_FALSE(body->getUseGravity());
    EXPECT_TRUE(body->getContinuousCollision());
    EXPECT_FALSE(body->getAllowSleep());
    EXPECT_FALSE(body->isEnabled());

    const PhysicsCollider* collider = findNamed(scene, "Crate")->getComponent<PhysicsCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->getShapeType(), PhysicsCollider::ShapeType::Mesh);
    ASSERT_TRUE(collider->getCollisionMesh());
    EXPECT_EQ(collider->getCollisionMesh()->getKind(), CollisionMesh::Kind::ConvexHull);
    // Cooking keeps the points of a hull as they were given, in the same order, and adds no
    // indices.
    EXPECT_EQ(collider->getCollisionMesh()->getVertices(), tetrahedron());
    EXPECT_TRUE(collider->getCollisionMesh()->getIndices().empty());
    // A collider that comes with its own mesh must not be fitted again, or the stored size and
    // centre could be replaced.
    EXPECT_FALSE(collider->autoFitOnCreate);
    EXPECT_EQ(collider->getSize(), Vec3(2.0f, 0.5f, 3.0f));
    EXPECT_EQ(collider->getRadius(), 0.75f);
    EXPECT_EQ(collider->getHeight(), 1.8f);
    EXPECT_EQ(collider->getCenter(), Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(collider->getRotation(), Vec3(0.0f, 45.0f, 0.0f));
    EXPECT_TRUE(collider->isTrigger());
    EXPECT_EQ(collider->getFriction(), 0.9f);
    EXPECT_EQ(collider->getRestitution(), 0.2f);
    EXPECT_EQ(collider->getFrictionCombine(), PhysicsCollider::CombineMode::Max);
    EXPECT_EQ(collider->getRestitutionCombine(), PhysicsCollider::CombineMode::Multiply);
    EXPECT_EQ(int32_t(collider->surfaceId), 12);
    EXPECT_EQ(collider->ignoredEntity.value(), 0xabcdef0123456789ull);
    EXPECT_EQ(collider->getCollisionLayer(), 5u);
    EXPECT_EQ(collider->getCollisionMask(), 0x0000F00Fu);
    EXPECT_TRUE(collider->isEnabled());

    const PhysicsCollider* ground = findNamed(scene, "Floor")->getComponent<PhysicsCollider>();
    ASSERT_TRUE(ground && ground->getCollisionMesh());
    // The outer parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    EXPECT_EQ(ground->getCollisionMesh()->getIndices(), (std::vector<uint32_t> {0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(ground->surfaceId, PhysicsCollider::SurfaceType::Metal);
    EXPECT_FALSE(ground->isEnabled());

    const CharacterController* c = findNamed(scene, "Hero")->getComponent<CharacterController>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->radius, 0.4f);
    EXPECT_EQ(c->height, 1.7f);
    EXPECT_EQ(c->skinWidth, 0.05f);
    EXPECT_EQ(c->moveSpeed, 6.5f);
    EXPECT_EQ(c->acceleration, 25.0f);
    EXPECT_EQ(c->airAcceleration, 4.0f);
    EXPECT_EQ(c->jumpSpeed, 7.0f);
    EXPECT_EQ(c->gravity, 18.0f);
    EXPECT_EQ(c->maxFallSpeed, 30.0f);
    EXPECT_EQ(c->groundSnapSpeed, 3.0f);
    EXPECT_EQ(c->stepOffset, 0.3f);
    EXPECT_EQ(c->slopeLimit, 40.0f);
    EXPECT_EQ(c->slopeSlideSpeed, 6.0f);
    EXPECT_EQ(c->groundCheckDistance, 0.1f);
    // Joins five flags in one check. A failure says that at least one of them came back true, but
    // not which.
    EXPECT_FALSE(c->useInput || c->useGravity || c->enableStep || c->enableSlopeLimit || c->snapToGround);
    EXPECT_EQ(c->collisionMask, 0x7FFFFFFFu);
    EXPECT_FALSE(c->isEnabled());
}

} // namespace

// Looks at the written text first, then reads it into a second scene and the binary form into a
// third. Separate scenes are needed because the entities are found by name, and the source scene
// already has the same names.
TEST(PhysicsRecords, RoundTripThroughTextAndMessagePack)
{
    Scene scene("Physics");
    buildPhysicsScene(scene);
    const std::string text = SceneSerializer::SerializeScene(&scene);
    const json document = json::parse(text);

    const json& crate = componentsOf(document, "Crate");
    EXPECT_EQ(crate["Rigidbody"]["type"], "Kinematic");
    EXPECT_EQ(crate["PhysicsCollider"]["surface"], "Default");
    EXPECT_EQ(crate["PhysicsCollider"]["surfaceId"], 12);
    EXPECT_EQ(crate["PhysicsCollider"]["ignoredEntity"], "abcdef0123456789");
    EXPECT_EQ(crate["PhysicsCollider"]["collisionMesh"]["version"], 1);
    EXPECT_EQ(componentsOf(document, "Floor")["PhysicsCollider"]["surface"], "Metal");
    const json& hero = componentsOf(document, "Hero");
    // 2147483647 is 0x7FFFFFFF, the default mask with bit 31 clear.
    EXPECT_EQ(hero["CharacterController"]["collisionMask"], 2147483647u);
    // The enabled states are also collected in an entry of their own beside the component records,
    // keyed by component name.
    EXPECT_EQ(hero["$componentEnabled"]["CharacterController"], false);

    Scene fromText("Text");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&fromText, text));
    expectPhysicsScene(fromText);

    Scene fromBinary("Binary");
    const std::vector<uint8_t> bytes = SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true);
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(SceneSerializer::DeserializeSceneBinary(&fromBinary, bytes, ""));
    expectPhysicsScene(fromBinary);
}

// Calls the record writers directly, without the scene serializer, so the keys checked are just
// those that the two functions produce.
TEST(PhysicsRecords, WriterLeavesOutDefaultsAndMapsOutOfRangeValues)
{
    Scene scene("Defaults");
    Entity* e = scene.createEntity("Plain");
    // First, so that it does not make the rigid body kinematic.
    e->addComponent<CharacterController>();
    // An offset this small counts as zero, so the key is left out of the record just as it would
    // be for an untouched body.
    e->addComponent<Rigidbody>()->setCenterOfMassOffset({0.0f, 1e-7f, 0.0f});
    auto* collider = e->addComponent<PhysicsCollider>();
    // Neither 9 nor 7 has a name in its enum. The writer falls back to "Box" and "Average" instead
    // of failing or writing the number.
    collider->setShapeType(PhysicsCollider::ShapeType(9));
    collider->setFrictionCombine(PhysicsCollider::CombineMode(7));

    json components = json::object();
    WritePhysicsRecords(*e, components);
    WriteCharacterControllerRecord(*e, components, SceneRecordKind::SceneFile);
    const json& body = components["Rigidbody"];
    EXPECT_EQ(body["type"], "Dynamic");
    for (const char* key : {"centerOfMassOffset", "enabled"})
        EXPECT_FALSE(body.contains(key)) << key;
    const json& shape = components["PhysicsCollider"];
    EXPECT_EQ(shape["shape"], "Box");
    EXPECT_EQ(shape["frictionCombine"], "Average");
    // 4294967295 has all 32 bits set. The default mask of a collider thus differs from that of a
    // character controller, which leaves bit 31 out.
    EXPECT_EQ(shape["collisionMask"], 4294967295u);
    for (const char* key : {"autoFitOnCreate", "enabled", "surfaceId", "ignoredEntity", "collisionMesh"})
        EXPECT_FALSE(shape.contains(key)) << key;
    // The 20 keys are 14 numbers, 5 switches and the collision mask. A new value key on the
    // controller changes this count.
    EXPECT_EQ(components["CharacterController"].size(), 20u) << "every value key, no \"enabled\"";
}

// While a holder is set, the live flags belong to the holder and the kept fields carry the
// authored state. A scene file gets the kept values, and a checkpoint gets the live ones.
TEST(PhysicsRecords, HeldControllerIsWrittenAsAuthoredExceptInCheckpoints)
{
    Scene scene("Motor");
    Entity* e = scene.createEntity("Body");
    auto* controller = e->addComponent<CharacterController>();
    controller->motorHolder = 42;
    controller->keptUseInput = true;
    controller->keptEnabled = true;
    controller->useInput = false;
    controller->setEnabled(false);

    json scene_ = json::object();
    WriteCharacterControllerRecord(*e, scene_, SceneRecordKind::SceneFile);
    EXPECT_EQ(scene_["CharacterController"]["useInput"], true);
    // The kept state is enabled, and since that is the default the key is left out. Writing the
    // live flag would have put false here.
    EXPECT_FALSE(scene_["CharacterController"].contains("enabled"));

    json checkpoint = json::object();
    WriteCharacterControllerRecord(*e, checkpoint, SceneRecordKind::Checkpoint);
    EXPECT_EQ(checkpoint["CharacterController"]["useInput"], false);
    EXPECT_EQ(checkpoint["CharacterController"]["enabled"], false);

    const json document = json::parse(SceneSerializer::SerializeScene(&scene));
    EXPECT_EQ(componentsOf(document, "Body")["$componentEnabled"]["CharacterController"], true)
        << "the enabled entry follows the record, not the live flag";

    // With no holder the live value counts again. The result is false although keptUseInput is
    // still true, so the kept field is ignored from here on.
    controller->motorHolder = 0;
    json released = json::object();
    WriteCharacterControllerRecord(*e, released, SceneRecordKind::SceneFile);
    EXPECT_EQ(released["CharacterController"]["useInput"], false);
}

namespace {

// One row of the reader table: the records to apply and the outcome. Rows that expect an error
// have no check function, so it must not be called for them.
struct ReaderCase {
    const char* name;
    json components;
    /// Empty: the read succeeds and `check` runs.
    const char* error;
    std::function<void(Entity&)> check;
};

// A valid hull record that the failing cases change in one place. The empty index list is spelled
// out as an array because empty braces would not produce one.
const json kHull = {{"version", 1}, {"kind", 2}, {"vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"indices", json::array()}};

// Both keys are needed together: a mesh record on a collider whose shape is not Mesh is refused.
json meshCollider(json mesh)
{
    return {{"shape", "Mesh"}, {"collisionMesh", std::move(mesh)}};
}

// Takes the object by value, so changing a key leaves the shared hull or triangle record as it
// was.
json withKey(json object, const char* key, json value)
{
    object[key] = std::move(value);
    return object;
}

// Dereferences without a check, so the entity must already have a collider.
PhysicsCollider& colliderOf(Entity& e)
{
    return *e.getComponent<PhysicsCollider>();
}

} // namespace

// Pins the two ways the reader treats a bad value. Ranges and unknown names are corrected quietly,
// while broken ids and collision meshes stop the read with a message that is compared word for
// word.
TEST(PhysicsRecords, ReaderRules)
{
    const json triangles = {
        {"version", 1}, {"kind", 1}, {"vertices", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, {"indices", {0, 1, 2}}};
    // The refused numbers sit right at the limits: 2147483648 is one more than a signed 32-bit
    // integer holds, and 4294967296 is one more than an unsigned one holds. An index written as
    // 2.0 is refused even though it is whole, because it is stored as a floating-point number.
    const std::vector<ReaderCase> cases = {
        {"body type names are exact",
            {{"Rigidbody", {{"type", "kinematic"}, {"mass", 0}, {"linearDamping", -1}}}}, "",
            [](Entity& e) {
                // The lowercase "kinematic" is not recognised, so the body becomes Dynamic. The
                // mass 0 is raised to 0.01, and the negative damping to 0.
                const Rigidbody& b = *e.getComponent<Rigidbody>();
                EXPECT_EQ(b.getType(), RigidbodyType::Dynamic);
                EXPECT_EQ(b.getMass(), 0.01f);
                EXPECT_EQ(b.getLinearDamping(), 0.0f);
            }},
        {"booleans convert to numbers", {{"Rigidbody", {{"mass", true}}}}, "",
            [](Entity& e) { EXPECT_EQ(e.getComponent<Rigidbody>()->getMass(), 1.0f); }},
        {"collider clamps and names",
            {{"PhysicsCollider",
                {{"collisionLayer", 40}, {"frictionCombine", "MAX"}, {"restitutionCombine", "Min"},
                    {"surface", "Glass"}, {"size", {0, 2, 3}}, {"radius", 0}, {"friction", -2}}}},
            "",
            [](Entity& e) {
                // Layer 40 is cut to 31, the last of 32 layers. "MAX" falls back to Average
                // because names are case sensitive, while "Min" matches.
                const PhysicsCollider& c = colliderOf(e);
                EXPECT_EQ(c.getCollisionLayer(), 31u);
                EXPECT_EQ(c.getFrictionCombine(), PhysicsCollider::CombineMode::Average);
                EXPECT_EQ(c.getRestitutionCombine(), PhysicsCollider::CombineMode::Min);
                EXPECT_EQ(c.surfaceId, PhysicsCollider::SurfaceType::Glass);
                // Each axis is clamped on its own: only the 0 is raised, and 2 and 3 stay.
                EXPECT_EQ(c.getSize(), Vec3(0.001f, 2.0f, 3.0f));
                EXPECT_EQ(c.getRadius(), 0.001f);
                EXPECT_EQ(c.getFriction(), 0.0f);
            }},
        {"short vectors keep the current value", {{"PhysicsCollider", {{"center", {1, 2}}}}}, "",
            [](Entity& e) { EXPECT_EQ(colliderOf(e).getCenter(), Vec3()); }},
        {"mesh shape without a mesh record", {{"PhysicsCollider", {{"shape", "Mesh"}}}}, "",
            [](Entity& e) {
                // The shape is kept even though there is no mesh to go with it. This is a valid
                // state and not an error.
                EXPECT_EQ(colliderOf(e).getShapeType(), PhysicsCollider::ShapeType::Mesh);
                EXPECT_FALSE(colliderOf(e).getCollisionMesh());
            }},
        {"convex hull on a dynamic body", {{"PhysicsCollider", meshCollider(kHull)}}, "",
            [](Entity& e) {
                // The records in this row hold no Rigidbody, so a hull is accepted without the
                // static body that triangles need.
                EXPECT_TRUE(colliderOf(e).getCollisionMesh());
                EXPECT_FALSE(colliderOf(e).autoFitOnCreate);
            }},
        {"static triangle mesh",
            {{"Rigidbody", {{"type", "Static"}}}, {"PhysicsCollider", meshCollider(triangles)}}, "",
            [](Entity& e) { EXPECT_TRUE(colliderOf(e).getCollisionMesh()); }},
        {"surfaceId of 2147483647", {{"PhysicsCollider", {{"surfaceId", 2147483647}}}}, "",
            [](Entity& e) { EXPECT_EQ(int32_t(colliderOf(e).surfaceId), 2147483647); }},
        {"character clamps",
            {{"CharacterController",
                {{"radius", 0}, {"height", -5}, {"gravity", -1}, {"collisionMask", 4294967295u}}}},
            "",
            [](Entity& e) {
                const CharacterController& c = *e.getComponent<CharacterController>();
                EXPECT_EQ(c.radius, 0.01f);
                EXPECT_EQ(c.height, 0.05f);
                EXPECT_EQ(c.gravity, 0.0f);
                // A mask given in the record is taken with all 32 bits. Only the default lacks bit
                // 31, as the next row shows.
                EXPECT_EQ(c.collisionMask, 0xFFFFFFFFu);
                EXPECT_EQ(c.moveSpeed, 5.0f);
            }},
        {"character default mask drops bit 31", {{"CharacterController", json::object()}}, "",
            [](Entity& e) { EXPECT_EQ(e.getComponent<CharacterController>()->collisionMask, 0x7FFFFFFFu); }},
        {"character enabled false", {{"CharacterController", {{"enabled", false}}}}, "",
            [](Entity& e) { EXPECT_FALSE(e.getComponent<CharacterController>()->isEnabled()); }},
        {"surfaceId below 0", {{"PhysicsCollider", {{"surfaceId", -1}}}}, "Invalid collider surfaceId",
            nullptr},
        {"surfaceId too large", {{"PhysicsCollider", {{"surfaceId", 2147483648ll}}}},
            "Invalid collider surfaceId", nullptr},
        {"ignoredEntity not a UUID", {{"PhysicsCollider", {{"ignoredEntity", "player"}}}},
            "Invalid collider ignoredEntity UUID", nullptr},
        {"mesh record on a box", {{"PhysicsCollider", {{"collisionMesh", kHull}}}},
            "Invalid collision mesh record", nullptr},
        {"mesh record version", {{"PhysicsCollider", meshCollider(withKey(kHull, "version", 2))}},
            "Invalid collision mesh record", nullptr},
        {"vertices not an array", {{"PhysicsCollider", meshCollider(withKey(kHull, "vertices", 3))}},
            "Collision mesh limits exceeded", nullptr},
        {"triangles on a dynamic body",
            {{"Rigidbody", {{"type", "Dynamic"}}}, {"PhysicsCollider", meshCollider(triangles)}},
            "Triangle collision mesh requires static motion", nullptr},
        {"two-element position",
            {{"PhysicsCollider",
                meshCollider(withKey(kHull, "vertices", json::array({json::array({0, 0})})))}},
            "Invalid collision position", nullptr},
        {"fractional index", {{"PhysicsCollider", meshCollider(withKey(triangles, "indices", {0, 1, 2.0}))}},
            "Invalid collision triangle index", nullptr},
        {"negative index", {{"PhysicsCollider", meshCollider(withKey(triangles, "indices", {0, 1, -2}))}},
            "Invalid collision triangle index", nullptr},
        {"index overflow",
            {{"PhysicsCollider", meshCollider(withKey(triangles, "indices", {0, 1, 4294967296ull}))}},
            "Collision index overflow", nullptr},
        {"cooking refuses", {{"PhysicsCollider", meshCollider(withKey(kHull, "indices", {0, 1, 2}))}},
            "Collision cook failed: Convex hull requires 4..4096 points and no indices", nullptr},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own scene and entity, so a component left by one row cannot change the
        // result of the next.
        Scene scene("Reader");
        Entity* e = scene.createEntity("E");
        // Parsing also changes how numbers are held: the plain int literals above are signed,
        // while the parser stores whole numbers without a minus sign as unsigned.
        const json components = json::parse(c.components.dump()); // as a parsed document holds it
        // Applies both groups of records, physics first. Each function picks the records it knows,
        // so a row may contain either kind.
        const auto apply = [&] {
            ApplyPhysicsRecords(*e, components);
            ApplyCharacterControllerRecord(*e, components);
        };
        if (*c.error) {
            try {
                apply();
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
            continue;
        }
        apply();
        c.check(*e);
    }
}

TEST(PhysicsRecords, IntegerKeysTakeBooleansAndCutFractions)
{
    // Each integer key of the records with a boolean, a fraction, a number it cannot hold and a string, on
    // components whose layer is 5 and masks 0x70 beforehand. A read that succeeds reads the key's value (or
    // keeps the one before) and every other key of the record; "surfaceId" alone takes no booleans.
    const json triangles = {
        {"version", 1}, {"kind", 1}, {"vertices", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, {"indices", {0, 1, 2}}};
    // Names the integer key that a row tests. The number of the enumerator is printed in the trace
    // message when a row fails.
    enum class Key { Layer, Mask, CharacterMask, SurfaceId, Version, Kind };
    struct Case {
        Key key;
        json value;
        std::optional<int64_t> read; // nullopt: the read fails
        const char* error = ""; // for a failure: the message, or empty for the library's type error
    };
    // Fractions are cut towards zero, so 2.7 gives layer 2 and 4294967295.5 gives the full mask. A
    // number that does not fit, such as 1e300 or a mask of -1, leaves layers and masks as they
    // were but is an error for the surface and the mesh record. A version of false counts as 0,
    // which is not the accepted 1.
    const Case cases[] = {
        {Key::Layer, true, 1},
        {Key::Layer, false, 0},
        {Key::Layer, 2.7, 2},
        {Key::Layer, 1e300, 5},
        {Key::Layer, "3", std::nullopt},
        {Key::Mask, true, 1},
        {Key::Mask, false, 0},
        {Key::Mask, 4294967295.5, 4294967295},
        {Key::Mask, 1e300, 0x70},
        {Key::Mask, -1, 0x70},
        {Key::Mask, "3", std::nullopt},
        {Key::CharacterMask, true, 1},
        {Key::CharacterMask, false, 0},
        {Key::CharacterMask, 9.9, 9},
        {Key::CharacterMask, 1e300, 0x70},
        {Key::CharacterMask, "3", std::nullopt},
        {Key::SurfaceId, true, std::nullopt},
        {Key::SurfaceId, false, std::nullopt},
        {Key::SurfaceId, 12.9, 12},
        {Key::SurfaceId, 1e300, std::nullopt, "Invalid collider surfaceId"},
        {Key::SurfaceId, "3", std::nullopt},
        {Key::Version, true, 1},
        {Key::Version, false, std::nullopt, "Invalid collision mesh record"},
        {Key::Version, 1.9, 1},
        {Key::Version, 1e300, std::nullopt, "Invalid collision mesh record"},
        {Key::Version, "1", std::nullopt},
        {Key::Kind, true, 1},
        {Key::Kind, false, std::nullopt, "Collision cook failed: Unknown collision geometry kind"},
        {Key::Kind, 1.9, 1},
        {Key::Kind, 1e300, std::nullopt, "Invalid collision mesh record"},
        {Key::Kind, "1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " " << c.value.dump());
        // Friction and move speed accompany the key under test. Finding them applied afterwards
        // proves that an odd integer did not end the reading of the rest of its record.
        json collider = {{"friction", 0.75}};
        json character = {{"moveSpeed", 6.5}};
        switch (c.key) {
        case Key::Layer:
            collider["collisionLayer"] = c.value;
            break;
        case Key::Mask:
            collider["collisionMask"] = c.value;
            break;
        case Key::CharacterMask:
            character["collisionMask"] = c.value;
            break;
        case Key::SurfaceId:
            collider["surfaceId"] = c.value;
            break;
        case Key::Version:
        case Key::Kind:
            // Merges the shape and the altered mesh into the record, so the friction set above
            // stays in it.
            collider.update(meshCollider(withKey(triangles, c.key == Key::Version ? "version" : "kind", c.value)));
            break;
        }
        Scene scene("Integers");
        Entity* e = scene.createEntity("E");
        // Set before the records are applied. A row that expects 5 or 0x70 can only pass if the
        // reader keeps the earlier value and does not fall back to a default.
        auto* before = e->addComponent<PhysicsCollider>();
        before->setCollisionLayer(5);
        before->setCollisionMask(0x70);
        e->addComponent<CharacterController>()->collisionMask = 0x70;
        // The static body is there for the Version and Kind rows, whose triangle mesh would
        // otherwise be refused for a reason the row does not test.
        const json components = json::parse(
            json {{"Rigidbody", {{"type", "Static"}}}, {"PhysicsCollider", collider}, {"CharacterController", character}}
                .dump());
        const auto apply = [&] {
            ApplyPhysicsRecords(*e, components);
            ApplyCharacterControllerRecord(*e, components);
        };
        // A row without a value to read must fail, either with its own message or, if it gives
        // none, with the type error of the JSON library.
        if (!c.read) {
            if (*c.error) {
                try {
                    apply();
                    ADD_FAILURE() << "no error";
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), c.error);
                }
            } else {
                EXPECT_THROW(apply(), json::type_error);
            }
            continue;
        }
        apply();
        const PhysicsCollider& read = colliderOf(*e);
        const CharacterController& controller = *e->getComponent<CharacterController>();
        EXPECT_EQ(read.getFriction(), 0.75f);
        EXPECT_EQ(controller.moveSpeed, 6.5f);
        switch (c.key) {
        case Key::Layer:
            EXPECT_EQ(read.getCollisionLayer(), uint32_t(*c.read));
            break;
        case Key::Mask:
            EXPECT_EQ(read.getCollisionMask(), uint32_t(*c.read));
            break;
        case Key::CharacterMask:
            EXPECT_EQ(controller.collisionMask, uint32_t(*c.read));
            break;
        case Key::SurfaceId:
            EXPECT_EQ(int64_t(read.surfaceId), *c.read);
            break;
        case Key::Version:
        case Key::Kind:
            ASSERT_TRUE(read.getCollisionMesh());
            // Only the Kind rows change the kind. The Version rows use the triangle record as it
            // is, so their mesh has to come back as kind 1.
            EXPECT_EQ(int64_t(read.getCollisionMesh()->getKind()), c.key == Key::Kind ? *c.read : 1);
            break;
        }
    }
}

// Covers values of the wrong JSON kind. The conversion works in one direction only: a boolean is
// accepted as a mass, but the number 1 is not accepted for useGravity.
TEST(PhysicsRecords, WrongKindsRaiseTheLibraryTypeError)
{
    const std::vector<json> cases = {
        {{"Rigidbody", 3}},
        {{"Rigidbody", {{"useGravity", 1}}}},
        {{"Rigidbody", {{"type", 1}}}},
        {{"PhysicsCollider", {{"surfaceId", true}}}},
        {{"PhysicsCollider", {{"ignoredEntity", 5}}}},
        {{"PhysicsCollider",
            meshCollider(withKey(kHull, "vertices", json::array({json::array({0, "y", 0})})))}},
        {{"CharacterController", {{"radius", "wide"}}}},
    };
    for (const json& components : cases) {
        SCOPED_TRACE(components.dump());
        Scene scene("Types");
        Entity* e = scene.createEntity("E");
        // Both calls sit inside one statement because the throw may come from either; the
        // controller row passes the physics reader and fails in the second call.
        EXPECT_THROW(
            {
                ApplyPhysicsRecords(*e, components);
                ApplyCharacterControllerRecord(*e, components);
            },
            json::type_error);
    }
}

// Applies empty records to components that already hold values. Mass and friction stay, but the
// type and the shape are exceptions: without their keys the body becomes Dynamic and the collider
// a Box.
TEST(PhysicsRecords, AbsentKeysKeepCurrentValuesAndShapeDefaultsToBox)
{
    Scene scene("Absent");
    Entity* e = scene.createEntity("E");
    auto* body = e->addComponent<Rigidbody>();
    body->setType(RigidbodyType::Static);
    body->setMass(5.0f);
    auto* collider = e->addComponent<PhysicsCollider>();
    std::string error;
    // Gives the collider something to lose: reading the Box default must also drop this mesh, or
    // shape and mesh would disagree.
    collider->setCollisionMesh(
        CollisionMesh::cook(CollisionMesh::Kind::ConvexHull, tetrahedron(), {}, error));
    collider->setFriction(0.8f);
    ApplyPhysicsRecords(*e, json {{"Rigidbody", json::object()}, {"PhysicsCollider", json::object()}});
    EXPECT_EQ(body->getType(), RigidbodyType::Dynamic);
    EXPECT_EQ(body->getMass(), 5.0f);
    EXPECT_EQ(collider->getShapeType(), PhysicsCollider::ShapeType::Box);
    EXPECT_FALSE(collider->getCollisionMesh()) << "a Box shape drops the mesh";
    EXPECT_EQ(collider->getFriction(), 0.8f);
    EXPECT_TRUE(collider->autoFitOnCreate);
}

// Calls the cooker directly with one fault per row, plus two rows that must succeed.
TEST(CollisionMesh, CookRefusesBadGeometry)
{
    // Four corners of a square at y = 0. They enclose no volume, so they fail as a hull, yet the
    // same points are accepted as two triangles.
    const std::vector<Vec3> flat = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    struct Case {
        uint32_t kind;
        std::vector<Vec3> vertices;
        std::vector<uint32_t> indices;
        const char* error;
    };
    // With four vertices the last valid index is 3, so 4 is refused, and so is a triangle that
    // names a vertex twice. Three different points on one line pass the index check and are
    // refused as degenerate, since their triangle has no area.
    const std::vector<Case> cases = {
        {3, tetrahedron(), {}, "Unknown collision geometry kind"},
        {1, {{0, 0, 0}, {1, 0, 0}}, {0, 1, 0}, "Collision geometry exceeds vertex/index limits"},
        {2, tetrahedron(), {0, 1, 2}, "Convex hull requires 4..4096 points and no indices"},
        {1, tetrahedron(), {0, 1}, "Triangle indices must form complete triangles"},
        {1, {{0, 0, 0}, {2e6f, 0, 0}, {0, 0, 1}}, {0, 1, 2},
            "Collision coordinates must be finite and within +/-1e6"},
        {2, flat, {}, "Convex hull has no usable volume"},
        {1, tetrahedron(), {0, 1, 4}, "Invalid triangle vertex index"},
        {1, tetrahedron(), {0, 1, 1}, "Invalid triangle vertex index"},
        {1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}, "Degenerate triangle rejected"},
        {1, flat, {0, 2, 1, 1, 2, 3}, ""},
        {2, tetrahedron(), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Starts with old text so that the successful rows prove the cooker clears the message and
        // does not merely leave it alone.
        std::string error = "stale";
        const auto mesh = CollisionMesh::cook(CollisionMesh::Kind(c.kind), c.vertices, c.indices, error);
        EXPECT_EQ(error, c.error);
        // A mesh is returned exactly when there is no message, so callers may test either one.
        EXPECT_EQ(bool(mesh), !*c.error);
    }
}

// A rebuild of the physics body is queued only when a setter really changes the stored value,
// after clamping and after sorting out values that are not numbers.
TEST(Rigidbody, SettersClampAndQueueOnlyOnChange)
{
    Scene scene("Bodies");
    Entity* e = scene.createEntity("Body");
    auto* body = e->addComponent<Rigidbody>();
    PhysicsWorld* world = scene.getPhysicsWorld();
    ASSERT_NE(world, nullptr);
    // Adding the component may have queued a rebuild already. Emptying the queue first means that
    // whatever is pending later comes from the setters below.
    world->flushPending();
    body->setMass(1.0f);
    // NaN is never equal to itself, so a plain comparison with the old value would always see a
    // change. The setter has to sort it out separately.
    body->setCenterOfMassOffset({NAN, 0.0f, 0.0f});
    // Too close to the current zero offset to count as a change, so the stored value stays exactly
    // zero.
    body->setCenterOfMassOffset({1e-7f, 0.0f, 0.0f});
    EXPECT_FALSE(world->isRebuildPending(e->getUUID()));
    EXPECT_EQ(body->getCenterOfMassOffset(), Vec3());
    // The request for 0 is stored as 0.01. That differs from the 1.0 held before, so this call
    // does queue a rebuild.
    body->setMass(0.0f);
    EXPECT_EQ(body->getMass(), 0.01f);
    EXPECT_TRUE(world->isRebuildPending(e->getUUID()));
    // Unlike the offset, which ignores NaN, the damping is expected to be 0 after it.
    body->setAngularDamping(NAN);
    EXPECT_EQ(body->getAngularDamping(), 0.0f);
}
