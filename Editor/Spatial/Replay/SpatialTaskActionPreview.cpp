/*
 * Turns a task bundle's "task.json" into a checked action contract, turns a user's parameter texts
 * into action JSON, and reads a playtest's report back into frames and steps. Reading runs in
 * stages: a bounded read, then decoding for shape, then rules on the content, so later code can
 * rely on what passed. Default texts and typed parsing belong together, because a contract is
 * accepted only when its own defaults parse. Playtest output lives in a temporary folder held
 * through a shared pointer, which the result takes over so its image paths stay valid.
 */
#include "Spatial/Replay/SpatialTaskActionPreview.h"

#include "Core/ShortestDecimal.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialRandomUUID.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ContractParameter = SpatialActionContract::Action::Parameter;

namespace {

// 2^63 as a double: integer values must lie strictly inside (-2^63, 2^63).
constexpr double kActionPreviewTwoTo63 = 9223372036854775808.0;

// Guards the casts to int64_t, since casting a double outside that type's range is undefined
// behaviour. Infinity and NaN fail the first test.
bool actionPreviewIsWhole(double value)
{
    return std::isfinite(value) && value > -kActionPreviewTwoTo63 && value < kActionPreviewTwoTo63
        && std::floor(value) == value;
}

// Presence is tested before the bounds are dereferenced. Equal bounds are usable and allow exactly
// one value.
bool actionPreviewBoundsUsable(const ContractParameter& parameter)
{
    return parameter.min && parameter.max && std::isfinite(*parameter.min) && std::isfinite(*parameter.max)
        && *parameter.min <= *parameter.max;
}

ContractParameter::Kind actionPreviewKind(const json& value)
{
    const std::string text = SpatialRecordJSON::text(value, "type");
    if (text == "integer")
        return ContractParameter::Kind::integer;
    if (text == "number")
        return ContractParameter::Kind::number;
    if (text == "choice")
        return ContractParameter::Kind::choice;
    if (text == "boolean")
        return ContractParameter::Kind::boolean;
    // An unknown type leaves as a json exception, so it travels the same way as nlohmann's own
    // type errors.
    throw json::other_error::create(599, "\"type\" is none of integer, number, choice and boolean", nullptr);
}

std::optional<double> actionPreviewOptionalNumber(const json& object, const char* key)
{
    // A missing bound stays unset here. Whether the parameter needs one is settled later, when its
    // initial value is tried.
    const json* value = SpatialRecordJSON::optional(object, key);
    if (!value)
        return std::nullopt;
    return SpatialRecordJSON::number(*value, key);
}

// Checks shape only: required keys and JSON types. Ranges, duplicates and usable defaults are left
// to actionPreviewValid, so a decoded contract is not yet a valid one.
SpatialActionContract actionPreviewDecode(const json& document)
{
    using namespace SpatialRecordJSON;
    SpatialActionContract contract;
    object(document, "task.json");
    contract.id = text(required(document, "id"), "id");
    for (const json& seed : array(required(document, "seeds"), "seeds"))
        contract.seeds.push_back(unsignedInteger(seed, "seeds"));
    contract.max_steps = integer(required(document, "max_steps"), "max_steps");
    for (const auto& [name, entry] : object(required(document, "actions"), "actions").items()) {
        SpatialActionContract::Action action;
        object(entry, "actions");
        action.description = text(required(entry, "description"), "description");
        for (const auto& [key, given] : object(required(entry, "parameters"), "parameters").items()) {
            ContractParameter parameter;
            object(given, "parameters");
            parameter.type = actionPreviewKind(required(given, "type"));
            parameter.min = actionPreviewOptionalNumber(given, "min");
            parameter.max = actionPreviewOptionalNumber(given, "max");
            if (const json* values = optional(given, "values")) {
                // Emplaced before the loop so that an empty array gives an empty list rather than
                // an unset one. A choice parameter is refused in either case.
                parameter.values.emplace();
                for (const json& value : array(*values, "values"))
                    parameter.values->push_back(text(value, "values"));
            }
            action.parameters.emplace(key, std::move(parameter));
        }
        contract.actions.emplace(name, std::move(action));
    }
    return contract;
}

// The rules a decoded contract must meet before it is handed out. The 256 step ceiling matches
// kSpatialPlaytestStepLimit, which is 257 because a report also holds the initial observation.
bool actionPreviewValid(const SpatialActionContract& contract)
{
    if (contract.actions.empty() || contract.seeds.empty() || contract.max_steps < 1 || contract.max_steps > 256)
        return false;
    // Seeds must be distinct: 7, 7, 9 makes a set of two against a list of three and is refused.
    if (std::set<uint64_t>(contract.seeds.begin(), contract.seeds.end()).size() != contract.seeds.size())
        return false;
    // Feeding each default back through value() catches missing or reversed bounds and a choice
    // without values in one test. An integer from 0.5 to 3 fails too, because its default text is
    // not whole. An action without parameters passes.
    for (const auto& [name, action] : contract.actions)
        for (const auto& [key, parameter] : action.parameters)
            if (!parameter.value(parameter.initialValue()))
                return false;
    return true;
}

// The alternative held by the variant decides the JSON type, so an int64_t 3 is written as 3 and a
// double 3 as 3.0.
json actionPreviewArgument(const ContractParameter::Value& value)
{
    return std::visit([](const auto& typed) { return json(typed); }, value);
}

} // namespace

