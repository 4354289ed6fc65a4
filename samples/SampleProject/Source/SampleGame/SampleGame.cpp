// The sample project's game module: what it offers the engine, through the boundary header only.
#include "SolvarinModule.h"

#include "Chest.h"
#include "Spinner.h"
#include "Probe.h"
#include "Faulty.h"
#include "Hands.h"
#include "Devices.h"
#include "Zombie.h"
#include "Warden.h"
#include "Door.h"
#include "Opener.h"
#include "Reader.h"
#include "Saver.h"
#include "Switcher.h"
#include "Spawner.h"
#include "KeyPickup.h"
#include "Note.h"
#include "Terminal.h"
#include "Player.h"
#include "Waver.h"
#include "Prober.h"
#include "Limp.h"
#include "Driver.h"
#include "Speaker.h"
#include "MeshMaker.h"
#include "Painter.h"
#include "Crowd.h"
#include "Sparks.h"
#include "CameraRig.h"
#include "Lamp.h"
#include "Hud.h"
#include "FrontEndServices.h"
#include "Optics.h"
#include "HitZone.h"
#include "Limb.h"
#include "Pistol.h"
#include "Hero.h"

#include <cstdint>
#include <new>

namespace {

/// "SampleGame.Greeting" version 1: one text the game shows on its title card.
struct GreetingService {
    // The header comes first so that a reader can check size and version before it touches the
    // function pointer.
    SVServiceTableHeader header;
    const char* (*greeting)();
};

// The text is a string literal, so the pointer stays valid while the module is loaded and the
// caller has nothing to free.
const char* greeting() { return "Welcome to the Solvarin sample"; }

const GreetingService s_greeting {{sizeof(GreetingService), 1}, &greeting};

// Each entry written out here pairs a table's address with the size of that same table's type, so
// the two must change together. The tables have to outlive the catalog, since the entries hold
// only their addresses. Entries that come from function calls are filled in while the module's
// statics are initialised.
const SVProjectServiceDescriptor s_services[] = {
    {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.Greeting", &s_greeting, sizeof(GreetingService)},
    SampleGame::handsService(4), SampleGame::handsService(5), SampleGame::handsService(6), SampleGame::handsService(7),
    SampleGame::handsService(8), SampleGame::handsService(9), SampleGame::handsService(11), SampleGame::handsService(13),
    SampleGame::pistolService(3), SampleGame::pistolService(8), SampleGame::pistolService(9),
    SampleGame::pistolService(10), SampleGame::pistolService(16), SampleGame::pistolService(17),
    SampleGame::pistolService(18), SampleGame::pistolService(20),
    {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.Hunt", &SampleGame::s_huntRules, sizeof(SVActorHuntRulesService)},
    {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.Gait", &SampleGame::s_gaitRules,
        sizeof(SVActorLocomotionRulesService)},
    {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.Voices", &SampleGame::s_voiceRules,
        sizeof(SVActorVoiceRulesService)},
    SampleGame::recoveryService(), SampleGame::objectiveHudService(),
    {sizeof(SVProjectServiceDescriptor), 1, "SampleGame.ItemUse", &SampleGame::s_itemUse, sizeof(SVItemUsePolicy)},
};

using SampleGame::Spinner;

// The cast back to Spinner is required: deleting through a void pointer is undefined and would not
// run the destructor.
void destroySpinner(void* instance) { delete static_cast<Spinner*>(instance); }

int getSpeed(const void* instance, SVValue* value)
{
    // The kind tells the reader which member of the value holds the result, so it must match the
    // member written next.
    value->kind = SV_KIND_NUMBER;
    value->number = static_cast<const Spinner*>(instance)->speed;
    return 1;
}

int setSpeed(void* instance, const SVValue* value)
{
    // The range is written as a negated "inside" test so that NaN is refused too: every comparison
    // with NaN is false, and a plain "below or above" test would let it through. Both ends are
    // allowed: 3600.0 is stored, while 3600.5 returns 0 and leaves the speed as it was. An integer
    // value is refused, not converted.
    if (value->kind != SV_KIND_NUMBER || !(value->number >= -3600.0 && value->number <= 3600.0))
        return 0;
    static_cast<Spinner*>(instance)->speed = value->number;
    return 1;
}

int getMode(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = static_cast<const Spinner*>(instance)->mode;
    return 1;
}

int setMode(void* instance, const SVValue* value)
{
    // The accepted range 0 to 2 mirrors the choices in s_modes, so a new mode has to be added in
    // both places. writeMode() also ends here, which gives streamed values the same check as
    // edited ones.
    if (value->kind != SV_KIND_INTEGER || value->integer < 0 || value->integer > 2)
        return 0;
    static_cast<Spinner*>(instance)->mode = value->integer;
    return 1;
}

// The table exposes accessors instead of member offsets, so a write made through it passes the
// range checks in setSpeed() and setMode().
const SVFieldDescriptor s_spinnerFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_NUMBER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "speed", "Speed", &getSpeed,
        &setSpeed},
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "mode", "Mode", &getMode,
        &setMode},
};

