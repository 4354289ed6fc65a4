#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace Solvarin {

/// A value views observe: every assignment, also of an equal value, is announced to the observers with the
/// new value before it is stored. Main thread only.
template <typename T>
class Published {
public:
    using Observer = std::function<void(const T& newValue)>;
    using ObserverId = uint64_t;

    Published() = default;
    explicit Published(T initial) : m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return m_value; }
    const T& operator()() const { return m_value; }
    void set(T value)
    {
        for (const auto& [id, observer] : m_observers)
            observer(value);
        m_value = std::move(value);
    }
    /// Assigns only when the value differs, so an idle poll causes no redraw.
    void setIfChanged(T value)
    {
        if (!(value == m_value))
            set(std::move(value));
    }
    /// The id stops the observer again; views that go before the model must stop theirs.
    ObserverId observe(Observer observer)
    {
        m_observers.emplace(++m_lastId, std::move(observer));
        return m_lastId;
    }
    void stopObserving(ObserverId id) { m_observers.erase(id); }

private:
    T m_value {};
    std::map<ObserverId, Observer> m_observers;
    ObserverId m_lastId = 0;
};

} // namespace Solvarin