// Pairs with value(): a valid contract's initial text is always accepted by it. A boolean starts
// as false and a choice as its first listed value.
std::string ContractParameter::initialValue() const
{
    switch (type) {
    case Kind::boolean:
        return "false";
    case Kind::choice:
        return values && !values->empty() ? values->front() : std::string();
    case Kind::integer:
    case Kind::number:
        break;
    }
    if (!actionPreviewBoundsUsable(*this))
        return {};
    // Picks zero when the range holds it, else the bound nearest to zero: -5 to 10 gives 0, 2 to
    // 10 gives 2, and -8 to -3 gives -3.
    const double start = std::min(*min <= 0 ? 0.0 : *min, *max);
    // Whole integers are written without a decimal point. A fractional start falls through to a
    // text that value() refuses for an integer.
    if (type == Kind::integer && actionPreviewIsWhole(start))
        return std::to_string(static_cast<int64_t>(start));
    return shortestDecimalWithPoint(start);
}

// Choices and booleans must match exactly, blanks included. Numbers are trimmed, parsed in full
// and held to the inclusive bounds; an integer must also be whole.
std::optional<ContractParameter::Value> ContractParameter::value(const std::string& text) const
{
    switch (type) {
    case Kind::choice:
        if (values && std::find(values->begin(), values->end(), text) != values->end())
            return Value(text);
        return std::nullopt;
    case Kind::boolean:
        if (text == "true" || text == "false")
            return Value(text == "true");
        return std::nullopt;
    case Kind::integer:
    case Kind::number:
        break;
    }
    // Spelled out instead of calling isspace, which follows the locale and is undefined for
    // negative char values.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t first = 0, last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    // Both bounds are required, so a number without them accepts no text at all.
    if (!min || !max || *min > *max)
        return std::nullopt;
    std::string number = text.substr(first, last - first);
    // A comma counts as a decimal separator, so "1,5" reads as 1.5.
    std::replace(number.begin(), number.end(), ',', '.');
    // from_chars is locale-independent but takes no leading "+".
    const char* begin = number.data();
    const char* end = begin + number.size();
    // Skips one plus sign, so "+5" reads as 5. The look at the next character keeps "+-5" from
    // passing as -5, and a lone "+" stays in place to fail the parse.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed);
    // Requiring the parse to stop at the end refuses "12abc". from_chars also accepts "inf" and
    // "nan", which the finite test turns away.
    if (begin == end || error != std::errc() || stop != end || !std::isfinite(parsed) || parsed < *min || parsed > *max)
        return std::nullopt;
    if (type == Kind::number)
        return Value(parsed);
    // Integers are judged by value, not spelling: "3.0" gives 3 and "1e2" gives 100, while "2.5"
    // is refused.
    if (!actionPreviewIsWhole(parsed))
        return std::nullopt;
    return Value(static_cast<int64_t>(parsed));
}

SpatialFileResult<SpatialActionContract> SpatialActionContract::read(const fs::path& bundle)
{
    auto bytes = boundedDecisionJSON(bundle / "task.json", kDecisionLimitBytes);
    if (!bytes)
        return bytes.error();
    auto decoded = SpatialRecordJSON::decode<SpatialActionContract>(bytes.value(), actionPreviewDecode);
    if (!decoded)
        return decoded.error();
    // Callers rely on this check: past it, seeds and actions are non-empty and each parameter has
    // a working default.
    if (!actionPreviewValid(decoded.value()))
        return SpatialFileError::corrupt();
    return decoded;
}

// Walks the contract's parameters rather than the given texts, so the arguments are complete or
// there is no result. One refused text refuses the whole action.
std::optional<std::string> SpatialActionContract::encode(
    const std::string& name, const std::map<std::string, std::string>& values) const
{
    const auto found = actions.find(name);
    if (found == actions.end())
        return std::nullopt;
    json args = json::object();
    for (const auto& [key, parameter] : found->second.parameters) {
        const auto given = values.find(key);
        const auto typed = parameter.value(given == values.end() ? std::string() : given->second);
        if (!typed)
            return std::nullopt;
        args[key] = actionPreviewArgument(*typed);
    }
    // dump() throws on text that is not valid UTF-8, which an action name or a choice value could
    // carry.
    try {
        return json {{"action", name}, {"args", std::move(args)}}.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Mode 0700 limits the folder to its owner. The object is built only after mkdir succeeds, so its
// destructor cannot remove a folder that was already there.
std::shared_ptr<const SpatialTaskPlaytestFiles> SpatialTaskPlaytestFiles::make(std::error_code& error)
{
    error.clear();
    const fs::path temporary = fs::temp_directory_path(error);
    if (error)
        return nullptr;
    const fs::path folder = temporary / ("SolvarinTaskPlaytest-" + randomUUIDText());
    // mkdir, not create_directory: an existing folder of the name is a failure, and no parent is made.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    // The constructor is private, so make_shared could not reach it.
    return std::shared_ptr<const SpatialTaskPlaytestFiles>(new SpatialTaskPlaytestFiles(folder));
}

SpatialTaskPlaytestFiles::~SpatialTaskPlaytestFiles()
{
    // The error_code overload keeps a filesystem failure from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_directory, ignored);
}

namespace {

std::string actionPreviewPretty(const json& value)
{
    return value.dump(2);
}

/// Nothing when the element has no "data" (a JSON null is a value like any other).
std::optional<SpatialTaskPreviewResult::Frame> actionPreviewFrame(const json& element, size_t index, const fs::path& preview)
{
    const auto data = element.find("data");
    if (data == element.end())
        return std::nullopt;
    SpatialTaskPreviewResult::Frame frame;
    frame.observation = actionPreviewPretty(*data);
    char expected[32];
    // The index is padded to three digits, so 0 gives "000.png" and 12 gives "012.png". The
    // report's text is only compared with this name and never becomes a path itself. Whether the
    // image exists is not checked.
    std::snprintf(expected, sizeof expected, "%03zu.png", index);
    const json* image = SpatialRecordJSON::optional(element, "image");
    if (image && image->is_string() && image->get<std::string>() == expected)
        frame.image = preview / expected;
    return frame;
}

} // namespace

SpatialFileResult<SpatialTaskPreviewResult> SpatialTaskPreviewResult::read(
    std::shared_ptr<const SpatialTaskPlaytestFiles> files, const fs::path& bundle)
{
    const fs::path preview = files->directory() / "preview";
    // A runaway or planted report gets the bound of every other tool file, never a whole read.
    auto bytes = boundedDecisionJSON(preview / "report.json", kDecisionLimitBytes);
    if (!bytes)
        return bytes.error();
    json document;
    try {
        document = parseSpatialJSON(bytes.value());
    } catch (const json::exception& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    }
    // The pointers point into `document`, which must stay alive and unchanged until the result is
    // filled.
    const auto member = [&](const char* key) -> const json* {
        const auto found = document.find(key);
        return found == document.end() ? nullptr : &*found;
    };
    if (!document.is_object())
        return SpatialFileError::corrupt();
    const json* version = member("version");
    const json* seed = member("seed");
    const json* actions = member("actions");
    const json* steps = member("steps");
    const json* outcome = member("outcome");
    const json* reward = member("reward");
    const auto objects = [](const json* list) {
        return list && list->is_array() && std::all_of(list->begin(), list->end(), [](const json& e) { return e.is_object(); });
    };
    // Order matters: each pointer is tested before use, and the minimum of two steps comes before
    // the subtraction, which would wrap on an empty list. Fewer applied steps than requested
    // actions is fine: 3 actions with 3 steps means two were applied after the initial
    // observation.
    if (!version || !version->is_number_integer() || version->get<int64_t>() != 1 || !seed || !seed->is_string()
        || !objects(actions) || !objects(steps) || steps->size() < 2 || steps->size() > kSpatialPlaytestStepLimit
        || steps->size() - 1 > actions->size() || !outcome || !outcome->is_string() || !reward || !reward->is_number())
        return SpatialFileError::corrupt();
    SpatialTaskPreviewResult result;
    try {
        // Step 0 is the initial observation, so action i belongs to step i + 1.
        for (size_t i = 0; i + 1 < steps->size(); ++i) {
            const json& action = (*actions)[i];
            const json& element = (*steps)[i + 1];
            const json* name = SpatialRecordJSON::optional(action, "action");
            // Looked up with find so that an explicit null still counts as given; only a missing
            // key is refused.
            const auto argsFound = action.find("args");
            const json* args = argsFound == action.end() ? nullptr : &*argsFound;
            const json* feedback = SpatialRecordJSON::optional(element, "feedback");
            if (!name || !name->is_string() || !args || !feedback || !feedback->is_object())
                return SpatialFileError::corrupt();
            const json* stepReward = SpatialRecordJSON::optional(*feedback, "reward");
            const json* reason = SpatialRecordJSON::optional(*feedback, "reason");
            if (!stepReward || !stepReward->is_number() || !reason || !reason->is_string())
                return SpatialFileError::corrupt();
            auto frame = actionPreviewFrame(element, i + 1, preview);
            if (!frame)
                return SpatialFileError::corrupt();
            result.steps.push_back(Step {name->get<std::string>(), actionPreviewPretty(*args), std::move(*frame),
                stepReward->get<double>(), reason->get<std::string>()});
        }
        auto initial = actionPreviewFrame((*steps)[0], 0, preview);
        if (!initial)
            return SpatialFileError::corrupt();
        result.initial = std::move(*initial);
    } catch (const json::exception& error) {
        // Also reached when dump() meets invalid UTF-8 while the observations and arguments are
        // printed.
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    }
    // Moved only now, as the preview path was taken from it at the start.
    result.files = std::move(files);
    result.bundle = bundle;
    result.seed = seed->get<std::string>();
    result.requested = static_cast<int64_t>(actions->size());
    result.outcome = outcome->get<std::string>();
    result.reward = reward->get<double>();
    return result;
}

} // namespace Solvarin
