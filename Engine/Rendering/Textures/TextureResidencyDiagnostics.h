#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <unordered_map>

namespace Solvarin {

class Texture2D;

/// What texture residency writes into a frame's GPU memory diagnostics: the residency context, one object
/// per scene entity (keyed by UUID text) and one policy object per texture a use reached (keyed by the
/// texture object's identity). Made only on frames with a GPU memory snapshot request.
struct TextureResidencyDiagnostics {
    nlohmann::json context = nlohmann::json::object();
    nlohmann::json entities = nlohmann::json::object();
    std::unordered_map<const Texture2D*, nlohmann::json> texturePolicies;

    /// The policy object of `texture`, made with "evaluated_this_frame" and an empty "users" list.
    nlohmann::json& policy(const Texture2D* texture)
    {
        auto [it, added] = texturePolicies.try_emplace(texture);
        if (added)
            it->second = {{"evaluated_this_frame", true}, {"users", nlohmann::json::array()}};
        return it->second;
    }
};

} // namespace Solvarin
