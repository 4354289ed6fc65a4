/*
 * Turns the capability tables registered under one service name into callable slots for the
 * first-person controller. resolveEquipmentPolicy checks the player's handle and supplies a
 * lookup, buildEquipmentPolicy asks it for each known version, and fillSlots and fillFireSlots
 * wrap every entry found in a lambda. These lambdas share one Service, which holds the libraries
 * and the crash flag, so a crash in one slot closes the others too. A slot whose table or entry is
 * absent is left as the Policy constructs it.
 */
#include "Modules/Services/Actors/ModuleEquipmentPolicy.h"

#include "Modules/Host/ModuleCall.h"
#include "Modules/Services/World/ModuleComponents.h"
#include "Modules/Services/Actors/ModuleFirstPersonShot.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinFirstPerson.h"
#include "Scene/Entity.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Solvarin::Modules::Actors {
namespace {

using Policy = FirstPersonController::EquipmentPolicy;

// What a refused module call raises toward the controller, which counts it as an absent answer.
struct CallRefused : std::runtime_error {
    CallRefused()
        : std::runtime_error("equipment policy call refused")
    {
    }
};

// Shared by every slot of one policy and by the slot copies a controller keeps (the death
// equipment): the tables' libraries stay loaded while any of them lives.
struct Service {
    std::string name;
    uint64_t owner = 0;
    const SVHostAPI* host = nullptr;
    // Set by the first ModuleCrashError and not cleared again; only a newly built policy, with its
    // own Service, starts open.
    bool crashed = false;
    std::vector<std::shared_ptr<const void>> keepAlive;

