// One third-person controller update of a character walking on a floor with camera collision on (no
// animator, no mesh) beside the bare work it must do: the character controller's update with the same move
// direction and speed, plus the camera's sphere sweep from the shoulder to the camera issued directly.
// An aiming character in a melee swing with its window open (clips played directly) beside the same bare work
// plus the trace's sphere overlap. And the clip mapping over 120 clips with source stems beside the same searches as plain `find` over
// prepared lower-cased texts.

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr float kStep = 1.0f / 60.0f;
// The character walks back to the start every so many updates, so it never leaves the floor.
constexpr int kWalkBack = 600;
// The height is half of the 1.8 capsule plus 0.02, a small gap above the floor's top at 0.
constexpr Math::Vector3 kStart {0, 0.92f, 0};

// A played scene: a floor, "Hero" on it with a capsule motor, and a root camera behind it.
struct WalkingHero {
    // The scene and input managers are singletons and the destructor destroys all scenes, so only
    // one of these may be alive at a time.
    SceneManager& manager = SceneManager::getInstance();
    Scene* scene = nullptr;
    Entity* hero = nullptr;
    Entity* camera = nullptr;
    CharacterController* body = nullptr;

    WalkingHero()
    {
        manager.setActiveScene(manager.createScene("Third person"));
        manager.enterPlayMode();
        // Read only after play mode is entered, so that the floor, camera and hero are created in
        // the scene that is active during play.
        scene = manager.getActiveScene();
        Entity* floor = scene->createEntity("Floor");
        // The box is 1 thick and centred at -0.5, which puts its top at 0. It reaches 100 units
        // from the centre each way.
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        camera = scene->createEntity("Camera");
        // The height is the start height 0.92 plus the 1.6 shoulder offset, and 3.6 is the length
        // of the direct sweep. The hero walks towards -z, so +z is behind it.
        camera->getTransform()->setLocalPosition({0, 2.52f, 3.6f});
        Camera::s_MainCamera = camera->addComponent<Camera>();
        hero = scene->createEntity("Hero");
        hero->getTransform()->setLocalPosition(kStart);
        body = hero->addComponent<CharacterController>();
        body->radius = 0.35f;
        body->height = 1.8f;
        // The bare benchmarks drive the motor through moveOverride, so the held W key must not
        // steer it as well.
        body->useInput = false;
        scene->getPhysicsWorld()->update(kStep, false);
        // Cleared first so that no key left over from earlier use mixes in. W then stays down
        // until the destructor, which makes the third-person controller walk in every update.
        InputManager::getInstance().clear();
        InputManager::getInstance().setKeyPressed(KeyCode::W, true);
    }
    // Releases the held key and leaves play mode before the scenes go. The benchmark library may
    // call a benchmark function several times while it picks an iteration count, so each call has
    // to leave the singletons ready for the next fixture.
    ~WalkingHero()
    {
        InputManager::getInstance().clear();
        manager.exitPlayMode();
        manager.destroyAllScenes();
    }

    // Callers raise the counter first, so the first reset comes at update 600, not at the start.
    // That is 10 seconds of walking, or 22 units at the bare loops' speed of 2.2, well inside the
    // floor's 100.
    void walkBack(int i)
    {
        if (i % kWalkBack == 0)
            hero->getTransform()->setPosition(kStart);
    }
    // The camera's sweep from the shoulder (0.35 m right of the pivot) back to the camera, issued directly.
    bool sweepCamera() const
    {
        // Transforming the origin by the world matrix gives the hero's world position. The
        // shoulder offset is then added along world axes, and the sweep runs along world +z, so
        // neither follows a turn of the hero.
        const Math::Vector3 p = hero->getTransform()->getWorldMatrix().transformPoint({});
        const Math::Vector3 shoulder = p + Math::Vector3 {0.35f, 1.6f, 0};
        PhysicsRaycastHit hit;
        return scene->getPhysicsWorld()->sphereCast(
            shoulder, 0.18f, {0, 0, 1}, 3.6f, hit, 0xFFFFFFFFu, false, hero);
    }
};

