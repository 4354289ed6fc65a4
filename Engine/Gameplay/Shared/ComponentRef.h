#pragma once

#include <cstdint>

namespace Solvarin {

class Component;
class Scene;

/// A component named by identity (its entity's UUID and its instance id) rather than by address, for
/// components that something holds without owning: a component removed meanwhile resolves to null
/// instead of a freed pointer. Scene execution thread only.
struct ComponentRef {
    uint64_t entityUUID = 0;
    uint64_t instanceId = 0;

    /// Names `component`; empty for null or a component without an entity.
    static ComponentRef of(const Component* component);
    /// The component in `scene` while its entity holds it and it is not being removed; else null.
    Component* resolve(const Scene* scene) const;
    /// `resolve` cast to `T` (null when of another type).
    template<class T> T* resolveAs(const Scene* scene) const { return dynamic_cast<T*>(resolve(scene)); }
    bool empty() const { return instanceId == 0; }
    void reset() { *this = ComponentRef {}; }
};

} // namespace Solvarin
