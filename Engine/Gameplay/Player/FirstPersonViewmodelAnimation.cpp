/*
 * Chooses and plays the viewmodel's animation, either as states of an `Animator` or, when the
 * hierarchy has none, as clips set directly on the viewmodel meshes. Binding fills slot tables
 * that map each role to a state or clip index, from the equipment module's answer or else from
 * names. `prepareFrame` repairs the binding and advances the one-shot time, and `animate` relies
 * on both when it picks a reload, a shot or locomotion. `store` remembers the last pick, so an
 * unchanged one is not started again.
 */
#include "Gameplay/Player/FirstPersonViewmodelAnimation.h"

#include "Animation/AnimationClip.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Solvarin {
namespace {

using Slot = FirstPersonViewmodelAnimation::Slot;
using Slots = FirstPersonViewmodelAnimation::Slots;

constexpr float kStateBlend = 0.05f;
// Seconds taken off the end of a one-shot: a clip of 0.8 s gives way to locomotion from 0.795 s
// on.
constexpr float kOneShotEndMargin = 0.005f;
// One entry for each slot; -1 means that nothing fills it.
constexpr Slots kNoSlots {-1, -1, -1, -1, -1, -1, -1, -1, -1};

std::string lower(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char is needed because `tolower` is undefined for the negative values a
    // plain char can hold.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Matches parts of words, so "run" is also found in "running". The tokens must be lower case, as
// the text has been lowered. Empty tokens are skipped, since `find` would report them in any text.
bool holdsAny(const std::string& text, FirstPersonViewmodelAnimation::Tokens tokens)
{
    for (std::string_view t : tokens)
        if (!t.empty() && text.find(t) != std::string::npos)
            return true;
    return false;
}

// An empty token list is met by any text, where `holdsAny` would answer false.
bool holdsAll(const std::string& text, FirstPersonViewmodelAnimation::Tokens tokens)
{
    for (std::string_view t : tokens)
        if (!t.empty() && text.find(t) == std::string::npos)
            return false;
    return true;
}

// Names of armed or one-shot motions, which a locomotion or idle role never takes.
#define SV_ACTION_TOKENS "pistol", "gun", "rifle", "aim", "armed", "weapon", "reload", "fire", "shoot", "kneel"
// Adds directions, turns and jumps, so that "Walk Left" does not take the plain walk role while a
// plainer walk clip exists.
#define SV_MOVEMENT_TOKENS                                                                                   \
    SV_ACTION_TOKENS, "strafe", "left", "right", "back", "backward", "reverse", "turn", "arc", "jump"

// The first node of t's subtree (t before its children, children in order) whose entity has a T.
template<class T> T* findInHierarchy(Transform* t)
{
    if (!t)
        return nullptr;
    // An explicit stack keeps deep hierarchies off the call stack. Children go on in reverse so
    // that the first child comes off first, which is what makes the result the first in hierarchy
    // order.
    std::vector<Transform*> stack {t};
    while (!stack.empty()) {
        Transform* node = stack.back();
        stack.pop_back();
        if (Entity* e = node->getEntity())
            if (T* found = e->getComponent<T>())
                return found;
        const auto& children = node->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return nullptr;
}

// Slots are mapped from the first mesh's clips but used on each mesh, and another mesh may have
// fewer clips or a null entry at that index. This check also turns away the -1 of an empty slot.
bool meshHasClip(const SkinnedMeshRenderer& mesh, int32_t clip)
{
    return clip >= 0 && size_t(clip) < mesh.clips.size() && mesh.clips[size_t(clip)];
}

// The first slot of `order` with an index, else none.
int32_t firstFilled(const Slots& slots, std::initializer_list<Slot> order, Slot& chosen)
{
    // `chosen` is written only on success, so the caller's value stands when -1 comes back.
    for (Slot s : order)
        if (slots[s] >= 0) {
            chosen = s;
            return slots[s];
        }
    return -1;
}

// Makes the walking and the faster strafe of a side stand in for each other. With a single clip
// "Strafe Left" at index 4, `LeftStrafe` is 4 and `LeftStrafeWalk` is -1 before, and both are 4
// after. A side with neither stays at -1.
void fillStrafeFallbacks(Slots& s)
{
    if (s[Slot::LeftStrafe] < 0)
        s[Slot::LeftStrafe] = s[Slot::LeftStrafeWalk];
    if (s[Slot::RightStrafe] < 0)
        s[Slot::RightStrafe] = s[Slot::RightStrafeWalk];
    if (s[Slot::LeftStrafeWalk] < 0)
        s[Slot::LeftStrafeWalk] = s[Slot::LeftStrafe];
    if (s[Slot::RightStrafeWalk] < 0)
        s[Slot::RightStrafeWalk] = s[Slot::RightStrafe];
}

} // namespace

FirstPersonViewmodelAnimation::FirstPersonViewmodelAnimation(FirstPersonController& owner)
    : m_owner(owner)
{
}

int32_t FirstPersonViewmodelAnimation::FindClipIndexFiltered(const Clips& clips, Tokens required, Tokens excluded)
{
    // The lowest matching index wins. Null clips are passed over but still count, so the result
    // indexes the original list.
    for (size_t i = 0; i < clips.size(); ++i) {
        if (!clips[i])
            continue;
        const std::string name = lower(clips[i]->name);
        if (holdsAll(name, required) && !holdsAny(name, excluded))
            return int32_t(i);
    }
    return -1;
}

int32_t FirstPersonViewmodelAnimation::FindClipIndexAny(const Clips& clips, Tokens tokens)
{
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i] && holdsAny(lower(clips[i]->name), tokens))
            return int32_t(i);
    return -1;
}

