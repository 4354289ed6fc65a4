/*
 * Holds the editable state of an entity's physics and gameplay components and carries it between
 * the inspector's view and the engine bridge. A read of the "physics" section ends in apply, which
 * marks the sections that exist and copies their values into plain structs. Edits go the other
 * way: a field is changed first, then the matching push method sends that section's editable
 * values together, so a push carries whatever the other fields hold at that moment. Adding a
 * component triggers a new read, while removing one only clears its presence mark. Ramp fitting
 * advances inside the bridge, so a timer polls its stage, and bone fitting is a mode that is
 * begun, then saved or cancelled.
 */
#include "UI/Inspector/Sections/PhysicsInspectorModel.h"

#include "UI/State/EditorState.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

using nlohmann::json;

// Seconds between two polls of the ramp fit. A stage change in the bridge reaches the view at the
// first tick after it, so about a quarter of a second late at worst.
constexpr double kRampFitPollSeconds = 0.25;
// The largest unsigned 32-bit value, 2^32 - 1, with all 32 bits set. It is held in 64 bits so that
// a full mask stays positive and a typed value beyond the range can still be compared and clamped.
constexpr int64_t kMaxMask = 4294967295;

/// The answer's keys, in section order.
constexpr std::array<const char*, kPhysicsSectionCount> kSectionKeys {
    "rigidbody", "collider", "health", "character", "firstPerson", "thirdPerson", "enemy", "bone"};

// A read keeps a field unless its value has the field's kind; numbers include booleans.
const json* member(const json& d, const char* key)
{
    // The pointer leads into the caller's JSON and is valid only as long as that object lives. A
    // null return means the key is absent, which is different from a key that holds a JSON null.
    const auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}
// Accepts a null pointer, so a lookup result can be passed straight in without a check of its own.
bool isNumber(const json* v)
{
    return v && (v->is_number() || v->is_boolean());
}
// Call only after isNumber has accepted the value. Booleans need their own branch because the
// library throws when a JSON boolean is read as a double; true becomes 1.0 and false 0.0.
double numberOf(const json& v)
{
    return v.is_boolean() ? double(v.get<bool>()) : v.get<double>();
}
// The take overloads are picked by the type of the target field, so changing a field's type also
// changes which JSON kinds it accepts. Here only text counts: a number under the key leaves the
// string as it was.
void take(const json& d, const char* key, std::string& field)
{
    if (const json* v = member(d, key); v && v->is_string())
        field = v->get<std::string>();
}
void take(const json& d, const char* key, float& field)
{
    if (const json* v = member(d, key); isNumber(v))
        field = float(numberOf(*v));
}
// Any number other than zero counts as on, so 1, 0.5 and true all set the flag, while the text
// "true" leaves it unchanged.
void take(const json& d, const char* key, bool& field)
{
    if (const json* v = member(d, key); isNumber(v))
        field = numberOf(*v) != 0.0;
}
void take(const json& d, const char* key, int64_t& field)
{
    // Integers are read directly instead of through a double, which would lose exactness above
    // 2^53. Other numbers are cut toward zero, so 3.9 gives 3, and true gives 1.
    if (const json* v = member(d, key); isNumber(v))
        field = v->is_number_integer() ? v->get<int64_t>() : int64_t(numberOf(*v));
}
// All or nothing: the elements are checked in one pass and copied in a second, so [1, 2, "x"]
// leaves the whole vector as it was instead of replacing two of its parts. Elements past the third
// are ignored, and unlike the scalar overloads a boolean element is not accepted.
void take(const json& d, const char* key, Float3& field)
{
    const json* v = member(d, key);
    if (!v || !v->is_array() || v->size() < 3)
        return;
    for (size_t i = 0; i < 3; ++i)
        if (!(*v)[i].is_number())
            return;
    for (size_t i = 0; i < 3; ++i)
        field[i] = (*v)[i].get<float>();
}

// Writes the same three-element form that the Float3 overload of take reads back.
json array3(const Float3& v)
{
    return json::array({v[0], v[1], v[2]});
}

// Pairs a JSON key with a pointer to a member of S. One table drives both takeAll and putAll, so a
// new entry is read and written at once and the two directions cannot use different keys.
template<typename S> struct FloatKey {
    const char* key;
    float S::*field;
};
template<typename S> struct FlagKey {
    const char* key;
    bool S::*field;
};

