#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

class Component;
class Entity;

/// The weapon equipment a component may carry, reached by the legacy equipment services through a cross
/// cast of each of an entity's components. No engine component implements it. The order of the
/// operations is part of the contract: keep it.
class LegacyEquipmentView {
public:
    virtual ~LegacyEquipmentView() = default;

    /// The component that carries the view.
    virtual Component* equipmentComponent() = 0;
    /// Kept for the order; no service calls it.
    virtual void reservedOperation() { }
    /// "shotgun" makes a gun of kind 2, every other name kind 1.
    virtual std::string weaponName() const = 0;
    virtual int32_t secondaryCount() const = 0;
    virtual int32_t primaryCount() const = 0;
    /// Hands the gun `amount` of ammunition; answers what it did with it.
    virtual int32_t applyAmmunition(int32_t amount) = 0;
    virtual void refreshEquipment() = 0;
    virtual uint32_t attachmentFlags() const = 0;
    virtual std::string firstAttachmentText() const = 0;
    virtual std::string secondAttachmentText() const = 0;
    virtual bool firstAttachmentOn() const = 0;
    virtual bool secondAttachmentOn() const = 0;
    virtual void setFirstAttachment(bool on) = 0;
    virtual void setSecondAttachment(bool on) = 0;
    virtual float viewmodelWeight() const = 0;
    /// `weight` from 0 to 1.
    virtual void setViewmodelWeight(float weight) = 0;
    virtual void triggerViewmodel() = 0;
    virtual void settleViewmodel() = 0;

    /// The entity's first view, in component order, whose carrying component is not queued for removal;
    /// null for a null entity or when there is none.
    static LegacyEquipmentView* firstLive(const Entity* entity);
};

} // namespace Solvarin
