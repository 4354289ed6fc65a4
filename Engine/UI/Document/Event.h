#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Solvarin {

class Element;

/// Named event parameters ("value", "button", "mouse_x", ...), kept as text.
using EventParameters = std::map<std::string, std::string, std::less<>>;

/// Where a dispatched event is on its way: down to the target's parent,
/// at the target, or back up to the root.
enum class EventPhase { None, Capture, Target, Bubble };

/// One event on its way through the element tree. Lives for one dispatch;
/// listeners must not keep it.
class Event {
public:
    Event(std::string type, Element* target, EventParameters parameters, bool bubbles);

    const std::string& type() const { return m_type; }
    /// The element the event is aimed at.
    Element* target() const { return m_target; }
    /// The element whose listener runs now.
    Element* currentElement() const { return m_current; }
    EventPhase phase() const { return m_phase; }
    bool bubbles() const { return m_bubbles; }

    /// The parameter's text, or null when the event has none of that name.
    const std::string* parameter(std::string_view name) const;
    /// The parameter read as an integer / a number; `fallback` when missing or not a number.
    long long parameterInt(std::string_view name, long long fallback) const;
    float parameterFloat(std::string_view name, float fallback) const;
    const EventParameters& parameters() const { return m_parameters; }

    /// The remaining listeners of the current element still run; no further element is visited.
    void stopPropagation() { m_stopped = true; }
    /// No further listener runs, not even on the current element.
    void stopImmediatePropagation() { m_stopped = m_stoppedNow = true; }
    bool propagationStopped() const { return m_stopped; }
    bool immediatePropagationStopped() const { return m_stoppedNow; }

private:
    friend class Element;

    std::string m_type;
    Element* m_target = nullptr;
    Element* m_current = nullptr;
    EventParameters m_parameters;
    EventPhase m_phase = EventPhase::None;
    bool m_bubbles = true;
    bool m_stopped = false;
    bool m_stoppedNow = false;
};

/// Receives events of the elements it is added to. Elements do not own their
/// listeners: a listener must be removed (or its elements gone) before it dies.
class EventListener {
public:
    virtual ~EventListener() = default;
    /// Called during dispatch, on the thread that dispatches.
    virtual void processEvent(Event& event) = 0;
};

/// A listener that calls a function; an empty function does nothing.
class CallbackEventListener final : public EventListener {
public:
    explicit CallbackEventListener(std::function<void(Event&)> callback)
        : m_callback(std::move(callback))
    {
    }
    void processEvent(Event& event) override
    {
        if (m_callback)
            m_callback(event);
    }

private:
    std::function<void(Event&)> m_callback;
};

} // namespace Solvarin
