// Records of the physics and character components: "Rigidbody",
// "PhysicsCollider" with its cooked collision mesh, and "CharacterController".
#include "Serialization/Records/PhysicsRecords.h"

#include "Core/Json/DocumentValues.h"
#include "Physics/CollisionMesh.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Serialization/Fields/PhysicsFields.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace Solvarin::SceneSerialization {

namespace {

// Converts rigid body, collider and character controller components to JSON records and back,
// leaving the plain fields to the shared field tables and handling the special cases here. Most
// optional keys are written only when they differ from what the reader assumes, so each writer
// condition and its reader default must change together. On reading, the rigid body goes before
// the collider, because a triangle collision mesh is checked against the body's motion type. The
// static registrar at the end hands these writers and readers to the scene record table.
constexpr size_t kMaxMeshVertices = 262144;
constexpr size_t kMaxMeshIndices = 786432;

// The offset is compared by squared length, so the cut-off is a length of about 0.000001: an
// offset of 0.001 squares to 0.000001 and is written, while 0.0000001 is dropped. The "enabled"
// key appears only when false, which matches the reader's default of true.
json rigidbodyRecord(const Rigidbody& body)
{
    json record = writeComponentFields<RigidbodyKind>(body);
    const Math::Vector3& offset = body.getCenterOfMassOffset();
    if (offset.x * offset.x + offset.y * offset.y + offset.z * offset.z > 1e-12f)
        record["centerOfMassOffset"] = Vec3ToJson(offset);
    if (!body.isEnabled())
        record["enabled"] = false;
    return record;
}

// The version written here must stay equal to the one applyCollisionMesh accepts, as that function
// refuses every other number.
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
    json record = writeComponentFields<ColliderKind>(collider);
    if (!collider.autoFitOnCreate)
        record["autoFitOnCreate"] = false;
    if (!collider.isEnabled())
        record["enabled"] = false;
    // Only ids above 7 get this numeric key: 8 is written as 8, while 7 adds nothing here. The
    // reader looks at "surfaceId" after the field table, so the number has the last word.
    if (surface > 7)
        record["surfaceId"] = surface;
    // A zero UUID means that no entity is ignored, and the key is left out.
    if (collider.ignoredEntity.value() != 0)
        record["ignoredEntity"] = collider.ignoredEntity.toString();
    if (const auto& mesh = collider.getCollisionMesh())
        record["collisionMesh"] = collisionMeshRecord(*mesh);
    return record;
}

void applyRigidbody(Entity& entity, const json& record)
{
    Rigidbody* body = entity.addComponent<Rigidbody>();
    // A record without a motion type is dynamic, whatever the component held.
    if (record.is_object() && !record.contains("type"))
        body->setType(RigidbodyType::Dynamic);
    readComponentFields<RigidbodyKind>(*body, record);
    if (const auto it = record.find("centerOfMassOffset"); it != record.end())
        body->setCenterOfMassOffset(JsonToVec3(*it, Math::Vector3()));
    // The value call throws the library's type error for a record that is not an object, by which
    // time the component has already been added.
    body->setEnabled(record.value("enabled", true));
}

// A JSON integer as an index: negative, fractional and non-numbers are refused.
uint32_t collisionIndex(const json& value)
{
    if (const auto index = DocumentValues::exactInteger<uint32_t>(value))
        return *index;
    // An unsigned number that did not fit is reported as overflow, such as 4294967296. Values such
    // as -1, 1.5 or a string fall through to the other message.
    if (value.is_number_unsigned())
        throw std::runtime_error("Collision index overflow");
    throw std::runtime_error("Invalid collision triangle index");
}

// Checks the whole record and cooks the mesh before the collider is given anything, so a throw
// leaves the collider's collision mesh as it was. The shape must already be Mesh, which is why
// applyCollider reads the fields first.
void applyCollisionMesh(Entity& entity, PhysicsCollider& collider, const json& record)
{
    if (collider.getShapeType() != PhysicsCollider::ShapeType::Mesh)
        throw std::runtime_error("Invalid collision mesh record");
    // A missing version falls back to 0 and is refused like any other number but 1.
    if (DocumentValues::readConverted(record, "version", 0) != 1)
        throw std::runtime_error("Invalid collision mesh record");
    const auto kindValue = DocumentValues::requireConverted<uint32_t>(record.at("kind"));
    if (!kindValue)
        throw std::runtime_error("Invalid collision mesh record");
    const uint32_t kind = *kindValue;
    const json& vertices = record.at("vertices");
    const json& indices = record.at("indices");
    // The counts are checked before the reserve calls below, so an oversized record fails without
    // a large allocation. The index limit is three times the vertex limit, which allows 262144
    // triangles.
    if (!vertices.is_array() || !indices.is_array() || vertices.size() > kMaxMeshVertices
        || indices.size() > kMaxMeshIndices)
        throw std::runtime_error("Collision mesh limits exceeded");
    // This sees the right motion type only because ApplyPhysicsRecords applies "Rigidbody" first.
    // An entity with no body at all may use a triangle mesh.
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
    // Cooking reports failure through a null result and the error text, which is passed on in the
    // exception.
    if (!mesh)
        throw std::runtime_error("Collision cook failed: " + error);
    collider.setCollisionMesh(std::move(mesh));
}

