// The third-person controller's clip roles: which of the model's clips plays each animation slot, found by
// tokens in the clip names and their source file stems, and the default locomotion files beside the model.
#include "Gameplay/Player/ThirdPersonController.h"

#include "Animation/AnimationClip.h"
#include "Assets/AssetImportSettings.h"
#include "Assets/Project.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Gameplay/Shared/GameplayText.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <unordered_map>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;

// Views of token arrays: the searches allocate nothing.
using TokenList = std::initializer_list<const char*>;

// A null or empty token never matches. std::string::find returns 0 for an empty token, so without
// the guard one empty exclusion would reject every clip.
bool tpContains(const std::string& text, const char* token)
{
    return token && *token && text.find(token) != std::string::npos;
}

// The search texts of a clip list, made once per mapping.
struct TpClipTexts {
    // Runs parallel to mesh.clips: an index found in texts is used directly as a clip index, so
    // both vectors need one entry for each clip, null ones included.
    std::vector<std::string> texts;
    // False for a null clip. Its empty text alone would not keep it out, because a search with no
    // include tokens accepts any text that holds none of the exclusions.
    std::vector<bool> present;

    // Takes TokenList by name because a braced list cannot be deduced by the template below. The
    // templates also serve the std::vector arguments of the public searches.
    int all(TokenList include, TokenList exclude) const { return allOf(include, exclude); }
    int any(TokenList tokens) const { return anyOf(tokens); }
    // Returns the lowest clip index whose text holds every include token and no exclude token, or
    // -1. Tokens are plain substrings: "walk" also finds "walking", and "back" also finds
    // "backward".
    template <class Tokens>
    int allOf(const Tokens& include, const Tokens& exclude) const
    {
        for (size_t i = 0; i < texts.size(); ++i) {
            if (!present[i])
                continue;
            const std::string& t = texts[i];
            // A null or empty include token counts as met, so it narrows nothing; in the exclude
            // list such a token has no effect either.
            const bool holds = std::all_of(include.begin(), include.end(),
                [&](const char* token) { return !token || !*token || t.find(token) != std::string::npos; });
            if (holds && std::none_of(exclude.begin(), exclude.end(), [&](const char* x) { return tpContains(t, x); }))
                return static_cast<int>(i);
        }
        return -1;
    }
    // Clip order decides, not token order: for the tokens "fall" and "air", clip 2 "air loop" wins
    // over clip 5 "fall".
    template <class Tokens>
    int anyOf(const Tokens& tokens) const
    {
        for (size_t i = 0; i < texts.size(); ++i)
            if (present[i] && std::any_of(tokens.begin(), tokens.end(), [&](const char* x) { return tpContains(texts[i], x); }))
                return static_cast<int>(i);
        return -1;
    }
};

// Builds the text of one clip by the same recipe as tpClipTexts; change both together, or a clip's
// reported text will differ from the text it was matched by. A clip "Take 001" from "Anims/Left
// Turn.fbx" gives "take 001 left turn".
std::string tpSearchText(const SkinnedMeshRenderer& mesh, size_t index)
{
    // An index out of range and a null clip both give an empty text.
    if (index >= mesh.clips.size() || !mesh.clips[index])
        return {};
    const AnimationClip* clip = mesh.clips[index].get();
    std::string text = asciiLower(clip->name);
    for (const AnimationClipSource& source : mesh.animationSources) {
        const bool holds = std::any_of(source.clips.begin(), source.clips.end(),
            [&](const std::shared_ptr<AnimationClip>& c) { return c.get() == clip; });
        if (!holds)
            continue;
        const std::string stem = ThirdPersonController::FileStem(source.path);
        if (!stem.empty())
            text += (text.empty() ? "" : " ") + stem;
        // The first source holding the clip decides, even when its stem is empty, which agrees
        // with the first-entry rule of the map in tpClipTexts.
        break;
    }
    return text;
}

// Mapping each clip to its source beforehand spares a walk over all sources for each clip. The map
// holds raw pointers into the mesh, so it is valid only while the sources stay unchanged, as they
// do here.
TpClipTexts tpClipTexts(const SkinnedMeshRenderer& mesh)
{
    // Each clip's first source, found once for the whole list.
    std::unordered_map<const AnimationClip*, const AnimationClipSource*> sourceOf;
    // emplace leaves an existing key alone, so a clip listed by two sources keeps the first one.
    for (const AnimationClipSource& source : mesh.animationSources)
        for (const std::shared_ptr<AnimationClip>& clip : source.clips)
            sourceOf.emplace(clip.get(), &source);
    TpClipTexts out;
    out.texts.reserve(mesh.clips.size());
    out.present.reserve(mesh.clips.size());
    for (const std::shared_ptr<AnimationClip>& clip : mesh.clips) {
        out.present.push_back(clip != nullptr);
        if (!clip) {
            // The empty placeholder keeps later texts at the same index as their clips.
            out.texts.emplace_back();
            continue;
        }
        std::string text = asciiLower(clip->name);
        if (const auto found = sourceOf.find(clip.get()); found != sourceOf.end()) {
            const std::string stem = ThirdPersonController::FileStem(found->second->path);
            if (!stem.empty())
                text += (text.empty() ? "" : " ") + stem;
        }
        out.texts.push_back(std::move(text));
    }
    return out;
}

