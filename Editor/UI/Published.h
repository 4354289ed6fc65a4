#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace Solvarin {

/// A value views observe: every assignment, also of an equal value, is announced to the observers with the
/// new value before it is stored. Main thread only.
template <typename T>
class Published {
public:
    using Observer = std::function<void(const T& newValue)>;

    Published() = default;
    explicit Published(T initial) : m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return m_value; }
    const T& operator()() const { return m_value; }
    void set(T value)
    {
        for (const Observer& observer : m_observers)
            observer(value);
        m_value = std::move(value);
    }
    /// Assigns only when the value differs, so an idle poll causes no redraw.
    void setIfChanged(T value)
    {
        if (!(value == m_value))
            set(std::move(value));
    }
    void observe(Observer observer) { m_observers.push_back(std::move(observer)); }

private:
    T m_value {};
    std::vector<Observer> m_observers;
};

} // namespace Solvarin