using FP = PhysicsInspectorModel::FirstPerson;
using TP = PhysicsInspectorModel::ThirdPerson;
using EN = PhysicsInspectorModel::Enemy;

// Keys are the bridge's names and need not match the member. In the flag table below, for example,
// "driveCharacterController" fills driveCharacter. Rename a member freely, but not its key.
constexpr FloatKey<FP> kFirstPersonFloats[] = {{"mouseSensitivity", &FP::mouseSensitivity},
    {"lookInertia", &FP::lookInertia}, {"minPitch", &FP::minPitch}, {"maxPitch", &FP::maxPitch},
    {"walkSpeed", &FP::walkSpeed}, {"sprintMultiplier", &FP::sprintMultiplier}, {"crouchHeight", &FP::crouchHeight},
    {"crouchEyeHeight", &FP::crouchEyeHeight}, {"crouchSpeed", &FP::crouchSpeed}, {"eyeHeight", &FP::eyeHeight},
    {"viewBobAmount", &FP::viewBobAmount}, {"viewBobFrequency", &FP::viewBobFrequency},
    {"viewSwayAmount", &FP::viewSwayAmount}, {"viewBreathingAmount", &FP::viewBreathingAmount},
    {"armedViewMotionScale", &FP::armedViewMotionScale}, {"cameraFov", &FP::cameraFov},
    {"armedCameraFov", &FP::armedCameraFov}, {"cameraFovTransitionSpeed", &FP::cameraFovTransitionSpeed},
    {"characterVisualYawOffset", &FP::characterVisualYawOffset}, {"cameraDepthOffset", &FP::cameraDepthOffset},
    {"footstepVolume", &FP::footstepVolume}, {"walkStepDistance", &FP::walkStepDistance},
    {"runStepDistance", &FP::runStepDistance}};
constexpr FlagKey<FP> kFirstPersonFlags[] = {{"invertY", &FP::invertY}, {"requireLookButton", &FP::requireLookButton},
    {"enableSprint", &FP::enableSprint}, {"enableCrouch", &FP::enableCrouch}, {"useEyeHeight", &FP::useEyeHeight},
    {"driveCharacterController", &FP::driveCharacter}, {"enableViewMotion", &FP::enableViewMotion},
    {"hideLocalHead", &FP::hideLocalHead}, {"enableFootsteps", &FP::enableFootsteps}};

constexpr FloatKey<TP> kThirdPersonFloats[] = {{"mouseSensitivity", &TP::mouseSensitivity},
    {"minPitch", &TP::minPitch}, {"maxPitch", &TP::maxPitch}, {"pivotHeight", &TP::pivotHeight},
    {"lookAhead", &TP::lookAhead}, {"shoulderOffset", &TP::shoulderOffset}, {"cameraDistance", &TP::cameraDistance},
    {"minDistance", &TP::minDistance}, {"maxDistance", &TP::maxDistance}, {"zoomSpeed", &TP::zoomSpeed},
    {"cameraCollisionRadius", &TP::cameraCollisionRadius}, {"positionSmoothSpeed", &TP::positionSmoothSpeed},
    {"rotationSmoothSpeed", &TP::rotationSmoothSpeed}, {"cameraSmoothSpeed", &TP::cameraSmoothSpeed},
    {"walkSpeed", &TP::walkSpeed}, {"runSpeed", &TP::runSpeed}, {"sprintSpeed", &TP::sprintSpeed},
    {"meleeHitDamage", &TP::meleeHitDamage}, {"meleeHitRadius", &TP::meleeHitRadius},
    {"meleeHitForwardOffset", &TP::meleeHitForwardOffset}, {"meleeHitUpOffset", &TP::meleeHitUpOffset}};
constexpr FlagKey<TP> kThirdPersonFlags[] = {{"invertY", &TP::invertY}, {"requireLookButton", &TP::requireLookButton},
    {"enableSprint", &TP::enableSprint}, {"driveCharacterController", &TP::driveCharacter},
    {"meleeHitTriggers", &TP::meleeHitTriggers}};
// Vectors have a table of their own because takeAll and putAll handle only floats and flags. Both
// apply and pushThirdPersonController must therefore loop over it themselves.
constexpr std::pair<const char*, Float3 TP::*> kThirdPersonVectors[] = {
    {"weaponGripPositionOffset", &TP::weaponGripPositionOffset},
    {"weaponGripRotationOffset", &TP::weaponGripRotationOffset},
    {"weaponSupportHandOffset", &TP::weaponSupportHandOffset}};

