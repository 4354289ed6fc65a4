/*
 * Checks how a build comparison report is decoded and when its camera evidence page is offered.
 * The decoding tests start from a minimal valid report, add or spoil parts, write it as A.json and
 * read it back: optional parts may be absent, but one wrong type fails the whole read. The
 * evidence tests build the report in memory and pass it to evidenceURL with the report file's
 * path, since the answer depends on the report's text, on that file's name and on the page on
 * disk.
 */
#include "Spatial/Runs/SpatialBuildComparisonReport.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Report = SpatialBuildComparisonReport;

// Leaves out the first differences, the camera evidence and the recording mismatch, so a
// successful read shows that these are optional. The empty repeat list has to stay, as a report
// without it fails to decode.
Json buildMinimal()
{
    return {{"passed", true}, {"camera_every_ticks", 2}, {"nonrepeatable_runs", Json::array()},
        {"performance", {{"comparable", false}, {"phases", Json::object()}}}};
}

SpatialFileResult<Report> buildRead(const TempFolder& temp, const Json& json)
{
    const fs::path file = temp.path() / "A.json";
    writeFile(file.string(), json.dump());
    return Report::read(file);
}

TEST(SpatialBuildComparisonReport, DecodesTheMinimalReportAndEveryOptionalPart)
{
    TempFolder temp;
    const auto minimal = buildRead(temp, buildMinimal());
    ASSERT_TRUE(minimal.ok()) << minimal.error().description();
    EXPECT_EQ(minimal.value(), (Report {true, 2, {}, {}, {}, {}, {}, {false, {}}}));

    Json full = buildMinimal();
    full["passed"] = false;
    full["first_physics_difference"] = {{"tick", 12}, {"physics_state_matches", false}};
    full["first_camera_difference"] = {{"tick", 40}, {"channels", {"semantic", "depth"}}, {"physics_state_matches", true}};
    full["camera_evidence"] = {{"status", "available"}, {"html", "A-camera/index.html"}};
    // An explicit null reads the same as an absent key.
    full["baseline_recording_mismatch"] = nullptr;
    full["nonrepeatable_runs"] = {{{"side", "baseline"}, {"repetition", 2}}};
    full["performance"] = {{"comparable", true},
        {"phases", {{"physics_step_ms", {{"baseline", {{"p95_ms", 0.5}}}, {"candidate", Json::object()}}},
                       {"warmup_ms", {{"baseline", {{"p95_ms", nullptr}}}, {"candidate", {{"p95_ms", 3}}}}}}}};
    const auto read = buildRead(temp, full);
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ(read->firstPhysicsDifference, (Report::Change {12, std::nullopt, false}));
    EXPECT_EQ(read->firstCameraDifference,
        (Report::Change {40, std::vector<std::string> {"semantic", "depth"}, true}));
    EXPECT_FALSE(read->baselineRecordingMismatch);
    EXPECT_EQ(read->nonrepeatableRuns, (std::vector<Report::Repeatability> {{"baseline", 2}}));
    // A phase needs both sides as objects, but the p95 inside may be absent or null, and either
    // gives an empty value, not 0. The integer 3 in the warmup phase reads as 3.0.
    EXPECT_EQ(read->performance.phases.at("physics_step_ms"), (Report::Phase {0.5, std::nullopt}));
    // A phase the display does not know is kept.
    EXPECT_EQ(read->performance.phases.at("warmup_ms"), (Report::Phase {std::nullopt, 3.0}));

    // Absent and null channels both decode to an empty optional, not to an empty list.
    for (const Json& change : {Json {{"tick", 40}}, Json {{"tick", 40}, {"channels", nullptr}}}) {
        Json report = buildMinimal();
        report["first_camera_difference"] = change;
        const auto camera = buildRead(temp, report);
        ASSERT_TRUE(camera.ok());
        EXPECT_EQ(camera->firstCameraDifference, (Report::Change {40, std::nullopt, std::nullopt}));
    }
}