SVComponentDescriptor spinnerDescriptor()
{
    // Zero-initialising first leaves every member not assigned below at null or 0.
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleGame.Spinner";
    d.name = "Spinner";
    // Derived from the array, so adding a field needs no second edit; at present it gives 2.
    d.fieldCount = sizeof(s_spinnerFields) / sizeof(s_spinnerFields[0]);
    d.fields = s_spinnerFields;
    d.create = &SampleGame::createSpinner;
    d.destroy = &destroySpinner;
    d.update = &SampleGame::updateSpinner;
    return d;
}

// Each descriptor function runs once, during static initialisation, and its result is stored here.
// A component is offered to the engine only if it has an entry in this array; the count in the
// catalog follows from the array's size.
const SVComponentDescriptor s_components[] = {
    spinnerDescriptor(),
    SampleGame::probeDescriptor(),
    SampleGame::faultyDescriptor(),
    SampleGame::handsDescriptor(),
    SampleGame::zombieDescriptor(),
    SampleGame::pouncerDescriptor(),
    SampleGame::keypadDescriptor(),
    SampleGame::saveRadioDescriptor(),
    SampleGame::panelDescriptor(),
    SampleGame::boardDescriptor(),
    SampleGame::pianoDescriptor(),
    SampleGame::operatorDescriptor(),
    SampleGame::chestDescriptor(),
    SampleGame::doorDescriptor(),
    SampleGame::openerDescriptor(),
    SampleGame::readerDescriptor(),
    SampleGame::saverDescriptor(),
    SampleGame::switcherDescriptor(),
    SampleGame::spawnerDescriptor(),
    SampleGame::keyPickupDescriptor(),
    SampleGame::noteDescriptor(),
    SampleGame::terminalDescriptor(),
    SampleGame::playerDescriptor(),
    SampleGame::reachDescriptor(),
    SampleGame::waverDescriptor(),
    SampleGame::proberDescriptor(),
    SampleGame::limpDescriptor(),
    SampleGame::driverDescriptor(),
    SampleGame::speakerDescriptor(),
    SampleGame::meshMakerDescriptor(),
    SampleGame::painterDescriptor(),
    SampleGame::crowdDescriptor(),
    SampleGame::sparksDescriptor(),
    SampleGame::cameraRigDescriptor(),
    SampleGame::lampDescriptor(),
    SampleGame::hudDescriptor(),
    SampleGame::opticsDescriptor(),
    SampleGame::hitZoneDescriptor(),
    SampleGame::limbDescriptor(),
    SampleGame::pistolDescriptor(),
    SampleGame::heroDescriptor(),
    SampleGame::sleeperDescriptor(),
    SampleGame::wardenDescriptor(),
};

// The reflection catalog describes "mode" as an enumeration for the editor's property sheet.
const SVPropertyChoice s_modes[] = {{0, "steady", "Steady"}, {1, "swing", "Swing"}, {2, "stop", "Stopped"}};
// The initialisers are positional, so their order must follow the struct's. The choice count is
// computed from s_modes and is 3 here.
const SVPropertySchema s_modeSchema {sizeof(SVPropertySchema), SV_KIND_INTEGER, 0, 0, nullptr, nullptr, 0,
    sizeof(s_modes) / sizeof(s_modes[0]), s_modes, 0, 0};

