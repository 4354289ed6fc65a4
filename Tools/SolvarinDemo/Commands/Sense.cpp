#include "SolvarinDemo/DemoSense.h"

#include "Gameplay/Creatures/CreatureNavigation.h"
#include "Gameplay/Creatures/CreaturePerception.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Solvarin;
using Math::Vector3;

const char* const kSenseUsage = "usage: SolvarinDemo sense <project folder> <scene path> <creature> <target> <frames> "
                                "[--noise <frame>:<source>:<kind>:<loudness>]... [--walk]\n";

namespace {

// The creature's chase speed when its driver gives none.
constexpr float kWalkSpeed = 2.6f;

bool parseWhole(const std::string& text, long low, long high, long& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

float shownMillis(float v)
{
    const float rounded = std::round(v * 1000.0f) / 1000.0f;
    return rounded == 0.0f ? 0.0f : rounded;
}

std::string cellName(const Scene& scene, const std::string& id)
{
    UUID uuid;
    const Entity* cell = UUID::TryParse(id, uuid) ? scene.findEntity(uuid) : nullptr;
    return cell ? cell->getName() : std::string {};
}

} // namespace

// "<frame>:<source>:<kind>:<loudness>"; the source is everything between the first and the last two colons.
bool parseSenseNoise(const std::string& text, SenseNoise& noise)
{
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    const size_t middle = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (first == std::string::npos || middle == std::string::npos || middle <= first)
        return false;
    long kind = 0;
    noise.source = text.substr(first + 1, middle - first - 1);
    if (!parseWhole(text.substr(0, first), 0, 1000000, noise.frame) || noise.source.empty()
        || !parseWhole(text.substr(middle + 1, last - middle - 1), 0, 1000, kind))
        return false;
    noise.kind = static_cast<uint32_t>(kind);
    const std::string loudness = text.substr(last + 1);
    char* end = nullptr;
    noise.loudness = std::strtof(loudness.c_str(), &end);
    return !loudness.empty() && *end == '\0' && std::isfinite(noise.loudness);
}

std::optional<SenseArguments> parseSenseArguments(int argc, char** argv)
{
    SenseArguments arguments;
    bool valid = argc >= 7;
    if (valid) {
        arguments.project = argv[2];
        arguments.scene = argv[3];
        arguments.creature = argv[4];
        arguments.target = argv[5];
        valid = parseWhole(argv[6], 1, 1000000, arguments.frames);
    }
    for (int i = 7; valid && i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--walk" && !arguments.walk) {
            arguments.walk = true;
        } else if (option == "--noise" && i + 1 < argc) {
            SenseNoise noise;
            valid = parseSenseNoise(argv[++i], noise);
            arguments.noises.push_back(noise);
        } else {
            valid = false;
        }
    }
    if (!valid) {
        std::fputs(kSenseUsage, stderr);
        return std::nullopt;
    }
    return arguments;
}

int runSense(Scene& played, const SenseArguments& arguments)
{
    Entity* creature = played.findEntityByName(arguments.creature);
    Entity* target = played.findEntityByName(arguments.target);
    std::vector<Entity*> sources;
    for (const SenseNoise& noise : arguments.noises)
        sources.push_back(played.findEntityByName(noise.source));
    const char* missing = !creature ? arguments.creature.c_str() : !target ? arguments.target.c_str() : nullptr;
    for (size_t i = 0; i < sources.size() && !missing; ++i) {
        if (!sources[i])
            missing = arguments.noises[i].source.c_str();
    }
    if (missing) {
        std::fprintf(stderr, "SolvarinDemo: no entity '%s' in %s\n", missing, arguments.scene.c_str());
        std::fputs(kSenseUsage, stderr);
        return 2;
    }

    auto& engine = Engine::getInstance();
    const float step = played.getPhysicsWorld() ? played.getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    // The first frame builds the bodies that the queries see.
    engine.update(step);

    // The creature's own senses when a driver runs it; a stand-in with the built-in tuning otherwise.
    EnemyController* driver = ActorDriverAccess::direct(creature);
    CreaturePerception ownPerception;
    CreatureNavigation ownNavigation;
    CreaturePerception& perception = driver ? driver->perception : ownPerception;
    CreatureNavigation& navigation = driver ? driver->navigation : ownNavigation;
    const EnemyDriverSettings settings = driver ? driver->driverSettings : EnemyDriverSettings {};
    const bool largeBody = driver && driver->driverProfiles.motor && (driver->driverProfiles.motor->flags & 8u) != 0;
    perception.rebind(creature);
    navigation.bind(&played, creature, creature->getComponent<CharacterController>(), played.getPhysicsWorld());

    auto* controller = creature->getComponent<CharacterController>();
    if (arguments.walk && controller) {
        controller->useInput = false;
        controller->moveOverrideActive = true;
        controller->moveSpeed = kWalkSpeed;
    }

    struct Shown {
        bool seen = false;
        bool heard = false;
        std::string cell;
        size_t route = 0;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> previous;
    // The creature heads for where it last saw or heard the target; before that it holds still.
    std::optional<Vector3> believed;
    for (long frame = 0; frame < arguments.frames; ++frame) {
        for (size_t i = 0; i < arguments.noises.size(); ++i) {
            const SenseNoise& noise = arguments.noises[i];
            // Kinds outside 1 to 4 publish nothing, as every noise writer does.
            if (noise.frame == frame)
                CreaturePerception::publishNoise(played, noise.kind, sources[i]->getTransform()->getPosition(),
                    sources[i]->getUUIDString(), noise.loudness);
        }
        const Vector3 position = creature->getTransform()->getPosition();
        const CreaturePerception::Observation seen
            = perception.observe(creature, target, settings.detectionRange, false, false, settings.yawOffsetDegrees);
        if (seen.seen || seen.heard)
            believed = seen.position;
        const Math::Vector2 steer = believed ? navigation.update(creature, *believed, step, largeBody)
                                             : Math::Vector2 {position.x, position.z};
        const Shown now {seen.seen, seen.heard, cellName(played, navigation.cellAt(position)),
            navigation.route.size() - std::min<size_t>(navigation.routeIndex, navigation.route.size())};
        if (frame % 30 == 0 || !previous || !(*previous == now)) {
            std::printf(
                "frame %ld seen %d heard %d strength %.3f position (%.3f, %.3f, %.3f) cell '%s' steer "
                "(%.3f, %.3f) route %zu\n",
                frame, now.seen ? 1 : 0, now.heard ? 1 : 0, shownMillis(seen.strength),
                shownMillis(position.x), shownMillis(position.y), shownMillis(position.z), now.cell.c_str(),
                shownMillis(steer.x), shownMillis(steer.y), now.route);
        }
        previous = now;
        if (arguments.walk && controller) {
            const Vector3 toward {steer.x - position.x, 0.0f, steer.y - position.z};
            controller->moveOverride = toward.length() > 0.02f ? toward.normalized() : Vector3 {};
        }
        engine.update(step);
    }
    std::fflush(stdout);
    return 0;
}