// Words that mark a special idle or an action. They are avoided at first only: the loose search in
// orAny may still accept such a clip when no plainer one exists.
const TokenList kTpIdleEx = {"gun", "rifle", "aim", "reload", "fire", "looking", "taunt", "crouch", "block", "react",
    "attack", "combo", "equip", "disarm", "jump"};
// Leaves only plain forward movement: side, back and turning clips are dropped along with weapon,
// transition and action clips.
const TokenList kTpLocoEx = {"strafe", "turn", "left", "right", "back", "backward", "reverse", "gun", "rifle", "aim",
    "reload", "fire", "start", "stop", "attack", "combo", "react", "block", "taunt", "crouch", "jump"};
// The same list as kTpLocoEx without its direction words, since the searches using it ask for
// "left", "right", "back" or "strafe" themselves.
const TokenList kTpDirEx = {"gun", "rifle", "aim", "reload", "fire", "start", "stop", "attack", "combo", "react",
    "block", "taunt", "crouch", "jump"};
const TokenList kTpStandEx = {
    "looking", "taunt", "react", "block", "equip", "disarm", "attack", "combo", "kick", "jump", "turn"};
// Lacks direction words so that searches such as "standing", "walk", "left" can succeed; kTpSideEx
// is this list plus left, right, back and turn, for the forward clips.
const TokenList kTpActionEx = {"attack", "combo", "react", "block", "taunt", "jump"};
const TokenList kTpSideEx = {"left", "right", "back", "turn", "attack", "combo", "react", "block", "taunt", "jump"};
const TokenList kTpTurnEx = {"strafe", "gun", "rifle", "aim", "reload", "fire"};
const TokenList kTpBackEx = {"strafe", "turn", "left", "right", "gun", "rifle", "aim", "reload", "fire", "start", "stop"};
// Walking is excluded here because the loose search for "left" and "gun" does not ask for "strafe"
// and would otherwise accept an armed walk clip.
const TokenList kTpArmedStrafeEx = {"walk", "walking", "turn", "start", "stop", "back", "backward", "reverse"};

// A bone channel that carries the body's travel: "hip", or a name holding "root", "hips" or "pelvis".
bool tpRootChannel(const std::string& boneName)
{
    // "hip" must be the whole name, since a leg bone such as "left_hip" also contains it. The
    // other words may stand anywhere, which allows for rig prefixes.
    const std::string name = asciiLower(boneName);
    return name == "hip" || name.find("root") != std::string::npos || name.find("hips") != std::string::npos
        || name.find("pelvis") != std::string::npos;
}

// The clip whose root rises most against its travel and length, when its score passes 0.12; -1.
int tpRootMotionJump(const SkinnedMeshRenderer& mesh)
{
    // The starting value doubles as the threshold. The comparison below is strict, so a score of
    // exactly 0.12 is refused, and of two equal scores the earlier clip stays.
    float best = 0.12f;
    int index = -1;
    for (size_t i = 0; i < mesh.clips.size(); ++i) {
        const AnimationClip* clip = mesh.clips[i].get();
        if (!clip)
            continue;
        // Tells a clip without root position keys, which is skipped, from one whose root is keyed
        // but does not move.
        bool keyed = false;
        float vertical = 0.0f, horizontal = 0.0f;
        for (const AnimationChannel& channel : clip->channels) {
            if (channel.positionKeys.empty() || !tpRootChannel(channel.boneName))
                continue;
            keyed = true;
            // Starting from the first key rather than zero measures the range of movement, not the
            // root's height: keys at y 1.0 and 1.4 give a rise of 0.4.
            Math::Vector3 lo = channel.positionKeys.front().value, hi = lo;
            for (const VectorKeyframe& key : channel.positionKeys) {
                lo = {std::min(lo.x, key.value.x), std::min(lo.y, key.value.y), std::min(lo.z, key.value.z)};
                hi = {std::max(hi.x, key.value.x), std::max(hi.y, key.value.y), std::max(hi.z, key.value.z)};
            }
            // Takes the largest range over all root channels instead of adding them, so a rig that
            // keys both "root" and "hips" does not count one movement twice. The rise and the
            // travel may come from different channels.
            vertical = std::max(vertical, hi.y - lo.y);
            horizontal = std::max(horizontal, std::max(hi.x - lo.x, hi.z - lo.z));
        }
        if (!keyed)
            continue;
        // A tick rate of zero or less would make the division meaningless, so the duration becomes
        // 0 and the score below uses its 0.01 floor.
        const float duration = clip->ticksPerSecond > 0.0f ? clip->durationTicks / clip->ticksPerSecond : 0.0f;
        // In the units of the position keys, a rise of 0.6 with 0.4 of travel over 1.5 seconds
        // scores 0.6 - 0.1 - 0.03 = 0.47 and passes. A one-second walk with 0.05 of bob and 1.2 of
        // travel scores 0.05 - 0.3 - 0.02 = -0.27 and fails.
        const float score = vertical - 0.25f * horizontal - 0.02f * std::max(duration, 0.01f);
        if (score > best) {
            best = score;
            index = static_cast<int>(i);
        }
    }
    return index;
}

} // namespace