TEST(SpatialBuildComparisonReport, FailsAsAWholeOnAnyWrongType)
{
    // Each change spoils one field, and the read must fail with Decode instead of dropping that
    // field. The tick 9223372036854775808 is one more than the signed 64-bit maximum and must be
    // refused, not wrapped to a negative number.
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        {"tick as text", [](Json& r) { r["first_physics_difference"] = {{"tick", "40"}}; }},
        {"passed as 1", [](Json& r) { r["passed"] = 1; }},
        {"no repeat list", [](Json& r) { r.erase("nonrepeatable_runs"); }},
        {"null interval", [](Json& r) { r["camera_every_ticks"] = nullptr; }},
        {"tick past 64 bits", [](Json& r) { r["first_camera_difference"] = Json::parse(R"({"tick": 9223372036854775808})"); }},
        {"channel not text", [](Json& r) { r["first_camera_difference"] = {{"tick", 1}, {"channels", {1}}}; }},
        {"evidence without status", [](Json& r) { r["camera_evidence"] = {{"html", "A-camera/index.html"}}; }},
        {"phase without candidate", [](Json& r) { r["performance"]["phases"]["x"] = {{"baseline", Json::object()}}; }},
        {"p95 as text", [](Json& r) {
             r["performance"]["phases"]["x"] = {{"baseline", {{"p95_ms", "1"}}}, {"candidate", Json::object()}};
         }},
    };
    for (const auto& [name, spoil] : cases) {
        TempFolder temp;
        Json report = buildMinimal();
        spoil(report);
        const auto read = buildRead(temp, report);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.error().kind, SpatialFileError::Kind::Decode) << name;
    }
    TempFolder temp;
    writeFile((temp.path() / "A.json").string(), "not json");
    EXPECT_FALSE(Report::read(temp.path() / "A.json").ok());
    // A.json exists but holds no JSON, whereas B.json was never written, so its failure is
    // Missing.
    EXPECT_EQ(Report::read(temp.path() / "B.json").error().kind, SpatialFileError::Kind::Missing);
}

TEST(SpatialBuildComparisonReport, OffersOnlyTheReportsOwnReadableEvidencePage)
{
    TempFolder temp;
    const fs::path file = temp.path() / "A.json";
    const fs::path page = temp.path() / "A-camera" / "index.html";
    writeFile(page.string(), "<html></html>");
    writeFile((temp.path() / "other" / "index.html").string(), "<html></html>");
    const auto with = [](const char* status, std::optional<std::string> html) {
        Report report;
        report.cameraEvidence = Report::CameraEvidence {status, std::move(html)};
        return std::optional<Report>(report);
    };
    // For A.json the accepted text is exactly A-camera/index.html, resolved beside the report. The
    // page under other exists, and ./A-camera/index.html leads to the very same file, yet both are
    // refused, because the text itself has to match.
    EXPECT_EQ(Report::evidenceURL(with("available", "A-camera/index.html"), file), page);
    EXPECT_FALSE(Report::evidenceURL(with("available", "other/index.html"), file));
    EXPECT_FALSE(Report::evidenceURL(with("available", "./A-camera/index.html"), file));
    EXPECT_FALSE(Report::evidenceURL(with("Available", "A-camera/index.html"), file));
    EXPECT_FALSE(Report::evidenceURL(with("available", std::nullopt), file));
    EXPECT_FALSE(Report::evidenceURL(Report {}, file));
    EXPECT_FALSE(Report::evidenceURL(with("available", "A-camera/index.html"), std::nullopt));
    EXPECT_FALSE(Report::evidenceURL(std::nullopt, file));
    // The same name beside another report file, whose page is absent.
    EXPECT_FALSE(Report::evidenceURL(with("available", "B-camera/index.html"), temp.path() / "B.json"));
    // Root can read a file whatever its mode bits, so an unreadable page can be tested just for
    // other users. This step comes last because the mode is not restored.
    if (::geteuid() != 0) {
        ::chmod(page.c_str(), 0);
        EXPECT_FALSE(Report::evidenceURL(with("available", "A-camera/index.html"), file));
    }
}

} // namespace
} // namespace Solvarin
