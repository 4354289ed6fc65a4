/*
 * Passes the entity UUIDs given at construction to the bridge's HLOD build and keeps the UUID text
 * that comes back, from which the status line is formed on demand.
 */
#include "UI/Inspector/Sections/HLODSectionModel.h"

#include "UI/State/EditorServices.h"

namespace Solvarin {

HLODSectionModel::HLODSectionModel(EditorBridge& bridge, std::vector<std::string> uuids)
    : m_bridge(bridge), m_uuids(std::move(uuids))
{
}

void HLODSectionModel::build()
{
    std::string proxy = m_bridge.buildHLODFromSelection(m_uuids);
    if (!proxy.empty())
        m_lastProxyUUID = std::move(proxy);
}

std::string HLODSectionModel::line() const
{
    return m_lastProxyUUID.empty() ? std::string() : "Created HLOD Proxy: " + m_lastProxyUUID;
}

} // namespace Solvarin