// Turns "Assets/v1.2/Left Turn.FBX" into "left turn". Lower case matters because the search tokens
// and the expected stems are compared in lower case.
std::string ThirdPersonController::FileStem(std::string path)
{
    // Both separators are accepted, so a path saved with backslashes is also cut correctly on
    // other platforms.
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        path.erase(0, slash + 1);
    // Looked for only after the folders are gone, so a dot in a folder name is not taken for the
    // extension. Only the last dot counts: "a.b.fbx" gives "a.b".
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos)
        path.erase(dot);
    return asciiLower(std::move(path));
}

std::string ThirdPersonController::getPrimaryClipSearchText(size_t index) const
{
    const SkinnedMeshRenderer* mesh = primaryMesh();
    return mesh ? tpSearchText(*mesh, index) : std::string();
}

int ThirdPersonController::findPrimaryLocomotionClipIndex(
    const std::vector<const char*>& include, const std::vector<const char*>& exclude) const
{
    // Every call builds the texts of all clips again, so several searches in a row are cheaper
    // over one TpClipTexts, as in resolveClipMapping. A missing mesh and a failed search both
    // return -1.
    const SkinnedMeshRenderer* mesh = primaryMesh();
    return mesh ? tpClipTexts(*mesh).allOf(include, exclude) : -1;
}

int ThirdPersonController::findPrimaryClipIndexAny(const std::vector<const char*>& tokens) const
{
    const SkinnedMeshRenderer* mesh = primaryMesh();
    return mesh ? tpClipTexts(*mesh).anyOf(tokens) : -1;
}

