#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <variant>

namespace Solvarin {

/// A recorded action: its name and named arguments (text, number or boolean). A value.
struct SpatialRecordedAction {
    using Value = std::variant<std::string, double, bool>;
    std::string action;
    std::map<std::string, Value> args;
    /// "push · axis x · force 0.5": the name, then each argument by name in ascending order.
    std::string label() const;
    /// The argument texts an action editor starts from: texts unchanged, numbers in their shortest
    /// round-trip form, booleans as "true" or "false".
    std::map<std::string, std::string> argumentTexts() const;
    bool operator==(const SpatialRecordedAction&) const = default;

    /// {"action": text, "args": {name: text, number or boolean}}; throws `nlohmann::json::other_error`
    /// naming the key for anything else.
    static SpatialRecordedAction decode(const nlohmann::json& value);
};

} // namespace Solvarin
