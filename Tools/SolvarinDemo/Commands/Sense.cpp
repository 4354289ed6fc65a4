// `SolvarinDemo sense`: plays a scene and prints what a creature perceives of a target and where its
// navigation steers it.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoSession.h"

#include "Gameplay/Creatures/CreatureNavigation.h"
#include "Gameplay/Creatures/CreaturePerception.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Host/ModuleHost.h"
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
#include <optional>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace SolvarinDemo::SenseCommand {

namespace {

const char* const kSenseUsage = "usage: SolvarinDemo sense <project folder> <scene path> <creature> <target> <frames> "
                                "[--noise <frame>:<source>:<kind>:<loudness>]... [--walk]\n";

struct SenseArguments {
    std::string project;
    std::string scene;
    std::string creature;
    std::string target;
    long frames = 0;
    std::vector<SenseNoise> noises;
    bool walk = false;
};

// The creature's chase speed when its driver gives none.
constexpr float kWalkSpeed = 2.6f;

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

// The arguments after `sense`; nothing after the usage on standard error.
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

// Runs the frames on the played scene: 0, or 2 after one line and the usage for a creature, target or noise
// source the scene lacks.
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

} // namespace

const char* const kUsage = kSenseUsage;

// `sense <project> <scene> <creature> <target> <frames> [--noise ...]... [--walk]`: what the creature perceives
// of the target and where its navigation steers it, frame by frame (DemoSense.cpp).
int run(int argc, char** argv)
{
    const std::optional<SenseArguments> arguments = parseSenseArguments(argc, argv);
    if (!arguments)
        return 2;
    ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(arguments->project, arguments->scene, std::nullopt);
    if (!played)
        return 1;
    const int status = runSense(*played, *arguments);
    stopPlaying();
    return status;
}

} // namespace SolvarinDemo::SenseCommand