// Fills the roles in stages: resets, movement, weapon and melee, creature overrides, then jumps
// and falls. Many roles default to one resolved earlier, so moving a block above the role it falls
// back to would copy a -1.
void ThirdPersonController::resolveClipMapping()
{
    // Each role is cleared before the mesh is checked, so a missing mesh leaves no index from an
    // earlier model. A new role field belongs in this list too.
    int32_t* const roles[] = {&idleClipIndex, &armedIdleClipIndex, &walkClipIndex, &armedWalkClipIndex,
        &walkBackClipIndex, &armedWalkBackClipIndex, &armedRunBackClipIndex, &backLeftClipIndex,
        &backRightClipIndex, &strafeLeftClipIndex, &strafeRightClipIndex, &armedStrafeLeftClipIndex,
        &armedStrafeRightClipIndex, &strafeLeftWalkClipIndex, &strafeRightWalkClipIndex, &turnLeftClipIndex,
        &turnRightClipIndex, &turnLeft90ClipIndex, &turnRight90ClipIndex, &runClipIndex, &armedRunClipIndex,
        &sprintClipIndex, &equipClipIndex, &disarmClipIndex, &jumpInPlaceClipIndex, &runningJumpClipIndex,
        &standingJumpClipIndex, &primaryAttackClipIndex, &secondaryActionClipIndex, &jumpClipIndex,
        &fallClipIndex};
    for (int32_t* role : roles)
        *role = -1;
    actorProfile = creatureMode ? CreatureLeap::projectPlayableProfile(getEntity()) : nullptr;
    meleeAttackClips.clear();
    comboIndex = 0;
    const SkinnedMeshRenderer* mesh = primaryMesh();
    if (!mesh)
        return;
    // Made once for all the searches below. The indices it yields refer to mesh->clips as it is
    // now.
    const TpClipTexts t = tpClipTexts(*mesh);
    // An aggregate, so that the token arrays of a braced search live to the end of the statement.
    struct Search {
        TokenList include;
        TokenList exclude;
    };
    // The first search (all tokens of the first list, none of the second) that finds a clip; else `otherwise`.
    const auto first = [&](std::initializer_list<Search> searches, int otherwise = -1) {
        // The order of the searches outranks the order of the clips: a later clip that meets the
        // first search beats an earlier clip that meets only the second.
        for (const Search& search : searches)
            if (const int found = t.all(search.include, search.exclude); found >= 0)
                return found;
        return otherwise;
    };
    // The loose second chance, which ignores all exclusions. A model whose only idle is "rifle
    // idle" fails the strict searches but still gets it here.
    const auto orAny = [&](int found, const TokenList& tokens) { return found >= 0 ? found : t.any(tokens); };

    // With clip 0 "rifle idle" and clip 1 "idle", the first search finds nothing, the second
    // rejects clip 0 for "rifle" and returns 1.
    idleClipIndex = orAny(first({{{"unarmed", "idle"}, kTpIdleEx}, {{"idle"}, kTpIdleEx}, {{"stand"}, kTpIdleEx}}),
        {"idle", "stand"});
    // Has no fallback, so it stays -1 when no armed or standing idle is found, unlike the armed
    // walk and run.
    armedIdleClipIndex = first({{{"rifle", "aiming", "idle", "gun"}, {"start", "stop", "fire", "reload"}},
        {{"aim", "idle", "gun"}, {"start", "stop", "fire", "reload"}},
        {{"standing", "block", "idle"}, {"react", "taunt"}}, {{"standing", "idle"}, kTpStandEx}});
    walkClipIndex = orAny(first({{{"walking"}, kTpLocoEx}, {{"unarmed", "walk", "forward"}, kTpLocoEx},
                              {{"unarmed", "walk"}, kTpLocoEx}, {{"walk"}, kTpLocoEx}}),
        {"walk"});
    armedWalkClipIndex
        = first({{{"walking", "gun"}, {"strafe", "turn", "back", "backward", "reverse", "start", "stop"}},
                    {{"standing", "walk", "forward"}, kTpStandEx}, {{"standing", "walk"}, kTpSideEx}},
            walkClipIndex);
    // Side words are excluded so that a diagonal such as "walk back left" is left to
    // backLeftClipIndex. Without a backward clip the forward walk is used.
    walkBackClipIndex = first({{{"unarmed", "walk", "back"}, kTpBackEx}, {{"walk", "back"}, kTpBackEx},
                                  {{"backward"}, kTpBackEx}, {{"backpedal"}, kTpBackEx}, {{"reverse"}, kTpBackEx}},
        walkClipIndex);
    armedWalkBackClipIndex = first({{{"walking", "backwards", "gun"}, {"start", "stop"}},
                                       {{"back", "gun"}, {"run", "start", "stop"}},
                                       {{"standing", "walk", "back"}, kTpActionEx}},
        walkBackClipIndex);
    // Completes a chain in which each step reads the one before: armed run back, armed walk back,
    // walk back, walk. A model with a single walk clip therefore fills all four.
    armedRunBackClipIndex = first(
        {{{"run", "backwards", "gun"}, {"start", "stop"}}, {{"standing", "run", "back"}, kTpActionEx}},
        armedWalkBackClipIndex);
    // Left at -1 on failure for now, because the strafe roles that stand in for it are resolved
    // further down.
    backLeftClipIndex = first({{{"back", "left"}, kTpDirEx}, {{"reverse", "left"}, kTpDirEx}});
    backRightClipIndex = first({{{"back", "right"}, kTpDirEx}, {{"reverse", "right"}, kTpDirEx}});
    strafeLeftWalkClipIndex
        = first({{{"left", "strafe", "walking"}, kTpDirEx}, {{"left", "strafe", "walk"}, kTpDirEx}});
    strafeRightWalkClipIndex
        = first({{{"right", "strafe", "walking"}, kTpDirEx}, {{"right", "strafe", "walk"}, kTpDirEx}});
    // Walking clips are not excluded, so a model whose only left strafe is "left strafe walking"
    // uses it for this role as well.
    strafeLeftClipIndex = first({{{"left", "strafe"}, kTpDirEx}});
    strafeRightClipIndex = first({{{"right", "strafe"}, kTpDirEx}});
    armedStrafeLeftClipIndex = first({{{"strafe", "left", "gun"}, kTpArmedStrafeEx}, {{"left", "gun"}, kTpArmedStrafeEx},
                                         {{"standing", "walk", "left"}, kTpActionEx}},
        strafeLeftClipIndex);
    armedStrafeRightClipIndex = first({{{"strafe", "right", "gun"}, kTpArmedStrafeEx},
                                          {{"right", "gun"}, kTpArmedStrafeEx},
                                          {{"standing", "walk", "right"}, kTpActionEx}},
        strafeRightClipIndex);
    // "90" is not excluded either: a lone "left turn 90" serves both the plain and the 90 role. In
    // the opposite case the fallback below copies the plain turn into the 90 role.
    turnLeftClipIndex = first({{{"left", "turn"}, kTpTurnEx}});
    turnRightClipIndex = first({{{"right", "turn"}, kTpTurnEx}});
    turnLeft90ClipIndex = first({{{"left", "turn", "90"}, kTpTurnEx}});
    turnRight90ClipIndex = first({{{"right", "turn", "90"}, kTpTurnEx}});
    // Fallback A.
    if (backLeftClipIndex < 0)
        backLeftClipIndex = strafeLeftWalkClipIndex >= 0 ? strafeLeftWalkClipIndex : strafeLeftClipIndex;
    // Needs the finished strafe roles. The walking strafe of the same side comes first, then the
    // plain one, and with neither the role stays -1.
    if (backRightClipIndex < 0)
        backRightClipIndex = strafeRightWalkClipIndex >= 0 ? strafeRightWalkClipIndex : strafeRightClipIndex;
    if (turnLeft90ClipIndex < 0)
        turnLeft90ClipIndex = turnLeftClipIndex;
    if (turnRight90ClipIndex < 0)
        turnRight90ClipIndex = turnRightClipIndex;

    runClipIndex = orAny(first({{{"running"}, kTpLocoEx}, {{"unarmed", "run", "forward"}, kTpLocoEx},
                             {{"unarmed", "run"}, kTpLocoEx}, {{"run"}, kTpLocoEx}}),
        {"run"});
    armedRunClipIndex = first({{{"run", "gun"}, {"back", "backward", "reverse", "start", "stop", "strafe"}},
                                  {{"standing", "run", "forward"}, kTpStandEx}, {{"standing", "run"}, kTpSideEx}},
        runClipIndex);
    // Passing -1 goes straight to the loose search, since any clip with "sprint" will do;
    // otherwise the run clip is shared.
    sprintClipIndex = orAny(-1, {"sprint"});
    if (sprintClipIndex < 0)
        sprintClipIndex = runClipIndex;
    equipClipIndex = orAny(first({{{"unarmed", "equip", "over", "shoulder"}, {"disarm"}},
                               {{"unarmed", "equip", "underarm"}, {"disarm"}}}),
        {"equip"});
    disarmClipIndex = orAny(first({{{"standing", "disarm", "over", "shoulder"}, {"equip"}},
                                {{"standing", "disarm", "underarm"}, {"equip"}}}),
        {"disarm"});
    primaryAttackClipIndex = t.any({"firing", "rifle", "gun"});
    if (primaryAttackClipIndex < 0)
        primaryAttackClipIndex = first({{{"fire", "gun"}, {"reload"}},
            {{"standing", "melee", "attack"}, {"kick", "combo", "react", "block", "taunt"}}});

    // Returns true only if the clip was appended, which lets the profile loop below store a speed
    // for real entries alone. Failed searches and clips already listed are dropped.
    const auto addMelee = [&](int index) {
        if (index < 0 || std::find(meleeAttackClips.begin(), meleeAttackClips.end(), index) != meleeAttackClips.end())
            return false;
        meleeAttackClips.push_back(index);
        return true;
    };
    static const TokenList kMeleeEx = {"react", "block", "taunt"};
    // The order here is the order of meleeAttackClips, whose front becomes the primary attack when
    // no other was found. One clip can meet several rows but is listed once.
    static const TokenList kMeleeSearches[] = {
        {"standing", "melee", "combo", "attack", "ver", "1"},
        {"standing", "melee", "combo", "attack", "ver", "2"},
        {"standing", "melee", "combo", "attack", "ver", "3"},
        {"standing", "melee", "attack", "kick", "ver", "1"},
        {"standing", "melee", "attack", "kick", "ver", "2"},
        {"standing", "melee", "attack", "horizontal"},
        {"standing", "melee", "attack", "downward"},
        {"standing", "melee", "attack", "backhand"},
        {"standing", "melee", "attack", "360", "high"},
        {"standing", "melee", "attack", "360", "low"},
        {"standing", "melee", "run", "jump", "attack"},
    };
    for (const TokenList& search : kMeleeSearches)
        addMelee(t.all(search, kMeleeEx));

    if (creatureMode) {
        // The melee clips found by the searches above do not apply to a creature; its list comes
        // from its profile or from the two words below.
        meleeAttackClips.clear();
        if (actorProfile) {
            // Whole lower-cased names, without the file stem.
            const auto byName = [&](const char* name) {
                if (!name)
                    return -1;
                // Compares whole names, so a profile asking for "Run" gets "run" but not "running"
                // or "run forward".
                const std::string wanted = asciiLower(name);
                for (size_t i = 0; i < mesh->clips.size(); ++i)
                    if (mesh->clips[i] && asciiLower(mesh->clips[i]->name) == wanted)
                        return static_cast<int>(i);
                return -1;
            };
            // These three assignments replace the token results even on failure: a null or
            // unmatched profile name sets the role to -1.
            idleClipIndex = byName(actorProfile->names[0]);
            walkClipIndex = byName(actorProfile->names[1]);
            runClipIndex = byName(actorProfile->names[2]);
            for (const SVActorPlayableClip& attack : actorProfile->clips) {
                // Read before the append, so it is the slot the new clip will take. If the second
                // of three attacks has no clip, the third lands in slot 1 and its rate goes to
                // meleeAttackSpeeds[1], keeping clips and speeds paired.
                const size_t at = meleeAttackClips.size();
                // addMelee has to run first: from the ninth attack on, the clip is still appended
                // and only the write of its speed is skipped.
                if (addMelee(byName(attack.name)) && at < 8)
                    meleeAttackSpeeds[at] = attack.rate;
            }
        } else {
            addMelee(t.any({"swiping"}));
            addMelee(t.any({"punch"}));
        }
    }
    // Fallback B.
    if (primaryAttackClipIndex < 0 && !meleeAttackClips.empty())
        primaryAttackClipIndex = meleeAttackClips.front();

    secondaryActionClipIndex = first({{{"reload", "gun"}, {"fire"}}, {{"standing", "block", "idle"}, {"react"}}});
    // "running" is excluded so that an unarmed running jump does not take the in-place role.
    jumpInPlaceClipIndex = first({{{"unarmed", "jump"}, {"running"}}});
    runningJumpClipIndex = first({{{"unarmed", "jump", "running"}, {}}});
    standingJumpClipIndex = first({{{"standing", "jump"}, {}}});
    jumpClipIndex = t.any({"jump", "hop"});
    // Root movement is measured only when no name mentions a jump or hop, so a named clip beats a
    // better score.
    if (jumpClipIndex < 0)
        jumpClipIndex = tpRootMotionJump(*mesh);
    // Fallback C.
    if (jumpInPlaceClipIndex < 0)
        jumpInPlaceClipIndex = jumpClipIndex;
    // Reads the in-place role after its own fallback, which makes the chain running jump, in-place
    // jump, general jump. The standing jump goes directly to the general one.
    if (runningJumpClipIndex < 0)
        runningJumpClipIndex = jumpInPlaceClipIndex;
    if (standingJumpClipIndex < 0)
        standingJumpClipIndex = jumpClipIndex;
    fallClipIndex = orAny(-1, {"fall", "air"});
    if (fallClipIndex < 0)
        fallClipIndex = jumpClipIndex;
}

