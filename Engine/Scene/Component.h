#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace Solvarin {

class Entity;
class Scene;
struct BallisticImpactContext;
struct PhysicsContact;
class Serializer;
class Deserializer;

/// Next component instance id (first 1, never 0). Lock-free; any thread.
uint64_t AllocateComponentInstanceId();
/// Next fast type id (first 0). Lock-free; any thread.
uint64_t AllocateComponentFastTypeId();
/// Dense per-type id keyed by the run-time type name; guarded by one
/// process-wide mutex. Reached through `ComponentFastTypeId<T>`.
uint64_t ResolveComponentFastTypeId(const std::type_info& type);

/// Fast type id of T, resolved once per process and then read without a lock.
template<typename T> uint64_t ComponentFastTypeId()
{
    static const uint64_t id = ResolveComponentFastTypeId(typeid(T));
    return id;
}

/// Fast type id of module components: they have no fast slot.
inline constexpr uint64_t kNoFastTypeId = ~uint64_t(0);

/// Abstract base of everything an entity carries. Owned by exactly one entity;
/// used only on the scene execution thread (construction may happen anywhere).
class Component {
public:
    /// Lifecycle mask bit 0: `OnStart` in a first sweep before the others.
    static constexpr uint32_t EarlyStart = 1u;
    /// Lifecycle mask bit 1: `OnUpdate` in a first sweep before the others.
    static constexpr uint32_t EarlyUpdate = 2u;

    /// Per-frame hooks, as `frameHooks` bits.
    static constexpr uint32_t HookUpdate = 1u << 0;
    static constexpr uint32_t HookFixedUpdate = 1u << 1;
    static constexpr uint32_t HookLateUpdate = 1u << 2;
    static constexpr uint32_t HookPostAnimation = 1u << 3;
    static constexpr uint32_t HookEndFrame = 1u << 4;
    static constexpr uint32_t HookPresentationUpdate = 1u << 5;
    static constexpr uint32_t HookPrepareRender = 1u << 6;
    static constexpr uint32_t HookEditorUpdate = 1u << 7;
    /// Any of the six contact hooks (not per frame: physics skips entities without it).
    static constexpr uint32_t HookContacts = 1u << 8;
    static constexpr uint32_t AllFrameHooks = (1u << 9) - 1u;

    Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Slot order matters to game modules: keep it.
    virtual ~Component();
    virtual void OnCreate() { }
    virtual void OnStart() { }
    virtual void OnDestroy() { }
    virtual void OnEnable() { }
    virtual void OnDisable() { }
    virtual void OnUpdate(float /*dt*/) { }
    virtual void OnFixedUpdate(float /*fixedDt*/) { }
    virtual void OnLateUpdate(float /*dt*/) { }
    virtual void OnPostAnimation(float /*dt*/) { }
    virtual void OnEndFrame(float /*dt*/) { }
    virtual void OnEditorUpdate(float /*dt*/) { }
    virtual void OnPrepareRender() { }
    /// Bitwise OR of `EarlyStart` / `EarlyUpdate`; other bits are carried only.
    virtual uint32_t lifecyclePhases() const { return 0; }
    /// Policy bits a game module registered for the component's type; 0 for
    /// built-in components. Bit 0: does not stop the entity being static geometry.
    virtual uint32_t componentPolicies() const { return 0; }
    virtual void OnDamageImpact(const BallisticImpactContext& /*context*/) { }
    virtual void OnCollisionEnter(const PhysicsContact& /*contact*/) { }
    virtual void OnCollisionStay(const PhysicsContact& /*contact*/) { }
    virtual void OnCollisionExit(const PhysicsContact& /*contact*/) { }
    virtual void OnTriggerEnter(const PhysicsContact& /*contact*/) { }
    virtual void OnTriggerStay(const PhysicsContact& /*contact*/) { }
    virtual void OnTriggerExit(const PhysicsContact& /*contact*/) { }
    /// Class name without namespace (module components: the module type's name).
    virtual std::string getTypeName() const = 0;
    /// Run-time identity of the concrete class.
    virtual std::type_index getTypeIndex() const = 0;
    /// `ComponentFastTypeId<T>()`, or `kNoFastTypeId` for module components.
    virtual uint64_t getFastTypeId() const = 0;
    virtual void OnPresentationUpdate(float /*dt*/) { }
    virtual void serialize(Serializer& /*out*/) { }
    virtual void deserialize(Deserializer& /*in*/) { }
    virtual void OnBeforeAudioUpdate(float /*dt*/) { }
    virtual bool groupsInsetShadows() const { return false; }
    /// Called once by `Entity::attachComponent` when it takes the component in;
    /// module components bind their parameters here.
    virtual void registerParameters() { }
    /// The first before-audio presentation sweep, ahead of every component's
    /// `OnBeforeAudioUpdate`; module components run their presentation callback here.
    virtual void OnBeforeAudioPresentation(float /*dt*/) { }
    /// The per-frame hooks the concrete class overrides (`Hook*` bits); entities
    /// skip calling the others, which are empty. All bits unless the class
    /// declares its identity with `SOLVARIN_COMPONENT_TYPE`.
    virtual uint32_t frameHooks() const { return AllFrameHooks; }

    /// Stores the flag and calls `OnEnable` / `OnDisable` when it changes, whatever
    /// the entity's or scene's state. Enabling an unstarted component asks its
    /// entity for a start pass.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    /// Switches the component off for as long as another one needs it off (a creature plays its clips
    /// itself), keeping the flag from before; a second hold keeps the first one's flag.
    void holdDisabled();
    /// Ends a hold: the flag from before it comes back. Nothing without a hold.
    void releaseHold();
    /// The flag a scene file records: the one from before a hold, else the current one.
    bool authoredEnabled() const { return m_heldEnabled >= 0 ? m_heldEnabled == 1 : m_enabled; }

