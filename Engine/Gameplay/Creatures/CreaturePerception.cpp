/*
 * Decides what one creature sees and hears of one target at a time, keeping a model of the scene's
 * cells and portals between calls. Publishing puts a noise into the scene's ring buffer; an
 * observation tests sight by raycasts, then walks the ring from the last sequence number it
 * consumed. A noise is rated by its direct line and by the cheapest chain of portals between the
 * two cells, and the stronger rating counts. The model stores raw pointers, so each use looks the
 * entity up by id and compares before reading. Observing rebuilds the model when the creature's
 * scene changes.
 */
#include "Gameplay/Creatures/CreaturePerception.h"

#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Gameplay/Creatures/CreatureCells.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/GameplayNoise.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Solvarin {

namespace {

using Math::Vector3;

// Cost of a portal direction that the path search has not reached.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float penalty(float transmission)
{
    return transmission < 0.001f ? 6.9077554f : -std::log(std::min(transmission, 1.0f));
}

// Line of sight from `from` to `to`: clear, or the first body hit is the target's own.
bool clearTo(const PhysicsWorld& world, const Vector3& from, const Vector3& to, const Entity* creature,
    const Entity* target)
{
    // The points must lie apart, since the offset is divided by its length; observe tests the
    // squared distance before calling.
    const Vector3 offset = to - from;
    const float length = offset.length();
    PhysicsRaycastHit hit;
    return !world.raycast(from, offset / length, length, hit, CreaturePerception::kRayMask, false, creature)
        || hit.entity == target;
}

} // namespace

NavigationDoor* CreaturePerception::FindNavigationDoor(Entity* entity)
{
    return CreatureCells::availableDoor(entity);
}

// Moves the read position to the scene's current publish count, so noises published before this
// call are not heard by the next observation. Without a creature or scene it restarts at 0.
void CreaturePerception::rebind(const Entity* creature)
{
    Scene* owner = creature ? creature->getScene() : nullptr;
    lastNoiseSequence = owner ? owner->getGameplayNoise().publishCount : 0;
}

// Kinds come in as 1 to 4 and are stored as 0 to 3, the numbering observe tests. The source has to
// be the emitting entity's UUID text, because observe compares it with the target's.
bool CreaturePerception::publishNoise(
    Scene& scene, uint32_t kind, const Math::Vector3& position, const std::string& source, float loudness)
{
    // Written as a negated comparison so that a NaN loudness is refused too; infinity passes that
    // test and needs its own.
    if (kind < 1 || kind > 4 || !(loudness > 0.0f) || !std::isfinite(loudness) || source.empty())
        return false;
    scene.getGameplayNoise().publish(kind - 1, position, source, loudness);
    return true;
}

// Rebuilds cells and apertures from scratch. Apertures refer to cells by their index in the list,
// so the two must be filled together and the cell order must not change afterwards.
void CreaturePerception::bindScene(Scene& owner)
{
    scene = &owner;
    sceneId = owner.getUUID().value();
    doorByLeaf = CreatureCells::doorLeaves(owner);
    cells.clear();
    apertures.clear();
    std::unordered_map<std::string, int32_t> index;
    for (const auto& entity : owner.getEntities()) {
        if (auto* cell = entity ? entity->getComponent<VisibilityCell>() : nullptr) {
            index[entity->getUUIDString()] = static_cast<int32_t>(cells.size());
            cells.push_back({entity.get(), cell, entity->getUUIDString()});
        }
    }
    // A second pass, because a portal may come before its cells in the entity list and needs their
    // indices.
    for (const auto& entity : owner.getEntities()) {
        auto* portal = entity ? entity->getComponent<VisibilityPortal>() : nullptr;
        if (!portal)
            continue;
        const auto a = index.find(portal->cellA);
        const auto b = index.find(portal->cellB);
        // A portal naming a cell the scene lacks joins nothing.
        if (a == index.end() || b == index.end())
            continue;
        apertures.push_back({a->second, b->second,
            entity->getTransform()->getWorldMatrix().transformPoint(portal->center), portal,
            entity->getUUIDString()});
    }
}

