// "SampleGame.Prober", 4.5 m above the floor: in its first update gives "Crate" a dynamic box body
// ("Solvarin.Bodies") and "Walker" a character ("Solvarin.Characters"), which it then walks along +Z every
// frame. At frame 1 it casts a ray straight down from itself; at frame 60, with the crate at rest, a sphere
// and an all-hits ray down onto the crate and a sphere overlap around it ("Solvarin.PhysicsQueries"); at
// frame 120 it reads whether the character stands on the ground.
#include "Prober.h"

#include "HostedComponent.h"

#include <cstdio>
#include <string>

namespace SampleGame {
namespace {

// Sets up two scene entities on frame 0, then spreads its physics checks over fixed later frames
// and logs what each one gives. step() drives everything: it looks its services up again on each
// call and runs configure() first, because move() and probeCrate() depend on the handles stored
// there. castDown() and probeCrate() both start from query(), take their origin from position()
// and turn hit handles into text with nameOf(). The checks compare the frame for equality, so a
// check whose service is absent on its frame is skipped and not tried again.
constexpr uint64_t kRayFrame = 1;
constexpr uint64_t kCrateFrame = 60;
constexpr uint64_t kGroundFrame = 120;

// Every query points straight down, reaches 10 m and accepts all 32 layers. From 4.5 m up, a ray
// therefore ends 5.5 m below floor level. The radius stays 0, so callers that ask for a sphere
// must set it afterwards.
SVPhysicsQuery query(uint32_t kind, SVVec3 origin)
{
    SVPhysicsQuery q {};
    q.size = sizeof q;
    q.kind = kind;
    q.origin[0] = origin.x;
    q.origin[1] = origin.y;
    q.origin[2] = origin.z;
    q.direction[1] = -1.0f;
    q.maxDistance = 10.0f;
    q.layerMask = 0xFFFFFFFFu;
    return q;
}

struct Prober : HostedComponent {
    // Both handles stay 0 until configure() looks them up on frame 0.
    uint64_t crate = 0;
    uint64_t walker = 0;

    /// The name the scene gives the hit entity, among the ones this component knows.
    std::string nameOf(uint64_t hit) const
    {
        // Names are looked up on each call instead of being cached. Without the test for 0, an
        // empty hit would match any name whose own lookup gives 0.
        for (const char* name : {"Floor", "Crate", "Walker"})
            if (hit != 0 && host->findEntity(entity, name) == hit)
                return name;
        return "?";
    }

    // Leaves `out` untouched on failure, so callers must check the result before using it.
    bool position(uint64_t of, SVVec3& out) const
    {
        const auto* world = service<SVWorldService>("Solvarin.World");
        SVWorldTransform transform {};
        if (!world || world->readWorldTransform(of, &transform) != 1)
            return false;
        out = {transform.position[0], transform.position[1], transform.position[2]};
        return true;
    }

    void configure()
    {
        const auto* bodies = service<SVBodiesService>("Solvarin.Bodies");
        const auto* characters = service<SVCharactersService>("Solvarin.Characters");
        crate = host->findEntity(entity, "Crate");
        walker = host->findEntity(entity, "Walker");
        SVBodyDescription body {};
        body.structSize = sizeof body;
        body.motion = 2;
        body.shape = 1;
        body.flags = 1 | 2 | 8;
        body.size = {1, 1, 1};
        body.radius = 0.5f;
        body.height = 1.0f;
        body.mass = 10.0f;
        body.angularDamping = 0.05f;
        body.friction = 0.6f;
        body.collisionMask = 0xFFFFFFFFu;
        // A refusal is only logged: the character below is still configured, and step() carries
        // on.
        if (!bodies || bodies->configure(crate, &body) != 1)
            log("Prober: crate body refused");
        SVCharacterDescription character {};
        character.structSize = sizeof character;
        character.flags = 1 | 2 | 4 | 8 | 16;
        character.collisionMask = 0xFFFFFFFFu;
        character.radius = 0.4f;
        character.height = 2.0f;
        character.skinWidth = 0.02f;
        character.moveSpeed = 2.0f;
        character.acceleration = 20.0f;
        character.airAcceleration = 5.0f;
        character.jumpSpeed = 5.0f;
        character.gravity = 20.0f;
        character.maxFallSpeed = 40.0f;
        character.groundSnapSpeed = 2.0f;
        character.stepOffset = 0.3f;
        character.slopeLimit = 45.0f;
        character.slopeSlideSpeed = 8.0f;
        character.groundCheckDistance = 0.08f;
        if (!characters || characters->configure(walker, &character) != 1)
            log("Prober: character refused");
    }