void BM_ThirdPersonUpdate(benchmark::State& state)
{
    WalkingHero s;
    auto* tp = s.hero->addComponent<ThirdPersonController>();
    // Calls OnCreate only when the controller has no body yet, so a component already set up when
    // it was added is not set up twice.
    if (tp->body() == nullptr)
        tp->OnCreate();
    // One update outside the timed loop keeps first-use work out of the figures.
    tp->OnUpdate(kStep);
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        tp->OnUpdate(kStep);
    }
}
BENCHMARK(BM_ThirdPersonUpdate);

void BM_BareCharacterAndCameraSweep(benchmark::State& state)
{
    WalkingHero s;
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        // Set inside the loop so that the cost of handing over speed and direction is counted. A
        // speed of 2.2 moves the hero about 0.037 units per update.
        s.body->moveSpeed = 2.2f;
        s.body->moveOverride = {0, 0, -1};
        s.body->moveOverrideActive = true;
        // Runs before the sweep, which reads the hero's transform and so starts from the position
        // after the move.
        s.body->OnUpdate(kStep);
        benchmark::DoNotOptimize(s.sweepCamera());
    }
}
BENCHMARK(BM_BareCharacterAndCameraSweep);

// An aiming hero in a long melee swing, its window open, no animator: the clip plays directly.
void BM_ThirdPersonMeleeUpdate(benchmark::State& state)
{
    WalkingHero s;
    auto* mesh = s.hero->addComponent<SkinnedMeshRenderer>();
    auto skeleton = std::make_shared<Skeleton>();
    // A single root bone with identity matrices, and a clip given no tracks here, keep the
    // animation work small, so the figure mostly reflects the controller.
    skeleton->addBone("Hips", -1, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
    mesh->setSkeleton(skeleton);
    auto swing = std::make_shared<AnimationClip>();
    swing->name = "Standing Melee Attack Horizontal";
    swing->ticksPerSecond = 25.0f;
    // 250 ticks at 25 per second make a 10-second swing, so the window from 0.18 to 0.52 lasts
    // from 1.8 to 5.2 seconds.
    swing->durationTicks = 250.0f;
    mesh->setAnimationClips({swing});
    auto* tp = s.hero->addComponent<ThirdPersonController>();
    if (tp->body() == nullptr)
        tp->OnCreate();
    // Aiming is switched on and given one untimed update before the swing starts, so the timed
    // updates begin with a hero that is already aiming.
    tp->aimToggle = true;
    tp->OnUpdate(kStep);
    tp->startAction(ThirdPersonController::AnimAction::Fire, 0, -1, false, true);
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        // Put back in every iteration, because the swing would otherwise run on: from 3.0 seconds
        // the window closes after about 132 updates, and the rest of the loop would time a swing
        // without a trace.
        tp->actionElapsed = 3.0f; // inside the window (0.18 to 0.52 of 10 s)
        tp->OnUpdate(kStep);
    }
    // Checked once after the loop. If the window is shut by then, the run is reported as an error
    // instead of giving a figure for the wrong work.
    if (!tp->meleeWindowOpen)
        state.SkipWithError("the melee window did not stay open");
}
BENCHMARK(BM_ThirdPersonMeleeUpdate);

void BM_BareCharacterSweepAndMeleeOverlap(benchmark::State& state)
{
    WalkingHero s;
    // Kept outside the loop so that its storage can be reused between iterations.
    std::vector<PhysicsOverlapHit> overlaps;
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        s.body->moveSpeed = 2.2f;
        s.body->moveOverride = {0, 0, -1};
        s.body->moveOverrideActive = true;
        s.body->OnUpdate(kStep);
        benchmark::DoNotOptimize(s.sweepCamera());
        // Taken after the motor's update, and given in the hero's own space, so it follows both
        // movement and turning. At the start height the centre is at 1.94 and the 0.42 sphere
        // reaches down to 1.52, clear of the floor.
        const Math::Vector3 p = s.hero->getTransform()->getWorldMatrix().transformPoint({0, 1.02f, -0.34f});
        s.scene->getPhysicsWorld()->overlapSphere(p, 0.42f, overlaps, 0xFFFFFFFFu, false, s.hero);
        benchmark::DoNotOptimize(overlaps.size());
    }
}
BENCHMARK(BM_BareCharacterSweepAndMeleeOverlap);

// 120 clips: 60 own clips with descriptive names, 60 nameless takes from one-clip source files.
std::vector<std::string> clipNames()
{
    static const char* const kWords[] = {"Idle", "Walking", "Running", "Left Strafe", "Right Strafe", "Left Turn",
        "Right Turn 90", "Rifle Aiming Idle", "Standing Melee Attack Horizontal", "Jump", "Falling", "Reload Gun"};
    std::vector<std::string> names;
    // The twelve base names repeat ten times and the number keeps each one unique: 14 gives
    // "Running Variant 14". Each half of the list therefore holds every base five times.
    for (int i = 0; i < 120; ++i)
        names.push_back(std::string(kWords[i % 12]) + " Variant " + std::to_string(i));
    return names;
}

void BM_ResolveClipMapping(benchmark::State& state)
{
    Scene scene("Clips");
    Entity* hero = scene.createEntity("Hero");
    auto* mesh = hero->addComponent<SkinnedMeshRenderer>();
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->addBone("Hips", -1, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
    mesh->setSkeleton(skeleton);
    std::vector<std::shared_ptr<AnimationClip>> own;
    std::vector<AnimationClipSource> sources;
    const std::vector<std::string> names = clipNames();
    // The first half carries its text in the clip name. The second half shares one name, so only
    // the source path, such as "Clips/Running Variant 62.fbx", tells those clips apart.
    for (int i = 0; i < 120; ++i) {
        auto clip = std::make_shared<AnimationClip>();
        if (i < 60) {
            clip->name = names[i];
            own.push_back(clip);
        } else {
            clip->name = "Take 001";
            sources.push_back({"Clips/" + names[i] + ".fbx", {}, {clip}});
        }
    }
    mesh->setAnimationClips(own);
    mesh->setAnimationClipSources(sources);
    auto* tp = hero->addComponent<ThirdPersonController>();
    // Called by hand once, before timing, since this scene is not put into play mode and no update
    // runs here.
    tp->refreshAnimationTargets();
    for (auto _ : state) {
        // Nothing changes between iterations, so each one resolves the same clips to the same
        // result.
        tp->resolveClipMapping();
        benchmark::DoNotOptimize(tp->fallClipIndex);
    }
}
BENCHMARK(BM_ResolveClipMapping);

// The mapping's searches in its order: all include tokens and no exclude token, or (`any`) one token.
struct BareSearch {
    // The tokens are plain pointers that the search does not own; the string literals used below
    // live for the whole program.
    std::vector<const char*> include;
    std::vector<const char*> exclude;
    bool any = false;
};

// Returns the lowest matching index, or -1 after trying all texts. Tokens match anywhere in a
// text, so "run" also finds "running" and "aim" finds "aiming", and case counts, so texts must be
// lower case. For example, "left" with "turn" skips "left strafe variant 3" and stops at index 5.
int bareFind(const std::vector<std::string>& texts, const BareSearch& search)
{
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const auto has = [&](const char* token) { return t.find(token) != std::string::npos; };
        // The exclude test binds to the all-tokens branch only, so an `any` search ignores its
        // exclude list; the `any` rows below leave theirs empty. An empty exclude list rejects
        // nothing.
        if (search.any ? std::any_of(search.include.begin(), search.include.end(), has)
                       : std::all_of(search.include.begin(), search.include.end(), has)
                && std::none_of(search.exclude.begin(), search.exclude.end(), has))
            return static_cast<int>(i);
    }
    return -1;
}