Slots FirstPersonViewmodelAnimation::mapClipsByName(const Clips& clips)
{
    // The one-shot slots `Fire` and `Reload` stay at -1 here; for clips, only the module's map
    // fills them.
    Slots s = kNoSlots;
    const auto tryInOrder = [](std::initializer_list<int32_t> found) {
        for (int32_t i : found)
            if (i >= 0)
                return i;
        return -1;
    };
    // The strict searches come first and the loose one is a last resort. With "Rifle Idle" at 0
    // and "Idle" at 1 the result is 1; with "Rifle Idle" alone it is 0.
    s[Idle] = tryInOrder({FindClipIndexFiltered(clips, {"idle"}, {SV_ACTION_TOKENS}),
        FindClipIndexFiltered(clips, {"stand"}, {SV_ACTION_TOKENS}), FindClipIndexAny(clips, {"idle", "stand"})});
    s[Walk] = tryInOrder({FindClipIndexFiltered(clips, {"walking"}, {SV_MOVEMENT_TOKENS}),
        FindClipIndexFiltered(clips, {"walk"}, {SV_MOVEMENT_TOKENS}), FindClipIndexAny(clips, {"walk"})});
    s[Run] = tryInOrder({FindClipIndexFiltered(clips, {"running"}, {SV_MOVEMENT_TOKENS}),
        FindClipIndexFiltered(clips, {"run"}, {SV_MOVEMENT_TOKENS}), FindClipIndexAny(clips, {"run", "sprint"})});
    // Strafes exclude only the action names, since the movement list holds "left", "right" and
    // "strafe" themselves. They have no loose search, so an armed strafe is never taken.
    s[LeftStrafeWalk] = tryInOrder({FindClipIndexFiltered(clips, {"left", "strafe", "walking"}, {SV_ACTION_TOKENS}),
        FindClipIndexFiltered(clips, {"left", "strafe", "walk"}, {SV_ACTION_TOKENS})});
    s[RightStrafeWalk]
        = tryInOrder({FindClipIndexFiltered(clips, {"right", "strafe", "walking"}, {SV_ACTION_TOKENS}),
            FindClipIndexFiltered(clips, {"right", "strafe", "walk"}, {SV_ACTION_TOKENS})});
    // This search also accepts walking strafes, so if "Left Strafe Walk" comes before "Left
    // Strafe" in the list, both slots get the walking clip.
    s[LeftStrafe] = FindClipIndexFiltered(clips, {"left", "strafe"}, {SV_ACTION_TOKENS});
    s[RightStrafe] = FindClipIndexFiltered(clips, {"right", "strafe"}, {SV_ACTION_TOKENS});
    fillStrafeFallbacks(s);
    return s;
}