// Imports missing standard clips from the folders of the mesh's existing sources. It rebuilds the
// clip list, so role indices resolved before it may no longer fit and resolveClipMapping belongs
// after it.
void ThirdPersonController::ensureLocomotionClipSources()
{
    // The stems contain the words resolveClipMapping searches for, so an imported clip with a
    // generic name can still be matched. On a case-sensitive file system only these lower-case
    // spellings are found.
    static const std::vector<std::string> kExpectedFiles = {"idle.fbx", "walking.fbx", "running.fbx", "jump.fbx",
        "left strafe.fbx", "right strafe.fbx", "left strafe walking.fbx", "right strafe walking.fbx",
        "left turn.fbx", "right turn.fbx", "left turn 90.fbx", "right turn 90.fbx"};
    SkinnedMeshRenderer* mesh = primaryMesh();
    // The skeleton is what clips are imported for, and the existing sources supply the folders to
    // look in; without either there is nothing to do.
    if (!mesh || !mesh->skeleton || mesh->animationSources.empty())
        return;
    const size_t sources = mesh->animationSources.size();
    const size_t clips = mesh->clips.size();
    bool gltf = false;
    for (const AnimationClipSource& source : mesh->animationSources) {
        if (source.path.empty())
            continue;
        const std::string ext = asciiLower(fs::path(source.path).extension().string());
        if (ext == ".glb" || ext == ".gltf") {
            gltf = true;
            break;
        }
    }
    // More clips than sources, such as 5 clips from 1 file, means a file already brings a set of
    // its own. With a glTF source, 4 clips from 4 files also stop here, while 4 FBX files with one
    // clip each go on.
    if (clips > sources || (gltf && clips > 3))
        return;
    // Only files inside the open project's assets are looked for; a relative source lies under them.
    const std::shared_ptr<Project> project = Scene::currentProject();
    // The importer is reached through a hook that may be unset; this case ends the search just as
    // a missing project does.
    const auto importClips = SceneSerializerHooks::imports().importAnimationClipsForSkeleton;
    if (!project || project->assetsPath.empty() || !importClips)
        return;
    std::error_code ec;
    // Resolves links and ".." so that the comparison in inside works on real locations. The
    // error_code overloads report failures without throwing.
    const fs::path assets = fs::weakly_canonical(fs::absolute(project->assetsPath, ec), ec);
    if (ec)
        return;
    const auto inside = [&](const fs::path& candidate) {
        const fs::path resolved = fs::weakly_canonical(candidate, ec);
        if (ec)
            return false;
        // Compares path elements, not characters: "/p/assets2/idle.fbx" does not count as inside
        // "/p/assets". The candidate is inside when every element of the assets path was matched.
        const auto [a, r] = std::mismatch(assets.begin(), assets.end(), resolved.begin(), resolved.end());
        return a == assets.end();
    };
    // Folders and stems are copied out first because the import loop appends to animationSources,
    // which could invalidate references and iterators into it.
    std::vector<fs::path> folders;
    std::vector<std::string> stems;
    for (const AnimationClipSource& source : mesh->animationSources) {
        if (source.path.empty())
            continue;
        const fs::path path(source.path);
        folders.push_back(path.parent_path());
        stems.push_back(FileStem(source.path));
    }
    for (const fs::path& folder : folders) {
        if (folder.empty())
            continue;
        // Joining to the canonical assets path makes a relative folder absolute, so the lookup
        // does not depend on the working directory.
        const fs::path base = folder.is_absolute() ? folder : assets / folder;
        for (const std::string& name : kExpectedFiles) {
            const std::string stem = FileStem(name);
            // Stems are shared across all folders: an existing "Walking.fbx" anywhere among the
            // sources prevents a second "walking.fbx", and a folder listed twice imports nothing
            // twice.
            if (std::find(stems.begin(), stems.end(), stem) != stems.end())
                continue;
            const fs::path candidate = base / name;
            if (!fs::exists(candidate, ec) || ec || !inside(candidate))
                continue;
            auto imported = importClips(candidate.string(), *mesh->skeleton, ModelImportSettings {});
            // The stem is not recorded when a file yields no clips, so a later folder may still
            // supply that name.
            if (imported.empty())
                continue;
            mesh->animationSources.push_back({candidate.string(), std::string(), std::move(imported)});
            mesh->rebuildAnimationClipList(true);
            stems.push_back(stem);
        }
    }
}

