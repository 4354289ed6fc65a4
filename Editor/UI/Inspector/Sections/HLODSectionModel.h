#pragma once

#include <string>
#include <vector>

namespace Solvarin {

class EditorBridge;

/// Builds an HLOD proxy from the selected entities and remembers the last one it made. Main thread; the
/// build blocks until the engine queue has run it. The bridge outlives it.
class HLODSectionModel {
public:
    /// `uuids` in the selection's own order.
    HLODSectionModel(EditorBridge& bridge, std::vector<std::string> uuids);

    /// An empty answer (no scene, no uuids, nothing built) changes nothing, so an earlier line stays.
    void build();
    /// The UUID text of the last proxy built here; "" before the first.
    const std::string& lastProxyUUID() const { return m_lastProxyUUID; }
    /// "Created HLOD Proxy: <uuid>", or "" before the first build.
    std::string line() const;

private:
    EditorBridge& m_bridge;
    std::vector<std::string> m_uuids;
    std::string m_lastProxyUUID;
};

} // namespace Solvarin
