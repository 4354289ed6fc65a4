/*
 * Runs section reads one at a time and discards outdated answers. read tags a request with the
 * serial of its key, then starts it or parks it in the single waiting slot; the completion clears
 * the running flag, starts the parked request and applies its own answer if the serial still
 * matches. Callbacks hold the shared state weakly, so a late answer is dropped once the reader is
 * gone.
 */
#include "UI/Inspector/InspectorReadback.h"

#include "UI/State/EditorServices.h"

namespace Solvarin {

namespace {
// Main thread only, as every reader is.
int s_readsInFlight = 0;
} // namespace

struct InspectorReadback::State {
    Fetch fetch;
    uint64_t serial = 0;
    std::optional<std::string> identity;
    bool running = false;
    std::function<void()> pending;
};

InspectorReadback::InspectorReadback(Fetch fetch) : m_state(std::make_shared<State>())
{
    m_state->fetch = std::move(fetch);
}

InspectorReadback::InspectorReadback(EditorBridge& bridge, EditorScheduler& scheduler)
    : InspectorReadback(bridgeFetch(bridge, scheduler))
{
}

InspectorReadback::~InspectorReadback()
{
    m_state->pending = nullptr;
}

InspectorReadback::Fetch InspectorReadback::bridgeFetch(EditorBridge& bridge, EditorScheduler&)
{
    return bridgeFetch(bridge);
}

InspectorReadback::Fetch InspectorReadback::bridgeFetch(EditorBridge& bridge)
{
    // The bridge completes on the main queue itself; a second hop would only delay the answer a turn.
    return [&bridge](const std::string& uuid, const std::string& section, Completion completion) {
        bridge.readInspectorForEntity(uuid, section, [completion = std::move(completion)](nlohmann::json answer) {
            completion(answer.is_object() ? std::move(answer) : nlohmann::json::object());
        });
    };
}

void InspectorReadback::read(const std::string& uuid, const std::string& section,
    std::function<void(const nlohmann::json&)> apply)
{
    State& state = *m_state;
    std::string key = uuid;
    // The separator keeps "ab" + "c" apart from "a" + "bc".
    key.push_back('\0');
    key += section;
    // Repeating the same key keeps the serial, so an answer already under way still counts.
    if (!state.identity || *state.identity != key) {
        ++state.serial;
        state.identity = std::move(key);
    }
    const uint64_t generation = state.serial;
    std::weak_ptr<State> weak = m_state;
    // A request starts a fetch whose completion first starts the waiting request, then applies if current.
    auto start = std::make_shared<std::function<void()>>();
    *start = [weak, uuid, section, generation, apply = std::move(apply)] {
        const std::shared_ptr<State> owner = weak.lock();
        if (!owner)
            return;
        owner->running = true;
        ++s_readsInFlight;
        owner->fetch(uuid, section, [weak, generation, apply](nlohmann::json answer) {
            // Decremented before the owner check, so the count stays right when the reader is
            // gone.
            --s_readsInFlight;
            const std::shared_ptr<State> current = weak.lock();
            if (!current)
                return;
            // Must precede next(), which sets the flag again.
            current->running = false;
            if (std::function<void()> next = std::exchange(current->pending, nullptr))
                next();
            // If read A has serial 1 and B then takes 2, A's answer starts B and fails this test.
            if (generation == current->serial)
                apply(answer);
        });
    };
    // A newer request replaces the waiting one, whose apply then never runs.
    if (state.running) {
        state.pending = [start] { (*start)(); };
        return;
    }
    (*start)();
}

int InspectorReadback::readsInFlight()
{
    return s_readsInFlight;
}

void InspectorReadback::cancel()
{
    // The running flag stays as it is: a read after cancel still waits for a fetch in flight.
    ++m_state->serial;
    m_state->identity.reset();
    m_state->pending = nullptr;
}

} // namespace Solvarin
