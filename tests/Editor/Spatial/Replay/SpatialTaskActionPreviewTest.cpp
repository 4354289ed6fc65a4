/*
 * Covers the files behind a task preview: the action contract in task.json, the temporary folder a
 * playtest owns, and the report read back from it. Contracts and reports start as valid JSON, are
 * edited or padded, and go through the real readers on disk. Failures are compared by kind, so the
 * tables separate a file that is missing, one that cannot be decoded and one whose content breaks
 * a rule. The contract tests go on to the texts a user types, how they become typed values and how
 * an action is encoded from them.
 */
#include "Spatial/Replay/SpatialTaskActionPreview.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = SpatialFileError::Kind;
using ContractParameter = SpatialActionContract::Action::Parameter;

// Turns a result into its failure kind, or nullopt on success, so that one table column can
// express both. The error is looked at only when there is no value.
template <typename T>
std::optional<Kind> previewFailure(const SpatialFileResult<T>& result)
{
    return result ? std::nullopt : std::optional<Kind>(result.error().kind);
}

// A valid contract for the cases to edit. "instruction" is a key the reader has to tolerate, and
// json::object() is spelled out because empty braces would give null.
json contractDocument()
{
    return {{"id", "push"}, {"seeds", {1, 2}}, {"max_steps", 8}, {"instruction", "ignored"},
        {"actions",
            {{"push",
                 {{"description", "Push the crate."},
                     {"parameters",
                         {{"force", {{"type", "number"}, {"min", 0}, {"max", 5}}},
                             {"side", {{"type", "choice"}, {"values", {"left", "right"}}}}}}}},
                {"wait", {{"description", "Wait."}, {"parameters", json::object()}}}}}};
}

// Overwrites the same task.json on each call, so one folder serves a whole table.
SpatialFileResult<SpatialActionContract> readContract(const TempFolder& folder, const std::string& text)
{
    writeFile(folder / "task.json", text);
    return SpatialActionContract::read(folder.path());
}

TEST(SpatialActionContract, InvariantsAndTypesOfTheFile)
{
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::optional<Kind> failure;
    };
    // Adds a further parameter "p" to "push" and leaves the valid ones alone. The inner lambda
    // keeps its own copy of the value, because it runs long after this call has returned.
    const auto parameter = [](json value) {
        return [value](json& d) { d["actions"]["push"]["parameters"]["p"] = value; };
    };
    // Decode stands for content that does not fit the expected types: a missing id, a negative
    // seed, an unknown kind, a string as a bound. Corrupt stands for content that has the right
    // types but breaks a rule, such as 257 steps, a repeated seed, a number without both bounds or
    // an integer whose bounds are not whole. The largest seed is 2^64 - 1, so seeds must not pass
    // through a signed type or a double.
    const std::vector<Case> cases {
        {"as given", [](json&) {}, std::nullopt},
        {"256 steps", [](json& d) { d["max_steps"] = 256; }, std::nullopt},
        {"257 steps", [](json& d) { d["max_steps"] = 257; }, Kind::Corrupt},
        {"0 steps", [](json& d) { d["max_steps"] = 0; }, Kind::Corrupt},
        {"a seed twice", [](json& d) { d["seeds"] = {3, 3}; }, Kind::Corrupt},
        {"no seeds", [](json& d) { d["seeds"] = json::array(); }, Kind::Corrupt},
        {"a negative seed", [](json& d) { d["seeds"] = {-1}; }, Kind::Decode},
        {"the largest seed", [](json& d) { d["seeds"] = {18446744073709551615ull}; }, std::nullopt},
        {"no actions", [](json& d) { d["actions"] = json::object(); }, Kind::Corrupt},
        {"no id", [](json& d) { d.erase("id"); }, Kind::Decode},
        {"integer 0.5 to 2.5", parameter({{"type", "integer"}, {"min", 0.5}, {"max", 2.5}}), Kind::Corrupt},
        {"integer 1 to 4", parameter({{"type", "integer"}, {"min", 1}, {"max", 4}}), std::nullopt},
        {"number without max", parameter({{"type", "number"}, {"min", 0}}), Kind::Corrupt},
        {"integer without min", parameter({{"type", "integer"}, {"max", 3}}), Kind::Corrupt},
        {"reversed bounds", parameter({{"type", "number"}, {"min", 2}, {"max", 1}}), Kind::Corrupt},
        {"choice without values", parameter({{"type", "choice"}}), Kind::Corrupt},
        {"choice with no values", parameter({{"type", "choice"}, {"values", json::array()}}), Kind::Corrupt},
        {"bare boolean", parameter({{"type", "boolean"}}), std::nullopt},
        {"unknown kind", parameter({{"type", "text"}}), Kind::Decode},
        {"string bound", parameter({{"type", "number"}, {"min", "0"}, {"max", 1}}), Kind::Decode},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json document = contractDocument();
        c.edit(document);
        EXPECT_EQ(previewFailure(readContract(folder, document.dump())), c.failure);
    }
}