#undef SV_MOVEMENT_TOKENS
#undef SV_ACTION_TOKENS

Slots FirstPersonViewmodelAnimation::mapStatesByName(const std::vector<AnimatorState>& states)
{
    Slots s = kNoSlots;
    for (size_t i = 0; i < states.size(); ++i) {
        // Armed states are dropped outright, with no loose search to bring them back as there is
        // for clips.
        const std::string name = lower(states[i].name);
        if (holdsAny(name, {"pistol", "gun", "rifle", "aim", "armed", "weapon"}))
            continue;
        const bool direction = holdsAny(name, {"strafe", "left", "right", "back", "backward", "turn", "arc"});
        const bool left = holdsAll(name, {"left", "strafe"});
        const bool right = holdsAll(name, {"right", "strafe"});
        const bool walk = name.find("walk") != std::string::npos;
        // The entries must follow the order of `Slot`. One state can fill several slots: "Strafe
        // Left Walk" takes both left strafes, but not `Walk`, because it names a direction. The
        // last two are false because names never choose a one-shot here.
        const bool matches[SlotCount] = {holdsAny(name, {"idle", "stand"}), walk && !direction,
            holdsAny(name, {"run", "running", "sprint"}) && !direction, left, right, left && walk, right && walk,
            false, false};
        // An already filled slot is kept, so the earliest matching state wins.
        for (int32_t slot = 0; slot < SlotCount; ++slot)
            if (matches[slot] && s[size_t(slot)] < 0)
                s[size_t(slot)] = int32_t(i);
    }
    fillStrafeFallbacks(s);
    return s;
}

Animator* FirstPersonViewmodelAnimation::findAnimatorInHierarchy(Transform* t)
{
    return findInHierarchy<Animator>(t);
}

SkinnedMeshRenderer* FirstPersonViewmodelAnimation::findSkinnedInHierarchy(Transform* t)
{
    return findInHierarchy<SkinnedMeshRenderer>(t);
}

