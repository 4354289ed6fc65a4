// "SampleGame.Warden": scripts the encounter of "Sleeper" through the legacy actor services, one call (or one
// small group of calls) at a fixed update each, logging one line per step: it describes the sleeper, reads its
// survival state, wakes it keeping its health, tries its voice hold and navigation cells, senses the player
// through a sensor bound to it, hands it a survival policy, sets its health limits, reads its voice, asks
// for a creature sound and a door, then possesses it from update 120 to 260 as a session creature driver
// and restores its survival runtime.
#include "Warden.h"

#include "HostedComponent.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace SampleGame {
namespace {

// A fixed timetable drives the whole script: step() compares the frame counter with these numbers
// and runs the matching method. The early steps fill in the entities and the actor handle that the
// later ones pass on, so the describe step has to come first. Possession spans many updates, with
// its driver id kept in the instance from the possess step to the release step. A step whose
// service is absent mostly logs a zero answer, and the script carries on.
constexpr uint64_t kDescribe = 5, kState = 6, kActivate = 60, kVoiceHold = 61, kCells = 62, kSensor = 63,
                   kPolicy = 64, kHealth = 65, kVoice = 66, kSound = 67, kDoors = 68, kPossess = 120,
                   kRelease = 260, kRestore = 261;

struct Warden : HostedComponent {
    // The ids and the actor handle are filled by describe() and stay zero until then.
    uint64_t sleeper = 0;
    uint64_t player = 0;
    SVComponentHandle actor {};
    SVComponentHandle driverComponent {};
    // Nonzero only between a successful possess() and release(); step() steers on that condition.
    uint64_t driver = 0;
    // Set by the first steer(), so its answer is logged once and not on every update.
    bool finished = false;
    /// The far room's cell: navigation cells are named by their entity's UUID text.
    char farRoom[17] = {};

    // Services are looked up again at each use, and every caller handles a null answer.
    const SVLegacyActorsService* actors() const { return service<SVLegacyActorsService>("Solvarin.LegacyActors", 2); }
    const SVLegacyEncounterActorsService* encounters() const
    {
        return service<SVLegacyEncounterActorsService>("Solvarin.LegacyEncounterActors");
    }
    const SVLegacySurvivalService* survival() const { return service<SVLegacySurvivalService>("Solvarin.LegacySurvival"); }
    const SVLegacyPossessionService* possession() const
    {
        return service<SVLegacyPossessionService>("Solvarin.LegacyPossession", 2);
    }
    const SVLegacyNavigationService* navigation() const
    {
        return service<SVLegacyNavigationService>("Solvarin.LegacyNavigation");
    }

    // Gives the zero vector when the service or the read fails, which a caller can't tell from an
    // entity standing at the origin.
    SVVec3 positionOf(uint64_t of) const
    {
        const auto* world = service<SVWorldService>("Solvarin.World");
        SVWorldTransform transform {};
        if (!world || world->readWorldTransform(of, &transform) != 1)
            return {};
        return {transform.position[0], transform.position[1], transform.position[2]};
    }