// Index of the active cell containing the position, or -1. Among overlapping cells the highest
// priority wins, then the smaller footprint; on a full tie the earlier one stays.
int32_t CreaturePerception::cellAt(const Math::Vector3& position) const
{
    if (!scene)
        return -1;
    int32_t best = -1;
    const VisibilityCell* winner = nullptr;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Cells removed since the model was built are skipped, never read.
        Entity* entity = CreatureCells::entityNamed(*scene, cells[i].id);
        if (entity != cells[i].entity || !entity->isActiveInHierarchy())
            continue;
        const auto* cell = entity->getComponent<VisibilityCell>();
        if (cell != cells[i].cell || !CreatureCells::contains(*entity, *cell, position))
            continue;
        if (!winner || cell->priority > winner->priority
            || (cell->priority == winner->priority
                && CreatureCells::footprint(*cell) < CreatureCells::footprint(*winner))) {
            winner = cell;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

// Dijkstra search over portals, returning exp(-cost) of the cheapest chain or 0 if none connects
// the cells. Cost is distance times 3 / radius plus the penalty of each portal crossed. With
// radius 10, one portal of transmission 0.9, 2 units from the eye and 3 from the noise, the cost
// is 1.5 + 0.105 and the strength about 0.2. The radius must be above zero.
float CreaturePerception::pathStrength(
    int32_t creatureCell, int32_t noiseCell, const Math::Vector3& eye, const Math::Vector3& noise, float radius)
{
    // Each portal has two nodes, one per direction: 2i crosses from cellA to cellB, 2i + 1 from
    // cellB to cellA.
    const size_t count = m_transmissions.size() * 2;
    const float scale = 3.0f / radius;
    m_costs.assign(count, kInfinity);
    m_visited.assign(count, 0);
    for (size_t i = 0; i < m_transmissions.size(); ++i) {
        const Transmission& t = m_transmissions[i];
        const float start = (eye - t.position).length() * scale + penalty(t.transmission);
        if (t.cellA == creatureCell)
            m_costs[2 * i] = start;
        if (t.cellB == creatureCell)
            m_costs[2 * i + 1] = start;
    }
    float bestTotal = kInfinity;
    for (;;) {
        size_t picked = count;
        for (size_t n = 0; n < count; ++n) {
            if (!m_visited[n] && (picked == count || m_costs[n] < m_costs[picked]))
                picked = n;
        }
        // No remaining node can improve the result once the cheapest costs as much as the best
        // total, since further legs and penalties only add.
        if (picked == count || !std::isfinite(m_costs[picked]) || m_costs[picked] >= bestTotal)
            break;
        m_visited[picked] = 1;
        const Transmission& from = m_transmissions[picked / 2];
        const int32_t far = picked % 2 == 0 ? from.cellB : from.cellA;
        // Reaching the noise's cell does not end the search: another portal into it may lie nearer
        // to the noise.
        if (far == noiseCell)
            bestTotal = std::min(bestTotal, m_costs[picked] + (from.position - noise).length() * scale);
        for (size_t j = 0; j < m_transmissions.size(); ++j) {
            const Transmission& next = m_transmissions[j];
            size_t node = count;
            if (next.cellA == far)
                node = 2 * j;
            else if (next.cellB == far)
                node = 2 * j + 1;
            if (node == count || m_visited[node])
                continue;
            const float cost
                = m_costs[picked] + (from.position - next.position).length() * scale + penalty(next.transmission);
            m_costs[node] = std::min(m_costs[node], cost);
        }
    }
    return std::isfinite(bestTotal) ? std::exp(-bestTotal) : 0.0f;
}

// Returns a default observation, leaving the noise read position alone, when creature, target,
// scene or physics world is missing. Otherwise sight is settled first, because a seen target's
// position takes precedence over a heard one.
CreaturePerception::Observation CreaturePerception::observe(
    Entity* creature, Entity* target, float range, bool loudEars, bool alert, float facingOffset)
{
    Observation seen {};
    Scene* owner = creature && target ? creature->getScene() : nullptr;
    PhysicsWorld* world = owner ? owner->getPhysicsWorld() : nullptr;
    if (!world)
        return seen;
    // The UUID is compared as well, since a new scene can occupy the address of a destroyed one.
    if (owner != scene || owner->getUUID().value() != sceneId)
        bindScene(*owner);

    const Vector3 p = creature->getTransform()->getPosition();
    const Vector3 t = target->getTransform()->getPosition();
    const auto* body = creature->getComponent<CharacterController>();
    const auto* targetBody = target->getComponent<CharacterController>();
    const Vector3 eye = p + Vector3::Up * (body ? body->height * 0.28f : 0.4f);
    const float aimOffset = targetBody ? targetBody->height * 0.18f : 0.3f;
    const float distance = (t - p).length();

    const Vector3 ahead = facingOffset == 0.0f
        ? Vector3::Forward
        : Math::Quaternion::FromAxisAngle(Vector3::Up, -facingOffset * std::numbers::pi_v<float> / 180.0f)
            * Vector3::Forward;
    Vector3 facing = creature->getTransform()->getRotation() * ahead;
    facing = Vector3 {facing.x, 0.0f, facing.z}.normalized();
    const Vector3 flat {t.x - p.x, 0.0f, t.z - p.z};
    // Almost directly above or below, the horizontal direction is meaningless, so the target
    // counts as straight ahead.
    const float facingDot = flat.lengthSquared() < 0.01f ? 1.0f : facing.dot(flat.normalized());

    // The view reaches about 72 degrees to either side, or about 104 when alert. Closer than 2.3
    // units direction is ignored, but the range still applies.
    if (distance <= range && (distance < 2.3f || facingDot >= (alert ? -0.25f : 0.3f))) {
        const Vector3 aim = t + Vector3::Up * aimOffset;
        // A child collider of the target blocks the first ray; the second, to the body's origin, decides.
        const bool visible = (aim - eye).lengthSquared() < 0.001f || clearTo(*world, eye, aim, creature, target)
            || (t - eye).lengthSquared() < 0.001f || clearTo(*world, eye, t, creature, target);
        if (visible) {
            seen.seen = true;
            seen.position = t;
        }
    }

    const int32_t creatureCell = cellAt(p);
    // Refilled on each call because doors move. Outside any cell the list stays empty and noises
    // are rated by the direct line alone.
    m_transmissions.clear();
    if (creatureCell >= 0) {
        for (const Aperture& aperture : apertures) {
            Entity* portalEntity = CreatureCells::entityNamed(*owner, aperture.id);
            const auto* portal = portalEntity ? portalEntity->getComponent<VisibilityPortal>() : nullptr;
            if (!portal || portal != aperture.portal)
                continue;
            // The blocker may be the door entity itself or one of its leaves; the leaf map leads
            // from the latter to the door.
            NavigationDoor* door = FindNavigationDoor(CreatureCells::entityNamed(*owner, portal->blockerEntity));
            if (!door) {
                const auto leaf = doorByLeaf.find(portal->blockerEntity);
                if (leaf != doorByLeaf.end())
                    door = FindNavigationDoor(CreatureCells::entityNamed(*owner, leaf->second));
            }
            // A half-open door gives 0.5 * 0.54 + 0.38 = 0.65.
            const float transmission
                = door ? door->navigationOpenFraction() * 0.54f + 0.38f : (portal->open ? 0.9f : 0.28f);
            m_transmissions.push_back({aperture.cellA, aperture.cellB, aperture.position, transmission});
        }
    }

    const GameplayNoiseBuffer& ring = owner->getGameplayNoise();
    const uint64_t counter = ring.publishCount;
    const uint64_t capacity = GameplayNoiseBuffer::kCapacity;
    const std::string& source = target->getUUIDString();
    const float now = Time::s_Time;
    float best = 0.0f;
    // Starts after the last consumed noise, or at the oldest one the ring can still hold. Taking
    // the larger of counter and capacity keeps the unsigned subtraction from wrapping: with a
    // capacity of 8, a counter of 20 gives 13 and a counter of 3 gives 1.
    const uint64_t first = std::max(lastNoiseSequence + 1, std::max(counter, capacity) - (capacity - 1));
    const float loudnessScale = loudEars ? 1.35f : 1.0f;
    size_t slot = static_cast<size_t>((first - 1) % capacity);
    for (uint64_t k = first; k <= counter; ++k, slot = slot + 1 == capacity ? 0 : slot + 1) {
        const GameplayNoise& noise = ring.records[slot];
        const float age = now - noise.time;
        // The sequence check drops a slot that holds a record other than number k.
        if (!(age >= 0.0f && age <= kHearingWindow) || noise.sequence != k || noise.kind > 3
            || noise.source != source)
            continue;
        const bool floorLevel = noise.kind <= 1;
        const Vector3 np = noise.position + Vector3::Up * (floorLevel ? 0.35f : 0.0f);
        const float radius = noise.radius * loudnessScale;
        const Vector3 toNoise = np - eye;
        // Most noises are out of earshot: spare them the square root.
        if (!(toNoise.lengthSquared() < radius * radius))
            continue;
        const float dist = toNoise.length();
        // Not redundant: squaring hides a negative radius, and rounding can make the root equal
        // the radius. Past this point the radius is positive and dist / radius is below 1.
        if (!(dist < radius))
            continue;
        float muffling = 1.0f;
        PhysicsRaycastHit hit;
        if (dist * dist > 0.001f && world->raycast(eye, toNoise / dist, dist, hit, kRayMask, false, creature)
            && hit.entity != target) {
            // A blocked line keeps 0.18 of the strength, or 0.42 and up through a door leaf,
            // depending on how far it is open. Over 4 units of height difference cut that to 0.35
            // of itself.
            float base = 0.18f;
            if (hit.entity) {
                const auto leaf = doorByLeaf.find(hit.entity->getUUIDString());
                NavigationDoor* door = leaf == doorByLeaf.end()
                    ? nullptr
                    : FindNavigationDoor(CreatureCells::entityNamed(*owner, leaf->second));
                if (door)
                    base = door->navigationOpenFraction() * 0.43f + 0.42f;
            }
            muffling = std::abs(np.y - eye.y) > 4.0f ? base * 0.35f : base;
        }
        float through = 0.0f;
        if (creatureCell >= 0 && !m_transmissions.empty()) {
            const int32_t noiseCell = cellAt(np);
            if (noiseCell >= 0 && noiseCell != creatureCell)
                through = pathStrength(creatureCell, noiseCell, eye, np, radius);
        }
        const float strength = std::max((1.0f - dist / radius) * muffling, through);
        // Kind 2 is noticed at weaker strengths. At 4 units with radius 10 behind a wall, the
        // direct rating is 0.6 * 0.18 = 0.108: enough for kind 2, too weak for the others.
        const float threshold = noise.kind == 2 ? 0.055f : 0.16f;
        // Equal strength passes, so the later of two equally strong noises sets the position.
        if (strength < threshold || strength < best)
            continue;
        seen.heard = true;
        seen.strength = strength;
        best = strength;
        if (!seen.seen) {
            seen.position = noise.position;
            // Lifts a floor-level noise to body height, for example by 1.04 for a controller 2
            // units tall.
            if (floorLevel)
                seen.position.y += body ? body->height * 0.5f + 0.04f : 1.0f;
        }
    }
    // Marks the noises up to the counter as consumed, including those that were too faint, so each
    // is rated at most once between rebinds.
    lastNoiseSequence = counter;
    return seen;
}

} // namespace Solvarin
