#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Solvarin {

/// Bridge operations the editor model needs that `SolvarinEngineBridge` does not offer yet. Each runs on
/// the shared host's engine queue and waits for it; any thread.
namespace EditorModelBridge {

/// "guid" and "type" of the registry's record for the file (registered on first ask); {} for an empty
/// path or a record without a GUID.
nlohmann::json getAssetMetaAtPath(const std::string& path);

} // namespace EditorModelBridge

} // namespace Solvarin
