#pragma once

#include "Baker/ContractReader.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Solvarin::Baker {

/// One light the job's mobility filter admits, with its position in the contract.
struct AdmittedLight {
    size_t contractIndex = 0;
    LightContract light;
};

/// The contract lights that `filter` ("all", "static", "stationary") admits, in contract order.
std::vector<AdmittedLight> admitted_lights(const SceneContract& contract, const std::string& filter);

/// The light type code of the event stream: 0 point, 1 sun, 3 area, 4 spot.
int light_type_code(const std::string& type);

/// The "scene_lights" entry of one light: name, type code, position, direction, strength (colour times
/// `cycles_light_strength`), castShadow, enabled (intensity above 0) and normalize.
nlohmann::json light_report_entry(const LightContract& light);

} // namespace Solvarin::Baker
