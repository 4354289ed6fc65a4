/*
 * Maps a creature's animation clips to its behaviour states, starts the right clip on a state
 * change and reacts to the events stored in clips. resolveClipMapping lowers the mesh's clip
 * names, matches them against the presentation profile and keeps the results as indexes into the
 * clip list, so it has to run again if that list changes. playStateClip picks from those indexes
 * and hands the choice to playClip, which drives the meshes and resets the clip and event clocks.
 * State changes and clip events share the hit window fields: the first closes the window, the
 * second opens or closes it.
 */
#include "Gameplay/Creatures/EnemyController.h"

#include "Animation/AnimationClip.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Gameplay/Shared/GameplayText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace Solvarin {
namespace EnemyClips {

std::string lower(const std::string& text)
{
    return lowerCase(text);
}

// Null and empty tokens are skipped; an empty one would otherwise be found in every text.
bool containsAnyToken(const std::string& text, const std::vector<const char*>& tokens)
{
    for (const char* token : tokens) {
        if (token && *token && text.find(token) != std::string::npos)
            return true;
    }
    return false;
}

// Returns the first name that holds all the required tokens and none of the excluded ones, so clip
// order decides between several matches. Matching is case-sensitive, so names and tokens must both
// be lower case.
int32_t findPrimaryLocomotionClipIndex(const std::vector<std::string>& lowerNames,
    const std::vector<const char*>& required, const std::vector<const char*>& excluded)
{
    for (size_t i = 0; i < lowerNames.size(); ++i) {
        const std::string& name = lowerNames[i];
        bool all = true;
        for (const char* token : required) {
            if (token && *token && name.find(token) == std::string::npos) {
                all = false;
                break;
            }
        }
        if (all && !containsAnyToken(name, excluded))
            return static_cast<int32_t>(i);
    }
    return -1;
}

namespace {

// Matches the whole name, not a part of it. Only the wanted name is lowered here, so the list must
// already be lower case.
int32_t named(const std::vector<std::string>& lowerNames, const char* name)
{
    if (!name)
        return -1;
    const std::string wanted = lower(name);
    for (size_t i = 0; i < lowerNames.size(); ++i) {
        if (lowerNames[i] == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Drops -1, so a failed lookup can be passed straight in, and keeps the order in which clips were
// first added.
void appendOnce(std::vector<int32_t>& list, int32_t clip)
{
    if (clip >= 0 && std::find(list.begin(), list.end(), clip) == list.end())
        list.push_back(clip);
}

using Tokens = std::vector<const char*>;
// These words rule a clip out wherever they occur, even inside a longer word: "turn" also rejects
// "return".
const Tokens kListA = {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn", "disarm", "equip", "looking"};
const Tokens kListB = {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"};
const Tokens kListC = {"attack", "combo", "taunt"};

} // namespace

// Names must be lower case and in mesh order, since the slots hold positions in this list. Exact
// profile names are tried first; a token search fills a slot only while it is still negative.
EnemyClipSlots resolve(const std::vector<std::string>& names, const EnemyClipProfile& profile)
{
    EnemyClipSlots slots;
    if (names.empty())
        return slots;
    // Bit 0 of the flags switches off the guesses for idle, walk, run and dead. Attacks, hit
    // reactions and getting up are searched for regardless.
    const bool gated = (profile.flags & 1u) == 0;
    auto search = [&](int32_t& slot, const Tokens& required, const Tokens& excluded) {
        if (slot < 0)
            slot = findPrimaryLocomotionClipIndex(names, required, excluded);
    };

    slots.idle = named(names, profile.idle);
    if (gated) {
        // Searches run from narrow to broad. Given "crouch idle" and "standing idle", this one
        // takes the second whatever their order.
        search(slots.idle, {"standing", "idle"}, {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"});
        search(slots.idle, {"idle"}, {"crouch", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"});
    }
    slots.walk = named(names, profile.walk);
    if (gated) {
        search(slots.walk, {"standing", "walk", "forward"}, kListA);
        search(slots.walk, {"standing", "walk"}, kListB);
        search(slots.walk, {"walk"}, kListB);
        // A creature without a walk clip moves with a crawl clip instead.
        search(slots.walk, {"crawl"}, {"attack", "react", "death", "die"});
    }
    slots.crawl = named(names, profile.crawl);
    slots.run = named(names, profile.run);
    if (gated) {
        search(slots.run, {"standing", "run", "forward"}, kListA);
        search(slots.run, {"standing", "run"}, kListB);
        search(slots.run, {"run"}, kListB);
        // Borrowing comes after all run searches, so a creature with nothing but a walk clip uses
        // it for walk, run and idle.
        if (slots.run < 0)
            slots.run = slots.walk;
        if (slots.idle < 0)
            slots.idle = slots.walk;
    }
    slots.threaten = named(names, profile.threaten);
    for (const char* attack : profile.attacks)
        appendOnce(slots.attacks, named(names, attack));
    if (slots.attacks.empty())
        appendOnce(slots.attacks, findPrimaryLocomotionClipIndex(names, {"standing", "melee", "attack"}, {"react", "block", "taunt"}));
    for (const char* reaction : profile.hitReactions)
        appendOnce(slots.hitReactions, named(names, reaction));
    // Each token set can add one more clip, even when the profile already named some. Clips found
    // twice are kept once, and profile clips stay in front, so the first of them becomes the plain
    // hit clip.
    for (const Tokens& required : {Tokens {"standing", "block", "react", "large"}, Tokens {"standing", "react", "large", "left"},
             Tokens {"standing", "react", "large", "right"}, Tokens {"standing", "react", "large", "gut"}, Tokens {"react"}})
        appendOnce(slots.hitReactions, findPrimaryLocomotionClipIndex(names, required, kListC));
    if (!slots.hitReactions.empty())
        slots.hit = slots.hitReactions.front();
    slots.knockdown = named(names, profile.knockdown);
    // The profile lists get-up clips by preference; the first one that exists wins.
    for (const char* getUp : profile.getUp) {
        if (slots.getUp < 0)
            slots.getUp = named(names, getUp);
    }
    search(slots.getUp, {"get", "up"}, {"attack", "death", "dead"});
    search(slots.getUp, {"stand", "up"}, {"attack", "death", "dead"});
    slots.dead = named(names, profile.dead);
    if (gated) {
        // The order matters: a knockdown clip serves as the death clip only if no name contains
        // death, die or dead.
        for (const char* token : {"death", "die", "dead", "knockdown"})
            search(slots.dead, {token}, {"attack", "combo"});
    }
    return slots;
}

// Unpacks the flat text table by position: attacks sit at 8 to 15, hit reactions at 16 and 17,
// get-up clips at 18 to 21. Entry 4 isn't read. The texts are borrowed pointers, so the
// presentation must outlive the returned profile. A null presentation gives a default profile.
EnemyClipProfile fromPresentation(const SVActorPresentationProfile* presentation)
{
    EnemyClipProfile profile;
    if (!presentation)
        return profile;
    const char* const* texts = presentation->clips;
    profile.idle = texts[0];
    profile.walk = texts[1];
    profile.run = texts[2];
    profile.crawl = texts[3];
    profile.threaten = texts[5];
    profile.knockdown = texts[6];
    profile.dead = texts[7];
    for (int i = 0; i < 8; ++i)
        profile.attacks[i] = texts[8 + i];
    profile.hitReactions[0] = texts[16];
    profile.hitReactions[1] = texts[17];
    for (int i = 0; i < 4; ++i)
        profile.getUp[i] = texts[18 + i];
    profile.flags = presentation->mode;
    return profile;
}

} // namespace EnemyClips

namespace {

// Searched for as parts of a tag when an attack starts, so a tag with a prefix or suffix still
// counts. dispatchClipEvent compares whole tags instead; a new tag must be added in both places.
const char* const kWindowTags[] = {"attack_window_open", "melee_window_open", "hitbox_on", "damage_window_open",
    "attack_window_close", "melee_window_close", "hitbox_off", "damage_window_close"};

std::string eventTagLower(const AnimationEvent& event)
{
    return EnemyClips::lower(event.eventTag.empty() ? event.name : event.eventTag);
}

} // namespace

int32_t EnemyController::findPreferredClip(const char* name) const
{
    if (!name || !skinnedMesh)
        return -1;
    const std::string wanted = EnemyClips::lower(name);
    for (size_t i = 0; i < skinnedMesh->clips.size(); ++i) {
        const auto& clip = skinnedMesh->clips[i];
        if (clip && EnemyClips::lower(clip->name) == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void EnemyController::resolveClipMapping()
{
    std::vector<std::string> names;
    if (skinnedMesh) {
        names.reserve(skinnedMesh->clips.size());
        // A null clip gets an empty name rather than being skipped, which keeps every later index
        // in step with the mesh.
        for (const auto& clip : skinnedMesh->clips)
            names.push_back(clip ? EnemyClips::lower(clip->name) : std::string());
    }
    const EnemyClipSlots slots = EnemyClips::resolve(names, EnemyClips::fromPresentation(driverProfiles.presentation));
    idleClip = slots.idle;
    walkClip = slots.walk;
    crawlClip = slots.crawl;
    runClip = slots.run;
    threatenClip = slots.threaten;
    hitClip = slots.hit;
    knockdownClip = slots.knockdown;
    getUpClip = slots.getUp;
    deadClip = slots.dead;
    attackClips = slots.attacks;
    hitReactionClips = slots.hitReactions;
}

// Scores each attack clip for the current distance, gathers those close to the best and picks one
// pseudo-randomly, avoiding an immediate repeat. A call that finds a clip also advances the seed
// and the attack count; with no attack clips it returns -1 and changes neither.
int32_t EnemyController::chooseAttackClip()
{
    // Without a target the distance stays infinite, which selects the far scores.
    float distance = std::numeric_limits<float>::infinity();
    Entity* targetNow = targetEntity();
    if (transform && targetNow) {
        Math::Vector3 point = targetNow->getTransform()->getPosition();
        // An autonomous creature measures to where it perceives the target, unless the policy has
        // the target in sight and isn't using the anchor.
        if (autonomous && !(policyTargetSeen && !policyUseAnchor))
            point = perceivedTargetPosition;
        distance = horizontalDistance(transform->getPosition(), point);
    }
    const float nearLimit = personalSpaceDistance() + 0.1f;
    std::vector<int32_t> candidates;
    float best = -std::numeric_limits<float>::infinity();
    for (int32_t clip : attackClips) {
        const std::string name = skinnedMesh && clip < static_cast<int32_t>(skinnedMesh->clips.size())
                && skinnedMesh->clips[clip]
            ? EnemyClips::lower(skinnedMesh->clips[clip]->name)
            : std::string();
        const SVActorMeleeTraits traits = meleeTraits(name);
        float score = distance <= nearLimit ? traits.nearScore : traits.farScore;
        float bias = 0.0f;
        if (boundAnimationRules && boundAnimationRules->attackClipBias(name.c_str(), clip == lastAttackClip, distance, bias)
            && std::isfinite(bias))
            score += bias;
        // A clip must beat the best by more than 0.12 to clear the list; one within 0.12 joins it
        // without moving the best. Scores of 1.0, 1.05 and 1.2 give a list of two, then the third
        // replaces both because 1.2 exceeds 1.12.
        if (score > best + 0.12f) {
            candidates.assign(1, clip);
            best = score;
        } else if (score >= best - 0.12f) {
            candidates.push_back(clip);
        }
    }
    // A NaN score fails both comparisons above, so the list can end up empty although attacks
    // exist.
    if (candidates.empty())
        candidates = attackClips;
    if (candidates.empty())
        return -1;
    // This xorshift generator would stay at zero forever if seeded with zero, hence the fallback
    // constant.
    uint32_t seed = attackPickSeed ? attackPickSeed : 2135587861u;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    attackPickSeed = seed;
    const uint32_t n = static_cast<uint32_t>(candidates.size());
    uint32_t index = seed % n;
    // The offset runs from 1 to n - 1, so it can't land on the same entry again. With n = 3 and
    // index 2, offsets 1 and 2 give 0 and 1.
    if (n >= 2 && candidates[index] == lastAttackClip)
        index = (index + ((seed >> 9) % (n - 1)) + 1) % n;
    lastAttackClip = candidates[index];
    ++attackCount;
    return lastAttackClip;
}

// Chooses and starts the clip while state still holds the old value, and only then switches.
// playClip reads state for its blend, so moving the assignment up would change the fades.
void EnemyController::playStateClip(State next, bool restart, bool force)
{
    // Asking for the current state does nothing unless forced; restart alone doesn't get past
    // this.
    if (!force && next == state)
        return;
    int32_t clip = -1;
    bool loop = false;
    float speed = 1.0f;
    switch (next) {
    case State::Idle:
        clip = idleClip;
        loop = true;
        break;
    case State::Threaten:
        clip = threatenClip >= 0 ? threatenClip : idleClip;
        speed = 1.04f;
        break;
    case State::Chase:
        loop = true;
        clip = runClip >= 0 ? runClip : walkClip;
        speed = runClip >= 0 ? 1.0f : 1.08f;
        break;
    case State::Attack: {
        clip = chooseAttackClip();
        std::string name;
        if (clip >= 0 && skinnedMesh && clip < static_cast<int32_t>(skinnedMesh->clips.size()) && skinnedMesh->clips[clip])
            name = EnemyClips::lower(skinnedMesh->clips[clip]->name);
        // chooseAttackClip has already raised attackCount when it found a clip, so the timing sees
        // the count including this attack.
        attackTiming = meleeTiming(name, attackCount);
        attackTraits = meleeTraits(name);
        attackVariant = static_cast<int32_t>(attackTraits.contactVariant);
        speed = attackTiming.playbackRate;
        break;
    }
    case State::Hit:
        if (!hitReactionClips.empty()) {
            // The cursor steps through the reactions in turn, 0, 1, 2, 0 for three clips.
            // Knockdown shares it when it has no clip of its own.
            clip = hitReactionClips[static_cast<size_t>(hitReactionCursor) % hitReactionClips.size()];
            hitReactionCursor = static_cast<int32_t>((static_cast<size_t>(hitReactionCursor) + 1) % hitReactionClips.size());
        } else {
            clip = hitClip;
        }
        speed = 1.28f;
        break;
    case State::Knockdown:
        if (knockdownClip >= 0) {
            clip = knockdownClip;
            speed = 1.06f;
        } else if (!hitReactionClips.empty()) {
            clip = hitReactionClips[static_cast<size_t>(hitReactionCursor) % hitReactionClips.size()];
            hitReactionCursor = static_cast<int32_t>((static_cast<size_t>(hitReactionCursor) + 1) % hitReactionClips.size());
            speed = 0.92f;
        }
        break;
    // No clip is started here, but the state switch and the resets below still happen.
    case State::GettingUp:
        break;
    case State::Dead:
        clip = deadClip;
        break;
    }
    if (clip >= 0) {
        playClip(clip, loop, speed, restart || force);
    } else if (next == State::Dead) {
        // With no death clip the meshes freeze in their present pose, and clearing the event clip
        // stops it from being tracked further.
        for (SkinnedMeshRenderer* mesh : skinnedMeshes)
            mesh->setPlaying(false);
        eventClip = -1;
        eventPrevTime = eventTime = 0.0f;
        eventLooping = false;
        eventSpeed = 1.0f;
    }
    // A forced replay of the same state leaves stateTime running.
    if (next != state) {
        state = next;
        stateTime = 0.0f;
    }
    if (next == State::Attack) {
        playCreatureVoice(VoiceRole::Attack);
        // Notes whether this clip carries its own hit window events; one matching tag, opening or
        // closing, is enough.
        authoredHitWindow = false;
        if (clip >= 0 && skinnedMesh && clip < static_cast<int32_t>(skinnedMesh->clips.size()) && skinnedMesh->clips[clip]) {
            for (const AnimationEvent& event : skinnedMesh->clips[clip]->events) {
                const std::string tag = eventTagLower(event);
                for (const char* window : kWindowTags)
                    authoredHitWindow = authoredHitWindow || tag.find(window) != std::string::npos;
            }
        }
        attackHoldTimer = driverSettings.attackCooldown;
    } else if (boundAnimationRules) {
        // Entering any state other than Attack gives the attack slot back.
        boundAnimationRules->releaseAttackSlot();
    }
    // Runs for every state that gets this far, so an attack cut short before its closing event
    // can't leave the window open.
    hitWindowOpen = false;
    sweepPointValid = false;
    hitEntities.clear();
}

void EnemyController::playClip(int32_t clip, bool loop, float speed, bool restart)
{
    if (clip < 0 || skinnedMeshes.empty())
        return;
    float newLength = 0.0f;
    if (skinnedMesh && clip < static_cast<int32_t>(skinnedMesh->clips.size()) && skinnedMesh->clips[clip])
        newLength = skinnedMesh->clips[clip]->getDurationSeconds();
    const bool changed = clip != currentClip;
    // Only a loop following another clip without a restart may begin part-way in. Both lengths
    // must exceed 0.001, as the rules are given them to work out the start time.
    const bool timed = loop && !restart && boundAnimationRules && clipLength > 0.001f && newLength > 0.001f;
    float start = 0.0f;
    if (timed) {
        SVActorClipStartQuery query {};
        query.clipTime = clipTime;
        query.clipLength = clipLength;
        query.newLength = newLength;
        query.flags = 1;
        float answer = 0.0f;
        // An unusable answer is ignored and the clip starts at zero; the blend time below is
        // treated the same way.
        if (boundAnimationRules->startTime(query, answer) && std::isfinite(answer) && answer >= 0.0f)
            start = answer;
    }
    const Health* own = health.get();
    const bool dead = own && own->isDead();
    const bool reacting = state == State::Hit || state == State::Knockdown || state == State::GettingUp;
    float blend = 0.0f;
    if (boundAnimationRules) {
        // The bits combine: a looping clip started while state is still Hit on a living creature
        // gives 1 + 2 = 3.
        const uint32_t context = (loop ? 1u : 0u) | (reacting ? 2u : 0u) | (dead ? 4u : 0u);
        float answer = 0.0f;
        if (boundAnimationRules->blendTime(context, answer) && std::isfinite(answer) && answer >= 0.0f)
            blend = answer;
    } else {
        blend = EnemyClips::defaultBlendTime(dead, reacting, loop);
    }
    const bool rootMotion = (motor().flags & 4u) != 0;
    for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
        mesh->rootMotionEnabled = rootMotion;
        mesh->speed = speed;
        if (changed) {
            if (timed)
                mesh->crossFadeToClipAtTime(clip, blend, start, loop);
            else
                mesh->crossFadeToClip(clip, blend, restart, loop);
        } else {
            // The clip is already playing, so there is no fade; it keeps its position unless a
            // restart is asked for.
            mesh->setLooping(loop);
            if (restart)
                mesh->time = 0.0f;
        }
        mesh->setPlaying(true);
    }
    if (changed || restart) {
        currentClip = clip;
        clipTime = start;
        clipLength = newLength;
    }
    clipLooping = loop;
    // The floor keeps the controller's own clip clock moving forward even if the mesh is given a
    // speed of zero.
    clipSpeed = std::max(speed, 0.01f);
    // The event clock carries on only when the same clip simply continues. After a death without a
    // clip eventClip is -1, so it starts afresh even if the clip index hasn't changed.
    if (!(clip == eventClip && !changed && !restart)) {
        eventClip = clip;
        eventPrevTime = eventTime = 0.0f;
    }
    eventLooping = loop;
    eventSpeed = std::max(speed, 0.01f);
}

void EnemyController::dispatchClipEvent(const AnimationEvent& event)
{
    // An event with no type but with a payload is treated as audio.
    std::string kind = EnemyClips::lower(event.eventType);
    if (kind.empty() && !event.payload.empty())
        kind = "audio";
    const std::string tag = eventTagLower(event);
    // Opening and closing both drop the last sweep point and the list of entities hit, so neither
    // carries over from one window to the next.
    if (tag == "hitbox_on" || tag == "melee_window_open" || tag == "attack_window_open" || tag == "damage_window_open") {
        hitWindowOpen = true;
        sweepPointValid = false;
        hitEntities.clear();
    } else if (tag == "hitbox_off" || tag == "melee_window_close" || tag == "attack_window_close"
        || tag == "damage_window_close") {
        hitWindowOpen = false;
        sweepPointValid = false;
        hitEntities.clear();
    }
    if (kind != "audio" && event.payload.empty())
        return;
    // The audio facade plays nothing; a found sound only advances the jitter pattern.
    if (!resolveEventAudioPath(event.payload).empty())
        ++idleVoiceCount;
}

} // namespace Solvarin
