#pragma once

#include <memory>

namespace Solvarin {

/// A non-owning view of a component that hands out a lifetime token (`viewLifetime()`, as `Health`
/// does): it keeps the pointer beside a weak reference to the token and reads as empty once the token
/// expired, so a holder never reaches a component that was removed. Scene execution thread only.
template <class T>
class ComponentView {
public:
    ComponentView() = default;
    explicit ComponentView(T* component) { assign(component); }
    ComponentView& operator=(T* component)
    {
        assign(component);
        return *this;
    }

    /// The component while its token lives; null for an empty view, once the token expired, and for a
    /// component that owned no token when it was assigned.
    T* get() const { return m_owned && !m_lifetime.expired() ? m_component : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    /// Empties the view.
    void reset() { assign(nullptr); }

private:
    void assign(T* component)
    {
        m_component = component;
        m_lifetime = component ? std::weak_ptr<const void>(component->viewLifetime()) : std::weak_ptr<const void>();
        m_owned = component && !m_lifetime.expired();
    }

    T* m_component = nullptr;
    std::weak_ptr<const void> m_lifetime;
    /// Whether the token was still owned when the component was assigned.
    bool m_owned = false;
};

} // namespace Solvarin