constexpr FloatKey<EN> kEnemyFloats[] = {{"detectionRange", &EN::detectionRange}, {"loseRange", &EN::loseRange},
    {"attackRange", &EN::attackRange}, {"chaseSpeed", &EN::chaseSpeed},
    {"rotationSmoothSpeed", &EN::rotationSmoothSpeed}, {"attackCooldown", &EN::attackCooldown},
    {"attackDamage", &EN::attackDamage}, {"attackHitRadius", &EN::attackHitRadius},
    {"attackForwardOffset", &EN::attackForwardOffset}, {"attackUpOffset", &EN::attackUpOffset},
    {"deathDespawnDelay", &EN::deathDespawnDelay}};
constexpr FlagKey<EN> kEnemyFlags[] = {{"attackHitTriggers", &EN::attackHitTriggers}, {"debugLogging", &EN::debugLogging}};

// F and B are deduced from the tables, so adding a row needs no count to be updated. S must agree
// between the struct and both tables, so passing another controller's table does not compile.
template<typename S, size_t F, size_t B>
void takeAll(const json& d, S& s, const FloatKey<S> (&floats)[F], const FlagKey<S> (&flags)[B])
{
    for (const auto& k : floats)
        take(d, k.key, s.*k.field);
    for (const auto& k : flags)
        take(d, k.key, s.*k.field);
}

// Returns an object rather than sending it, so that callers can add the fields the tables do not
// cover, such as button names, masks and vectors, before the bridge call.
template<typename S, size_t F, size_t B>
json putAll(const S& s, const FloatKey<S> (&floats)[F], const FlagKey<S> (&flags)[B])
{
    json out = json::object();
    for (const auto& k : floats)
        out[k.key] = s.*k.field;
    for (const auto& k : flags)
        out[k.key] = s.*k.field;
    return out;
}

} // namespace

PhysicsInspectorModel::PhysicsInspectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor)
    , m_uuid(std::move(entityUUID))
    , m_readback(editor.bridge(), editor.scheduler())
{
}

PhysicsInspectorModel::~PhysicsInspectorModel()
{
    // The timer's callback captures this, so it has to be stopped before the model goes; a later
    // tick would otherwise run on a destroyed object.
    if (m_timer)
        m_editor.scheduler().stopTimer(m_timer);
}

EditorBridge& PhysicsInspectorModel::bridge()
{
    return m_editor.bridge();
}

void PhysicsInspectorModel::layoutChanged()
{
    if (onLayoutChanged)
        onLayoutChanged();
}

void PhysicsInspectorModel::shown()
{
    // Repeated calls keep the one running timer, since a second would overwrite the handle and
    // leave the first with nothing to stop it. The read below still happens on each call.
    if (!m_timer)
        m_timer = m_editor.scheduler().startTimer(kRampFitPollSeconds, [this] { tick(); });
    refresh();
}

void PhysicsInspectorModel::refresh()
{
    m_readback.read(m_uuid, "physics", [this](const json& answer) { apply(answer); });
}