    void castDown(const SVPhysicsQueriesService& queries) const
    {
        SVVec3 origin {};
        if (!position(entity, origin)) {
            log("Prober: no position");
            return;
        }
        const SVPhysicsQuery ray = query(SV_PHYSICS_QUERY_RAY, origin);
        SVRaycastHit hit {};
        char line[128];
        // nameOf() returns a temporary string; its c_str() stays valid only until the end of the
        // full snprintf call, so it must not be stored in a pointer first.
        if (queries.cast(entity, &ray, &hit) == 1)
            std::snprintf(line, sizeof line, "Prober: ray hit '%s' distance %.3f", nameOf(hit.entity).c_str(),
                hit.distance);
        else
            std::snprintf(line, sizeof line, "Prober: ray missed");
        log(line);
    }

    void probeCrate(const SVPhysicsQueriesService& queries) const
    {
        SVVec3 at {};
        if (!position(crate, at)) {
            log("Prober: no crate");
            return;
        }
        char line[128];
        // Starting 3 m up keeps the origin clear of the 1 m crate. The 10 m reach then ends 7 m
        // below the crate's position, far enough for the ray to meet the floor under it as well.
        const SVVec3 above {at.x, at.y + 3.0f, at.z};
        SVPhysicsQuery sphere = query(SV_PHYSICS_QUERY_SPHERE, above);
        sphere.radius = 0.3f;
        SVRaycastHit hit {};
        if (queries.cast(entity, &sphere, &hit) == 1)
            std::snprintf(line, sizeof line, "Prober: sphere cast hit '%s'", nameOf(hit.entity).c_str());
        else
            std::snprintf(line, sizeof line, "Prober: sphere cast missed");
        log(line);

        const SVPhysicsQuery ray = query(SV_PHYSICS_QUERY_RAY, above);
        SVRaycastHit hits[8] = {};
        uint64_t count = 0;
        // hits[0] is read only when the call succeeded and counted something; otherwise it is
        // still the zeroed entry.
        if (queries.castAll(entity, &ray, hits, 8, &count) == 1 && count > 0)
            std::snprintf(line, sizeof line, "Prober: all hits %llu first '%s'", static_cast<unsigned long long>(count),
                nameOf(hits[0].entity).c_str());
        else
            std::snprintf(line, sizeof line, "Prober: all hits none");
        log(line);

        // A sphere around the crate reaching below its base: the crate and the floor.
        SVPhysicsQuery around = query(SV_PHYSICS_QUERY_SPHERE, at);
        // For a 1 m crate positioned by its centre, the base is 0.5 m down, so a radius of 0.7 m
        // reaches 0.2 m past it.
        around.radius = 0.7f;
        SVOverlapHit overlaps[8] = {};
        // The variable still holds the ray's count, which must not leak into the overlap line.
        count = 0;
        // Only a negative result counts as a refusal here, unlike the casts, which need exactly 1.
        if (queries.overlap(entity, &around, overlaps, 8, &count) < 0)
            log("Prober: overlap refused");
        else {
            std::snprintf(line, sizeof line, "Prober: overlap %llu", static_cast<unsigned long long>(count));
            log(line);
        }
    }

    void step()
    {
        const auto* queries = service<SVPhysicsQueriesService>("Solvarin.PhysicsQueries");
        const auto* characters = service<SVCharactersService>("Solvarin.Characters");
        if (frame == 0)
            configure();
        // Runs on every update, frame 0 included, so it has to come after configure() has set the
        // walker handle.
        if (characters)
            characters->move(walker, {0, 0, 1}, 0);
        if (frame == kRayFrame && queries)
            castDown(*queries);
        if (frame == kCrateFrame && queries)
            probeCrate(*queries);
        SVCharacterState state {};
        // The order of the tests matters: the state is requested only on this one frame and only
        // once the service is known to exist.
        if (frame == kGroundFrame && characters && characters->state(walker, &state) == 1) {
            char line[64];
            std::snprintf(line, sizeof line, "Prober: character grounded %u", state.grounded);
            log(line);
        }
    }
};

} // namespace

SVComponentDescriptor proberDescriptor()
{
    return hostedDescriptor<Prober>("SampleGame.Prober", "Prober");
}

} // namespace SampleGame
