// "SampleGame.Hero": drives the engine's third-person controller with its own tuning (walk 2 m/s, run 4 m/s,
// the camera 3.6 m behind within 1.1 to 6.5 m, looking while the right button is held) and hands it the
// rifle of its entity field "rifle" to hold in the right hand, the left arm reaching for it.
#include "Hero.h"

#include "ComponentDescriptor.h"

#include <cstring>
#include <new>

namespace {


// Keeps one entity reference per component and answers two engine queries from it: one for the
// controller and camera tuning, which is the same for every instance, and one for the grip, which
// adds the instance's own reference. The field table lets the reference be read and set, and the
// two exported catalogs publish the queries under the component's id.
struct Hero {
    // 16 characters and the terminator.
    char rifle[17] = {};
};

void* createHero(const void* /*hostAPI*/, uint64_t /*entity*/) { return new (std::nothrow) Hero(); }
void destroyHero(void* instance) { delete static_cast<Hero*>(instance); }

int getRifle(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_ENTITY;
    // Points into the component, so the text is valid only while the instance lives and changes
    // with the next set.
    value->text = static_cast<const Hero*>(instance)->rifle;
    return 1;
}

int setRifle(void* instance, const SVValue* value)
{
    // The kind is tested first, so the text is read only for an entity value. A refused value
    // leaves the old reference in place.
    if (value->kind != SV_KIND_ENTITY || !sv_entity_reference_valid(value->text))
        return 0;
    std::strncpy(static_cast<Hero*>(instance)->rifle, value->text, 16);
    // strncpy writes no terminator when the text fills all 16 characters.
    static_cast<Hero*>(instance)->rifle[16] = '\0';
    return 1;
}

int driverSettings(void* /*instance*/, SVThirdPersonDriverSettings* out)
{
    SVThirdPersonDriverSettings s {};
    s.voiceRulesService = "";
    s.voiceProfile = "";
    s.mouseSensitivity = 0.0025f;
    s.minPitch = -35.0f;
    s.maxPitch = 70.0f;
    s.pivotHeight = 1.6f;
    s.lookAhead = 0.15f;
    s.shoulderOffset = 0.35f;
    s.cameraDistance = 3.6f;
    s.minDistance = 1.1f;
    s.maxDistance = 6.5f;
    s.zoomSpeed = 0.45f;
    s.cameraCollisionRadius = 0.18f;
    s.positionSmoothSpeed = 10.0f;
    s.rotationSmoothSpeed = 12.0f;
    s.cameraSmoothSpeed = 14.0f;
    s.walkSpeed = 2.0f;
    s.runSpeed = 4.0f;
    s.sprintSpeed = 6.1f;
    s.meleeHitDamage = 25.0f;
    s.meleeHitRadius = 0.42f;
    s.meleeHitForwardOffset = 0.34f;
    s.meleeHitUpOffset = 0.02f;
    s.invertY = 0;
    s.requireLookButton = 1;
    s.enableSprint = 1;
    s.driveCharacterController = 1;
    s.meleeHitTriggers = 0;
    s.lookButton = 1;
    s.meleeHitMask = -1;
    // The same nine numbers stand in gripSettings as one array, in the order position, rotation,
    // support; change both together.
    const float position[3] = {0.06f, -0.14f, -0.1f};
    const float rotation[3] = {-95.0f, 5.0f, -100.0f};
    const float support[3] = {0.2f, -0.02f, 0.02f};
    std::memcpy(s.weaponGripPositionOffset, position, sizeof position);
    std::memcpy(s.weaponGripRotationOffset, rotation, sizeof rotation);
    std::memcpy(s.weaponSupportHandOffset, support, sizeof support);
    *out = s;
    return 1;
}

int gripSettings(void* instance, SVThirdPersonGrip* out)
{
    SVThirdPersonGrip g {};
    // Borrowed from the instance, not a copy made here, so a later setRifle changes the text
    // behind this pointer.
    g.heldEntity = static_cast<const Hero*>(instance)->rifle;
    g.gripName = "mixamorig:RightHand";
    // Down the arm from the upper arm to the hand.
    g.boneNames[0] = "mixamorig:LeftArm";
    g.boneNames[1] = "mixamorig:LeftForeArm";
    g.boneNames[2] = "mixamorig:LeftHand";
    const float values[9] = {0.06f, -0.14f, -0.1f, -95.0f, 5.0f, -100.0f, 0.2f, -0.02f, 0.02f};
    std::memcpy(g.gripValues, values, sizeof values);
    g.weight = 1.0f;
    *out = g;
    return 1;
}

const SVFieldDescriptor s_heroFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_ENTITY, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "rifle", "Rifle", &getRifle,
        &setRifle},
};

const SVThirdPersonDriverProvider s_heroDrivers[] = {
    {sizeof(SVThirdPersonDriverProvider), 0, "SampleGame.Hero", &driverSettings},
};
const SVThirdPersonGripProvider s_heroGrips[] = {
    {sizeof(SVThirdPersonGripProvider), 0, "SampleGame.Hero", &gripSettings},
};

} // namespace

namespace SampleGame {

SVComponentDescriptor heroDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    // Both provider tables carry this same id, and gripSettings casts its instance to Hero, so the
    // id must stay with the component createHero makes.
    d.id = "SampleGame.Hero";
    d.name = "Hero";
    d.fieldCount = sizeof(s_heroFields) / sizeof(s_heroFields[0]);
    d.fields = s_heroFields;
    d.create = &createHero;
    d.destroy = &destroyHero;
    return d;
}

} // namespace SampleGame

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_third_person_drivers_query(uint32_t version)
{
    // Static, so the returned pointer stays valid after the call. The entry count is a literal 1
    // here and in the grip catalog; a further provider in either table needs its count raised.
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_heroDrivers};
    return version == 1 ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_third_person_grips_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_heroGrips};
    return version == 1 ? &catalog : nullptr;
}