// Merges an answer into the fields. A missing key or a value of the wrong kind keeps the field's
// earlier value, and an absent section keeps its old values too but is marked not present. The
// exceptions are the bone's fitting flag and resolved source, which are reset.
void PhysicsInspectorModel::apply(const json& answer)
{
    for (size_t i = 0; i < kPhysicsSectionCount; ++i) {
        const json* d = answer.is_object() ? member(answer, kSectionKeys[i]) : nullptr;
        // An empty object counts as no component, the same as a missing key. If the whole answer
        // is not an object, d is null throughout and all sections become absent.
        m_present[i] = d && d->is_object() && !d->empty();
        if (!m_present[i])
            continue;
        // The loop index doubles as the section value, so kSectionKeys must stay in the order of
        // the PhysicsSection enum. Swapping two keys would read one component's data into
        // another's fields.
        switch (PhysicsSection(i)) {
        case PhysicsSection::Rigidbody:
            take(*d, "type", rigidbody.bodyType);
            take(*d, "mass", rigidbody.mass);
            take(*d, "linearDamping", rigidbody.linearDamping);
            take(*d, "angularDamping", rigidbody.angularDamping);
            take(*d, "useGravity", rigidbody.useGravity);
            take(*d, "continuous", rigidbody.continuous);
            take(*d, "allowSleep", rigidbody.allowSleep);
            break;
        case PhysicsSection::Collider:
            take(*d, "shape", collider.shapeType);
            take(*d, "size", collider.size);
            take(*d, "radius", collider.radius);
            take(*d, "height", collider.height);
            take(*d, "center", collider.center);
            take(*d, "rotation", collider.rotation);
            take(*d, "trigger", collider.isTrigger);
            take(*d, "friction", collider.friction);
            take(*d, "restitution", collider.restitution);
            take(*d, "frictionCombine", collider.frictionCombine);
            take(*d, "restitutionCombine", collider.restitutionCombine);
            take(*d, "surface", collider.surface);
            take(*d, "layer", collider.layer);
            take(*d, "mask", collider.mask);
            break;
        case PhysicsSection::Health:
            take(*d, "max", health.max);
            take(*d, "current", health.current);
            take(*d, "destroyOnDeath", health.destroyOnDeath);
            break;
        case PhysicsSection::Character:
            // The values and switches are stored by position, not by name: entry k belongs to row
            // k of the shared table. pushCharacterController uses the same pairing, so reordering
            // a table stays consistent between reading and writing.
            for (size_t k = 0; k < kCharacterSliders.size(); ++k)
                take(*d, kCharacterSliders[k].key, character.values[k]);
            for (size_t k = 0; k < kCharacterSwitches.size(); ++k)
                take(*d, kCharacterSwitches[k].first, character.switches[k]);
            take(*d, "collisionMask", character.collisionMask);
            break;
        case PhysicsSection::Bone:
            take(*d, "boneName", bone.boneName);
            take(*d, "sourceEntityUUID", bone.sourceEntityUUID);
            take(*d, "positionOffset", bone.positionOffset);
            take(*d, "rotationOffset", bone.rotationOffset);
            take(*d, "scaleOffset", bone.scaleOffset);
            take(*d, "inheritBoneScale", bone.inheritScale);
            take(*d, "positionStability", bone.positionStability);
            take(*d, "rotationStability", bone.rotationStability);
            // Reset, not kept: a missing flag means no fitting runs.
            bone.authoring = false;
            take(*d, "editorAuthoring", bone.authoring);
            take(*d, "resolvedSource", bone.resolvedSource);
            break;
        case PhysicsSection::FirstPerson:
            takeAll(*d, firstPerson, kFirstPersonFloats, kFirstPersonFlags);
            take(*d, "lookButton", firstPerson.lookButton);
            take(*d, "footstepEvent", firstPerson.footstepEvent);
            break;
        case PhysicsSection::ThirdPerson:
            takeAll(*d, thirdPerson, kThirdPersonFloats, kThirdPersonFlags);
            take(*d, "lookButton", thirdPerson.lookButton);
            take(*d, "meleeHitMask", thirdPerson.meleeHitMask);
            for (const auto& [key, field] : kThirdPersonVectors)
                take(*d, key, thirdPerson.*field);
            break;
        case PhysicsSection::Enemy:
            takeAll(*d, enemy, kEnemyFloats, kEnemyFlags);
            take(*d, "attackMask", enemy.attackMask);
            break;
        }
    }
    // With no bone section the case above did not run, so its reset of the flag did not happen
    // either. Without this, a component that has disappeared would still look as if it were being
    // fitted.
    if (!has(PhysicsSection::Bone)) {
        bone.authoring = false;
        bone.resolvedSource.clear();
    }
    // Layout is announced before values, so a listener that builds rows for a newly present
    // section has them by the time the values arrive.
    layoutChanged();
    if (onValuesChanged)
        onValuesChanged();
}

// Follows a ramp fit until the bridge reports stage 0. With the field at 1, an answer of 2 stores
// 2 and updates the layout, a repeated 2 does nothing, and a 0 clears the field and starts a read.
void PhysicsInspectorModel::tick()
{
    // The timer runs for as long as the model lives, so this test keeps idle ticks from calling
    // the bridge. beginRampFit opens it by setting the stage to 1.
    if (collider.rampFitStage < 1)
        return;
    const int32_t stage = bridge().getRampColliderFitStage();
    if (stage != 0) {
        if (stage != collider.rampFitStage) {
            collider.rampFitStage = stage;
            layoutChanged();
        }
        return;
    }
    collider.rampFitStage = 0;
    layoutChanged();
    // The collider may have been changed in the bridge during the fit, and the fields here still
    // hold the values from before, so a later push would send those old values back.
    refresh();
}

