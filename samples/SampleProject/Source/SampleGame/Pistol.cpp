// "SampleGame.Pistol": fires once per press of the trigger, kicks the view up a little, traces one contact
// per shot on layer 1 and deals 35 damage to it. It logs each contact ("Pistol: contact <n> region <r>
// surface <s>") and each presentation call ("Pistol: world impact surface <s>", "Pistol: character impact
// region <r>", "Pistol: blood contact region <r>").
#include "Pistol.h"

#include "SolvarinFirstPerson.h"

#include <cstdio>
#include <new>

namespace {

// Answers the host's calls for a held weapon through eight constant function tables, which
// pistolService() hands out by version. The one piece of shared state is a count of live
// components: createPistol() raises it, destroyPistol() lowers it, and the functions that decide
// firing, viewmodel, recoil, shots and tuning answer 0 while it is zero. A shot goes from the
// trigger test in pistolActions() to the trace and damage in shot(), while the impact functions
// only log what they are told.
constexpr float kDamage = 35.0f;
constexpr float kFireInterval = 0.25f;
constexpr float kRange = 100.0f;
// Bit 1 alone, value 2, so layer 0 and the layers above 1 are left out.
constexpr uint32_t kLayerMask = 1u << 1;

// The policy functions are not handed a PistolInstance, so this count is how they learn that a
// pistol exists.
int s_livePistols = 0;

// Holds no useful state: creating and destroying it is what matters, through s_livePistols.
struct PistolInstance {
    int unused = 0;
};

void* createPistol(const void* /*hostAPI*/, uint64_t /*entity*/)
{
    auto* pistol = new (std::nothrow) PistolInstance();
    // Only a successful allocation is counted, which keeps the count in step with destroyPistol().
    if (pistol)
        ++s_livePistols;
    return pistol;
}

void destroyPistol(void* instance)
{
    // A failed create returned null without counting, so null must not lower the count here
    // either.
    if (instance)
        --s_livePistols;
    delete static_cast<PistolInstance*>(instance);
}

void log(const SVHostAPI* host, const char* line)
{
    // A missing host or log function silently drops the line, so callers need no test of their
    // own.
    if (host && host->log)
        host->log(0, line);
}

// The engine's own view and clip choice suit the pistol.
int32_t viewSample(const SVPlayerEquipmentViewInput*, SVPlayerEquipmentViewResult*) { return 0; }
int32_t clipMap(const SVPlayerEquipmentClipQuery*, SVPlayerEquipmentClipMap*) { return 0; }
int32_t graphMap(const SVPlayerEquipmentGraphQuery*, SVPlayerEquipmentGraphMap*) { return 0; }

// Fires on the press only: holding the trigger does not fire again.
int32_t pistolActions(
    const SVHostAPI*, uint64_t, const SVPlayerEquipmentActionInput* in, SVPlayerEquipmentActionResult* out)
{
    if (s_livePistols <= 0)
        return 0;
    *out = SVPlayerEquipmentActionResult {};
    // Needs a fresh press and a finished cooldown. With fireHeld 1, fireHeldBefore 0 and
    // fireCooldown 0.1 nothing fires, and since the press edge has passed by the next call,
    // holding on until the cooldown ends does not fire either.
    if (in->fireHeld == 1 && in->fireHeldBefore == 0 && in->fireCooldown <= 0.0f) {
        out->actions = 1;
        out->fireCooldown = in->fireInterval;
    }
    // Also 1 when no shot was fired; the zeroed result then carries no action.
    return 1;
}

int32_t pistolViewmodel(
    const SVHostAPI*, uint64_t, uint64_t, uint64_t, uint32_t, SVPlayerEquipmentViewmodelSample* out)
{
    if (s_livePistols <= 0)
        return 0;
    *out = SVPlayerEquipmentViewmodelSample {1, 0.0f, 60.0f, 1.0f};
    return 1;
}

void pistolMovement(const SVHostAPI*, uint64_t, uint64_t, uint64_t, int32_t, float, float) {}

int32_t recoil(const SVHostAPI*, uint64_t, uint64_t, uint64_t, uint32_t, SVPlayerEquipmentRecoil* out)
{
    if (s_livePistols <= 0)
        return 0;
    *out = SVPlayerEquipmentRecoil {0.02f, 0.005f, 0.0f, 0.2f, 0.1f, 0.05f, {0.0f, 0.0f, 0.02f},
        {0.05f, 0.05f, 0.1f}, 8.0f, 10.0f};
    return 1;
}

// No muzzle flash of its own: the pistol mesh has no anchor.
int32_t muzzleBinding(const SVHostAPI*, uint64_t, uint64_t, uint64_t, SVFirstPersonMuzzleBinding*) { return 0; }
int32_t muzzleFlash(const SVHostAPI*, uint64_t, uint64_t, uint64_t, uint32_t, SVFirstPersonMuzzle*) { return 0; }

// Returns 1 for a miss as well as for a hit, and 0 only when no pistol lives or shotHost is null.
// The context pointer is passed back unchanged in each call to shotHost.
int32_t shot(const SVHostAPI* host, uint64_t, uint64_t, uint64_t, const SVFirstPersonShotRequest* request,
    const SVFirstPersonShotHost* shotHost, void* context)
{
    if (s_livePistols <= 0 || !shotHost)
        return 0;
    SVFirstPersonContact contact {};
    // The answer n is both the test for a hit and the value that names the contact to prepare()
    // and commit(). At 0 nothing is logged and no damage is prepared.
    const uint32_t n = shotHost->trace(context, request->aim[0], request->aim[1], request->aim[2], 0.05f, &contact);
    if (n == 0)
        return 1;
    char line[96];
    std::snprintf(line, sizeof line, "Pistol: contact %u region %u surface %u", contact.contact, contact.region,
        contact.surface);
    log(host, line);
    const SVFirstPersonImpact impact {kDamage, {1.0f, 0.0f, 1.0f, 0.0f}, 0};
    // Damage takes two steps: commit() runs only for the same n that prepare() has just accepted,
    // so a refused impact is never committed.
    if (shotHost->prepare(context, n, &impact) == 1)
        shotHost->commit(context, n);
    return 1;
}

int32_t worldImpact(const SVHostAPI* host, uint64_t, const SVFirstPersonWorldImpact* impact)
{
    char line[64];
    std::snprintf(line, sizeof line, "Pistol: world impact surface %u", impact->surface);
    log(host, line);
    return 1;
}

int32_t characterImpact(const SVHostAPI* host, uint64_t, const SVFirstPersonCharacterImpact* impact)
{
    char line[64];
    std::snprintf(line, sizeof line, "Pistol: character impact region %d", impact->region);
    log(host, line);
    return 1;
}

int32_t bloodContact(const SVHostAPI* host, uint64_t, const SVPlayerBloodContact* contact)
{
    char line[64];
    std::snprintf(line, sizeof line, "Pistol: blood contact region %d", contact->region);
    log(host, line);
    return 1;
}

// The values are given by position, so a change in the order of the struct's fields would silently
// give them other meanings.
int32_t tuning(const SVHostAPI*, uint64_t, SVPlayerEquipmentTuning* out)
{
    if (s_livePistols <= 0)
        return 0;
    *out = SVPlayerEquipmentTuning {kFireInterval, kRange, 1.0f, kLayerMask, 0};
    return 1;
}

const SVPlayerEquipmentViewTable kView {
    .header = {.size = sizeof(SVPlayerEquipmentViewTable), .version = 3},
    .viewSample = &viewSample,
    .clipMap = &clipMap,
    .graphMap = &graphMap,
};
const SVPlayerEquipmentActionsTable kPistolActions {
    .header = {.size = sizeof(SVPlayerEquipmentActionsTable), .version = 8},
    .actions = &pistolActions,
};
// The cast to the general SVModuleFn type turns off the compiler's check of recoil's signature.
// Whoever calls it must cast back to the exact type, so a change to recoil's parameters has to be
// matched on the calling side by hand.
const SVPlayerViewmodelTable kPistolViewmodel {
    .header = {.size = sizeof(SVPlayerViewmodelTable), .version = 9},
    .viewmodel = &pistolViewmodel,
    .movement = &pistolMovement,
    .recoil = reinterpret_cast<SVModuleFn>(&recoil),
};
const SVFirstPersonMuzzleTable kMuzzle {
    .header = {.size = sizeof(SVFirstPersonMuzzleTable), .version = 10},
    .muzzleBinding = &muzzleBinding,
    .muzzleFlash = &muzzleFlash,
    .shot = &shot,
};
const SVFirstPersonWorldImpactTable kWorldImpact {
    .header = {.size = sizeof(SVFirstPersonWorldImpactTable), .version = 16},
    .worldImpact = &worldImpact,
};
const SVFirstPersonCharacterImpactTable kCharacterImpact {
    .header = {.size = sizeof(SVFirstPersonCharacterImpactTable), .version = 17},
    .characterImpact = &characterImpact,
};
const SVPlayerBloodContactTable kBloodContact {
    .header = {.size = sizeof(SVPlayerBloodContactTable), .version = 18},
    .bloodContact = &bloodContact,
    .reserved = nullptr,
};
const SVPlayerEquipmentTuningTable kTuning {
    .header = {.size = sizeof(SVPlayerEquipmentTuningTable), .version = 20},
    .tuning = &tuning,
};

} // namespace

namespace SampleGame {

SVComponentDescriptor pistolDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleGame.Pistol";
    d.name = "Pistol";
    d.create = &createPistol;
    d.destroy = &destroyPistol;
    return d;
}

// Searches the tables by the version in their headers. Version 9 finds kPistolViewmodel; version
// 11 matches none and gives a zeroed descriptor, which the caller can tell by its null table.
SVProjectServiceDescriptor pistolService(uint32_t version)
{
    // The array is local, but it points at headers of namespace-scope tables, so the table pointer
    // in the returned descriptor stays valid after the call.
    const SVServiceTableHeader* const tables[] = {&kView.header, &kPistolActions.header,
        &kPistolViewmodel.header, &kMuzzle.header, &kWorldImpact.header, &kCharacterImpact.header,
        &kBloodContact.header, &kTuning.header};
    for (const SVServiceTableHeader* table : tables) {
        if (table->version == version)
            return SVProjectServiceDescriptor {
                // table->size is the size of the whole table, as each initialiser set it, not that
                // of the header.
                sizeof(SVProjectServiceDescriptor), version, "SampleGame.Pistol", table, table->size};
    }
    return SVProjectServiceDescriptor {};
}

} // namespace SampleGame
