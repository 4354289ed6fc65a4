/*
 * Loads a build comparison report from JSON and finds the camera evidence page that goes with it.
 * read() checks the path, takes in the whole file and parses it; from_json fills the report
 * through helpers that throw on the first member of the wrong shape, and read() turns that
 * exception into a Decode error. evidenceURL() is a separate step on a report already loaded: it
 * returns a page only when the report announces one under the expected name and the file can be
 * opened.
 */
#include "Spatial/Runs/SpatialBuildComparisonReport.h"

#include "Core/Json/JsonInteger.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <limits>

namespace Solvarin {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Must throw something derived from Json::exception, because that is all read() catches; another
// type would escape to its caller.
[[noreturn]] void buildReportFail(const std::string& key, const std::string& what)
{
    throw Json::type_error::create(302, "\"" + key + "\" " + what, nullptr);
}

// Gives null both for an absent key and for a JSON null, so an optional member can be written
// either way. The pointer refers into the object and is valid no longer than it.
const Json* buildReportMember(const Json& object, const char* key)
{
    if (!object.is_object())
        buildReportFail(key, "is not in an object");
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

const Json& buildReportRequired(const Json& object, const char* key)
{
    const Json* value = buildReportMember(object, key);
    if (!value)
        buildReportFail(key, "is missing");
    return *value;
}

// Takes the member itself, as do the type checks below, so the caller decides whether absence is
// an error by fetching it with buildReportRequired or buildReportMember.
int64_t buildReportInteger(const Json& value, const char* key)
{
    const auto field = DocumentValues::integerValue<int64_t>(value, key, std::numeric_limits<int64_t>::lowest(),
        std::numeric_limits<int64_t>::max(), DocumentValues::WholeFloats::Accepted);
    if (!field.ok())
        buildReportFail(key, "is not a 64-bit integer");
    return field.value;
}

bool buildReportFlag(const Json& value, const char* key)
{
    if (!value.is_boolean())
        buildReportFail(key, "is not a boolean");
    return value.get<bool>();
}

std::string buildReportText(const Json& value, const char* key)
{
    if (!value.is_string())
        buildReportFail(key, "is not a string");
    return value.get<std::string>();
}

// Hands back its argument, so the check can be nested inside other calls; the key only names the
// value in the message.
const Json& buildReportObject(const Json& value, const char* key)
{
    if (!value.is_object())
        buildReportFail(key, "is not an object");
    return value;
}

// An absent or null difference yields no Change. A present one needs its tick: {"tick": 40,
// "channels": []} gives tick 40 and an empty channel list, whereas without "channels" that member
// keeps its default.
std::optional<SpatialBuildComparisonReport::Change> buildReportChange(const Json& json, const char* key)
{
    const Json* member = buildReportMember(json, key);
    if (!member)
        return std::nullopt;
    const Json& object = buildReportObject(*member, key);
    SpatialBuildComparisonReport::Change change;
    change.tick = buildReportInteger(buildReportRequired(object, "tick"), "tick");
    if (const Json* channels = buildReportMember(object, "channels")) {
        if (!channels->is_array())
            buildReportFail("channels", "is not an array");
        std::vector<std::string> names;
        for (const Json& name : *channels)
            names.push_back(buildReportText(name, "channels"));
        change.channels = std::move(names);
    }
    if (const Json* matches = buildReportMember(object, "physics_state_matches"))
        change.physicsStateMatches = buildReportFlag(*matches, "physics_state_matches");
    return change;
}

// The side only names the measurement in an error. The measurement must be an object, but its
// p95_ms may be absent: {} gives none and {"p95_ms": 12} gives 12.0.
std::optional<double> buildReportP95(const Json& measurement, const char* side)
{
    const Json* value = buildReportMember(buildReportObject(measurement, side), "p95_ms");
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        buildReportFail("p95_ms", "is not a number");
    return value->get<double>();
}

} // namespace

void from_json(const Json& json, SpatialBuildComparisonReport& report)
{
    if (!json.is_object())
        buildReportFail("report", "is not an object");
    // Nonrepeatable runs are appended and optional members set only when present, so values left
    // from an earlier decode have to go first.
    report = {};
    report.passed = buildReportFlag(buildReportRequired(json, "passed"), "passed");
    report.cameraEveryTicks = buildReportInteger(buildReportRequired(json, "camera_every_ticks"), "camera_every_ticks");
    report.firstPhysicsDifference = buildReportChange(json, "first_physics_difference");
    report.firstCameraDifference = buildReportChange(json, "first_camera_difference");
    if (const Json* evidence = buildReportMember(json, "camera_evidence")) {
        const Json& object = buildReportObject(*evidence, "camera_evidence");
        SpatialBuildComparisonReport::CameraEvidence value;
        value.status = buildReportText(buildReportRequired(object, "status"), "status");
        if (const Json* html = buildReportMember(object, "html"))
            value.html = buildReportText(*html, "html");
        report.cameraEvidence = std::move(value);
    }
    report.baselineRecordingMismatch = buildReportChange(json, "baseline_recording_mismatch");
    const Json& runs = buildReportRequired(json, "nonrepeatable_runs");
    if (!runs.is_array())
        buildReportFail("nonrepeatable_runs", "is not an array");
    // An empty array is valid and adds nothing; a missing one has already failed above.
    for (const Json& entry : runs) {
        const Json& object = buildReportObject(entry, "nonrepeatable_runs");
        report.nonrepeatableRuns.push_back({buildReportText(buildReportRequired(object, "side"), "side"),
            buildReportInteger(buildReportRequired(object, "repetition"), "repetition")});
    }
    const Json& performance = buildReportObject(buildReportRequired(json, "performance"), "performance");
    report.performance.comparable = buildReportFlag(buildReportRequired(performance, "comparable"), "comparable");
    // Phases are read whether or not comparable is true, so the object must be there in both
    // cases, though it may be empty.
    for (const auto& [key, phase] : buildReportObject(buildReportRequired(performance, "phases"), "phases").items()) {
        const Json& object = buildReportObject(phase, "phases");
        // Filled by position, baseline first. Both sides must exist, even when neither has a
        // p95_ms.
        report.performance.phases[key] = {buildReportP95(buildReportRequired(object, "baseline"), "baseline"),
            buildReportP95(buildReportRequired(object, "candidate"), "candidate")};
    }
}

SpatialFileResult<SpatialBuildComparisonReport> SpatialBuildComparisonReport::read(const fs::path& file)
{
    std::error_code ec;
    const auto state = fs::status(file, ec);
    // A missing path may show as an error code or only as a not-found status, so both are tested,
    // and a code is supplied when ec is clear.
    if (ec || !fs::exists(state))
        return SpatialFileError::fromSystem(file, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    // Opening a directory as a stream can succeed on some platforms, so it is told apart here
    // instead of failing later as bad JSON.
    if (fs::is_directory(state))
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::is_a_directory));
    std::ifstream in(file, std::ios::binary);
    // The stream carries no error code of its own, so any failure to open at this point is
    // reported as permission denied.
    if (!in)
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::permission_denied));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::io_error));
    // parse() throws on malformed or empty input, and get() passes on what from_json throws for a
    // wrong shape; both derive from Json::exception.
    try {
        return Json::parse(bytes).get<SpatialBuildComparisonReport>();
    } catch (const Json::exception& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    }
}

std::optional<fs::path> SpatialBuildComparisonReport::evidenceURL(
    const std::optional<SpatialBuildComparisonReport>& report, const std::optional<fs::path>& file)
{
    if (!report || !file || !report->cameraEvidence || report->cameraEvidence->status != "available")
        return std::nullopt;
    // For runs/night.json the one accepted page is night-camera/index.html beside it. The report's
    // html must equal that text exactly, so an absent html never matches, and the path is built
    // from the file's own name.
    const std::string expected = file->stem().string() + "-camera/index.html";
    if (report->cameraEvidence->html != expected)
        return std::nullopt;
    const fs::path page = file->parent_path() / expected;
    // With an error code passed in, a missing page gives false instead of an exception.
    std::error_code ec;
    if (!fs::is_regular_file(page, ec))
        return std::nullopt;
    // Opened only to learn whether the page can be read; nothing is read from it, and the stream
    // closes on return.
    std::ifstream probe(page, std::ios::binary);
    if (!probe)
        return std::nullopt;
    return page;
}

} // namespace Solvarin