    // One module call; its outputs are zeroed before it and again when it fails.
    template<class F, class... Out> decltype(auto) call(F&& body, Out&... outputs)
    {
        ((outputs = Out {}), ...);
        // Tested after the outputs were zeroed, so a call refused here leaves no stale values from
        // an earlier one, and the body is not run.
        if (crashed)
            throw CallRefused();
        try {
            // Success returns straight from here. After either module exception control leaves the
            // handlers for the second zeroing and the throw below, so a half-written output does
            // not reach the caller.
            return Modules::Host::query(name, std::forward<F>(body));
        } catch (const ModuleCrashError&) {
            // A crash closes the whole service, while a ModuleLoadError refuses just this call and
            // lets the next one try again.
            crashed = true;
        } catch (const ModuleLoadError&) {
        }
        ((outputs = Out {}), ...);
        throw CallRefused();
    }
};

struct Version {
    uint32_t version;
    uint64_t minimumSize;
};
// Pairs of version and least size: {9, 32} asks for version 9 with at least 32 bytes. The version
// is also the index into the table array of buildEquipmentPolicy, so a new highest version needs
// kLastVersion raised with it.
constexpr Version kVersions[]
    = {{2, 32}, {3, 40}, {4, 16}, {5, 16}, {6, 16}, {7, 16}, {8, 16}, {9, 32}, {10, 32}, {11, 24}, {12, 16},
        {13, 16}, {14, 24}, {15, 16}, {16, 16}, {17, 16}, {18, 24}, {19, 32}, {20, 16}};
constexpr uint32_t kLastVersion = 20;

// The module components service's view of a component: it has a module instance and no removal flag.
bool componentLive(SVComponentHandle handle)
{
    // The zeroed state would itself pass the two flag tests, so the answer of 1 from
    // readComponentState is what tells a live component from a failed read.
    SVGameComponentState state {};
    return ModuleComponents::api()->readComponentState(handle, &state) == 1 && state.placeholder == 0
        && state.removalPending == 0;
}

template<class T> const T* at(const void* const* tables, uint32_t version)
{
    // The cast is unchecked: the caller has to pair each version with its own table type. An
    // absent version gives null, which is why every use tests the pointer first.
    return static_cast<const T*>(tables[version]);
}

// Fire: recoil (version 9), muzzle and shot (10), sprite (12), impact and blood presentation (16 to 19).
void fillFireSlots(Policy& p, const std::shared_ptr<Service>& s, const void* const* t)
{
    // Host, owner and each entry pointer are copied into the lambdas when the policy is built, so
    // a later change to a table's entries is not picked up. The captured Service keeps the copied
    // pointers callable.
    const SVHostAPI* host = s->host;
    const uint64_t owner = s->owner;
    // The table holds this entry under another type, so it is cast before the call;
    // SVPlayerRecoilFn must match the argument list used below. The same version 9 table also
    // serves viewmodel and movement in fillSlots.
    if (const auto* v = at<SVPlayerViewmodelTable>(t, 9); v && v->recoil)
        p.recoil = [s, fn = reinterpret_cast<SVPlayerRecoilFn>(v->recoil), host, owner](
                       SVComponentHandle equipment, uint32_t sequence, SVPlayerEquipmentRecoil& out) {
            // Here out is passed twice: to the module as the place to write, and to Service::call
            // as the value to zero before the call and after a failure.
            return s->call(
                [&] { return fn(host, owner, equipment.entity, equipment.component, sequence, &out); }, out);
        };
    if (const auto* v = at<SVFirstPersonMuzzleTable>(t, 10)) {
        if (v->muzzleBinding)
            p.muzzleBinding = [s, fn = v->muzzleBinding, host, owner](
                                  SVComponentHandle equipment, SVFirstPersonMuzzleBinding& out) {
                return s->call(
                    [&] { return fn(host, owner, equipment.entity, equipment.component, &out); }, out);
            };
        if (v->muzzleFlash)
            p.muzzleFlash = [s, fn = v->muzzleFlash, host, owner](
                                SVComponentHandle equipment, uint32_t sequence, SVFirstPersonMuzzle& out) {
                return s->call(
                    [&] { return fn(host, owner, equipment.entity, equipment.component, sequence, &out); },
                    out);
            };
        if (v->shot)
            p.shot = [s, fn = v->shot, host, owner](SVComponentHandle equipment,
                         const SVFirstPersonShotRequest& request, FirstPersonController::FireShot& shot) {
                // The shot travels as an opaque pointer next to the function table that works on
                // it; those functions look the pointer up with FireShot::live before using it. It
                // is not named as an output, so Service::call does not reset it when the module
                // fails.
                return s->call([&] {
                    return fn(host, owner, equipment.entity, equipment.component, &request,
                        Modules::Actors::hostTable(), &shot);
                });
            };
    }
    if (const auto* v = at<SVFirstPersonSpriteTable>(t, 12); v && v->sprite)
        p.sprite = [s, fn = v->sprite, host, owner](const SVFirstPersonSprite* sprite) {
            return s->call([&] { return fn(host, owner, sprite); });
        };
    if (const auto* v = at<SVFirstPersonWorldImpactTable>(t, 16); v && v->worldImpact)
        p.worldImpact = [s, fn = v->worldImpact, host, owner](const SVFirstPersonWorldImpact& impact) {
            return s->call([&] { return fn(host, owner, &impact); });
        };
    if (const auto* v = at<SVFirstPersonCharacterImpactTable>(t, 17); v && v->characterImpact)
        p.characterImpact
            = [s, fn = v->characterImpact, host, owner](const SVFirstPersonCharacterImpact& impact) {
                  return s->call([&] { return fn(host, owner, &impact); });
              };
    if (const auto* v = at<SVPlayerBloodContactTable>(t, 18); v && v->bloodContact)
        p.bloodContact = [s, fn = v->bloodContact, host, owner](const SVPlayerBloodContact& blood) {
            return s->call([&] { return fn(host, owner, &blood); });
        };
    if (const auto* v = at<SVPlayerBloodTable>(t, 19)) {
        if (v->bloodBurst)
            p.bloodBurst = [s, fn = v->bloodBurst, host, owner](const SVPlayerBloodContact& blood) {
                return s->call([&] { return fn(host, owner, &blood); });
            };
        if (v->bloodRupture)
            p.bloodRupture
                = [s, fn = v->bloodRupture, host, owner](const SVFirstPersonBloodRupture& rupture) {
                      return s->call([&] { return fn(host, owner, &rupture); });
                  };
        // The entry has no answer, so nothing is returned, but a refused call still reaches the
        // caller as CallRefused. The same holds for step, footstep, movement and deathEquipment.
        if (v->bloodPrepare)
            p.bloodPrepare = [s, fn = v->bloodPrepare, host, owner] { s->call([&] { fn(host, owner); }); };
    }
}

void fillSlots(Policy& p, const std::shared_ptr<Service>& s, const void* const* t)
{
    const SVHostAPI* host = s->host;
    const uint64_t owner = s->owner;

    // Version 3's view entry, else version 2's (the same layout).
    const auto* view3 = at<SVPlayerEquipmentViewTable>(t, 3);
    const auto* view2 = at<SVPlayerEquipmentViewTable>(t, 2);
    // The choice is made per entry, not per table: if version 3 is present without a viewSample
    // and version 2 has one, version 2's is used. If neither has one, the slot is not set.
    if (const auto fn = view3 && view3->viewSample ? view3->viewSample : view2 ? view2->viewSample : nullptr)
        p.viewSample = [s, fn](const SVPlayerEquipmentViewInput& in, SVPlayerEquipmentViewResult& out) {
            return s->call([&] { return fn(&in, &out); }, out);
        };
    // The clip map of version 3 when that version has one, else version 2's; the graph map is version
    // 3's only. The host presets every index to -1 after the call's outputs were zeroed.
    if (const auto fn = view3 && view3->clipMap ? view3->clipMap : view2 ? view2->clipMap : nullptr)
        p.clipMap = [s, fn](const SVPlayerEquipmentClipQuery& in, SVPlayerEquipmentClipMap& out) {
            return s->call(
                [&] {
                    // The preset has to happen inside the guarded body. Service::call zeroes the
                    // outputs first, so a fill done before it would be wiped, and an index the
                    // module does not write would read 0, a valid-looking entry, instead of -1.
                    // After a failed call the indices are zeroed again, so the caller must go by
                    // the throw and not by the map.
                    std::fill(std::begin(out.clips), std::end(out.clips), -1);
                    return fn(&in, &out);
                },
                out);
        };
    if (view3 && view3->graphMap)
        p.graphMap = [s, fn = view3->graphMap](
                         const SVPlayerEquipmentGraphQuery& in, SVPlayerEquipmentGraphMap& out) {
            return s->call(
                [&] {
                    // Both arrays need the preset for the same reason as the clips: an index the
                    // module leaves alone must read -1.
                    std::fill(std::begin(out.states), std::end(out.states), -1);
                    std::fill(std::begin(out.parameters), std::end(out.parameters), -1);
                    return fn(&in, &out);
                },
                out);
        };
    if (const auto* v = at<SVPlayerEquipmentStepTable>(t, 4); v && v->step)
        p.step = [s, fn = v->step, host, owner](
                     uint32_t phase, float dt) { s->call([&] { fn(host, owner, phase, dt); }); };
    if (const auto* v = at<SVPlayerFootstepTable>(t, 5); v && v->footstep)
        p.footstep
            = [s, fn = v->footstep, host, owner](uint32_t phase, const SVPlayerFootstepSample& sample) {
                  s->call([&] { fn(host, owner, phase, &sample); });
              };
    if (const auto* v = at<SVPlayerHealthViewTable>(t, 6); v && v->healthView)
        p.healthView = [s, fn = v->healthView, host, owner](
                           const SVPlayerHealthViewInput& in, SVPlayerHealthViewSample& out) {
            return s->call([&] { return fn(host, owner, &in, &out); }, out);
        };
    if (const auto* v = at<SVPlayerEquipmentCycleTable>(t, 7); v && v->cycle)
        p.cycle = [s, fn = v->cycle, host, owner](
                      const SVPlayerEquipmentCycleInput& in, SVPlayerEquipmentCycleResult& out) {
            return s->call([&] { return fn(host, owner, &in, &out); }, out);
        };
    if (const auto* v = at<SVPlayerEquipmentActionsTable>(t, 8); v && v->actions)
        p.actions = [s, fn = v->actions, host, owner](
                        const SVPlayerEquipmentActionInput& in, SVPlayerEquipmentActionResult& out) {
            return s->call([&] { return fn(host, owner, &in, &out); }, out);
        };
    if (const auto* v = at<SVPlayerViewmodelTable>(t, 9)) {
        if (v->viewmodel)
            p.viewmodel = [s, fn = v->viewmodel, host, owner](SVComponentHandle equipment, uint32_t kind,
                              SVPlayerEquipmentViewmodelSample& out) {
                return s->call(
                    [&] { return fn(host, owner, equipment.entity, equipment.component, kind, &out); }, out);
            };
        if (v->movement)
            p.movement = [s, fn = v->movement, host, owner](
                             SVComponentHandle equipment, bool sprint, Math::Vector2 move) {
                s->call([&] {
                    // The flag and the vector go over as separate numbers: sprinting with a move
                    // of (0.5, -1) arrives as 1, 0.5, -1.
                    fn(host, owner, equipment.entity, equipment.component, sprint ? 1 : 0, move.x, move.y);
                });
            };
    }
    if (const auto* v = at<SVPlayerEquipmentBindingTable>(t, 11)) {
        if (v->initial)
            p.initial = [s, fn = v->initial, host, owner](uint64_t body, SVComponentHandle& out) {
                // On a refusal the caller's handle is zeroed, so it does not keep naming an
                // earlier component.
                return s->call([&] { return fn(host, owner, body, &out); }, out);
            };
        if (v->deathEquipment)
            p.deathEquipment = [s, fn = v->deathEquipment, host, owner](
                                   SVComponentHandle equipment, uint32_t phase, float value) {
                s->call([&] { fn(host, owner, equipment.entity, equipment.component, phase, value); });
            };
    }
    if (const auto* v = at<SVPlayerEffectTable>(t, 13); v && v->effect)
        p.effect = [s, fn = v->effect, host, owner](const SVPlayerEffectSample& sample) {
            return s->call([&] { return fn(host, owner, &sample); });
        };
    if (const auto* v = at<SVFirstPersonCameraTable>(t, 14)) {
        if (v->environment)
            p.environment
                = [s, fn = v->environment](const SVFirstPersonShakeInput& in, SVFirstPersonShakeSample& out) {
                      return s->call([&] { return fn(&in, &out); }, out);
                  };
        if (v->focus)
            p.focus = [s, fn = v->focus](const SVFirstPersonFocusInput& in, SVFirstPersonFocusSample& out) {
                return s->call([&] { return fn(&in, &out); }, out);
            };
    }
    if (const auto* v = at<SVFirstPersonLocomotionTable>(t, 15); v && v->locomotion)
        p.locomotion = [s, fn = v->locomotion, host, owner](
                           const SVFirstPersonLocomotionInput& in, SVFirstPersonLocomotionResult& out) {
            return s->call([&] { return fn(host, owner, &in, &out); }, out);
        };
    if (const auto* v = at<SVPlayerEquipmentTuningTable>(t, 20); v && v->tuning)
        p.tuning = [s, fn = v->tuning, host, owner](SVPlayerEquipmentTuning& out) {
            return s->call([&] { return fn(host, owner, &out); }, out);
        };
    // The fire slots use the same Service, so a crash while firing also closes the view and
    // movement slots, and the other way round.
    fillFireSlots(p, s, t);
}

// The entity pieces of the live-equipment test come from the host, whatever the module offers.
void fillHostPieces(Policy& p)
{
    // These three do not pass through Service::call, so they go on answering after the module has
    // crashed.
    p.resolveEntity = [](uint64_t handle) { return ModuleHost::resolveWritable(handle); };
    p.componentLive = &componentLive;
    p.entityHandle = [](const Entity& entity) { return handleFor(const_cast<Entity*>(&entity)); };
}

} // namespace

