/*
 * Checks how a visual memory report is read from a folder, which error kind each bad report gives,
 * and which image names the resulting archive will turn into paths. Tests start from the valid
 * document that memoryDocument builds and change one thing at a time. Archive::read yields either
 * a value, holding the given folder and the decoded report, or an error with a kind: Missing,
 * Corrupt or Decode. imageURL is then asked on that value, so an archive has to be read before an
 * image can be resolved.
 */
#include "Spatial/Runs/SpatialVisualMemoryArchive.h"

#include "Support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Archive = SpatialVisualMemoryArchive;
using Kind = SpatialFileError::Kind;

Json memoryFrame(int tick, const std::string& image)
{
    return {{"tick", tick}, {"image", image}};
}

// The valid baseline, written with the shapes the decoder insists on: the seed is text, and
// prefixes map a direction to an array of frames. The ticks overlap on purpose for the ticks()
// check: the prefix ends at 20 where the "current" trial starts, and both trials contain 30. The
// provider's "extra" key shows that unknown keys are tolerated.
Json memoryDocument()
{
    const Json summary = {{"trials", 4}, {"reached", 2}, {"pairs_completed", 2}, {"median_inference_ms", 12.5}};
    return {{"version", 1}, {"provider", {{"model_id", "fake-1"}, {"extra", true}}}, {"decision_tick", 20},
        {"summary", {{"current", summary}, {"history", summary}}},
        {"pairs",
            Json::array({{{"layout", "bay"}, {"seed", "11"},
                {"prefixes",
                    {{"left", Json::array({memoryFrame(0, "frames/l0.png"), memoryFrame(10, "frames/l1.png"),
                                  memoryFrame(20, "frames/l2.png")})}}},
                {"trials",
                    Json::array({{{"mode", "current"}, {"direction", "left"}, {"action", "turn_left"},
                                     {"success", true},
                                     {"frames", Json::array({memoryFrame(20, "frames/c0.png"),
                                                    memoryFrame(30, "frames/c1.png")})}},
                        {{"mode", "history"}, {"direction", "left"}, {"action", "turn_right"}, {"success", false},
                            {"frames", Json::array({memoryFrame(30, "frames/h1.png")})}}})}}})}};
}

// Separates the error kinds. Size, an empty file, the version and an empty pairs array give
// Corrupt; text that does not parse and values that are missing or of the wrong type give Decode;
// no file at all gives Missing.
TEST(SpatialVisualMemoryArchive, ReadsReportsWithinTheirBoundsAndRules)
{
    TempFolder temp;
    // Builds a fresh document on each call, so a change made for one case cannot leak into the
    // next.
    const auto edited = [](const std::function<void(Json&)>& change) {
        Json document = memoryDocument();
        change(document);
        return document.dump();
    };
    // Pads with trailing spaces, which JSON permits, so the content stays valid and only the
    // length differs. 4194304 is 4 * 1024 * 1024, the largest accepted size. The requested size
    // has to be at least the length of the plain document.
    const auto sized = [](size_t size) {
        const std::string body = memoryDocument().dump();
        return body + std::string(size - body.size(), ' ');
    };
    const struct {
        const char* name;
        // Empty means that no report file is written; an empty string writes a file of zero bytes.
        // The two give different error kinds.
        std::optional<std::string> report;
        std::optional<Kind> error;
    } cases[] = {
        {"valid", memoryDocument().dump(), std::nullopt},
        {"exactly 4 MiB", sized(4194304), std::nullopt},
        {"one byte over", sized(4194305), Kind::Corrupt},
        {"empty", std::string(), Kind::Corrupt},
        {"missing", std::nullopt, Kind::Missing},
        {"version 0", edited([](Json& d) { d["version"] = 0; }), Kind::Corrupt},
        {"version 2", edited([](Json& d) { d["version"] = 2; }), Kind::Corrupt},
        {"no pairs", edited([](Json& d) { d["pairs"] = Json::array(); }), Kind::Corrupt},
        {"number seed", edited([](Json& d) { d["pairs"][0]["seed"] = 11; }), Kind::Decode},
        {"integer median", edited([](Json& d) { d["summary"]["current"]["median_inference_ms"] = 12; }),
            std::nullopt},
        {"text median", edited([](Json& d) { d["summary"]["current"]["median_inference_ms"] = "12"; }),
            Kind::Decode},
        {"no decision tick", edited([](Json& d) { d.erase("decision_tick"); }), Kind::Decode},
        {"null success", edited([](Json& d) { d["pairs"][0]["trials"][0]["success"] = nullptr; }), Kind::Decode},
        {"prefix not an array", edited([](Json& d) { d["pairs"][0]["prefixes"]["left"] = memoryFrame(0, "x"); }),
            Kind::Decode},
        {"frame without image", edited([](Json& d) { d["pairs"][0]["trials"][1]["frames"][0].erase("image"); }),
            Kind::Decode},
        {"extra keys", edited([](Json& d) {
             // Unknown keys are added at the top level, in a trial and in a summary, since each
             // level is decoded on its own.
             d["more"] = 1;
             d["pairs"][0]["trials"][0]["note"] = "x";
             d["summary"]["current"]["extra"] = Json::array();
         }), std::nullopt},
        {"malformed", std::string("{"), Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / c.name;
        // Made even when no report follows, so the "missing" case has a folder that exists and
        // lacks only its report.
        fs::create_directories(folder);
        if (c.report)
            writeFile(folder / "report.json", *c.report);
        const auto read = Archive::read(folder);
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, *c.error);
        } else {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // called on a successful read.
            ASSERT_TRUE(read) << read.error().description();
        }
    }

    // Links to the report that the "valid" case wrote and read successfully. The refusal as
    // corrupt therefore comes from the link and not from the content.
    const fs::path linked = temp.path() / "linked";
    fs::create_directories(linked);
    fs::create_symlink(temp.path() / "valid" / "report.json", linked / "report.json");
    ASSERT_FALSE(Archive::read(linked));
    EXPECT_EQ(Archive::read(linked).error(), SpatialFileError::corrupt());
}