void applyCollider(Entity& entity, const json& record)
{
    PhysicsCollider* collider = entity.addComponent<PhysicsCollider>();
    collider->autoFitOnCreate = record.value("autoFitOnCreate", true);
    // A record without a shape is a box, whatever the component held.
    if (!record.contains("shape"))
        collider->setShapeType(PhysicsCollider::ShapeType::Box);
    readComponentFields<ColliderKind>(*collider, record);
    if (const auto it = record.find("surfaceId"); it != record.end()) {
        // Unlike the other numbers, a boolean is no surface id.
        if (it->is_boolean())
            throw json::type_error::create(302, "type must be number, but is boolean", &*it);
        // The result is discarded; the call is there for the exception it raises on a string,
        // null, array or object.
        if (!it->is_number())
            it->get<int64_t>(); // the library's type error
        const auto surface = DocumentValues::cutInteger<int32_t>(*it, 0);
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
    // Comes after the field table, since the mesh is accepted only once the collider's shape has
    // been read.
    if (const auto it = record.find("collisionMesh"); it != record.end())
        applyCollisionMesh(entity, *collider, *it);
    collider->setEnabled(record.value("enabled", true));
}

} // namespace

PhysicsCollider::CombineMode CombineModeFromString(const std::string& text)
{
    // The position in the name list is cast straight to the enum, so the names must stay in the
    // order of the enumerators.
    return PhysicsCollider::CombineMode(indexOf(kCombineModeNames, text));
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
    // The top bit is the engine's own; documents never carry it.
    record["collisionMask"] = c->collisionMask & 0x7FFFFFFFu;
    // A held controller is written as authored, except in a checkpoint.
    const bool kept = kind == SceneRecordKind::SceneFile && c->motorHolder != 0;
    // Three cases apply to a scene file. With a motor holder, the kept use-input value is written;
    // otherwise a heldUseInput of 0 or 1 is written as false or true, and a negative one leaves
    // the field table's value. Other record kinds take the live state.
    if (kept)
        record["useInput"] = c->keptUseInput;
    else if (kind == SceneRecordKind::SceneFile && c->heldUseInput >= 0)
        record["useInput"] = c->heldUseInput == 1;
    // The kept enabled state counts only while a motor holder is set; a heldUseInput override
    // alone does not affect it.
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
    // Documents never carry the top bit, so a record without a mask leaves it clear.
    if (it->is_object() && !it->contains("collisionMask"))
        c->collisionMask &= 0x7FFFFFFFu;
    c->setEnabled(it->value("enabled", true));
}

namespace {

// Names the one field in these records that holds another entity's UUID.
constexpr SceneRecordReference kPhysicsReferences[] = {{"PhysicsCollider", "ignoredEntity"}};

// The first row is named "Rigidbody" but its functions handle "PhysicsCollider" too, which keeps
// the two in their required order and explains why the collider's reference sits on that row.
const SceneRecordType kPhysicsRows[] = {
    {"Rigidbody", SceneRecordWriteSlot::Physics,
        [](SceneRecordWriter& w) { WritePhysicsRecords(w.entity, w.components); },
        SceneRecordReadSlot::Physics,
        [](SceneRecordReader& r) { ApplyPhysicsRecords(r.entity, r.components); }, kPhysicsReferences},
    {"CharacterController", SceneRecordWriteSlot::CharacterController,
        [](SceneRecordWriter& w) { WriteCharacterControllerRecord(w.entity, w.components, w.kind); },
        SceneRecordReadSlot::CharacterController,
        [](SceneRecordReader& r) { ApplyCharacterControllerRecord(r.entity, r.components); }},
};

// Registration happens in this object's constructor during static initialization. The rows are
// defined above it in the same source file, so they are ready by then.
const SceneRecordTable::Registrar s_physicsRows(kPhysicsRows);

} // namespace

} // namespace Solvarin::SceneSerialization