// Assigns animator states to roles by words in their names, then fills the gaps from related
// roles. State index and clip index are written together, so each pair describes the same state.
void ThirdPersonController::resolveAnimatorStateRoles()
{
    std::fill(std::begin(stateRoleIndex), std::end(stateRoleIndex), -1);
    std::fill(std::begin(stateRoleClip), std::end(stateRoleClip), -1);
    const Animator* anim = animatorComponent();
    if (!anim)
        return;
    using R = AnimatorStateRole;
    const auto take = [&](R role, int32_t state, int32_t clip) {
        const int r = static_cast<int>(role);
        if (stateRoleIndex[r] < 0) {
            stateRoleIndex[r] = state;
            stateRoleClip[r] = clip;
        }
    };
    for (size_t i = 0; i < anim->states.size(); ++i) {
        const std::string n = asciiLower(anim->states[i].name);
        const auto has = [&](std::initializer_list<const char*> tokens) {
            return std::any_of(tokens.begin(), tokens.end(), [&](const char* t) { return n.find(t) != std::string::npos; });
        };
        const auto hasAll = [&](std::initializer_list<const char*> tokens) {
            return std::all_of(tokens.begin(), tokens.end(), [&](const char* t) { return n.find(t) != std::string::npos; });
        };
        const bool weapon = has({"gun", "rifle", "aim", "reload", "fire"});
        const bool startStop = has({"start", "stop"});
        const bool back = has({"back", "reverse"});
        // Only a forward walk counts; "Walk Back", "Walk Start" and "Left Strafe Walking" all fail
        // one of its tests.
        const bool plainWalk = !back && !startStop && has({"walk"}) && !has({"strafe", "turn", "left", "right"});
        const auto state = static_cast<int32_t>(i);
        const int32_t clip = anim->states[i].clipIndex;
        // The rows are independent, so one state can claim several roles. "Left Strafe Walking"
        // takes StrafeLeftWalk and StrafeLeft, while "Rifle Run Back" takes only ArmedRunBack,
        // since the other armed movement rows reject "back" or "run".
        const std::pair<R, bool> rows[] = {
            {R::Idle, !weapon && has({"idle", "stand"})},
            {R::ArmedIdle, weapon && has({"idle"})},
            {R::Walk, !weapon && plainWalk},
            {R::ArmedWalk, weapon && plainWalk},
            {R::WalkBack, !weapon && back},
            {R::ArmedWalkBack, weapon && back && !has({"run"})},
            {R::ArmedRunBack, weapon && back && has({"run"})},
            {R::BackLeft, !weapon && back && has({"left"})},
            {R::BackRight, !weapon && back && has({"right"})},
            {R::StrafeLeftWalk, hasAll({"strafe", "left", "walk"})},
            {R::StrafeRightWalk, hasAll({"strafe", "right", "walk"})},
            {R::StrafeLeft, hasAll({"strafe", "left"}) || (has({"left"}) && !has({"turn"}))},
            {R::StrafeRight, hasAll({"strafe", "right"}) || (has({"right"}) && !has({"turn"}))},
            {R::ArmedStrafeLeft, weapon && hasAll({"strafe", "left"})},
            {R::ArmedStrafeRight, weapon && hasAll({"strafe", "right"})},
            {R::TurnLeft, !weapon && hasAll({"turn", "left"})},
            {R::TurnRight, !weapon && hasAll({"turn", "right"})},
            {R::TurnLeft90, !weapon && hasAll({"turn", "left", "90"})},
            {R::TurnRight90, !weapon && hasAll({"turn", "right", "90"})},
            {R::Run, !weapon && !back && has({"run"})},
            {R::ArmedRun, weapon && !back && has({"run"})},
            {R::Sprint, !weapon && has({"sprint"})},
            {R::Fire, weapon && has({"fire", "shoot"})},
            {R::Reload, weapon && has({"reload"})},
            {R::Jump, has({"jump"})},
            {R::Fall, has({"fall", "air"})},
        };
        for (const auto& [role, holds] : rows)
            if (holds)
                take(role, state, clip);
    }
    // The empty roles from their neighbours, in this order: later steps read earlier results.
    const std::pair<R, R> fills[] = {{R::Sprint, R::Run}, {R::WalkBack, R::Walk}, {R::ArmedIdle, R::Idle},
        {R::ArmedWalk, R::Walk}, {R::ArmedRun, R::Run}, {R::ArmedWalkBack, R::WalkBack},
        {R::ArmedRunBack, R::ArmedWalkBack}, {R::BackLeft, R::StrafeLeftWalk}, {R::BackRight, R::StrafeRightWalk},
        {R::StrafeLeftWalk, R::StrafeLeft}, {R::StrafeRightWalk, R::StrafeRight}, {R::ArmedStrafeLeft, R::StrafeLeft},
        {R::ArmedStrafeRight, R::StrafeRight}, {R::TurnLeft90, R::TurnLeft}, {R::TurnRight90, R::TurnRight},
        {R::Fall, R::Jump}};
    // With a single "Walk" state, WalkBack copies Walk, ArmedWalkBack then copies WalkBack, and
    // ArmedRunBack copies that. An empty source passes on -1, which leaves the target empty.
    for (const auto& [target, from] : fills) {
        const int f = static_cast<int>(from);
        take(target, stateRoleIndex[f], stateRoleClip[f]);
    }
}

