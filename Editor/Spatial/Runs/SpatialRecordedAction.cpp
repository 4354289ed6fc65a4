/*
 * Converts a recorded action from its JSON form to typed arguments and from those to editable
 * text. Decoding picks the variant alternative from the JSON type, and the text conversion later
 * branches on that same alternative.
 */
#include "Spatial/Runs/SpatialRecordedAction.h"

#include "Core/ShortestDecimal.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace Solvarin {

using json = nlohmann::json;

std::map<std::string, std::string> SpatialRecordedAction::argumentTexts() const
{
    std::map<std::string, std::string> texts;
    for (const auto& [name, value] : args) {
        if (const auto* word = std::get_if<std::string>(&value)) {
            texts[name] = *word;
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            texts[name] = *flag ? "true" : "false";
        } else {
            // Relies on Value having three alternatives: a fourth would land here and make
            // std::get throw.
            texts[name] = shortestDecimal(std::get<double>(value));
        }
    }
    return texts;
}

SpatialRecordedAction SpatialRecordedAction::decode(const json& value)
{
    namespace R = SpatialRecordJSON;
    R::object(value, "reference");
    SpatialRecordedAction action;
    action.action = R::text(R::required(value, "action"), "action");
    for (const auto& item : R::object(R::required(value, "args"), "args").items()) {
        const json& argument = item.value();
        // Anything neither text nor boolean goes to R::number, so a whole number such as 3 is also
        // held as a double, and null or a nested value is rejected.
        if (argument.is_string())
            action.args[item.key()] = argument.get<std::string>();
        else if (argument.is_boolean())
            action.args[item.key()] = argument.get<bool>();
        else
            action.args[item.key()] = R::number(argument, "args");
    }
    return action;
}

} // namespace Solvarin
