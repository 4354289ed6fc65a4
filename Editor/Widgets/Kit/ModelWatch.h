#pragma once

#include "UI/State/Published.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace Solvarin {

/// Calls `refresh` once per turn of the event loop after any watched property changed: observers hear of
/// a change before it is stored, so views read the model only after the turn. Stops observing when
/// destroyed; the model must outlive it. Main thread.
class ModelWatch {
public:
    ModelWatch(QObject* owner, std::function<void()> refresh) : m_owner(owner), m_refresh(std::move(refresh)) {}
    ~ModelWatch()
    {
        for (auto& stop : m_stops)
            stop();
    }
    ModelWatch(const ModelWatch&) = delete;
    ModelWatch& operator=(const ModelWatch&) = delete;

    template <typename T>
    ModelWatch& watch(Published<T>& property)
    {
        const auto id = property.observe([this](const T&) { schedule(); });
        m_stops.push_back([&property, id] { property.stopObserving(id); });
        return *this;
    }

    /// Asks for a refresh on the next turn (once however often asked).
    void schedule()
    {
        if (m_queued)
            return;
        m_queued = true;
        QTimer::singleShot(0, m_owner, [this] {
            m_queued = false;
            m_refresh();
        });
    }

private:
    QObject* m_owner;
    std::function<void()> m_refresh;
    std::vector<std::function<void()>> m_stops;
    bool m_queued = false;
};

} // namespace Solvarin
