#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

class EditorBridge;
class EditorScheduler;

/// Reads one inspector section of one entity through a fetch operation, with at most one read in flight
/// and one request waiting; an answer is applied only while its entity-and-section key is still the newest
/// requested. Main thread; neither a waiting nor an in-flight request keeps the reader alive.
class InspectorReadback {
public:
    using Completion = std::function<void(nlohmann::json)>;
    /// Performs one read; calls its completion once, on the main thread.
    using Fetch = std::function<void(const std::string& uuid, const std::string& section, Completion completion)>;

    explicit InspectorReadback(Fetch fetch);
    /// Reads through the bridge on a background queue and completes on the main queue.
    InspectorReadback(EditorBridge& bridge, EditorScheduler& scheduler);
    ~InspectorReadback();
    InspectorReadback(const InspectorReadback&) = delete;
    InspectorReadback& operator=(const InspectorReadback&) = delete;

    /// Asks for the section; `apply` runs at most once, with the answer (an object; empty when it was not one).
    void read(const std::string& uuid, const std::string& section, std::function<void(const nlohmann::json&)> apply);
    /// Makes every request so far stale: the waiting one is dropped, the answer in flight is not applied.
    void cancel();

    /// Fetches started by any reader whose completion has not run yet. Main thread. The editor's screenshot
    /// waits for none, so its picture shows answered sections.
    static int readsInFlight();

    /// The bridge read as a fetch, for readers that share the editor's services.
    static Fetch bridgeFetch(EditorBridge& bridge, EditorScheduler& scheduler);
    static Fetch bridgeFetch(EditorBridge& bridge);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Solvarin
