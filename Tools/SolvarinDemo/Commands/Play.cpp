// `SolvarinDemo play`: a scene played headless in the game view with scripted input, hits and deaths.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoInteractions.h"
#include "SolvarinDemo/DemoPlayUI.h"
#include "SolvarinDemo/DemoSession.h"
#include "Animation/Skeleton.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/Creatures/CreaturePerception.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleSaves.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Runtime/HostKeyCodes.h"
#include "Runtime/SaveGameSystem.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "UI/Runtime/RuntimeUISystem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace SolvarinDemo::PlayCommand {

namespace {

// Runs one scene for a fixed number of frames without a person at the controls, and prints what
// happened as text lines. The parse helpers turn the command line into one PlayScript, and nothing
// is opened until the whole script has parsed. For each frame, run applies that frame's scripted
// input, calls the engine's update once, and then compares the scene with what the state trackers
// remember to print changes. The damage and audio callbacks receive no frame number, so they read
// it from s_playFrame, which run sets before the hits and the update. After the loop the callbacks
// come off before the component report and the saves, and the scene stops playing last.
constexpr const char* kPlayUsage
    = "usage: SolvarinDemo play <project folder> <scene path> <frames> [--hold <from>-<to>:<input>]... "
      "[--mouse <frame>:<dx>,<dy>]... [--kill <frame>:<entity>]... [--watch <entity>] [--every <n>] "
      "[--hit <frame>:<entity>:<Head|Torso|Arm|Leg>:<damage>]... [--damage-log] [--audio-log] [--save <file>] "
      "[--save-slot <0-2>] [--key <frame>:<key>]... [--tap <frame>:<key>]... [--aim <frame>:<entity>[/<bone>]]... "
      "[--noise <frame>:<source>:<kind>:<loudness>]... [--scroll <frame>:<delta>]... "
      "[--ui] [--ui-trace] [--ui-dump] [--out FILE.png] [--shot <frames>:FILE.png]... [--click <frame>:<x>,<y>]... "
      "[--size WxH] [--layout-only] [--dump-at <frames>]...\n";

// An input kept down over a range of frames, both ends included: 10-12 is down in frames 10, 11
// and 12, and up again in frame 13 if the run lasts that long.
struct PlayHold {
    long from = 0, to = 0;
    // A key, or a mouse button when `mouse` is set.
    Solvarin::KeyCode key {};
    // Selects which of the two inputs counts. The other one keeps its default value and must not
    // be read, which is why run compares this flag before comparing keys or buttons.
    bool mouse = false;
    Solvarin::MouseButton button {};
};

// One relative mouse movement. Entries with the same frame are each delivered, in command line
// order, and an entry at or past the run's frame count is accepted but never applied.
struct PlayMouse {
    long frame = 0;
    float dx = 0, dy = 0;
};

// A death by setting health to zero directly, without an impact, so it carries no region, point or
// damage amount. The name is looked up when the frame arrives, so the entity need not exist when
// the run starts.
struct PlayKill {
    long frame = 0;
    std::string entity;
};

// That frame's mouse scroll delta.
struct PlayScroll {
    long frame = 0;
    float delta = 0;
};

// The region starts at None so that parseHit can tell an unknown region name from a known one
// after its search.
struct PlayHit {
    long frame = 0;
    std::string entity;
    Solvarin::DamageRegion region = Solvarin::DamageRegions::None;
    float damage = 0;
};

// Before `frame`'s update the player's camera turns toward the entity, or a bone of it.
struct PlayAim {
    long frame = 0;
    std::string entity;
    std::string bone;
};

// Everything the optional flags asked for. Flags that may repeat append to a vector and keep their
// command line order; the rest hold one value, whose default means the flag was absent.
struct PlayScript {
    std::vector<PlayHold> holds;
    std::vector<PlayMouse> moves;
    std::vector<PlayKill> kills;
    std::string watch;
    // Frames between two prints of the watched entity. Zero means no interval, which leaves only
    // the first and the last frame.
    long every = 0;
    // The order matters: an entry's position plus one becomes the impact and shot id of that hit.
    std::vector<PlayHit> hits;
    // Turns on the damage callback and also the lines for spawned bodies. Any scripted hit sets it
    // too.
    bool damageLog = false;
    bool audioLog = false;
    /// Where the played scene is written at the end; empty: nowhere.
    std::string save;
    /// The save slot the active scene is saved into at the end; -1: none.
    long saveSlot = -1;
    // Holds both the key and the tap flags; each entry's own tap field tells them apart.
    std::vector<Solvarin::HostKeyCodes::ScriptedKey> keys;
    std::vector<PlayAim> aims;
    // Each source must name an entity that is in the scene before the first frame, or the run ends
    // with exit code 2.
    std::vector<SenseNoise> noises;
    std::vector<PlayScroll> scrolls;
    DemoPlayUIOptions ui;
};

// A whole non-negative decimal integer.
bool parseCount(const std::string& text, long& value)
{
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise make a
    // good number fail.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // strtol skips leading spaces and takes a sign, so the first character must be a digit: "+5"
    // and " 5" fail. The end check refuses "12x". The upper bound also fits a 32-bit long. The
    // output is written even when the result is false, so callers must not use it then.
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && end && *end == '\0'
        && errno == 0 && value >= 0 && value <= 100000000;
}

// Unlike parseCount this takes signs, fractions and exponents, as strtof does. Text such as "nan"
// or "inf" parses but is refused by the finite check, and so is a number too large for a float,
// which strtof returns as infinity.
bool parseFinite(const std::string& text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

bool parseHold(const std::string& text, PlayHold& hold)
{
    // Splits at the first dash and the first colon. In "5-9:W" they are at 1 and 3, so the range
    // is 5 to 9 and the input is "W". A range that runs backwards is refused, while a single frame
    // such as 7-7 is fine.
    const size_t dash = text.find('-');
    const size_t colon = text.find(':');
    if (dash == std::string::npos || colon == std::string::npos || dash > colon)
        return false;
    if (!parseCount(text.substr(0, dash), hold.from) || !parseCount(text.substr(dash + 1, colon - dash - 1), hold.to)
        || hold.to < hold.from)
        return false;
    const std::string input = text.substr(colon + 1);
    // Button names are tried first and must match exactly; any other text is looked up as a key
    // name, and an unknown one makes the flag malformed.
    static const std::pair<const char*, Solvarin::MouseButton> buttons[] = {{"MouseLeft", Solvarin::MouseButton::Left},
        {"MouseRight", Solvarin::MouseButton::Right}, {"MouseMiddle", Solvarin::MouseButton::Middle}};
    for (const auto& [name, button] : buttons)
        if (input == name) {
            hold.mouse = true;
            hold.button = button;
            return true;
        }
    hold.key = Solvarin::InputManager::stringToKeyCode(input);
    return hold.key != Solvarin::KeyCode::Invalid;
}

bool parseMouse(const std::string& text, PlayMouse& move)
{
    // For "30:-4,2.5" the colon is at 2 and the comma at 5, giving frame 30, dx -4 and dy 2.5. The
    // position checks come first in the condition because the substrings after them depend on both
    // marks being there in that order.
    const size_t colon = text.find(':');
    const size_t comma = text.find(',');
    return colon != std::string::npos && comma != std::string::npos && colon < comma
        && parseCount(text.substr(0, colon), move.frame)
        && parseFinite(text.substr(colon + 1, comma - colon - 1), move.dx)
        && parseFinite(text.substr(comma + 1), move.dy);
}

bool parseScroll(const std::string& text, PlayScroll& scroll)
{
    const size_t colon = text.find(':');
    return colon != std::string::npos && parseCount(text.substr(0, colon), scroll.frame)
        && parseFinite(text.substr(colon + 1), scroll.delta);
}

bool parseKill(const std::string& text, PlayKill& kill)
{
    // Only the first colon separates, so the entity name may hold further colons.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseCount(text.substr(0, colon), kill.frame))
        return false;
    kill.entity = text.substr(colon + 1);
    return !kill.entity.empty();
}

// "<frame>:<entity>:<region>:<damage>": the entity name may hold colons, the region and damage may not.
bool parseHit(const std::string& text, PlayHit& hit)
{
    // The frame is cut from the front, and the damage and region from the back, so what remains in
    // the middle is the name. "12:Orc:A:Head:40" has first 2, last 13 and regionAt 8, which gives
    // entity "Orc:A", region "Head" and damage 40.
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    // The search for the region's colon starts just before the last one. With the last colon at 0,
    // that start would wrap around and search the whole text again.
    const size_t regionAt = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    // With only two colons, as in "5:Head:10", regionAt equals first and there is no room for an
    // entity name, so the text is refused.
    if (first == std::string::npos || regionAt == std::string::npos || regionAt <= first
        || !parseCount(text.substr(0, first), hit.frame) || !parseFinite(text.substr(last + 1), hit.damage)
        || hit.damage < 0.0f)
        return false;
    hit.entity = text.substr(first + 1, regionAt - first - 1);
    const std::string region = text.substr(regionAt + 1, last - regionAt - 1);
    // Compares with the names the damage log prints, so both use one spelling and case matters. No
    // match leaves the region at None, which the return below turns into a failure.
    for (const Solvarin::DamageRegion r : {Solvarin::DamageRegions::Head, Solvarin::DamageRegions::Torso,
             Solvarin::DamageRegions::Arm, Solvarin::DamageRegions::Leg})
        if (region == Solvarin::DamageRegions::name(r))
            hit.region = r;
    return !hit.entity.empty() && hit.region != Solvarin::DamageRegions::None;
}

// "<frame>:<entity>[/<bone>]": the bone (after the first slash) may hold colons.
bool parseAim(const std::string& text, PlayAim& aim)
{
    // "8:Guard/spine:01" gives frame 8, entity "Guard" and bone "spine:01". Since the first slash
    // ends the name, an entity whose name holds a slash cannot be aimed at.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseCount(text.substr(0, colon), aim.frame))
        return false;
    const std::string target = text.substr(colon + 1);
    const size_t slash = target.find('/');
    // Without a slash the length is npos, and substr then takes the whole target as the entity
    // name.
    aim.entity = target.substr(0, slash);
    if (slash != std::string::npos) {
        aim.bone = target.substr(slash + 1);
        // A trailing slash promises a bone and names none, so it is malformed rather than read as
        // an aim at the entity itself.
        if (aim.bone.empty())
            return false;
    }
    return !aim.entity.empty();
}

// A malformed flag gives nothing; a malformed key also sets `keyFailure` to its one line.
std::optional<PlayScript> parsePlayScript(int argc, char** argv, std::string& keyFailure)
{
    PlayScript script;
    // Arguments 2 to 4 are the project, scene and frame count, so flags start at 5. The step of
    // two covers a flag and its value, and the branches that use up a different number correct the
    // index before they continue.
    for (int i = 5; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--damage-log") {
            script.damageLog = true;
            --i; // takes no value
            continue;
        }
        if (flag == "--audio-log") {
            script.audioLog = true;
            --i; // takes no value
            continue;
        }
        // The UI options get the first look at a flag that takes a value here. Zero means the flag
        // is not theirs, a negative result means it is malformed, and a positive one is how many
        // arguments to move past.
        if (const int taken = script.ui.take(argc, argv, i); taken != 0) {
            if (taken < 0)
                return std::nullopt;
            // The loop adds two afterwards, so the net advance is exactly the number taken: for 1
            // the index moves by -1 and then +2.
            i += taken - 2;
            continue;
        }
        // A flag that needs a value but stands last on the command line is malformed.
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[i + 1];
        bool ok = true;
        if (flag == "--hold") {
            // The entry is appended first and filled in place. A failed parse can leave it half
            // filled, which does no harm because the whole script is then dropped.
            ok = parseHold(value, script.holds.emplace_back());
        } else if (flag == "--mouse") {
            ok = parseMouse(value, script.moves.emplace_back());
        } else if (flag == "--kill") {
            ok = parseKill(value, script.kills.emplace_back());
        } else if (flag == "--watch") {
            script.watch = value;
            ok = !value.empty();
        } else if (flag == "--every") {
            ok = parseCount(value, script.every) && script.every > 0;
        } else if (flag == "--hit") {
            ok = parseHit(value, script.hits.emplace_back());
            // Scripted hits always come with the damage log, without the extra flag.
            script.damageLog = true;
        } else if (flag == "--save-slot") {
            // The slot is still negative only if the flag has not been seen, so giving it twice is
            // refused, as is any slot above 2.
            ok = script.saveSlot < 0 && parseCount(value, script.saveSlot) && script.saveSlot <= 2;
        } else if (flag == "--save") {
            // The check for an earlier path must come before the assignment, or a first use would
            // look like a repeat.
            ok = !value.empty() && script.save.empty();
            script.save = value;
        } else if (flag == "--key" || flag == "--tap") {
            const bool tap = flag == "--tap";
            auto key = Solvarin::HostKeyCodes::parseScriptedKey(value);
            if (!key) {
                // A bad key gets its own message with the form that belongs to the flag used; run
                // prints it instead of the full usage text.
                keyFailure = "SolvarinDemo play: " + key.error() + " (usage: "
                    + (tap ? Solvarin::HostKeyCodes::kScriptedTapForm : Solvarin::HostKeyCodes::kScriptedKeyForm) + ")";
                return std::nullopt;
            }
            key->tap = tap;
            script.keys.push_back(*key);
        } else if (flag == "--aim") {
            ok = parseAim(value, script.aims.emplace_back());
        } else if (flag == "--noise") {
            ok = parseSenseNoise(value, script.noises.emplace_back());
        } else if (flag == "--scroll") {
            ok = parseScroll(value, script.scrolls.emplace_back());
        } else {
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    return script;
}

// Prints one of two layouts. An entity with an enemy controller gets its own state line and
// perhaps a grounding line, then the function returns. Any other entity gets a position line that
// stays open while the player controllers below add their fields, and the newline at the very end
// closes it.
void printWatched(long frame, const Entity& entity)
{
    const Vector3 p = entity.getTransform()->getPosition();
    if (const Solvarin::EnemyController* creature = Solvarin::ActorDriverAccess::direct(&entity)) {
        static const char* const modes[] = {"None", "Walk", "Crawl", "Run"};
        const auto mode = static_cast<int32_t>(creature->locomotionMode);
        const Solvarin::SkinnedMeshRenderer* mesh = creature->skinnedMesh;
        const int32_t clip = creature->currentClip;
        // The clip index is checked against both ends of the mesh's list, and the entry against
        // null, before its name is read. If any check fails, the line shows an empty clip name.
        const std::string clipName = mesh && clip >= 0 && clip < static_cast<int32_t>(mesh->clips.size()) && mesh->clips[clip]
            ? mesh->clips[clip]->name
            : std::string();
        std::printf("frame %ld '%s' state %s mode %s clip '%s' position (%.3f, %.3f, %.3f)\n", frame,
            entity.getName().c_str(), Solvarin::EnemyController::stateName(creature->state),
            modes[mode >= 0 && mode <= 3 ? mode : 0], clipName.c_str(), shown(p.x), shown(p.y), shown(p.z));
        if (const Solvarin::Transform* root = creature->renderedRoot)
            std::printf("frame %ld grounding '%s' root %.3f feet %.3f %.3f\n", frame, entity.getName().c_str(),
                shown(root->getLocalPosition().y), shown(creature->feet[0].footWeight),
                shown(creature->feet[1].footWeight));
        return;
    }
    std::printf("frame %ld '%s' position (%.3f, %.3f, %.3f)", frame, entity.getName().c_str(), shown(p.x),
        shown(p.y), shown(p.z));
    if (const auto* fp = entity.getComponent<Solvarin::FirstPersonController>()) {
        // Degrees in one radian, 180 divided by pi: a stored yaw of 0.5 becomes about 28.648.
        constexpr float toDegrees = 57.29578f;
        const Solvarin::Health* health = Solvarin::HealthAccess::direct(&entity);
        std::printf(" yaw %.3f pitch %.3f eye %.3f capsule %.3f crouch %.3f fov %.3f dead %d",
            shown(fp->getYaw() * toDegrees), shown(fp->getPitch() * toDegrees), shown(fp->currentEyeHeight),
            shown(fp->currentCapsuleHeight), shown(fp->runtimeCrouch), shown(fp->getCurrentFov() + fp->getFovKick()),
            health && health->isDead() ? 1 : 0);
    }
    if (const auto* tp = entity.getComponent<Solvarin::ThirdPersonController>()) {
        constexpr float toDegrees = 57.29578f;
        const Solvarin::Transform* camera = tp->camera();
        const Vector3 c = camera ? camera->getPosition() : Vector3 {};
        const Solvarin::CharacterController* motor = tp->motor();
        // An id of zero means no prop, so no lookup is made. A prop that is missing or inactive
        // prints as 0 with a position of zeros, which keeps the number of fields on the line the
        // same.
        const Entity* prop = tp->gripPropId && entity.getScene()
            ? entity.getScene()->findEntity(Solvarin::UUID(tp->gripPropId))
            : nullptr;
        const bool propActive = prop && prop->isActive();
        const Vector3 q = propActive ? prop->getTransform()->getPosition() : Vector3 {};
        std::printf(" heading %.3f orbit %.3f %.3f distance %.3f camera (%.3f, %.3f, %.3f) aiming %d grounded %d prop %d "
                    "(%.3f, %.3f, %.3f)",
            shown(tp->bodyYaw * toDegrees), shown(tp->orbitYaw * toDegrees), shown(tp->orbitPitch * toDegrees),
            shown(tp->cameraDistance), shown(c.x), shown(c.y), shown(c.z), tp->aiming ? 1 : 0,
            motor && motor->grounded ? 1 : 0, propActive ? 1 : 0, shown(q.x), shown(q.y), shown(q.z));
        const Solvarin::SkinnedMeshRenderer* mesh = tp->primaryMesh();
        const std::string clip = mesh && mesh->currentClip ? mesh->currentClip->name : std::string();
        std::printf(" action %s clip '%s'", Solvarin::ThirdPersonController::actionName(tp->currentAction), clip.c_str());
    }
    std::printf("\n");
}

// The regional damage and rig states of the played creatures; prints a line for each that changed since
// the last frame. Keyed by entity UUID, so a destroyed creature drops out without a line.
struct CreatureStates {
    std::map<uint64_t, std::string> regional;
    std::map<uint64_t, std::string> rig;

    void print(long frame, const Scene& scene)
    {
        // Walks all entities every frame rather than keeping pointers, so creatures spawned or
        // destroyed between frames need no special handling.
        for (const auto& owned : scene.getEntities()) {
            const Entity& entity = *owned;
            const uint64_t id = static_cast<uint64_t>(entity.getUUID());
            for (const auto& component : entity.getComponents()) {
                const auto* game = dynamic_cast<const Solvarin::GameComponent*>(component.get());
                if (!game)
                    continue;
                if (const Solvarin::RegionalDamageRuntime* damage = game->regionalDamage()) {
                    // The text itself is what gets compared, so a new impact with the same region
                    // and side prints nothing. The queued part only tells whether anything is
                    // pending, not how much.
                    const std::string state = std::string("region ") + Solvarin::DamageRegions::name(damage->lastImpact.region)
                        + " left " + (damage->lastImpactLeft ? "1" : "0") + " queued "
                        + (damage->pending.empty() ? "0" : "1");
                    report(frame, entity, "regional", regional, id, state);
                }
                if (const Solvarin::SkeletalRigRuntime* rigRuntime = game->skeletalRig()) {
                    // Powered is tested first, so a rig that is both powered and in ragdoll
                    // reports as powered.
                    const char* state = rigRuntime->powered ? "powered" : rigRuntime->ragdollActive ? "ragdoll" : "idle";
                    report(frame, entity, "rig", rig, id, state);
                }
            }
        }
    }

private:
    // The first state seen is the starting point and prints nothing.
    static void report(long frame, const Entity& entity, const char* what, std::map<uint64_t, std::string>& seen,
        uint64_t id, const std::string& state)
    {
        // try_emplace stores the state only when the id is new, and otherwise gives back the one
        // remembered. A rig that goes idle, ragdoll, ragdoll prints once, at the change to
        // ragdoll.
        const auto [it, first] = seen.try_emplace(id, state);
        if (first || it->second == state)
            return;
        it->second = state;
        std::printf("frame %ld %s '%s' %s\n", frame, what, entity.getName().c_str(), state.c_str());
    }
};

// The frame `play` is in, for the damage log.
long s_playFrame = 0;

// One audio request as `--audio-log` prints it; a file under the project's sound folder is shown relative to it.
void printAudioRequest(const Solvarin::AudioRequest& request)
{
    const std::string& root = Solvarin::AudioSystem::getInstance().getProjectAssetsPath();
    std::string file = request.file;
    // The slash test keeps a sibling folder from matching: with root "a/snd", "a/snd/hit.wav"
    // becomes "hit.wav" but "a/snd2/hit.wav" stays whole. The size test makes sure that something
    // is left after the slash.
    if (!root.empty() && file.size() > root.size() + 1 && file.compare(0, root.size(), root) == 0
        && file[root.size()] == '/')
        file = file.substr(root.size() + 1);
    const Vector3& p = request.position;
    std::printf("frame %ld audio %s '%s' at (%.3f, %.3f, %.3f) volume %.3f\n", s_playFrame,
        Solvarin::AudioSystem::requestKindName(request.kind), file.c_str(), shown(p.x), shown(p.y), shown(p.z),
        shown(request.volume));
}

// The leap phase of every played creature; a line for each change since the last frame.
struct LeapPhases {
    std::map<uint64_t, int32_t> seen;

    void print(long frame, const Scene& scene)
    {
        static const char* const names[] = {"idle", "windup", "airborne", "landing"};
        for (const auto& owned : scene.getEntities()) {
            const Solvarin::EnemyController* creature = Solvarin::ActorDriverAccess::direct(owned.get());
            if (!creature)
                continue;
            const int32_t phase = creature->leap.phase();
            // A creature seen for the first time counts as idle. One that is already airborne then
            // prints at once, unlike in CreatureStates, where the first state is silent.
            const auto [it, first] = seen.try_emplace(static_cast<uint64_t>(owned->getUUID()), 0);
            if (it->second == phase)
                continue;
            it->second = phase;
            std::printf("frame %ld leap '%s' %s\n", frame, owned->getName().c_str(),
                names[phase >= 0 && phase <= 3 ? phase : 0]);
        }
    }
};

// The callback run installs for the damage log. The amount, region and lethal flag come from the
// recorded impact, while the health, revision and dead flag are read from the health component at
// the time of the call.
void printAppliedDamage(Solvarin::Health& health, const Solvarin::BallisticImpactContext& recorded)
{
    const Entity* entity = health.getEntity();
    std::printf("frame %ld damage '%s' %s %.3f -> health %.3f/%.3f revision %llu lethal %d dead %d\n", s_playFrame,
        entity ? entity->getName().c_str() : "", Solvarin::DamageRegions::name(recorded.region), shown(recorded.damage),
        shown(health.getCurrentHealth()), shown(health.getMaxHealth()),
        static_cast<unsigned long long>(health.getDamageRevision()), recorded.lethal ? 1 : 0, health.isDead() ? 1 : 0);
}

// The rendered world position of `bone` on the first skinned renderer at or below `entity` that has it.
std::optional<Vector3> renderedBonePosition(const Entity& entity, const std::string& bone)
{
    // A depth-first walk with its own stack, starting at the entity itself.
    std::vector<const Entity*> open {&entity};
    while (!open.empty()) {
        const Entity* e = open.back();
        open.pop_back();
        const auto* skinned = e->getComponent<Solvarin::SkinnedMeshRenderer>();
        if (skinned && skinned->skeleton) {
            const auto& list = skinned->skeleton->bones;
            for (size_t i = 0; i < list.size(); ++i) {
                Solvarin::Math::Matrix4x4 world;
                // A bone with the right name whose rendered matrix is not available does not end
                // the search; later bones and child entities are still tried.
                if (list[i].name == bone && skinned->getRenderedBoneWorldMatrix(int(i), world))
                    return world.getTranslation();
            }
        }
        const std::vector<Entity*> children = e->getChildren();
        // Children go on in reverse because the stack is read from its end. For children A and B,
        // B is pushed first and A is popped first, so hierarchy order decides which renderer wins.
        open.insert(open.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

// Where a scripted hit lands: the region's bone of the first skinned renderer on the entity or below it
// that has one, else the entity's position.
Vector3 hitPoint(const Entity& entity, Solvarin::DamageRegion region)
{
    // Indexed by the region's numeric value, so the order must follow the region constants: the
    // unused slot, then head, torso, arm and leg. Arm and leg hits land on the left limb.
    static const char* const bones[] = {"", "mixamorig:Head", "mixamorig:Spine2", "mixamorig:LeftForeArm",
        "mixamorig:LeftLeg"};
    return renderedBonePosition(entity, bones[region]).value_or(entity.getTransform()->getPosition());
}

// One scripted hit, handed to the entity's health as a damage source would.
void applyHit(Scene& scene, const PlayHit& hit, uint64_t serial)
{
    Entity* target = scene.findEntityByName(hit.entity);
    Solvarin::Health* health = Solvarin::HealthAccess::direct(target);
    if (!health) {
        std::fprintf(stderr, "SolvarinDemo: no health on '%s' to hit\n", hit.entity.c_str());
        return;
    }
    Solvarin::BallisticImpactContext impact;
    impact.hitEntity = target;
    impact.hitName = target->getName();
    impact.point = hitPoint(*target, hit.region);
    // The same world direction for every scripted hit, whichever way the target faces.
    impact.direction = {0.0f, 0.0f, -1.0f};
    impact.baseDamage = impact.damage = hit.damage;
    impact.region = hit.region;
    // The serial is the hit's position in the script plus one, so ids start at 1 and differ
    // between hits, even two in the same frame.
    impact.impactId = impact.shotId = serial;
    // Must follow the assignments above, so that it works on the finished impact and applyDamage
    // gets the result.
    impact.sanitize();
    health->applyDamage(impact);
}

// The end of `play`: one line per game component, the first Spinner's heading, and the played scene written
// to `savePath` (when not empty); false after "cannot write" on standard error.
bool playEnd(Scene& played, const std::string& savePath)
{
    // Pushes out the lines buffered so far before the component report begins. The second flush
    // does the same before saving, so a write error on standard error appears after the report
    // where both streams go to one place.
    std::fflush(stdout);
    const Entity* spinner = nullptr;
    for (const auto& entity : played.getEntities()) {
        for (const auto& component : entity->getComponents()) {
            const auto* game = dynamic_cast<const Solvarin::GameComponent*>(component.get());
            if (!game)
                continue;
            std::printf("component %s '%s' enabled %d fault '%s'\n", game->getTypeId().c_str(),
                entity->getName().c_str(), game->isEnabled() ? 1 : 0, game->getFaultMessage().c_str());
            if (!spinner && game->getTypeId() == "SampleGame.Spinner")
                spinner = entity.get();
        }
    }
    if (spinner) {
        // Its heading: where the rotation takes the forward axis, about Y.
        const Vector3 forward = spinner->getTransform()->getRotation() * Vector3 {0, 0, 1};
        std::printf("spinner angle %.3f\n", shown(std::atan2(forward.x, forward.z) * 57.29577951f));
    }
    std::fflush(stdout);
    // An empty path counts as success, and the short circuit means no write is attempted.
    if (savePath.empty() || SceneSerializer::SaveScene(&played, savePath))
        return true;
    std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", savePath.c_str());
    return false;
}

// `--save-slot`: the played scene saved into the slot through the save system, with the UI's play time.
bool playSaveSlot(Scene& played, long slot)
{
    // A negative slot means the flag was not given, which is not a failure.
    if (slot < 0)
        return true;
    double playTime = 0.0;
    // Without a runtime UI there is no play time to read, and the slot is saved with 0.
    if (const Solvarin::RuntimeUISystem* ui = Solvarin::Engine::getInstance().getRuntimeUI())
        playTime = ui->playTime();
    Solvarin::SaveSlotMetadata written;
    std::string error;
    if (!Solvarin::SaveGameSystem::getInstance().saveSlot(
            static_cast<int>(slot), &played, played.getName(), playTime, written, error)) {
        std::fprintf(stderr, "[SaveGame] %s\n", error.c_str());
        return false;
    }
    std::printf("saved slot %ld '%s' %s\n", slot, played.getName().c_str(),
        Solvarin::SaveGameSystem::getInstance().slotPath(static_cast<int>(slot)).string().c_str());
    return true;
}

// Turns the first first-person player's camera toward the aim and lets the controller take that look.
void applyAim(Scene& scene, const PlayAim& aim)
{
    Entity* target = scene.findEntityByName(aim.entity);
    if (!target) {
        std::fprintf(stderr, "SolvarinDemo: no entity '%s' to aim at\n", aim.entity.c_str());
        return;
    }
    // The bone is optional twice over: it may not be named, or it may not be found. Both cases aim
    // at the entity's own position.
    const std::optional<Vector3> bone = aim.bone.empty() ? std::nullopt : renderedBonePosition(*target, aim.bone);
    const Vector3 point = bone.value_or(target->getTransform()->getPosition());
    for (const auto& entity : scene.getEntities()) {
        auto* fp = entity->getComponent<Solvarin::FirstPersonController>();
        if (!fp)
            continue;
        // The controller may not have looked up its camera yet, for example when the aim comes
        // before the first update, so it is asked to do so here.
        if (!fp->cameraTransform())
            fp->findDependencies();
        if (Solvarin::Transform* camera = fp->cameraTransform()) {
            // The camera has to turn before the controller adopts its look, since the adopted
            // angles come from the camera's current direction.
            camera->lookAt(point);
            fp->adoptCurrentCameraLook();
        }
        // Leaves after the first entity with the controller, even if that one has no camera, so
        // one aim never turns two players.
        return;
    }
}

// Transient entities with a dynamic body, each reported once when it first appears.
void printSpawned(long frame, const Scene& scene, std::set<uint64_t>& seen)
{
    for (const auto& owned : scene.getEntities()) {
        const Entity& entity = *owned;
        const auto* body = entity.getComponent<Solvarin::Rigidbody>();
        // The insert stands last in the condition, so an id is remembered only once every other
        // test has passed. An entity whose body turns dynamic later is still reported then.
        if (!entity.isTransient() || !body || body->getType() != Solvarin::RigidbodyType::Dynamic
            || !seen.insert(static_cast<uint64_t>(entity.getUUID())).second)
            continue;
        std::string type = "none";
        for (const auto& component : entity.getComponents())
            if (const auto* game = dynamic_cast<const Solvarin::GameComponent*>(component.get())) {
                type = game->getTypeId();
                break;
            }
        std::printf("frame %ld spawned '%s' mass %.3f component %s\n", frame, entity.getName().c_str(),
            shown(body->getMass()), type.c_str());
    }
}

} // namespace

const char* const kUsage = kPlayUsage;

// `play <project> <scene> <frames> [flags]`: plays a scene headless in the game view with scripted
// keys, mouse buttons, mouse motion and deaths, printing the watched entity.
int run(int argc, char** argv)
{
    long frames = 0;
    std::string keyFailure;
    // With fewer than five arguments there is no frame count to read, so the script stays empty
    // and the usage text follows.
    const std::optional<PlayScript> script = argc >= 5 ? parsePlayScript(argc, argv, keyFailure) : std::nullopt;
    // Checked before the general failure below, because a bad key also leaves the script empty and
    // would otherwise print the whole usage text.
    if (!keyFailure.empty()) {
        std::fprintf(stderr, "%s\n", keyFailure.c_str());
        return 2;
    }
    // The script test must come first, since the later ones read through it, and the frame count
    // must be parsed before anything is compared with it. In a run of 60 frames the last is 59, so
    // a hit or aim at frame 60 could never happen and is refused.
    if (!script || !parseCount(argv[4], frames) || frames <= 0 || frames > 1000000 || !script->ui.valid(frames)
        || std::any_of(script->hits.begin(), script->hits.end(), [&](const PlayHit& h) { return h.frame >= frames; })
        || std::any_of(script->aims.begin(), script->aims.end(), [&](const PlayAim& a) { return a.frame >= frames; })) {
        std::fputs(kPlayUsage, stderr);
        return 2;
    }
    Solvarin::ModuleHost::ExecutionScope scope;
    auto& scenes = Solvarin::SceneManager::getInstance();
    scenes.setViewMode(Solvarin::SceneManager::ViewMode::Game);
    // The last argument is true only when the run has no UI.
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt, !script->ui.ui);
    if (!played)
        return 1;
    // With its UI the engine draws every frame and the runtime UI takes the interaction record.
    std::unique_ptr<DemoPlayUI> ui;
    if (script->ui.ui) {
        ui = std::make_unique<DemoPlayUI>(script->ui);
        if (!ui->start()) {
            ui.reset();
            stopPlaying();
            scenes.setViewMode(Solvarin::SceneManager::ViewMode::Scene);
            return 1;
        }
    }
    // The main menu's quit ends the run after that frame's update, through the normal end.
    bool quitRequested = false;
    if (ui)
        Solvarin::RuntimeUISystem::setQuitHandler([&quitRequested] { quitRequested = true; });
    std::vector<Entity*> noiseSources;
    // Checks all sources before the first frame, so a misspelled name fails at once instead of
    // giving a silent run. The loop looks each name up again when its noise is due.
    for (const SenseNoise& noise : script->noises) {
        noiseSources.push_back(played->findEntityByName(noise.source));
        if (!noiseSources.back()) {
            std::fprintf(stderr, "SolvarinDemo: no entity '%s' in %s\n", noise.source.c_str(), argv[3]);
            std::fputs(kPlayUsage, stderr);
            ui.reset();
            stopPlaying();
            scenes.setViewMode(Solvarin::SceneManager::ViewMode::Scene);
            return 2;
        }
    }
    if (script->damageLog)
        Solvarin::Health::setAppliedDamageHook(printAppliedDamage);
    if (script->audioLog)
        Solvarin::AudioSystem::getInstance().setRequestObserver(printAudioRequest);
    LeapPhases leaps;
    auto& engine = Solvarin::Engine::getInstance();
    auto& input = Solvarin::InputManager::getInstance();
    // Each frame advances by the physics step, not by real time, so how fast the machine runs does
    // not change the time the scene sees. At the fallback of 1/60, 120 frames are two seconds of
    // play.
    const float step = played->getPhysicsWorld() ? played->getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    CreatureStates creatures;
    DemoInteractions interactions(*played);
    interactions.setPresentedByUI(ui != nullptr);
    // The counter is static and may not start at zero, so its value before the loop is the
    // baseline for the first fire line.
    uint64_t firesSeen = Solvarin::FirstPersonController::s_FireEventCounter.load();
    std::set<uint64_t> spawned;
    for (long frame = 0; frame < frames; ++frame) {
        for (const PlayHold& hold : script->holds) {
            // Looks at all holds of the same input, not just this one. With "5-10:W" and
            // "20-25:W", the second entry is inactive in frame 7 and would release the key that
            // the first one had just pressed.
            const bool held = std::any_of(script->holds.begin(), script->holds.end(), [&](const PlayHold& other) {
                return other.mouse == hold.mouse && (hold.mouse ? other.button == hold.button : other.key == hold.key)
                    && frame >= other.from && frame <= other.to;
            });
            if (hold.mouse)
                input.setMouseButtonPressed(hold.button, held);
            else
                input.setKeyPressed(hold.key, held);
        }
        for (const PlayMouse& move : script->moves)
            if (move.frame == frame)
                engine.handleMouseMove(move.dx, move.dy);
        for (const PlayScroll& scroll : script->scrolls)
            if (scroll.frame == frame)
                input.setMouseScrollDelta(scroll.delta);
        for (const PlayKill& kill : script->kills) {
            if (kill.frame != frame)
                continue;
            Entity* target = played->findEntityByName(kill.entity);
            Solvarin::Health* health = Solvarin::HealthAccess::direct(target);
            if (health)
                health->setCurrentHealth(0.0f);
            else
                std::fprintf(stderr, "SolvarinDemo: no health on '%s' to kill\n", kill.entity.c_str());
        }
        // Set before the hits below, whose damage line is printed through the callback and needs
        // the current frame.
        s_playFrame = frame;
        for (size_t i = 0; i < script->hits.size(); ++i)
            if (script->hits[i].frame == frame)
                applyHit(*played, script->hits[i], i + 1);
        // Scripted keys go through the engine's key handlers with host key codes, while the holds
        // above set the input manager's state directly.
        Solvarin::HostKeyCodes::sendScriptedKeys(script->keys, frame, [&engine](unsigned short code, bool down) {
            if (down)
                engine.handleKeyDown(code);
            else
                engine.handleKeyUp(code);
        });
        for (const PlayAim& aim : script->aims)
            if (aim.frame == frame)
                applyAim(*played, aim);
        // Kinds outside 1 to 4 publish nothing, as every noise writer does; a source destroyed meanwhile is skipped.
        for (size_t i = 0; i < script->noises.size(); ++i) {
            const SenseNoise& noise = script->noises[i];
            if (noise.frame != frame)
                continue;
            if (Entity* source = played->findEntityByName(noise.source))
                Solvarin::CreaturePerception::publishNoise(*played, noise.kind, source->getTransform()->getPosition(),
                    source->getUUIDString(), noise.loudness);
        }
        if (ui)
            ui->beforeUpdate(frame);
        // The one update of the frame. All the input above has been applied by now, and everything
        // printed below shows the scene after it.
        engine.update(step);
        if (ui)
            ui->afterUpdate(frame);
        // Frames here take far less time than storage: a module save started this frame completes in the next.
        Solvarin::ModuleSaves::waitForWorker();
        if (ui)
            ui->afterFrame(frame);
        // A module may have replaced the playing scene, destroying the one played so far.
        if (Scene* active = scenes.getActiveScene(); active && active != played) {
            // The old pointer must not be used after this. The switch is handled before the
            // trackers run, so they read the new scene in this same frame.
            played = active;
            std::printf("frame %ld scene switched to '%s'\n", frame, played->getName().c_str());
            interactions.watch(*played);
        }
        creatures.print(frame, *played);
        leaps.print(frame, *played);
        interactions.frame(frame, *played);
        // Tested after the trackers have printed, so changes in the quitting frame are not lost.
        // The break skips the watched entity's line for that frame.
        if (quitRequested) {
            std::printf("frame %ld quit\n", frame);
            break;
        }
        if (script->damageLog)
            printSpawned(frame, *played, spawned);
        if (script->watch.empty())
            continue;
        // Several shots in one update give a single line with the new total. The baseline moves on
        // even when the watched entity is not a first-person player, so its line never repeats an
        // old count.
        if (const uint64_t fires = Solvarin::FirstPersonController::s_FireEventCounter.load(); fires != firesSeen) {
            firesSeen = fires;
            const Entity* watched = played->findEntityByName(script->watch);
            if (watched && watched->getComponent<Solvarin::FirstPersonController>())
                std::printf("frame %ld fire %llu\n", frame, static_cast<unsigned long long>(fires));
        }
        // With 100 frames and an interval of 30 this prints frames 0, 30, 60, 90 and 99.
        const bool due = frame == 0 || frame == frames - 1 || (script->every > 0 && frame % script->every == 0);
        if (!due)
            continue;
        if (const Entity* watched = played->findEntityByName(script->watch))
            printWatched(frame, *watched);
    }
    // Gives one line per entity, in the order of first mention, however many hits it took. Only
    // the name is looked up, so "alive" means that an entity of that name still exists, not that
    // it has health left.
    std::vector<std::string> named;
    for (const PlayHit& hit : script->hits)
        if (std::find(named.begin(), named.end(), hit.entity) == named.end()) {
            named.push_back(hit.entity);
            std::printf("entity '%s' %s\n", hit.entity.c_str(), played->findEntityByName(hit.entity) ? "alive" : "destroyed");
        }
    // Both callbacks come off before the finishing steps, so those add no damage or audio lines
    // after the last frame.
    Solvarin::Health::setAppliedDamageHook(nullptr);
    Solvarin::AudioSystem::getInstance().setRequestObserver({});
    interactions.finish(*played);
    // The slot is saved only if the scene file was written or not asked for.
    const bool saved = playEnd(*played, script->save) && playSaveSlot(*played, script->saveSlot);
    // Kept apart from the save result so that the UI finishes its work even when a save has
    // failed; either failure makes the exit code 1.
    const bool drawn = !ui || ui->finish();
    // The handler refers to the local quitRequested, which is gone once run returns.
    Solvarin::RuntimeUISystem::setQuitHandler(nullptr);
    // The UI goes before the scene stops playing, the same order as in the early exits above.
    ui.reset();
    stopPlaying();
    scenes.setViewMode(Solvarin::SceneManager::ViewMode::Scene);
    return saved && drawn ? 0 : 1;
}

} // namespace SolvarinDemo::PlayCommand