void BM_BareClipSearches(benchmark::State& state)
{
    std::vector<std::string> texts;
    const std::vector<std::string> names = clipNames();
    for (int i = 0; i < 120; ++i) {
        // Puts the clip name and the source stem into one text, so a single find covers both for
        // the nameless takes.
        std::string text = i < 60 ? names[i] : "Take 001 " + names[i];
        // The unsigned char parameter matters, because tolower is undefined for negative values
        // other than EOF. Lowering happens here, ahead of the timed loop, so only the searches are
        // measured.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        texts.push_back(text);
    }
    // Keeps armed and action clips out of the plain idle searches. The only names with "stand"
    // also contain "attack", so the "stand" search with this list scans all 120 texts and returns
    // -1.
    const std::vector<const char*> idleEx {"gun", "rifle", "aim", "reload", "fire", "looking", "taunt", "crouch",
        "block", "react", "attack", "combo", "equip", "disarm", "jump"};
    // Refuses side and turn words so that a plain walk or run does not pick a directional clip;
    // "walk" stops at index 1 and "run" at index 2.
    const std::vector<const char*> locoEx {"strafe", "turn", "left", "right", "back", "backward", "reverse", "gun",
        "rifle", "aim", "reload", "fire", "start", "stop", "attack", "combo", "react", "block", "taunt", "crouch",
        "jump"};
    // Leaves out "left", "right", "back" and "strafe", because the directional searches using this
    // list ask for those very words and would otherwise reject their own matches.
    const std::vector<const char*> dirEx {"gun", "rifle", "aim", "reload", "fire", "start", "stop", "attack",
        "combo", "react", "block", "taunt", "crouch", "jump"};
    const std::vector<const char*> standEx {
        "looking", "taunt", "react", "block", "equip", "disarm", "attack", "combo", "kick", "jump", "turn"};
    const std::vector<const char*> actionEx {"attack", "combo", "react", "block", "taunt", "jump"};
    // The action list plus "left", "right", "back" and "turn". It serves the standing walk and run
    // without a direction, while the searches that name a direction use the shorter list.
    const std::vector<const char*> sideEx {
        "left", "right", "back", "turn", "attack", "combo", "react", "block", "taunt", "jump"};
    const std::vector<const char*> turnEx {"strafe", "gun", "rifle", "aim", "reload", "fire"};
    // "left" and "right" are refused here so that diagonal clips do not pass for straight backward
    // ones; the diagonals have searches of their own.
    const std::vector<const char*> backEx {
        "strafe", "turn", "left", "right", "gun", "rifle", "aim", "reload", "fire", "start", "stop"};
    // "walk" and "back" are refused as substrings, so walking and backward clips fall out of the
    // armed strafe searches too.
    const std::vector<const char*> armedStrafeEx {"walk", "walking", "turn", "start", "stop", "back", "backward",
        "reverse"};
    const std::vector<const char*> melee {"react", "block", "taunt"};
    // Every search of every row in the mapping's order (the mapping stops a row at its first find).
    const std::vector<BareSearch> searches = {{{"unarmed", "idle"}, idleEx}, {{"idle"}, idleEx},
        {{"stand"}, idleEx}, {{"idle", "stand"}, {}, true},
        {{"rifle", "aiming", "idle", "gun"}, {"start", "stop", "fire", "reload"}},
        {{"aim", "idle", "gun"}, {"start", "stop", "fire", "reload"}}, {{"standing", "block", "idle"}, {"react", "taunt"}},
        {{"standing", "idle"}, standEx}, {{"walking"}, locoEx}, {{"unarmed", "walk", "forward"}, locoEx},
        {{"unarmed", "walk"}, locoEx}, {{"walk"}, locoEx}, {{"walk"}, {}, true},
        {{"walking", "gun"}, {"strafe", "turn", "back", "backward", "reverse", "start", "stop"}},
        {{"standing", "walk", "forward"}, standEx}, {{"standing", "walk"}, sideEx},
        {{"unarmed", "walk", "back"}, backEx}, {{"walk", "back"}, backEx}, {{"backward"}, backEx},
        {{"backpedal"}, backEx}, {{"reverse"}, backEx}, {{"walking", "backwards", "gun"}, {"start", "stop"}},
        {{"back", "gun"}, {"run", "start", "stop"}}, {{"standing", "walk", "back"}, actionEx},
        {{"run", "backwards", "gun"}, {"start", "stop"}}, {{"standing", "run", "back"}, actionEx},
        {{"back", "left"}, dirEx}, {{"reverse", "left"}, dirEx}, {{"back", "right"}, dirEx},
        {{"reverse", "right"}, dirEx}, {{"left", "strafe", "walking"}, dirEx}, {{"left", "strafe", "walk"}, dirEx},
        {{"right", "strafe", "walking"}, dirEx}, {{"right", "strafe", "walk"}, dirEx}, {{"left", "strafe"}, dirEx},
        {{"right", "strafe"}, dirEx}, {{"strafe", "left", "gun"}, armedStrafeEx}, {{"left", "gun"}, armedStrafeEx},
        {{"standing", "walk", "left"}, actionEx}, {{"strafe", "right", "gun"}, armedStrafeEx},
        {{"right", "gun"}, armedStrafeEx}, {{"standing", "walk", "right"}, actionEx}, {{"left", "turn"}, turnEx},
        {{"right", "turn"}, turnEx}, {{"left", "turn", "90"}, turnEx}, {{"right", "turn", "90"}, turnEx},
        {{"running"}, locoEx}, {{"unarmed", "run", "forward"}, locoEx}, {{"unarmed", "run"}, locoEx},
        {{"run"}, locoEx}, {{"run"}, {}, true},
        {{"run", "gun"}, {"back", "backward", "reverse", "start", "stop", "strafe"}},
        {{"standing", "run", "forward"}, standEx}, {{"standing", "run"}, sideEx}, {{"sprint"}, {}, true},
        {{"unarmed", "equip", "over", "shoulder"}, {"disarm"}}, {{"unarmed", "equip", "underarm"}, {"disarm"}},
        {{"equip"}, {}, true}, {{"standing", "disarm", "over", "shoulder"}, {"equip"}},
        {{"standing", "disarm", "underarm"}, {"equip"}}, {{"disarm"}, {}, true},
        {{"firing", "rifle", "gun"}, {}, true}, {{"fire", "gun"}, {"reload"}},
        {{"standing", "melee", "attack"}, {"kick", "combo", "react", "block", "taunt"}},
        {{"standing", "melee", "combo", "attack", "ver", "1"}, melee},
        {{"standing", "melee", "combo", "attack", "ver", "2"}, melee},
        {{"standing", "melee", "combo", "attack", "ver", "3"}, melee},
        {{"standing", "melee", "attack", "kick", "ver", "1"}, melee},
        {{"standing", "melee", "attack", "kick", "ver", "2"}, melee},
        {{"standing", "melee", "attack", "horizontal"}, melee}, {{"standing", "melee", "attack", "downward"}, melee},
        {{"standing", "melee", "attack", "backhand"}, melee}, {{"standing", "melee", "attack", "360", "high"}, melee},
        {{"standing", "melee", "attack", "360", "low"}, melee},
        {{"standing", "melee", "run", "jump", "attack"}, melee}, {{"reload", "gun"}, {"fire"}},
        {{"standing", "block", "idle"}, {"react"}}, {{"unarmed", "jump"}, {"running"}},
        {{"unarmed", "jump", "running"}, {}}, {{"standing", "jump"}, {}}, {{"jump", "hop"}, {}, true},
        {{"fall", "air"}, {}, true}};
    for (auto _ : state) {
        // Adding up the indices, with -1 for each miss, makes every search's result count, so none
        // can be dropped as unused. Misses cost the most: "sprint" is in no name and reads all 120
        // texts.
        int sum = 0;
        for (const BareSearch& search : searches)
            sum += bareFind(texts, search);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BareClipSearches);

} // namespace

BENCHMARK_MAIN();