TEST(SpatialActionContract, ReadsAtMostTheBound)
{
    TempFolder folder;
    const std::string text = contractDocument().dump();
    // Spaces after the JSON change the size but not the content, so the two calls differ by
    // exactly one byte around the limit of 4194304.
    EXPECT_TRUE(readContract(folder, text + std::string(4194304 - text.size(), ' ')));
    EXPECT_EQ(previewFailure(readContract(folder, text + std::string(4194305 - text.size(), ' '))), Kind::Corrupt);
    // An empty file counts as Corrupt, while a document that breaks off counts as Decode.
    EXPECT_EQ(previewFailure(readContract(folder, "")), Kind::Corrupt);
    EXPECT_EQ(previewFailure(readContract(folder, "{")), Kind::Decode);
    EXPECT_EQ(previewFailure(SpatialActionContract::read(folder.path() / "nowhere")), Kind::Missing);
}

TEST(SpatialActionContract, TakesAt512LevelsOfNestingAndRefusesOneMore)
{
    // The contract object is the first level; "padding" holds the rest.
    const auto nested = [](int levels) {
        // Cuts off the closing brace, appends the padding as a last key and closes the object
        // again. With 512 levels the object is one and the brackets are the other 511; the
        // contract's own nesting is far shallower.
        const std::string text = contractDocument().dump();
        return text.substr(0, text.size() - 1) + ",\"padding\":" + std::string(levels - 1, '[')
            + std::string(levels - 1, ']') + "}";
    };
    TempFolder folder;
    EXPECT_TRUE(readContract(folder, nested(512)));
    // The second text is 2 × 2097152 = 4194304 bytes, just within the size limit. The size check
    // lets it through, so the nesting limit has to be what refuses it.
    for (const std::string& text : {nested(513), std::string(2097152, '[') + std::string(2097152, ']')}) {
        SCOPED_TRACE(text.size());
        const auto refused = readContract(folder, text);
        ASSERT_EQ(previewFailure(refused), Kind::Decode);
        // Other syntax errors are Decode too, so the message is needed to show that depth was the
        // reason.
        EXPECT_NE(refused.error().message.find("the document nests deeper than 512 levels"), std::string::npos)
            << refused.error().message;
    }
}

TEST(SpatialActionContract, InitialValuesAndTypedTexts)
{
    const auto bounded = [](ContractParameter::Kind kind, double low, double high) {
        ContractParameter p;
        p.type = kind;
        p.min = low;
        p.max = high;
        return p;
    };
    ContractParameter choice;
    choice.type = ContractParameter::Kind::choice;
    choice.values = std::vector<std::string> {"left", "right"};
    // A parameter left as constructed is a boolean.
    const ContractParameter boolean;
    // The initial value is the allowed number nearest to zero: 0 when the range contains it,
    // otherwise the closer bound, so 1 to 4 gives 1 and -9 to -3 gives -3. Numbers keep a decimal
    // point, integers do not.
    EXPECT_EQ(bounded(ContractParameter::Kind::integer, 1, 4).initialValue(), "1");
    EXPECT_EQ(bounded(ContractParameter::Kind::integer, -5, 5).initialValue(), "0");
    EXPECT_EQ(bounded(ContractParameter::Kind::integer, -9, -3).initialValue(), "-3");
    EXPECT_EQ(bounded(ContractParameter::Kind::number, 0, 1).initialValue(), "0.0");
    EXPECT_EQ(bounded(ContractParameter::Kind::number, 0.5, 2).initialValue(), "0.5");
    EXPECT_EQ(choice.initialValue(), "left");
    EXPECT_EQ(boolean.initialValue(), "false");

    const ContractParameter number = bounded(ContractParameter::Kind::number, 0, 1);
    const ContractParameter integer = bounded(ContractParameter::Kind::integer, -5, 5);
    struct Case {
        const ContractParameter* parameter;
        const char* text;
        std::optional<ContractParameter::Value> value;
    };
    // Numbers may be surrounded by whitespace and may use a decimal comma, but trailing letters,
    // nan and inf are refused, and so is anything outside the bounds, however slightly. An integer
    // may be written as 3.0 but not as 3.5. Choices and booleans must match exactly, including
    // case and spaces.
    const std::vector<Case> cases {
        {&number, " 0,25\n", 0.25},
        {&number, "2.5e-1", 0.25},
        {&number, "1", 1.0},
        {&number, "1.5", std::nullopt},
        {&number, "-0.0001", std::nullopt},
        {&number, "nan", std::nullopt},
        {&number, "inf", std::nullopt},
        {&number, "0.5x", std::nullopt},
        {&number, "", std::nullopt},
        {&integer, "3", int64_t(3)},
        {&integer, "3.0", int64_t(3)},
        {&integer, "+3", int64_t(3)},
        {&integer, "3.5", std::nullopt},
        {&integer, "5", int64_t(5)},
        {&integer, "6", std::nullopt},
        {&choice, "left", std::string("left")},
        {&choice, " left", std::nullopt},
        {&choice, "Left", std::nullopt},
        {&boolean, "true", true},
        {&boolean, "false", false},
        {&boolean, "TRUE", std::nullopt},
        {&boolean, " true", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.parameter->value(c.text), c.value);
    }
}

TEST(SpatialActionContract, EncodesCompactSortedActions)
{
    TempFolder folder;
    const auto contract = readContract(folder, contractDocument().dump());
    ASSERT_TRUE(contract);
    // The comma in "2,5" is read as a decimal point, "extra" is dropped because the action has no
    // such parameter, and the keys come out sorted. The cases further down have no text for "side"
    // or name an unknown action, and yield nothing instead of a partial action.
    EXPECT_EQ(contract->encode("push", {{"side", "left"}, {"force", "2,5"}, {"extra", "x"}}),
        R"({"action":"push","args":{"force":2.5,"side":"left"}})");
    EXPECT_EQ(contract->encode("wait", {}), R"({"action":"wait","args":{}})");
    EXPECT_EQ(contract->encode("push", {{"force", "1"}}), std::nullopt);
    EXPECT_EQ(contract->encode("jump", {}), std::nullopt);
}

TEST(SpatialTaskPlaytestFiles, EachPlaytestOwnsAFolderUntilItsLastHolderGoes)
{
    std::error_code error;
    auto first = SpatialTaskPlaytestFiles::make(error);
    auto second = SpatialTaskPlaytestFiles::make(error);
    ASSERT_TRUE(first && second) << error.message();
    // Kept as a copy, because the path is still needed after the last handle has gone.
    const fs::path firstFolder = first->directory();
    EXPECT_NE(firstFolder, second->directory());
    EXPECT_EQ(firstFolder.parent_path(), fs::temp_directory_path());
    const std::string name = firstFolder.filename().string();
    EXPECT_EQ(name.rfind("SolvarinTaskPlaytest-", 0), 0u);
    // 21 characters of prefix and a suffix of 36.
    EXPECT_EQ(name.size(), 21u + 36u);
    writeFile((firstFolder / "actions.json").string(), "[]");
    // A second handle to the same files. Releasing `first` must leave the folder in place;
    // releasing this one removes it even though it still contains actions.json. The other
    // playtest's folder is not affected.
    auto holder = first;
    first.reset();
    EXPECT_TRUE(fs::exists(firstFolder / "actions.json"));
    holder.reset();
    EXPECT_FALSE(fs::exists(firstFolder));
    EXPECT_TRUE(fs::is_directory(second->directory()));
}

// Builds a report in which step 0 is the starting state and has no feedback. A report with n steps
// therefore describes n - 1 applied actions.
json previewReport(size_t actions, size_t steps)
{
    json report {{"version", 1}, {"seed", "7"}, {"outcome", "success"}, {"reward", 1.5},
        {"actions", json::array()}, {"steps", json::array()}};
    for (size_t i = 0; i < actions; ++i)
        report["actions"].push_back({{"action", "wait"}, {"args", json::object()}});
    for (size_t i = 0; i < steps; ++i) {
        json step {{"data", {{"t", i}}}};
        if (i > 0)
            step["feedback"] = {{"reward", 0.5}, {"reason", ""}};
        report["steps"].push_back(step);
    }
    return report;
}

// Makes a new playtest folder for each call and stores the text where the reader looks for it, in
// preview/report.json. The handle is passed on to the reader, and the result carries it in
// `files`.
SpatialFileResult<SpatialTaskPreviewResult> readPreview(const std::string& text)
{
    std::error_code error;
    auto files = SpatialTaskPlaytestFiles::make(error);
    fs::create_directory(files->directory() / "preview");
    writeFile((files->directory() / "preview" / "report.json").string(), text);
    return SpatialTaskPreviewResult::read(files, "/bundle");
}

TEST(SpatialTaskPreviewResult, CountsOfActionsAndSteps)
{
    struct Case {
        size_t actions, steps;
        std::optional<Kind> failure;
    };
    // Steps minus one is the number of applied actions. It must be at least 1, at most 256 and no
    // more than the actions requested: 257 steps pass as 256 applied, 258 fail as 257, and 4 steps
    // fail against 2 actions.
    for (const Case& c : std::vector<Case> {{3, 1, Kind::Corrupt}, {256, 257, std::nullopt}, {300, 258, Kind::Corrupt},
             {2, 4, Kind::Corrupt}, {2, 3, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.actions) + " actions, " + std::to_string(c.steps) + " steps");
        const auto result = readPreview(previewReport(c.actions, c.steps).dump());
        EXPECT_EQ(previewFailure(result), c.failure);
    }
    const auto early = readPreview(previewReport(3, 2).dump());
    ASSERT_TRUE(early);
    // Two of the report's steps become one, because the starting state is kept apart as `initial`.
    // The run ended early, yet `requested` still says 3.
    EXPECT_EQ(early->steps.size(), 1u);
    EXPECT_EQ(early->requested, 3);
    EXPECT_EQ(early->seed, "7");
    EXPECT_EQ(early->bundle, fs::path("/bundle"));
    EXPECT_EQ(early->steps[0].reward, 0.5);
}

TEST(SpatialTaskPreviewResult, ContentRulesAndTheSizeBound)
{
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
    };
    // Unlike in the contract, a missing key or a wrong type is Corrupt here. Decode is left for
    // text that is not JSON at all, like the "[1" at the end.
    const std::vector<Case> corrupt {
        {"version 2", [](json& r) { r["version"] = 2; }},
        {"numeric seed", [](json& r) { r["seed"] = 7; }},
        {"no outcome", [](json& r) { r.erase("outcome"); }},
        {"text reward", [](json& r) { r["reward"] = "1"; }},
        {"action without args", [](json& r) { r["actions"][0].erase("args"); }},
        {"step without feedback", [](json& r) { r["steps"][1].erase("feedback"); }},
        {"step without data", [](json& r) { r["steps"][0].erase("data"); }},
        {"reason not text", [](json& r) { r["steps"][1]["feedback"]["reason"] = 1; }},
        {"action not an object", [](json& r) { r["actions"][1] = "wait"; }},
    };
    for (const Case& c : corrupt) {
        SCOPED_TRACE(c.name);
        // Two actions and three steps, so both the starting state and an applied step can be
        // edited.
        json report = previewReport(2, 3);
        c.edit(report);
        EXPECT_EQ(previewFailure(readPreview(report.dump())), Kind::Corrupt);
    }
    // A runaway or planted report is refused at the bound, never read whole.
    const std::string text = previewReport(2, 3).dump();
    EXPECT_TRUE(readPreview(text + std::string(4194304 - text.size(), ' ')));
    EXPECT_EQ(previewFailure(readPreview(text + std::string(4194305 - text.size(), ' '))), Kind::Corrupt);
    EXPECT_EQ(previewFailure(readPreview("[1")), Kind::Decode);
}

TEST(SpatialTaskPreviewResult, ImagesByIndexAndSortedPrettyArguments)
{
    json report = previewReport(3, 4);
    // An image is taken only when its name is the three-digit index of its step in the report.
    // "1.png" and the number 3 are ignored without failing the report. The result's steps are
    // shifted by one, so report step 2 with "002.png" is steps[1]. No image is written here, so a
    // path does not promise that the file exists.
    report["steps"][0]["image"] = "000.png";
    report["steps"][1]["image"] = "1.png";
    report["steps"][2]["image"] = "002.png";
    report["steps"][3]["image"] = 3;
    report["actions"][0]["args"] = {{"b", 1}, {"a", 2}};
    const auto result = readPreview(report.dump());
    ASSERT_TRUE(result);
    const fs::path preview = result->files->directory() / "preview";
    EXPECT_EQ(result->initial.image, preview / "000.png");
    EXPECT_EQ(result->steps[0].frame.image, std::nullopt);
    EXPECT_EQ(result->steps[1].frame.image, preview / "002.png");
    EXPECT_EQ(result->steps[2].frame.image, std::nullopt);
    // The arguments were given as b, a and come back sorted, indented by two spaces.
    EXPECT_EQ(result->steps[0].arguments, "{\n  \"a\": 2,\n  \"b\": 1\n}");
    EXPECT_EQ(result->initial.observation, "{\n  \"t\": 0\n}");
}

} // namespace
} // namespace Solvarin