// Picks the animator parameters to drive by words in their names, once for as long as the flag
// stays set. Without an animator the flag is not touched, so a later call tries again.
void ThirdPersonController::resolveAnimatorParameters()
{
    const Animator* anim = animatorComponent();
    if (!anim || animatorParametersResolved)
        return;
    animatorParametersResolved = true;
    for (const AnimatorParameter& parameter : anim->parameters) {
        const std::string n = asciiLower(parameter.name);
        const auto has = [&](std::initializer_list<const char*> tokens) {
            return std::any_of(tokens.begin(), tokens.end(), [&](const char* t) { return n.find(t) != std::string::npos; });
        };
        // One parameter may fill several slots: "Move" serves both speed and moving, and
        // "VerticalSpeed" both speed and vertical. "moving" and "move" are both needed, as neither
        // contains the other.
        const std::pair<std::string*, bool> slots[] = {
            {&speedParameter, has({"speed"}) || n == "move"},
            {&movingParameter, has({"moving", "move"})},
            {&groundedParameter, has({"ground", "land"})},
            {&sprintParameter, has({"sprint", "run"})},
            {&strafeParameter, has({"strafe", "horizontal", "movex", "inputx"})},
            {&forwardParameter, has({"forward", "movey", "inputy", "locomotiony"})},
            {&turnParameter, has({"turn", "yaw"})},
            {&verticalParameter, has({"vertical", "fall", "air"})},
            {&jumpParameter, has({"jump"})},
        };
        // A slot that already has a name keeps it, whether set beforehand or by an earlier
        // parameter. The name is stored in its own spelling, not in the lower-cased form used for
        // matching.
        for (const auto& [slot, holds] : slots)
            if (holds && slot->empty())
                *slot = parameter.name;
    }
}

} // namespace Solvarin
