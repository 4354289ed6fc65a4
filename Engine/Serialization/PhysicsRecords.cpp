// Records of the physics and character components: "Rigidbody",
// "PhysicsCollider" with its cooked collision mesh, and "CharacterController".
#include "Serialization/PhysicsRecords.h"

#include "Core/DocumentValues.h"
#include "Physics/CollisionMesh.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/Components/Rigidbody.h"
#include "Scene/Entity.h"
#include "Serialization/RecordFields.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace Solvarin::SceneSerialization {

namespace {

constexpr size_t kMaxMeshVertices = 262144;
constexpr size_t kMaxMeshIndices = 786432;

constexpr std::array<const char*, 3> kBodyTypes {"Static", "Dynamic", "Kinematic"};
constexpr std::array<const char*, 5> kShapes {"Box", "Sphere", "Capsule", "Ramp", "Mesh"};
constexpr std::array<const char*, 4> kCombineModes {"Average", "Min", "Multiply", "Max"};
constexpr std::array<const char*, 8> kSurfaces {
    "Default", "Wood", "Stone", "Carpet", "Metal", "Flesh", "Glass", "WetGrass"};

// The name of `value` in `names`, or the first name when it is out of range.
template<size_t N> const char* nameOf(const std::array<const char*, N>& names, int32_t value)
{
    return value >= 0 && size_t(value) < N ? names[size_t(value)] : names[0];
}

// Index of the exactly matching name, else `fallback`.
template<size_t N>
int32_t indexOf(const std::array<const char*, N>& names, const std::string& text, int32_t fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (text == names[i])
            return int32_t(i);
    return fallback;
}

// Below the floor, or NaN, gives the floor.
float atLeast(float value, float floor)
{
    return value >= floor ? value : floor;
}

// The controller's fields; a held controller's input flag and the enabled flag are written beside them.
struct CharacterControllerKind {
    using Component = CharacterController;
    static constexpr const char* key = "CharacterController";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        const auto floored = [&](const char* key, auto& field, float floor) {
            visit(key, field, [&field, floor](auto v) { field = atLeast(v, floor); });
        };
        floored("radius", s.radius, 0.01f);
        floored("height", s.height, 0.05f);
        floored("skinWidth", s.skinWidth, 0.0f);
        floored("moveSpeed", s.moveSpeed, 0.0f);
        floored("acceleration", s.acceleration, 0.0f);
        floored("airAcceleration", s.airAcceleration, 0.0f);
        floored("jumpSpeed", s.jumpSpeed, 0.0f);
        floored("gravity", s.gravity, 0.0f);
        floored("maxFallSpeed", s.maxFallSpeed, 0.0f);
        floored("groundSnapSpeed", s.groundSnapSpeed, 0.0f);
        floored("stepOffset", s.stepOffset, 0.0f);
        floored("slopeLimit", s.slopeLimit, 0.0f);
        floored("slopeSlideSpeed", s.slopeSlideSpeed, 0.0f);
        floored("groundCheckDistance", s.groundCheckDistance, 0.0f);
        visit("useInput", s.useInput);
        visit("useGravity", s.useGravity);
        visit("enableStep", s.enableStep);
        visit("enableSlopeLimit", s.enableSlopeLimit);
        visit("snapToGround", s.snapToGround);
        // The top bit is the engine's own; documents never carry it.
        visit("collisionMask", s.collisionMask & 0x7FFFFFFFu, [&s](auto v) { s.collisionMask = v; });
    }
};