void PhysicsInspectorModel::add(PhysicsSection section)
{
    switch (section) {
    case PhysicsSection::Rigidbody: bridge().addRigidbody(m_uuid); break;
    case PhysicsSection::Collider: bridge().addCollider(m_uuid); break;
    case PhysicsSection::Health: bridge().addHealth(m_uuid); break;
    case PhysicsSection::Character: bridge().addCharacterController(m_uuid); break;
    case PhysicsSection::FirstPerson: bridge().addFirstPersonController(m_uuid); break;
    case PhysicsSection::ThirdPerson: bridge().addThirdPersonController(m_uuid); break;
    case PhysicsSection::Enemy: bridge().addEnemyController(m_uuid); break;
    case PhysicsSection::Bone: bridge().addBoneAttachment(m_uuid); break;
    }
    // The new component's starting values come from the bridge, and the section becomes present
    // only once that read is applied. Nothing is marked here, so a refused add shows no empty
    // section.
    refresh();
}

// Ends any editing mode tied to the section, then removes the component and hides the section
// without a new read. Apart from the bone's source names, the old field values remain until a
// later read replaces them.
void PhysicsInspectorModel::remove(PhysicsSection section)
{
    switch (section) {
    case PhysicsSection::Rigidbody: bridge().removeRigidbody(m_uuid); break;
    case PhysicsSection::Collider:
        // Both the editor's observable state and the bridge's gizmo are switched off, so neither
        // is left on for a collider that is about to go.
        if (m_editor.colliderEditMode()) {
            m_editor.colliderEditMode.set(false);
            bridge().setColliderGizmoEnabled(false);
        }
        bridge().cancelRampColliderFit();
        // Resetting the stage by hand stops tick from polling and from starting a read for the fit
        // that was just cancelled.
        collider.rampFitStage = 0;
        bridge().removeCollider(m_uuid);
        break;
    case PhysicsSection::Health: bridge().removeHealth(m_uuid); break;
    case PhysicsSection::Character: bridge().removeCharacterController(m_uuid); break;
    case PhysicsSection::Bone:
        // Cancelled first, so the component leaves with the offsets it had before the fitting.
        if (bone.authoring)
            bridge().cancelBoneAttachmentAuthoring(m_uuid);
        bridge().removeBoneAttachment(m_uuid);
        bone.authoring = false;
        bone.sourceEntityUUID.clear();
        bone.resolvedSource.clear();
        break;
    case PhysicsSection::FirstPerson: bridge().removeFirstPersonController(m_uuid); break;
    case PhysicsSection::ThirdPerson: bridge().removeThirdPersonController(m_uuid); break;
    case PhysicsSection::Enemy: bridge().removeEnemyController(m_uuid); break;
    }
    m_present[size_t(section)] = false;
    layoutChanged();
}

// --- Rigid body and collider ---------------------------------------------------------------------------------

void PhysicsInspectorModel::pushRigidbody()
{
    bridge().setRigidbodyInfo(m_uuid,
        {{"type", rigidbody.bodyType}, {"mass", rigidbody.mass}, {"linearDamping", rigidbody.linearDamping},
            {"angularDamping", rigidbody.angularDamping}, {"useGravity", rigidbody.useGravity},
            {"continuous", rigidbody.continuous}, {"allowSleep", rigidbody.allowSleep}});
}

void PhysicsInspectorModel::pushCollider()
{
    // Sends the dimensions of all shapes, whichever one is selected, so radius, height and size
    // each survive a switch to another shape and back.
    const Collider& c = collider;
    bridge().setColliderInfo(m_uuid,
        {{"shape", c.shapeType}, {"size", array3(c.size)}, {"radius", c.radius}, {"height", c.height},
            {"center", array3(c.center)}, {"rotation", array3(c.rotation)}, {"trigger", c.isTrigger},
            {"friction", c.friction}, {"restitution", c.restitution}, {"frictionCombine", c.frictionCombine},
            {"restitutionCombine", c.restitutionCombine}, {"surface", c.surface}, {"layer", c.layer},
            {"mask", c.mask}});
}

