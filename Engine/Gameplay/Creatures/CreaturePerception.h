#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Entity;
class NavigationDoor;
class Scene;
class VisibilityCell;
class VisibilityPortal;

/// Whether one creature sees and hears one target: range, view cone and line of sight, and the scene's
/// gameplay noises heard directly (muffled by what lies between) or through visibility cells and portals.
/// One per observing actor, kept between calls. Scene execution thread only.
class CreaturePerception {
public:
    /// Every layer but 7.
    static constexpr uint32_t kRayMask = 0xFFFFFF7Fu;
    /// Noises older than this many seconds are not heard.
    static constexpr float kHearingWindow = 2.0f;

    /// A visibility cell of the model. The pointers are re-checked through `id` before use, so a removed
    /// cell is skipped rather than read.
    struct Cell {
        Entity* entity = nullptr;
        VisibilityCell* cell = nullptr;
        std::string id;
    };
    /// A portal joining two known cells; `position` is the world position of its centre.
    struct Aperture {
        int32_t cellA = -1;
        int32_t cellB = -1;
        Math::Vector3 position;
        VisibilityPortal* portal = nullptr;
        std::string id;
    };
    /// What one `observe` found.
    struct Observation {
        bool seen = false;
        bool heard = false;
        /// Where the target is believed to be.
        Math::Vector3 position;
        /// How strongly it was heard, 0 to 1.
        float strength = 0.0f;
    };

    /// Looks for the target from the creature. `range` in metres bounds sight; `loudEars` widens every noise
    /// by 1.35; `alert` widens the view cone; `facingOffset` (degrees) turns the creature's facing. The empty
    /// observation (and nothing processed) without creature, target, scene or physics world.
    Observation observe(Entity* creature, Entity* target, float range, bool loudEars, bool alert,
        float facingOffset);
    /// Index of the active cell containing the position, -1 when none (or before the first `observe`).
    int32_t cellAt(const Math::Vector3& position) const;
    /// The first component of the entity that is a `NavigationDoor` reporting `navigationAvailable`.
    static NavigationDoor* FindNavigationDoor(Entity* entity);
    /// Skips every noise the creature's scene holds now (0 without creature or scene).
    void rebind(const Entity* creature);
    /// Writes a noise into the scene's ring for perception to hear: kinds 1 to 4 become categories 0 to 3;
    /// any other kind, a loudness not above 0 or an empty source writes nothing (false).
    static bool publishNoise(Scene& scene, uint32_t kind, const Math::Vector3& position, const std::string& source,
        float loudness);

    /// Highest noise sequence already processed.
    uint64_t lastNoiseSequence = 0;
    /// Scene the model below was built for.
    Scene* scene = nullptr;
    uint64_t sceneId = 0;
    std::unordered_map<std::string, std::string> doorByLeaf;
    std::vector<Cell> cells;
    std::vector<Aperture> apertures;

private:
    struct Transmission {
        int32_t cellA;
        int32_t cellB;
        Math::Vector3 position;
        float transmission;
    };

    void bindScene(Scene& scene);
    /// Shortest path over portal sides from the creature's cell to the noise's, as exp(-cost); 0 without one.
    float pathStrength(int32_t creatureCell, int32_t noiseCell, const Math::Vector3& eye,
        const Math::Vector3& noise, float radius);

    // Scratch of one `observe`, kept to spare allocations.
    std::vector<Transmission> m_transmissions;
    std::vector<float> m_costs;
    std::vector<uint8_t> m_visited;
};

} // namespace Solvarin