std::shared_ptr<const FirstPersonController::EquipmentPolicy> buildEquipmentPolicy(
    const std::string& service, uint64_t owner, const SVHostAPI* host, const EquipmentPolicyLookup& lookup)
{
    auto shared = std::make_shared<Service>();
    shared->name = service;
    shared->owner = owner;
    shared->host = host;
    // Starts out all null, so a version the lookup does not find later reads as absent. Entries 0
    // and 1 are not filled, as the versions begin at 2.
    const void* tables[kLastVersion + 1] = {};
    bool any = false;
    for (const Version& v : kVersions) {
        EquipmentPolicyTable found = lookup(v.version, v.minimumSize);
        if (!found.table)
            continue;
        tables[v.version] = found.table;
        // The library is held by the Service before fillSlots first reads the table, and from
        // there by every lambda that captures the Service.
        shared->keepAlive.push_back(std::move(found.keepAlive));
        any = true;
    }
    // One table of any version is enough: a service offering just version 20 gives a policy with
    // the tuning slot and the host pieces.
    if (!any)
        return nullptr;
    auto policy = std::make_shared<Policy>();
    fillSlots(*policy, shared, tables);
    fillHostPieces(*policy);
    return policy;
}

std::shared_ptr<const FirstPersonController::EquipmentPolicy> resolveEquipmentPolicy(
    const std::string& service, Entity& owner)
{
    const uint64_t handle = handleFor(&owner);
    // Ends before any lookup, and with the same null as a service that registered nothing, so the
    // caller cannot tell the two apart.
    if (handle == 0 || !ModuleHost::canMutate(handle))
        return nullptr;
    // The lookup captures locals by reference, which holds because buildEquipmentPolicy calls it
    // only while building and does not store it.
    return buildEquipmentPolicy(
        service, handle, ModuleHost::gameHostAPI(), [&](uint32_t version, uint64_t minimumSize) {
            EquipmentPolicyTable found;
            found.table = ModuleHost::projectService(handle, service.c_str(), version, minimumSize);
            if (found.table)
                found.keepAlive = ModuleHost::projectServiceKeepAlive(handle, found.table);
            return found;
        });
}

namespace {

// Installed with the runtime: every controller asks its scene's project services.
[[maybe_unused]] const bool s_resolverInstalled = [] {
    FirstPersonController::setEquipmentPolicyResolver(&resolveEquipmentPolicy);
    return true;
}();

} // namespace

} // namespace Solvarin::Modules::Actors