void PhysicsInspectorModel::setShape(const std::string& shape)
{
    // Gizmo editing is ended before the shape becomes "Mesh", while the other shapes leave the
    // mode as it is.
    if (shape == "Mesh" && m_editor.colliderEditMode()) {
        m_editor.colliderEditMode.set(false);
        bridge().setColliderGizmoEnabled(false);
    }
    collider.shapeType = shape;
    pushCollider();
    layoutChanged();
}

void PhysicsInspectorModel::setColliderEditMode(bool enabled)
{
    m_editor.setColliderEditMode(enabled);
    layoutChanged();
}

void PhysicsInspectorModel::rotateRampY(float delta)
{
    // Keeps the angle within one turn: 350 plus 90 gives 440, which is stored as 80. fmod keeps
    // the sign of its first argument, so 0 minus 90 stays -90 and is not turned into 270.
    collider.rotation[1] = std::fmod(delta + collider.rotation[1], 360.0f);
    pushCollider();
}

void PhysicsInspectorModel::commitLayer(int64_t layer)
{
    // Out-of-range input is moved to the nearest end rather than refused: 40 becomes 31 and -3
    // becomes 0.
    collider.layer = std::clamp<int64_t>(layer, 0, 31);
    pushCollider();
}

void PhysicsInspectorModel::commitMask(int64_t mask)
{
    // Clamped, not wrapped: -1 becomes 0, an empty mask, and not all bits set as a cast to
    // unsigned would give. 4294967296 becomes 4294967295.
    collider.mask = std::clamp<int64_t>(mask, 0, kMaxMask);
    pushCollider();
}

void PhysicsInspectorModel::fitColliderToMesh()
{
    // The bridge does the fitting and holds the new dimensions, so they are read back. If it
    // declines, nothing has changed and the read is skipped.
    if (bridge().fitColliderToMeshBounds(m_uuid))
        refresh();
}

void PhysicsInspectorModel::beginRampFit()
{
    if (!bridge().beginRampColliderFit(m_uuid))
        return;
    // Set only after the bridge has accepted, since a stage of 1 is what makes tick start polling.
    collider.rampFitStage = 1;
    layoutChanged();
}

void PhysicsInspectorModel::cancelRampFit()
{
    bridge().cancelRampColliderFit();
    collider.rampFitStage = 0;
    layoutChanged();
}

// --- Health ------------------------------------------------------------------------------------------------------

void PhysicsInspectorModel::setHealthMax(float max)
{
    // NaN is tested first because std::max(NaN, 1.0f) returns its first argument when the
    // comparison fails, which would store the NaN. Anything below 1 becomes 1.
    health.max = std::isnan(max) ? 1.0f : std::max(max, 1.0f);
    // Lowering the maximum pulls the current value down with it: with current at 80, a new maximum
    // of 50 sends 50 for both. Raising the maximum leaves current alone.
    if (health.max < health.current)
        health.current = health.max;
    pushHealth();
}

void PhysicsInspectorModel::setHealthCurrent(float current)
{
    // Capped by the maximum held here, so 120 with a maximum of 100 is stored and sent as 100.
    health.current = std::min(current, health.max);
    pushHealth();
}

void PhysicsInspectorModel::pushHealth()
{
    bridge().setHealthInfo(
        m_uuid, {{"max", health.max}, {"current", health.current}, {"destroyOnDeath", health.destroyOnDeath}});
}

// --- Character controller ------------------------------------------------------------------------------------

void PhysicsInspectorModel::commitCharacterMask(int64_t mask)
{
    character.collisionMask = std::clamp<int64_t>(mask, 0, kMaxMask);
    pushCharacterController();
}

void PhysicsInspectorModel::pushCharacterController()
{
    json info = json::object();
    for (size_t k = 0; k < kCharacterSliders.size(); ++k)
        info[kCharacterSliders[k].key] = character.values[k];
    for (size_t k = 0; k < kCharacterSwitches.size(); ++k)
        info[kCharacterSwitches[k].first] = character.switches[k];
    info["collisionMask"] = character.collisionMask;
    bridge().setCharacterControllerInfo(m_uuid, info);
}

// --- Gameplay controllers ----------------------------------------------------------------------------------------