// The codec streams "mode" as one integer; the host checks it against the choices.
int readMode(const void* instance, const SVValueWriter* writer)
{
    // The value lives on this function's stack, so the pointer given to the writer is good only
    // during the call. The result is 1 only if the writer accepted it.
    SVValue value {};
    value.kind = SV_KIND_INTEGER;
    value.integer = static_cast<const Spinner*>(instance)->mode;
    return writer->value(writer->context, &value) == 1;
}

int writeMode(void* instance, const SVValueReader* reader)
{
    SVValue value {};
    // A root that cannot be read as an integer stops here with the mode unchanged. A readable 3
    // gets past this test but is then refused by setMode(), with the same result.
    if (reader->value(reader->context, reader->root, SV_KIND_INTEGER, &value) != 1)
        return 0;
    return setMode(instance, &value);
}

// "SampleGame.Stripes": the Stripes function of the module's shader bank "SampleShaders", opaque; its one
// parameter is the stripe width in pixels.
const SVMaterialParameterDescriptor s_stripesParameters[] = {{"width", 1, {8.0f, 0.0f, 0.0f, 0.0f}, 0}};
// The bank and function are named by strings, so the C++ compiler will not notice if either is
// renamed on the shader side.
const SVMaterialShaderDescriptor s_shaders[] = {
    {sizeof(SVMaterialShaderDescriptor), 1, SV_MATERIAL_SHADER_KIND_FRAGMENT, SV_MATERIAL_BLEND_OPAQUE,
        "SampleGame.Stripes", "SampleShaders", "Stripes", s_stripesParameters,
        sizeof(s_stripesParameters) / sizeof(s_stripesParameters[0]), nullptr, 0},
};

// The two strings tie this codec to the id in spinnerDescriptor() and to the "mode" entry of
// s_spinnerFields; renaming one of them means renaming its partner.
const SVReflectionCodec s_codecs[] = {
    {sizeof(SVReflectionCodec), 0, "SampleGame.Spinner", "mode", &s_modeSchema, &readMode, &writeMode},
};

} // namespace

// Answers only the exact version it was built for and gives null for any other. The catalog is a
// function-local static, so repeated calls return the same address and the caller must not free
// it.
SV_MODULE_EXPORT const SVModuleCatalog* solvarin_module_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), SV_MODULE_QUERY_VERSION, "SampleGame",
        sizeof(s_components) / sizeof(s_components[0]), 0, s_components};
    return version == SV_MODULE_QUERY_VERSION ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVReflectionCatalog* solvarin_reflection_query(uint32_t version)
{
    static const SVReflectionCatalog catalog {sizeof(SVReflectionCatalog), 1, "SampleGame",
        sizeof(s_codecs) / sizeof(s_codecs[0]), 0, s_codecs};
    // The same literal 1 is stored in the catalog above; both have to change together.
    return version == 1 ? &catalog : nullptr;
}

// Uses the same catalog type as solvarin_module_query(), but the last pointer leads to service
// descriptors instead of components, so a caller must read the entries according to the function
// it called.
SV_MODULE_EXPORT const SVModuleCatalog* solvarin_module_services_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), SV_MODULE_SERVICES_VERSION, "SampleGame",
        sizeof(s_services) / sizeof(s_services[0]), 0, s_services};
    return version == SV_MODULE_SERVICES_VERSION ? &catalog : nullptr;
}

// This catalog type takes the entry pointer before the count, the reverse of the other three, so
// their initialisers cannot be copied here.
SV_MODULE_EXPORT const SVMaterialShaderCatalog* solvarin_material_shaders_query(uint32_t version)
{
    // Opaque shaders only: version 1 offers all the sample needs.
    static const SVMaterialShaderCatalog catalog {sizeof(SVMaterialShaderCatalog), 1, "SampleGame", s_shaders,
        sizeof(s_shaders) / sizeof(s_shaders[0]), 0};
    return version == 1 ? &catalog : nullptr;
}