// Takes only meshes whose entity name contains "fps viewmodel" in any case, which leaves other
// skinned meshes under the player alone. They come out in hierarchy order; the first becomes the
// primary mesh.
void FirstPersonViewmodelAnimation::collectSkinnedMeshes(Transform* t, std::vector<SkinnedMeshRenderer*>& out)
{
    if (!t)
        return;
    std::vector<Transform*> stack {t};
    while (!stack.empty()) {
        Transform* node = stack.back();
        stack.pop_back();
        if (Entity* e = node->getEntity())
            if (SkinnedMeshRenderer* mesh = e->getComponent<SkinnedMeshRenderer>();
                mesh && lower(e->getName()).find("fps viewmodel") != std::string::npos)
                out.push_back(mesh);
        const auto& children = node->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

const Scene* FirstPersonViewmodelAnimation::scene() const
{
    return m_owner.getEntity() ? m_owner.getEntity()->getScene() : nullptr;
}

Animator* FirstPersonViewmodelAnimation::animator() const
{
    return m_animator.get(scene());
}

SkinnedMeshRenderer* FirstPersonViewmodelAnimation::primaryMesh() const
{
    return m_primary.get(scene());
}

// Resolves the references anew at each call and drops those that give no mesh, so positions here
// need not match `m_meshes`. The list is empty while an animator is bound, as only the direct mesh
// path fills it.
std::vector<SkinnedMeshRenderer*> FirstPersonViewmodelAnimation::meshes() const
{
    std::vector<SkinnedMeshRenderer*> live;
    for (const auto& ref : m_meshes)
        if (SkinnedMeshRenderer* mesh = ref.get(scene()))
            live.push_back(mesh);
    return live;
}

// With clip and state at -1, the next real pick differs from the stored one, so `store` lets it
// start. The clip time needs no reset here because `store` zeroes it.
void FirstPersonViewmodelAnimation::resetClipState()
{
    m_role = 0;
    m_clip = -1;
    m_state = -1;
}

void FirstPersonViewmodelAnimation::setReversed(bool reversed)
{
    // The animator plays its states on the primary mesh; without one every viewmodel mesh plays.
    std::vector<SkinnedMeshRenderer*> targets;
    if (!m_animator.empty()) {
        if (SkinnedMeshRenderer* primary = primaryMesh())
            targets.push_back(primary);
    } else {
        targets = meshes();
    }
    // Only the sign changes and the authored pace is kept: 1.5 becomes -1.5 and back. Going
    // through the absolute value makes repeated calls harmless.
    for (SkinnedMeshRenderer* mesh : targets)
        mesh->speed = reversed ? -std::fabs(mesh->speed) : std::fabs(mesh->speed);
    m_reversed = reversed;
}

void FirstPersonViewmodelAnimation::makeForward()
{
    if (m_reversed)
        setReversed(false);
}

void FirstPersonViewmodelAnimation::refreshAnimationTargets()
{
    // Must run before the references are cleared; afterwards the old meshes could not be reached
    // and would keep their negative speed.
    makeForward();
    m_animator.clear();
    m_meshes.clear();
    m_primary.clear();
    m_graphMapped = false;
    m_parameters = {};
    m_drivenByParameters = m_fireTrigger = m_reloadTrigger = false;
    m_clipSlots = m_stateSlots = m_stateClips = kNoSlots;
    m_clipTime = m_clipLength = 0.0f;
    m_bound = true;
    resetClipState();

    Entity* own = m_owner.getEntity();
    if (!own)
        return;
    Animator* found = findAnimatorInHierarchy(own->getTransform());
    m_graphRevision = 0;
    // An animator takes precedence: the mesh list stays empty, and the primary mesh is the first
    // skinned mesh at or below the animator's entity, whatever its name.
    if (found) {
        m_animator.set(found);
        refreshAnimatorBinding();
        m_primary.set(findSkinnedInHierarchy(found->getEntity()->getTransform()));
        return;
    }
    std::vector<SkinnedMeshRenderer*> viewmodel;
    collectSkinnedMeshes(own->getTransform(), viewmodel);
    for (SkinnedMeshRenderer* mesh : viewmodel) {
        m_meshes.emplace_back();
        m_meshes.back().set(mesh);
    }
    if (!viewmodel.empty()) {
        // Reads the clips through `meshes()`, so the list has to be filled by now.
        resolveClipMapping();
        m_primary.set(viewmodel.front());
    }
}

void FirstPersonViewmodelAnimation::refreshAnimatorBinding()
{
    Animator* a = animator();
    if (!a)
        return;
    // Recorded before mapping, so a graph the module declines is not offered again at each frame,
    // only after its definition changes or the targets are searched anew.
    m_graphRevision = a->definitionRevision;
    m_graphMapped = false;
    m_parameters = {};
    // The module's map is taken whole or not at all; names are consulted only when it gives none.
    if (mapEquipmentGraph(*a))
        return;
    m_stateSlots = mapStatesByName(a->states);
    // Keeps the clip behind each state, which `lengthOf` later needs to time a one-shot.
    for (size_t slot = 0; slot < SlotCount; ++slot)
        m_stateClips[slot] = m_stateSlots[slot] >= 0 ? a->states[size_t(m_stateSlots[slot])].clipIndex : -1;
    resolveAnimatorParameters();
}

// Asks the module which states and parameters to use. Nothing is written to the members until the
// whole answer has passed its checks, so a false return leaves them ready for mapping by name.
bool FirstPersonViewmodelAnimation::mapEquipmentGraph(const Animator& a)
{
    const FirstPersonController::EquipmentPolicy* policy = m_owner.equipmentPolicy();
    if (!policy || !policy->graphMap)
        return false;
    // The answer uses signed 32-bit indices, so the counts must stay below 2^31.
    constexpr size_t kCountLimit = size_t(1) << 31;
    if (a.states.size() >= kCountLimit || a.parameters.size() >= kCountLimit)
        return false;
    // These pointers borrow the animator's own strings and hold only while its lists are
    // unchanged, here for the length of the call.
    std::vector<const char*> stateNames, parameterNames;
    for (const AnimatorState& s : a.states)
        stateNames.push_back(s.name.c_str());
    for (const AnimatorParameter& p : a.parameters)
        parameterNames.push_back(p.name.c_str());
    const uint32_t stateCount = uint32_t(a.states.size()), parameterCount = uint32_t(a.parameters.size());
    const SVPlayerEquipmentGraphQuery query {
        sizeof(SVPlayerEquipmentGraphQuery), stateCount, parameterCount, 0, stateNames.data(), parameterNames.data()};
    SVPlayerEquipmentGraphMap map {};
    // Entries the module does not write then read as none, rather than as index 0.
    std::fill(std::begin(map.states), std::end(map.states), -1);
    std::fill(std::begin(map.parameters), std::end(map.parameters), -1);
    int32_t answer = 0;
    // An exception from the module counts as no answer and does not reach the frame.
    try {
        answer = policy->graphMap(query, map);
    } catch (...) {
        return false;
    }
    // `map.size` starts at 0, so the module must fill it in as well as return 1.
    if (answer != 1 || map.size != sizeof(SVPlayerEquipmentGraphMap))
        return false;
    // With 5 states, -1 to 4 pass, while -2 and 5 reject the whole map.
    const auto within = [](int32_t i, uint32_t count) { return i == -1 || (i >= 0 && uint32_t(i) < count); };
    for (int32_t s : map.states)
        if (!within(s, stateCount))
            return false;
    for (int32_t p : map.parameters)
        if (!within(p, parameterCount))
            return false;
    for (size_t slot = 0; slot < SlotCount; ++slot) {
        m_stateSlots[slot] = map.states[slot];
        m_stateClips[slot] = map.states[slot] >= 0 ? a.states[size_t(map.states[slot])].clipIndex : -1;
    }
    // The four names are, in order, the speed value, the moving switch, the fire trigger and the
    // reload trigger; an empty name means the graph has none.
    for (size_t i = 0; i < 4; ++i)
        m_parameters[i] = map.parameters[i] >= 0 ? a.parameters[size_t(map.parameters[i])].name : std::string();
    m_drivenByParameters = !m_parameters[0].empty() || !m_parameters[1].empty();
    m_fireTrigger = !m_parameters[2].empty();
    m_reloadTrigger = !m_parameters[3].empty();
    // Also stops `resolveAnimatorParameters` from filling by name what the module left out.
    m_graphMapped = true;
    return true;
}

void FirstPersonViewmodelAnimation::resolveAnimatorParameters()
{
    const Animator* a = animator();
    // `animate` calls this at each animated frame, but the flag limits the search to once per
    // binding.
    if (m_graphMapped || !a)
        return;
    for (const AnimatorParameter& p : a->parameters) {
        const std::string name = lower(p.name);
        // "IsMoving" does not contain "move" and so fills only the second name, while "WalkSpeed"
        // fills both. The original spelling is stored, not the lowered one.
        if (m_parameters[0].empty() && holdsAny(name, {"speed", "move"}))
            m_parameters[0] = p.name;
        if (m_parameters[1].empty() && holdsAny(name, {"moving", "walk"}))
            m_parameters[1] = p.name;
    }
    m_drivenByParameters = !m_parameters[0].empty() || !m_parameters[1].empty();
    m_fireTrigger = !m_parameters[2].empty();
    m_reloadTrigger = !m_parameters[3].empty();
    m_graphMapped = true;
}

void FirstPersonViewmodelAnimation::resolveClipMapping()
{
    m_clipSlots = kNoSlots;
    const std::vector<SkinnedMeshRenderer*> live = meshes();
    if (live.empty())
        return;
    SVPlayerEquipmentViewmodelSample sample {};
    const bool armed = m_owner.sampleProjectViewmodel(ViewmodelSampleKind::State, sample) && sample.armed == 1;
    // An armed viewmodel plays only what its module maps.
    if (mapEquipmentClips(live.front()->clips, armed) || armed)
        return;
    m_clipSlots = mapClipsByName(live.front()->clips);
}

bool FirstPersonViewmodelAnimation::mapEquipmentClips(const Clips& clips, bool armed)
{
    const FirstPersonController::EquipmentPolicy* policy = m_owner.equipmentPolicy();
    if (!policy || !policy->clipMap)
        return false;
    std::vector<const char*> names;
    // A null clip still gets an entry, which keeps the positions equal to the clip indices the
    // module answers with.
    for (const auto& clip : clips)
        names.push_back(clip ? clip->name.c_str() : nullptr);
    const SVPlayerEquipmentClipQuery query {sizeof(SVPlayerEquipmentClipQuery), armed ? 1u : 0u, clips.size(), names.data()};
    SVPlayerEquipmentClipMap map {};
    std::fill(std::begin(map.clips), std::end(map.clips), -1);
    int32_t answer = 0;
    try {
        answer = policy->clipMap(query, map);
    } catch (...) {
        return false;
    }
    if (answer != 1 || map.size != sizeof(SVPlayerEquipmentClipMap))
        return false;
    // Besides the range, a slot that names a null clip rejects the whole map.
    for (int32_t i : map.clips)
        if (i != -1 && (i < 0 || size_t(i) >= clips.size() || !clips[size_t(i)]))
            return false;
    std::copy(std::begin(map.clips), std::end(map.clips), m_clipSlots.begin());
    return true;
}

bool FirstPersonViewmodelAnimation::prepareFrame(float dt, bool armed)
{
    Animator* a = animator();
    if (!(m_bound && a) && !(m_bound && !meshes().empty())) {
        // Searched every frame until something is found.
        m_owner.refreshAnimationTargets();
        a = animator();
    }
    // An edited graph may have moved its states, so the old indices are mapped again and the
    // current pick is forgotten.
    if (a && a->definitionRevision != m_graphRevision) {
        refreshAnimatorBinding();
        resetClipState();
    }
    if (!a && meshes().empty())
        return false;
    // Counted only for one-shots, because locomotion loops and does not wait for an end.
    if (m_role == kFireRole || m_role == kReloadRole)
        m_clipTime += dt;
    // The clip map depends on whether the player is armed, so it is rebuilt, and a running
    // one-shot is forgotten with it. Reached only with something bound, so a change seen before
    // that is still pending.
    if (armed != m_armed) {
        m_armed = armed;
        resolveClipMapping();
        resetClipState();
    }
    return true;
}

// Gives 0 when the mesh or the clip is missing, which `animate` reads as a one-shot with nothing
// to wait for.
float FirstPersonViewmodelAnimation::lengthOf(int32_t clip) const
{
    const SkinnedMeshRenderer* mesh = nullptr;
    if (!m_animator.empty()) {
        mesh = primaryMesh();
    } else {
        const std::vector<SkinnedMeshRenderer*> live = meshes();
        mesh = live.empty() ? nullptr : live.front();
    }
    return mesh && meshHasClip(*mesh, clip) ? mesh->clips[size_t(clip)]->getDurationSeconds() : 0.0f;
}

bool FirstPersonViewmodelAnimation::store(int32_t role, int32_t clip, int32_t state)
{
    // An identical pick keeps its running time. Firing again while the shot is still the current
    // role therefore neither restarts it nor prolongs it.
    if (role == m_role && clip == m_clip && state == m_state)
        return false;
    m_role = role;
    m_clip = clip;
    m_state = state;
    m_clipTime = 0.0f;
    m_clipLength = lengthOf(clip);
    return true;
}

void FirstPersonViewmodelAnimation::switchAnimatorState(Animator& a, int32_t state)
{
    // Current and next at once, crossing over a short blend from time 0.
    if (state >= 0 && size_t(state) < a.states.size() && state != a.stateIndex)
        a.setCurrentStateIndex(state, kStateBlend, true);
}

void FirstPersonViewmodelAnimation::playOneShot(Slot slot)
{
    Animator* a = animator();
    // With an animator, `value` is a state index and the clip serves only to find the length;
    // without one, both are the clip index.
    const int32_t value = a ? m_stateSlots[slot] : m_clipSlots[slot];
    const int32_t clip = a ? m_stateClips[slot] : value;
    if (!store(kRoleOfSlot[slot], clip, a ? value : -1))
        return;
    if (a) {
        switchAnimatorState(*a, value);
        if (SkinnedMeshRenderer* primary = primaryMesh()) {
            primary->setPlaying(true);
            primary->setLooping(false);
            primary->time = 0.0f;
        }
        return;
    }
    for (SkinnedMeshRenderer* mesh : meshes()) {
        if (!meshHasClip(*mesh, clip))
            continue;
        // Selecting restarts an active clip as well.
        mesh->setActiveClipIndex(clip);
        mesh->setPlaying(true);
        mesh->setLooping(false);
    }
}

void FirstPersonViewmodelAnimation::chooseLocomotion(const SVFirstPersonLocomotionResult& motion, uint32_t actions)
{
    Animator* a = animator();
    const Slots& slots = a ? m_stateSlots : m_clipSlots;
    const float x = motion.moveX, y = motion.moveY;
    const bool sprinting = motion.sprinting != 0;
    const bool oneShot = m_role == kFireRole || m_role == kReloadRole;

    // A trigger can bring the animator into a one-shot state without `m_role` knowing, so the
    // state itself is checked before reversing.
    const auto isState = [&](Slot s) { return a && slots[s] >= 0 && a->stateIndex == slots[s]; };
    // Walking backward plays the forward clip at negative speed. The 0.15 margin is the same as
    // for `sideways` below, so the two exclude each other: at y = -0.4, x = 0.5 reverses and x =
    // 0.6 strafes.
    const bool reverse = std::fabs(x) <= std::fabs(y) + 0.15f && y < -0.1f && actions == 0
        && !(a && (isState(Fire) || isState(Reload)));
    if (reverse != m_reversed)
        setReversed(reverse);
    // Parameters let the graph choose its own states. After a one-shot that was set by index, a
    // locomotion state must still be picked once to leave it.
    if (a && m_drivenByParameters && !oneShot)
        return;

    Slot chosen = Idle;
    int32_t value = -1;
    // Compares squares: movement starts above a length of 0.1.
    if (x * x + y * y > 0.01f) {
        const bool sideways = std::fabs(x) > std::fabs(y) + 0.15f;
        const bool right = x > 0.1f, left = x < -0.1f;
        if (sideways && (left || right)) {
            const Slot strafe = left ? LeftStrafe : RightStrafe;
            const Slot strafeWalk = left ? LeftStrafeWalk : RightStrafeWalk;
            value = sprinting ? firstFilled(slots, {strafe, strafeWalk}, chosen) : firstFilled(slots, {strafeWalk}, chosen);
        }
        // Reached for forward, backward and diagonal moves, and for a strafe whose slots are
        // empty.
        if (value < 0)
            value = sprinting ? firstFilled(slots, {Run, Walk}, chosen) : firstFilled(slots, {Walk}, chosen);
    } else {
        value = firstFilled(slots, {Idle}, chosen);
    }
    // With no slot to play, whatever runs now is left alone.
    if (value < 0)
        return;

    const int32_t clip = a ? m_stateClips[chosen] : value;
    if (!store(kRoleOfSlot[chosen], clip, a ? value : -1))
        return;
    if (a) {
        switchAnimatorState(*a, value);
        if (SkinnedMeshRenderer* primary = primaryMesh()) {
            primary->setPlaying(true);
            primary->setLooping(true);
        }
        return;
    }
    for (SkinnedMeshRenderer* mesh : meshes()) {
        if (!meshHasClip(*mesh, clip))
            continue;
        // Selecting would restart the clip, so one that is already active keeps its place.
        if (mesh->clipIndex != clip)
            mesh->setActiveClipIndex(clip);
        mesh->setPlaying(true);
        mesh->setLooping(true);
    }
}

void FirstPersonViewmodelAnimation::animate(
    const SVFirstPersonLocomotionResult& motion, uint32_t actions, bool animated)
{
    // Comes before the `animated` test, so an action ends backward playback even when nothing else
    // is animated.
    if (actions != 0)
        makeForward();
    if (!animated)
        return;
    Animator* a = animator();
    if (a) {
        resolveAnimatorParameters();
        const bool moving = motion.moveX * motion.moveX + motion.moveY * motion.moveY > 0.01f;
        // The speed parameter takes three fixed values: 0 standing, 1 moving, 2 sprinting.
        if (!m_parameters[0].empty())
            a->setParameterFloat(m_parameters[0], moving ? (motion.sprinting ? 2.0f : 1.0f) : 0.0f);
        if (!m_parameters[1].empty())
            a->setParameterBool(m_parameters[1], moving);
        if ((actions & 1u) && m_fireTrigger)
            a->setTrigger(m_parameters[2]);
        if ((actions & 2u) && m_reloadTrigger)
            a->setTrigger(m_parameters[3]);
    }
    // A named trigger leaves the one-shot to the animator's own transitions.
    const auto playable = [&](Slot s, bool triggered) {
        return a ? !triggered && m_stateSlots[s] >= 0 : m_clipSlots[s] >= 0;
    };
    // Reload is tested first, so with both bits set (`actions` = 3) it wins over the shot.
    if ((actions & 2u) && playable(Reload, m_reloadTrigger)) {
        playOneShot(Reload);
        return;
    }
    if ((actions & 1u) && playable(Fire, m_fireTrigger)) {
        playOneShot(Fire);
        return;
    }
    const bool oneShot = m_role == kFireRole || m_role == kReloadRole;
    // A running one-shot holds off locomotion until just before its end. Without a known clip or
    // length there is no end to wait for, so locomotion takes over at once.
    if (!oneShot || m_clip < 0 || m_clipLength <= 0.0f || m_clipTime >= m_clipLength - kOneShotEndMargin)
        chooseLocomotion(motion, actions);
    else
        makeForward();
}

void FirstPersonViewmodelAnimation::applyCrouchPose(float weight, float drop)
{
    for (SkinnedMeshRenderer* mesh : meshes()) {
        // The weight is held to 0 to 1, and a negative drop counts as no lift.
        mesh->crouchWeight = std::clamp(weight, 0.0f, 1.0f);
        mesh->crouchFootLift = std::max(drop, 0.0f);
    }
}

} // namespace Solvarin