    // The attribute lets the compiler check the arguments against the format. Its indexes are 2
    // and 3 because the implicit object pointer counts as the first argument. Lines over 255
    // characters are cut.
    void say(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        char line[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        log(std::string("Warden: ") + line);
    }

    void describe()
    {
        // Both lookups are by name, so renaming either entity in the scene changes what every
        // later step acts on.
        sleeper = host->findEntity(entity, "Sleeper");
        player = host->findEntity(entity, "Player");
        SVLegacyEnemyInfo info {};
        // The handle written to `actor` here is what the survival, activation, sensor and policy
        // calls use to name the sleeper.
        const int32_t answer = actors() ? actors()->describeEnemy(entity, sleeper, &actor, &info) : 0;
        say("describe %d", answer);
    }

    void readState() const
    {
        // Zeroed first, so the log line has defined values even when nothing fills the state.
        SVLegacySurvivalState state {};
        const int32_t answer = survival() ? survival()->readSurvivalState(entity, actor, &state) : 0;
        say("state %d policy %u getting up %u", answer, state.pursue, state.gettingUp);
    }

    void activate() const
    {
        const SVVec3 at = positionOf(sleeper), toward = positionOf(player);
        // The direction to the player, flattened to the ground and not normalised: a sleeper at
        // (2, 0, 3) and a player at (5, 1, 7) give (3, 0, 4).
        const SVVec3 facing {toward.x - at.x, 0.0f, toward.z - at.z};
        const int32_t answer
            = actors() ? actors()->activateEncounterKeepingHealth(entity, actor, at, facing, 1, 1, 0) : 0;
        say("activate %d", answer);
    }

    void voiceHold() const
    {
        const auto* table = encounters();
        // Two calls on either side of one day in seconds, 86400 and just above it, so the log
        // shows how the service answers at that boundary.
        const int32_t day = table ? table->setEncounterVoiceHold(entity, actor, 86400.0f) : 0;
        const int32_t past = table ? table->setEncounterVoiceHold(entity, actor, 86400.01f) : 0;
        say("voice hold 86400 -> %d, 86400.01 -> %d", day, past);
    }

    void cells() const
    {
        const auto* table = encounters();
        const auto* paths = navigation();
        if (!table || !paths)
            return;
        // 1025 pointers to the same literal: the call gets a long list without 1025 strings being
        // built.
        const std::vector<const char*> tooMany(1025, "Far Room");
        const int32_t refused = table->setExcludedNavigationCells(entity, actor, tooMany.data(), 1025);
        // This is the member text; the local of the same name is declared only two lines further
        // down. Keep that order, because below it the name means the entity id.
        const char* far[] = {farRoom};
        const int32_t set = table->setExcludedNavigationCells(entity, actor, far, 1);
        const uint64_t farRoom = host->findEntity(entity, "Far Room");
        // Starting at -1 lets the log tell an answer that was never written from a written 0.
        int32_t allowed = -1, reach = -1;
        paths->isCellAllowed(entity, actor, positionOf(farRoom), &allowed);
        const SVVec3 at = positionOf(sleeper);
        // A point one unit along X from the sleeper: the nearby counterpart to the far room's
        // test.
        paths->canReachPoint(entity, actor, {at.x + 1.0f, at.y, at.z}, &reach);
        say("cells 1025 -> %d, 1 -> %d, far room allowed %d, near reach %d", refused, set, allowed, reach);
    }

    void sense() const
    {
        const auto* table = survival();
        // A zero lease means no sensor; observation and release are both skipped then, and the
        // line logs 0 and 0.
        const uint64_t lease = table ? table->createActorSensor(entity, actor) : 0;
        SVActorObservation seen {};
        if (lease)
            table->observeAsActor(entity, lease, player, 20.0f, 0, &seen);
        say("sensor %d seen %u", lease != 0 ? 1 : 0, seen.seen);
        // The lease is used for a single observation and given back in the same step, so none is
        // held between updates.
        if (lease)
            table->releaseActorSensor(entity, lease);
    }

    void policy() const
    {
        const auto* table = survival();
        if (!table)
            return;
        const SVActorPolicy policy {positionOf(player), 1, 1, 1, 0};
        const int32_t answer = table->applySurvivalPolicy(entity, actor, &policy);
        SVLegacySurvivalState state {};
        // Read back straight after applying, so the line shows the policy the service now reports
        // beside the answer to the request.
        table->readSurvivalState(entity, actor, &state);
        say("policy %d state policy %u", answer, state.pursue);
    }

    void health() const
    {
        const auto* table = possession();
        // The same range twice, with 30 inside the maximum of 50 and then 80 above it. The calls
        // run in this order, so the second meets whatever the first left behind.
        const int32_t within = table ? table->setCreatureHealth(entity, sleeper, 0.0f, 50.0f, 30.0f) : 0;
        const int32_t above = table ? table->setCreatureHealth(entity, sleeper, 0.0f, 50.0f, 80.0f) : 0;
        say("health 30 of 50 -> %d, 80 of 50 -> %d", within, above);
    }

    void voice() const
    {
        SVCreatureVoice voice {};
        if (possession())
            possession()->readCreatureVoice(entity, sleeper, &voice);
        say("voice '%s'", voice.voiceRulesService);
    }

    void sound() const
    {
        const SVCreatureSound sound {sizeof(SVCreatureSound), 1.0f, 1.0f, 1.0f, 20.0f, 0.1f};
        const int32_t answer
            = actors() ? actors()->playCreatureSound(entity, sleeper, positionOf(sleeper), "Audio/Growl.wav", &sound) : 0;
        say("sound %d", answer);
    }

    void doors() const
    {
        const auto* release = service<SVLegacyDoorReleaseService>("Solvarin.LegacyDoorRelease");
        const auto* access = service<SVLegacyDoorAccessService>("Solvarin.LegacyDoorAccess");
        SVComponentHandle door {};
        SVLegacyDoorAccessState state {};
        // A bitwise or, not a logical one: both lookups run even when the first finds a door, and
        // the line combines their answers.
        const int32_t found = (release ? release->findReleaseDoor(entity, sleeper, &door) : 0)
            | (access ? access->readDoorAccess(entity, sleeper, &door, &state) : 0);
        say("doors %d", found);
    }

    void possess()
    {
        const auto* table = possession();
        if (!table)
            return;
        int32_t enabled = 0;
        // An existing possession component is switched off before the session driver begins, and
        // its handle is kept so release() can switch it on again.
        if (table->findPossessionTarget(entity, sleeper, 1, &driverComponent, &enabled) == 1)
            table->setPossessionEnabled(entity, driverComponent, 0);
        // Zeroed before filling, so every setting not named here is passed as 0.
        SVCreatureDriverDescription d {};
        d.size = sizeof d;
        d.creatureBody = 1;
        d.pivotHeight = 1.5f;
        d.cameraDistance = 3.0f;
        d.minDistance = 1.0f;
        d.maxDistance = 5.0f;
        d.walkSpeed = 1.5f;
        d.runSpeed = 3.0f;
        d.rotationSmoothing = 8.0f;
        d.meleeHitDamage = 10.0f;
        d.meleeHitRadius = 0.3f;
        // The id is kept for steer() and release(); 0 means the driver did not begin, and then no
        // update steers.
        driver = table->beginCreatureDriver(entity, sleeper, &d);
        say("possess %d", driver != 0 ? 1 : 0);
    }

    void steer()
    {
        const auto* table = possession();
        // Runs once per steered update with a fixed step of a sixtieth of a second, not a measured
        // one.
        const int32_t answer = table ? table->finishCreatureDriver(entity, driver, 0, 1.0f / 60.0f) : 0;
        if (!finished) {
            finished = true;
            say("finish %d", answer);
        }
    }

    void release()
    {
        const auto* table = possession();
        const int32_t answer = table ? table->releaseCreatureDriver(entity, driver) : 0;
        // Cleared right after the release, so this update's check in step() already sees no
        // driver.
        driver = 0;
        say("release %d", answer);
        // Comes after the driver is released, the reverse of the order in possess().
        if (table)
            table->setPossessionEnabled(entity, driverComponent, 1);
    }

    void restore() const
    {
        const int32_t answer = survival() ? survival()->restoreSurvival(entity, actor, 1) : 0;
        say("restore %d", answer);
    }

    void step()
    {
        switch (frame) {
        case kDescribe: describe(); break;
        case kState: readState(); break;
        case kActivate: activate(); break;
        case kVoiceHold: voiceHold(); break;
        case kCells: cells(); break;
        case kSensor: sense(); break;
        case kPolicy: policy(); break;
        case kHealth: health(); break;
        case kVoice: voice(); break;
        case kSound: sound(); break;
        case kDoors: doors(); break;
        case kPossess: possess(); break;
        case kRelease: release(); break;
        case kRestore: restore(); break;
        default: break;
        }
        // Both bounds are strict: with a driver begun at 120, steering covers updates 121 to 259,
        // which is 139 calls. The possess and release updates themselves don't steer.
        if (driver != 0 && frame > kPossess && frame < kRelease)
            steer();
    }
};

int getFarRoom(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_ENTITY;
    // Hands out a pointer into the instance, not a copy, so the text lives only as long as the
    // component and changes with the next set.
    value->text = static_cast<const Warden*>(instance)->farRoom;
    return 1;
}

int setFarRoom(void* instance, const SVValue* value)
{
    // The kind is tested first, so `text` is only looked at for an entity value. A refused value
    // leaves the old cell in place.
    if (value->kind != SV_KIND_ENTITY || !sv_entity_reference_valid(value->text))
        return 0;
    std::strncpy(static_cast<Warden*>(instance)->farRoom, value->text, 16);
    // strncpy adds no terminator when 16 characters are copied, so the last of the 17 bytes is set
    // by hand.
    static_cast<Warden*>(instance)->farRoom[16] = '\0';
    return 1;
}

const SVFieldDescriptor s_wardenFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_ENTITY, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "farRoom", "Far Room",
        &getFarRoom, &setFarRoom},
};

} // namespace

SVComponentDescriptor wardenDescriptor()
{
    SVComponentDescriptor d = hostedDescriptor<Warden>("SampleGame.Warden", "Warden");
    // Must match the number of rows in s_wardenFields.
    d.fieldCount = 1;
    d.fields = s_wardenFields;
    return d;
}

} // namespace SampleGame