TEST(SpatialVisualMemoryArchive, DecodesPairsTicksAndTrialIdentities)
{
    TempFolder temp;
    writeFile(temp / "report.json", memoryDocument().dump());
    // The trailing "." and empty component give a path that normalising would change. The
    // comparison below thus proves that the archive keeps the folder as it was given.
    const fs::path given = temp.path() / "." / "";
    const auto read = Archive::read(given);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->archive, given);
    const auto& report = read->report;
    EXPECT_EQ(report.provider.model_id, "fake-1");
    EXPECT_EQ(report.decision_tick, 20);
    EXPECT_DOUBLE_EQ(report.summary.at("history").median_inference_ms, 12.5);
    const auto& pair = report.pairs.at(0);
    EXPECT_EQ(pair.seed, "11");
    // The pair's ticks merge the prefixes and all trials, sorted and without repeats: 0, 10, 20
    // from the prefix, 20, 30 from "current" and 30 from "history" become four values.
    EXPECT_EQ(pair.ticks(), (std::vector<int64_t> {0, 10, 20, 30}));
    // The identity joins mode and direction, which tells apart two trials that share the direction
    // "left".
    EXPECT_EQ(pair.trials.at(1).id(), "history/left");
    EXPECT_EQ(pair.trials.at(0).action, "turn_left");
    EXPECT_TRUE(Archive::Report::Pair {}.ticks().empty());
}

// Resolves image names against the archive's frames folder. Names that climb out, follow a link
// out or end in anything but a lower-case ".png" give no path. The file need not exist, as
// "frames/sub/not-yet.png" shows, so absence is not what refuses "frames/a.PNG" or "frames/a.jpg".
TEST(SpatialVisualMemoryArchive, ImagesComeOnlyFromTheFramesFolder)
{
    TempFolder temp;
    const fs::path target = temp.path() / "target";
    writeFile((target / "report.json").string(), memoryDocument().dump());
    writeFile((target / "frames" / "a.png").string(), "png");
    // This file and elsewhere.png really exist, so the names that lead to them are refused for
    // their location.
    writeFile((target / "beside.png").string(), "png");
    writeFile((temp.path() / "elsewhere.png").string(), "png");
    fs::create_symlink(temp.path() / "elsewhere.png", target / "frames" / "link.png");
    fs::create_symlink(target, temp.path() / "through");

    // Reads through a linked folder, which is allowed, while a linked report.json is not.
    const auto read = Archive::read(temp.path() / "through");
    ASSERT_TRUE(read) << read.error().description();
    // Expected paths start from the canonical target, because the results name the real folder and
    // not the link the archive was opened through.
    const fs::path frames = fs::canonical(target) / "frames";
    const struct {
        const char* image;
        std::optional<fs::path> expected;
    } cases[] = {
        {"frames/a.png", frames / "a.png"},
        {"frames/sub/not-yet.png", frames / "sub" / "not-yet.png"},
        {"frames/../beside.png", std::nullopt},
        {"beside.png", std::nullopt},
        {"frames/../../elsewhere.png", std::nullopt},
        {"frames/link.png", std::nullopt},
        {"frames/a.PNG", std::nullopt},
        {"frames/a.jpg", std::nullopt},
        {"frames/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        EXPECT_EQ(read->imageURL({0, c.image}), c.expected);
    }
}

} // namespace
} // namespace Solvarin