    /// Owning entity; null until attached, never changed afterwards.
    Entity* getEntity() const { return m_entity; }
    uint64_t getInstanceId() const { return m_instanceId; }
    bool isStarted() const { return m_started; }
    /// Sets or clears the started flag (the scene sets it before `OnStart`).
    void markStarted(bool started = true)
    {
        m_started = started;
        bumpFrameStateVersion();
    }
    bool isRemovalPending() const { return m_removalPending; }
    /// Set by components whose `OnDestroy` must hide them from searches (cameras).
    bool isDestroyed() const { return m_destroyed; }

    /// Moves on every change that can alter which components a scene's per-frame
    /// passes call, or in which order: activity, hierarchy, enabling, start
    /// state, attachment, destruction, scene membership. Scenes keep their hook
    /// lists while it stands still. Any thread.
    static uint64_t frameStateVersion() { return s_frameStateVersion.load(std::memory_order_relaxed); }
    static void bumpFrameStateVersion() { s_frameStateVersion.fetch_add(1, std::memory_order_relaxed); }

    /// Enabled and not pending removal (pending removal counts only while the
    /// owning entity is in a scene).
    bool takesPart() const;

protected:
    void markDestroyed() { m_destroyed = true; }
    /// For a companion that stands for another component on its entity without being attached:
    /// answers `getEntity` with that entity. Attached components never call it.
    void bindEntity(Entity* entity) { m_entity = entity; }

private:
    friend class Entity;
    friend class Scene;

    static std::atomic<uint64_t> s_frameStateVersion;

    Entity* m_entity = nullptr;
    bool m_enabled = true;
    bool m_started = false;
    bool m_removalPending = false;
    bool m_destroyed = false;
    /// The flag from before `holdDisabled` (0 or 1); -1 without a hold.
    int8_t m_heldEnabled = -1;
    /// `frameHooks()`, read once when the entity takes the component in.
    uint16_t m_frameHooks = AllFrameHooks;
    uint64_t m_instanceId;
};

/// `bit` unless the hook's pointer-to-member type `Declared` still names `Component`.
template<typename Declared, typename Default> constexpr uint32_t OverriddenHookBit(uint32_t bit)
{
    return std::is_same_v<Declared, Default> ? 0u : bit;
}

/// The `Component::Hook*` bits of the per-frame hooks that T or a base between
/// it and `Component` overrides: `&T::Hook` names the class that last declared it.
template<typename T> constexpr uint32_t ComponentFrameHooks()
{
    using Tick = void (Component::*)(float);
    using Render = void (Component::*)();
    using Contact = void (Component::*)(const PhysicsContact&);
    constexpr uint32_t contacts = OverriddenHookBit<decltype(&T::OnCollisionEnter), Contact>(1u)
        | OverriddenHookBit<decltype(&T::OnCollisionStay), Contact>(1u)
        | OverriddenHookBit<decltype(&T::OnCollisionExit), Contact>(1u)
        | OverriddenHookBit<decltype(&T::OnTriggerEnter), Contact>(1u)
        | OverriddenHookBit<decltype(&T::OnTriggerStay), Contact>(1u)
        | OverriddenHookBit<decltype(&T::OnTriggerExit), Contact>(1u);
    return (contacts ? Component::HookContacts : 0u)
        | OverriddenHookBit<decltype(&T::OnUpdate), Tick>(Component::HookUpdate)
        | OverriddenHookBit<decltype(&T::OnFixedUpdate), Tick>(Component::HookFixedUpdate)
        | OverriddenHookBit<decltype(&T::OnLateUpdate), Tick>(Component::HookLateUpdate)
        | OverriddenHookBit<decltype(&T::OnPostAnimation), Tick>(Component::HookPostAnimation)
        | OverriddenHookBit<decltype(&T::OnEndFrame), Tick>(Component::HookEndFrame)
        | OverriddenHookBit<decltype(&T::OnPresentationUpdate), Tick>(Component::HookPresentationUpdate)
        | OverriddenHookBit<decltype(&T::OnPrepareRender), Render>(Component::HookPrepareRender)
        | OverriddenHookBit<decltype(&T::OnEditorUpdate), Tick>(Component::HookEditorUpdate);
}

} // namespace Solvarin

/// The identity of a built-in component type (name, type, fast id) and the
/// per-frame hooks it overrides; put in the class body.
#define SOLVARIN_COMPONENT_TYPE(TypeName)                                                                    \
public:                                                                                                      \
    std::string getTypeName() const override                                                                 \
    {                                                                                                        \
        return #TypeName;                                                                                    \
    }                                                                                                        \
    std::type_index getTypeIndex() const override                                                            \
    {                                                                                                        \
        return std::type_index(typeid(TypeName));                                                            \
    }                                                                                                        \
    uint64_t getFastTypeId() const override                                                                  \
    {                                                                                                        \
        return ::Solvarin::ComponentFastTypeId<TypeName>();                                                  \
    }                                                                                                        \
    uint32_t frameHooks() const override                                                                     \
    {                                                                                                        \
        /* A subclass that does not declare its own identity may override more. */                           \
        return typeid(*this) == typeid(TypeName) ? ::Solvarin::ComponentFrameHooks<TypeName>()               \
                                                 : ::Solvarin::Component::AllFrameHooks;                     \
    }                                                                                                        \
                                                                                                             \
private:
