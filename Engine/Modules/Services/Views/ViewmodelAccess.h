#pragma once

#include <cstdint>
#include <vector>

namespace Solvarin {

class Entity;
class Scene;

/// First-person viewmodels as the runtime UI and the editor reach them, whoever implements them: a
/// viewmodel is a module component whose type declares both actions "viewmodel.retain_hidden" and
/// "viewmodel.release_hidden". Scene execution thread only.
namespace ViewmodelAccess {

/// Asks every viewmodel of a scene to stay hidden and releases exactly those that agreed.
class Suppression {
public:
    /// One granted hide: the viewmodel's module entity handle and its component instance id.
    struct Record {
        uint64_t entity = 0;
        uint64_t component = 0;
    };

    Suppression() = default;
    /// `reset()`.
    ~Suppression();
    Suppression(const Suppression&) = delete;
    Suppression& operator=(const Suppression&) = delete;

    /// Releases what is held, then hides every viewmodel of an entity active in its hierarchy, in the
    /// scene's entity order, recording those whose retain action answers success. Nothing is hidden in a
    /// scene being torn down. Destruction a provider causes is settled when the walk ends.
    void begin(Scene& scene);
    /// Releases every record once, in order, and empties the list; records whose entity or component
    /// has gone are skipped, and a provider that throws does not stop the others.
    void reset();
    /// The granted hides, in the order they were granted.
    const std::vector<Record>& records() const { return m_records; }

private:
    std::vector<Record> m_records;
};

/// The entity that carries a viewmodel entity's visual: the first viewmodel component of `entity` whose
/// module field "visualEntityUUID" is a non-empty text naming an entity of the same scene. Null otherwise,
/// for null and for an entity without a scene.
Entity* authoringVisual(Entity* entity);

} // namespace ViewmodelAccess

} // namespace Solvarin