void PhysicsInspectorModel::pushFirstPersonController()
{
    json info = putAll(firstPerson, kFirstPersonFloats, kFirstPersonFlags);
    // These two are text, which the shared tables cannot hold. A field added outside the tables
    // needs a line here and one in apply.
    info["lookButton"] = firstPerson.lookButton;
    info["footstepEvent"] = firstPerson.footstepEvent;
    bridge().setFirstPersonControllerInfo(m_uuid, info);
}

void PhysicsInspectorModel::pushThirdPersonController()
{
    json info = putAll(thirdPerson, kThirdPersonFloats, kThirdPersonFlags);
    info["lookButton"] = thirdPerson.lookButton;
    info["meleeHitMask"] = thirdPerson.meleeHitMask;
    for (const auto& [key, field] : kThirdPersonVectors)
        info[key] = array3(thirdPerson.*field);
    bridge().setThirdPersonControllerInfo(m_uuid, info);
}

void PhysicsInspectorModel::pushEnemyController()
{
    json info = putAll(enemy, kEnemyFloats, kEnemyFlags);
    info["attackMask"] = enemy.attackMask;
    bridge().setEnemyControllerInfo(m_uuid, info);
}

void PhysicsInspectorModel::setEnemyLoseRange(float range)
{
    // Keeps the lose range at or above the detection range: with detection at 10, a request for 6
    // stores 10 and a request for 15 stores 15. The argument order also matters for NaN, which
    // yields the detection range.
    enemy.loseRange = std::max(enemy.detectionRange, range);
    pushEnemyController();
}

void PhysicsInspectorModel::commitEnemyMask(int64_t mask)
{
    enemy.attackMask = std::clamp<int64_t>(mask, 0, kMaxMask);
    pushEnemyController();
}

// --- Bone attachment ---------------------------------------------------------------------------------------------

void PhysicsInspectorModel::pushBoneAttachment()
{
    // The fitting flag and the resolved source are left out: they are only read from the bridge,
    // and the fitting state changes through the begin, save and cancel calls.
    bridge().setBoneAttachmentInfo(m_uuid,
        {{"boneName", bone.boneName}, {"sourceEntityUUID", bone.sourceEntityUUID},
            {"positionOffset", array3(bone.positionOffset)}, {"rotationOffset", array3(bone.rotationOffset)},
            {"scaleOffset", array3(bone.scaleOffset)}, {"inheritBoneScale", bone.inheritScale},
            {"positionStability", bone.positionStability}, {"rotationStability", bone.rotationStability}});
}

void PhysicsInspectorModel::useSelectedSource()
{
    const std::vector<std::string> selected = bridge().getAllSelectedEntityUUIDs();
    // Only the first selected entity is used. An empty selection clears the source rather than
    // keeping the former one.
    bone.sourceEntityUUID = selected.empty() ? std::string() : selected.front();
    pushBoneAttachment();
    // The resolved source is reported by the bridge, so it has to be read again after the new
    // source was sent.
    refresh();
}

void PhysicsInspectorModel::beginBoneFitting()
{
    // If the bridge declines, the gizmo's space and tool stay as the user had them and the section
    // does not enter fitting.
    if (!bridge().beginBoneAttachmentAuthoring(m_uuid))
        return;
    bone.authoring = true;
    // The editor's state and the bridge are set separately, so each choice is made twice: Local
    // goes with 1 for the space and Move with 0 for the mode. Changing one half alone would leave
    // the toolbar state and the active gizmo in disagreement.
    m_editor.gizmoSpace.set(GizmoCoordinateSpace::Local);
    bridge().setGizmoSpace(1);
    m_editor.gizmoTool.set(GizmoTool::Move);
    bridge().setGizmoMode(0);
    layoutChanged();
}

void PhysicsInspectorModel::saveBoneFitting()
{
    // A refused save leaves the fitting active, so the user can try again or cancel.
    if (!bridge().applyBoneAttachmentAuthoring(m_uuid))
        return;
    bone.authoring = false;
    layoutChanged();
    // The offsets found during fitting are in the bridge and not in the fields here. The read
    // brings them over before a later push could overwrite them with the old ones.
    refresh();
}

// Unlike saving, this does not depend on an answer from the bridge: the fitting flag is dropped in
// any case, and the read then shows the offsets the bridge holds after the cancel.
void PhysicsInspectorModel::cancelBoneFitting()
{
    bridge().cancelBoneAttachmentAuthoring(m_uuid);
    bone.authoring = false;
    layoutChanged();
    refresh();
}

} // namespace Solvarin