json rigidbodyRecord(const Rigidbody& body)
{
    const int32_t type = int32_t(body.getType());
    json record = {
        {"type", type >= 0 && type <= 2 ? kBodyTypes[size_t(type)] : "Dynamic"},
        {"mass", double(body.getMass())},
        {"linearDamping", double(body.getLinearDamping())},
        {"angularDamping", double(body.getAngularDamping())},
        {"useGravity", body.getUseGravity()},
        {"continuous", body.getContinuousCollision()},
        {"allowSleep", body.getAllowSleep()},
    };
    const Math::Vector3& offset = body.getCenterOfMassOffset();
    if (offset.x * offset.x + offset.y * offset.y + offset.z * offset.z > 1e-12f)
        record["centerOfMassOffset"] = Vec3ToJson(offset);
    if (!body.isEnabled())
        record["enabled"] = false;
    return record;
}

json collisionMeshRecord(const CollisionMesh& mesh)
{
    json vertices = json::array();
    for (const Math::Vector3& v : mesh.getVertices())
        vertices.push_back(Vec3ToJson(v));
    return {{"version", 1}, {"kind", uint32_t(mesh.getKind())}, {"vertices", std::move(vertices)},
        {"indices", mesh.getIndices()}};
}

json colliderRecord(const PhysicsCollider& collider)
{
    const int32_t surface = int32_t(collider.surfaceId);
    json record = {
        {"shape", nameOf(kShapes, int32_t(collider.getShapeType()))},
        {"size", Vec3ToJson(collider.getSize())},
        {"radius", double(collider.getRadius())},
        {"height", double(collider.getHeight())},
        {"center", Vec3ToJson(collider.getCenter())},
        {"rotation", Vec3ToJson(collider.getRotation())},
        {"trigger", collider.isTrigger()},
        {"friction", double(collider.getFriction())},
        {"restitution", double(collider.getRestitution())},
        {"frictionCombine", nameOf(kCombineModes, int32_t(collider.getFrictionCombine()))},
        {"restitutionCombine", nameOf(kCombineModes, int32_t(collider.getRestitutionCombine()))},
        {"surface", nameOf(kSurfaces, surface)},
        {"collisionLayer", collider.getCollisionLayer()},
        {"collisionMask", collider.getCollisionMask()},
    };
    if (!collider.autoFitOnCreate)
        record["autoFitOnCreate"] = false;
    if (!collider.isEnabled())
        record["enabled"] = false;
    if (surface > 7)
        record["surfaceId"] = surface;
    if (collider.ignoredEntity.value() != 0)
        record["ignoredEntity"] = collider.ignoredEntity.toString();
    if (const auto& mesh = collider.getCollisionMesh())
        record["collisionMesh"] = collisionMeshRecord(*mesh);
    return record;
}

void applyRigidbody(Entity& entity, const json& record)
{
    Rigidbody* body = entity.addComponent<Rigidbody>();
    const std::string type = record.value("type", std::string("Dynamic"));
    body->setType(RigidbodyType(type == "Static" ? 0 : type == "Kinematic" ? 2 : 1));
    body->setMass(DocumentValues::readMember(record, "mass", body->getMass()));
    if (const auto it = record.find("centerOfMassOffset"); it != record.end())
        body->setCenterOfMassOffset(JsonToVec3(*it, Math::Vector3()));
    body->setLinearDamping(DocumentValues::readMember(record, "linearDamping", body->getLinearDamping()));
    body->setAngularDamping(DocumentValues::readMember(record, "angularDamping", body->getAngularDamping()));
    body->setUseGravity(DocumentValues::readMember(record, "useGravity", body->getUseGravity()));
    body->setContinuousCollision(
        DocumentValues::readMember(record, "continuous", body->getContinuousCollision()));
    body->setAllowSleep(DocumentValues::readMember(record, "allowSleep", body->getAllowSleep()));
    body->setEnabled(record.value("enabled", true));
}

// A JSON integer as an index: negative, fractional and non-numbers are refused.
uint32_t collisionIndex(const json& value)
{
    if (const auto index = DocumentValues::exactInteger<uint32_t>(value))
        return *index;
    if (value.is_number_unsigned())
        throw std::runtime_error("Collision index overflow");
    throw std::runtime_error("Invalid collision triangle index");
}

