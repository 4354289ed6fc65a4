#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

class Component;
class Entity;

/// A door a component may carry, reached by the legacy door, possession and navigation services through a
/// cross cast of each of an entity's components. No engine component implements it. The order of the
/// operations is part of the contract: keep it.
class LegacyDoorView {
public:
    virtual ~LegacyDoorView() = default;

    /// The component that carries the view.
    virtual Component* doorComponent() = 0;
    virtual bool setDoorFlag(bool flag) = 0;
    virtual bool acceptEntity(Entity* entity) = 0;
    /// The entity a release concerns, or null.
    virtual Entity* releaseSubject() = 0;
    /// UUID text of the release partner; may be empty.
    virtual std::string releasePartnerId() = 0;
    virtual void setReleaseFlag(bool flag) = 0;
    virtual void triggerRelease() = 0;
    /// The entity the door gives out, or null.
    virtual Entity* takeReleased() = 0;
    virtual int32_t accessCode() = 0;
    virtual std::string accessText() = 0;

    /// The entity's first view, in component order, whose carrying component is not queued for removal;
    /// null for a null entity or when there is none.
    static LegacyDoorView* firstLive(const Entity* entity);
};

} // namespace Solvarin
