/*
 * Selects the contract lights that take part in a bake and describes them for the event stream,
 * with strengths from `cycles_light_strength`.
 */
#include "Baker/ContractLights.h"

namespace Solvarin::Baker {

std::vector<AdmittedLight> admitted_lights(const SceneContract& contract, const std::string& filter)
{
    std::vector<AdmittedLight> out;
    for (size_t i = 0; i < contract.lights.size(); ++i) {
        const LightContract& light = contract.lights[i];
        // Mobility 0 is static and 1 is stationary; an unknown filter admits nothing.
        const bool admitted = filter == "all" || (filter == "static" && light.mobility == 0)
            || (filter == "stationary" && light.mobility == 1);
        if (admitted)
            out.push_back({i, light});
    }
    return out;
}

int light_type_code(const std::string& type)
{
    if (type == "point")
        return 0;
    if (type == "sun")
        return 1;
    if (type == "spot")
        return 4;
    // Both area shapes, "area_rect" and "area_disk", end here.
    return 3;
}

nlohmann::json light_report_entry(const LightContract& light)
{
    const float strength = cycles_light_strength(light);
    // Colour (1, 0.5, 0) at strength 10 is reported as (10, 5, 0).
    const float3 s {light.color[0] * strength, light.color[1] * strength, light.color[2] * strength};
    return {{"castShadow", light.castShadow}, {"direction", light.direction}, {"enabled", light.intensity > 0.0f},
        {"name", light.name}, {"normalize", light.normalize}, {"position", light.position}, {"strength", s},
        {"type", light_type_code(light.type)}};
}

} // namespace Solvarin::Baker