void applyCollisionMesh(Entity& entity, PhysicsCollider& collider, const json& record)
{
    if (collider.getShapeType() != PhysicsCollider::ShapeType::Mesh)
        throw std::runtime_error("Invalid collision mesh record");
    if (DocumentValues::readMember(record, "version", 0) != 1)
        throw std::runtime_error("Invalid collision mesh record");
    const auto kindValue = DocumentValues::exactInteger<uint32_t>(record.at("kind"));
    if (!kindValue)
        throw std::runtime_error("Invalid collision mesh record");
    const uint32_t kind = *kindValue;
    const json& vertices = record.at("vertices");
    const json& indices = record.at("indices");
    if (!vertices.is_array() || !indices.is_array() || vertices.size() > kMaxMeshVertices
        || indices.size() > kMaxMeshIndices)
        throw std::runtime_error("Collision mesh limits exceeded");
    if (kind == uint32_t(CollisionMesh::Kind::TriangleMesh)) {
        const Rigidbody* body = entity.getComponent<Rigidbody>();
        if (body && body->getType() != RigidbodyType::Static)
            throw std::runtime_error("Triangle collision mesh requires static motion");
    }

    std::vector<Math::Vector3> positions;
    positions.reserve(vertices.size());
    for (const json& v : vertices) {
        if (!v.is_array() || v.size() != 3)
            throw std::runtime_error("Invalid collision position");
        positions.emplace_back(DocumentValues::requireFloat(v[0], "A collision position"),
            DocumentValues::requireFloat(v[1], "A collision position"),
            DocumentValues::requireFloat(v[2], "A collision position"));
    }
    std::vector<uint32_t> triangleIndices;
    triangleIndices.reserve(indices.size());
    for (const json& i : indices)
        triangleIndices.push_back(collisionIndex(i));

    std::string error;
    auto mesh = CollisionMesh::cook(
        CollisionMesh::Kind(kind), std::move(positions), std::move(triangleIndices), error);
    if (!mesh)
        throw std::runtime_error("Collision cook failed: " + error);
    collider.setCollisionMesh(std::move(mesh));
}

void applyCollider(Entity& entity, const json& record)
{
    PhysicsCollider* collider = entity.addComponent<PhysicsCollider>();
    using Shape = PhysicsCollider::ShapeType;
    collider->setShapeType(Shape(indexOf(kShapes, record.value("shape", std::string("Box")), 0)));
    collider->autoFitOnCreate = record.value("autoFitOnCreate", true);
    if (const auto it = record.find("size"); it != record.end())
        collider->setSize(JsonToVec3(*it, collider->getSize()));
    collider->setRadius(DocumentValues::readMember(record, "radius", collider->getRadius()));
    collider->setHeight(DocumentValues::readMember(record, "height", collider->getHeight()));
    if (const auto it = record.find("center"); it != record.end())
        collider->setCenter(JsonToVec3(*it, collider->getCenter()));
    if (const auto it = record.find("rotation"); it != record.end())
        collider->setRotation(JsonToVec3(*it, collider->getRotation()));
    collider->setTrigger(DocumentValues::readMember(record, "trigger", collider->isTrigger()));
    collider->setFriction(DocumentValues::readMember(record, "friction", collider->getFriction()));
    collider->setRestitution(DocumentValues::readMember(record, "restitution", collider->getRestitution()));
    collider->setFrictionCombine(
        CombineModeFromString(record.value("frictionCombine", std::string("Average"))));
    collider->setRestitutionCombine(
        CombineModeFromString(record.value("restitutionCombine", std::string("Average"))));
    collider->surfaceId = PhysicsCollider::SurfaceType(
        indexOf(kSurfaces, record.value("surface", std::string("Default")), 0));
    if (const auto it = record.find("surfaceId"); it != record.end()) {
        // Unlike the other numbers, a boolean is no surface id.
        if (it->is_boolean())
            throw json::type_error::create(302, "type must be number, but is boolean", &*it);
        if (!it->is_number())
            it->get<int64_t>(); // the library's type error
        const auto surface = DocumentValues::exactInteger<int32_t>(*it, 0);
        if (!surface)
            throw std::runtime_error("Invalid collider surfaceId");
        collider->surfaceId = PhysicsCollider::SurfaceType(*surface);
    }
    if (const auto it = record.find("ignoredEntity"); it != record.end()) {
        UUID id {0};
        if (!UUID::TryParse(it->get<std::string>(), id))
            throw std::runtime_error("Invalid collider ignoredEntity UUID");
        collider->ignoredEntity = id;
    }
    collider->setCollisionLayer(
        DocumentValues::readMember(record, "collisionLayer", collider->getCollisionLayer()));
    collider->setCollisionMask(
        DocumentValues::readMember(record, "collisionMask", collider->getCollisionMask()));
    if (const auto it = record.find("collisionMesh"); it != record.end())
        applyCollisionMesh(entity, *collider, *it);
    collider->setEnabled(record.value("enabled", true));
}

} // namespace

PhysicsCollider::CombineMode CombineModeFromString(const std::string& text)
{
    return PhysicsCollider::CombineMode(indexOf(kCombineModes, text, 0));
}

void WritePhysicsRecords(const Entity& entity, json& components)
{
    if (const Rigidbody* body = entity.getComponent<Rigidbody>())
        components["Rigidbody"] = rigidbodyRecord(*body);
    if (const PhysicsCollider* collider = entity.getComponent<PhysicsCollider>())
        components["PhysicsCollider"] = colliderRecord(*collider);
}

void WriteCharacterControllerRecord(const Entity& entity, json& components, SceneRecordKind kind)
{
    const CharacterController* c = entity.getComponent<CharacterController>();
    if (!c)
        return;
    json record = writeComponentFields<CharacterControllerKind>(*c);
    // A held controller is written as authored, except in a checkpoint.
    const bool kept = kind == SceneRecordKind::SceneFile && c->motorHolder != 0;
    if (kept)
        record["useInput"] = c->keptUseInput;
    if (!(kept ? c->keptEnabled : c->isEnabled()))
        record["enabled"] = false;
    components["CharacterController"] = std::move(record);
}

void ApplyPhysicsRecords(Entity& entity, const json& components)
{
    if (!components.is_object())
        return;
    if (const auto it = components.find("Rigidbody"); it != components.end())
        applyRigidbody(entity, *it);
    if (const auto it = components.find("PhysicsCollider"); it != components.end())
        applyCollider(entity, *it);
}

void ApplyCharacterControllerRecord(Entity& entity, const json& components)
{
    if (!components.is_object())
        return;
    const auto it = components.find("CharacterController");
    if (it == components.end())
        return;
    CharacterController* c = entity.addComponent<CharacterController>();
    readComponentFields<CharacterControllerKind>(*c, *it);
    c->setEnabled(it->value("enabled", true));
}

namespace {

constexpr SceneRecordReference kPhysicsReferences[] = {{"PhysicsCollider", "ignoredEntity"}};

const SceneRecordType kRows[] = {
    {"Rigidbody", SceneRecordWriteSlot::Physics,
        [](SceneRecordWriter& w) { WritePhysicsRecords(w.entity, w.components); },
        SceneRecordReadSlot::Physics,
        [](SceneRecordReader& r) { ApplyPhysicsRecords(r.entity, r.components); }, kPhysicsReferences},
    {"CharacterController", SceneRecordWriteSlot::CharacterController,
        [](SceneRecordWriter& w) { WriteCharacterControllerRecord(w.entity, w.components, w.kind); },
        SceneRecordReadSlot::CharacterController,
        [](SceneRecordReader& r) { ApplyCharacterControllerRecord(r.entity, r.components); }},
};

const SceneRecordTable::Registrar s_rows(kRows);

} // namespace

} // namespace Solvarin::SceneSerialization
