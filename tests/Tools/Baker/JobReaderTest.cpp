#include "Baker/JobReader.h"

#include "BakerJobFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Solvarin::Baker;
namespace fs = std::filesystem;

namespace {

std::string configFailureOf(const fs::path& path)
{
    try {
        load_config(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(BakerJobReader, ReadsTheFixtureJob)
{
    BakerJobFixture f;
    f.job["samples"] = 0;
    f.job["maxBounces"] = 100;
    f.job["padding"] = 65;
    f.write();
    const BakeConfig c = load_config(f.jobPath());
    EXPECT_EQ(c.sceneContract, f.contractPath());
    EXPECT_EQ(c.outputExr, f.outputPath());
    EXPECT_EQ(c.samples, 1);
    EXPECT_EQ(c.maxBounces, 32);
    EXPECT_EQ(c.padding, 64);
    EXPECT_EQ(c.lightMobilityFilter, "all");
    EXPECT_EQ(c.atlasUVs.size(), 12u);
    EXPECT_EQ(c.targetIndices, (std::vector<uint32_t> {0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(c.targetVertexCount, 4u);
}

TEST(BakerJobReader, ClampsAndAcceptedEdges)
{
    struct Case {
        const char* key;
        nlohmann::json value;
        std::function<bool(const BakeConfig&)> holds;
    };
    const Case cases[] = {
        {"samples", -3, [](const BakeConfig& c) { return c.samples == 1; }},
        {"maxBounces", -1, [](const BakeConfig& c) { return c.maxBounces == 0; }},
        {"width", 16384, [](const BakeConfig& c) { return c.width == 16384; }},
        {"bakePass", "diffuse_direct", [](const BakeConfig& c) { return c.bakePass == "diffuse_direct"; }},
        {"device", "CPU", [](const BakeConfig& c) { return c.device == "CPU"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        BakerJobFixture f;
        f.job[c.key] = c.value;
        f.write();
        EXPECT_TRUE(c.holds(load_config(f.jobPath())));
    }
}

TEST(BakerJobReader, RejectsWithTheFirstFailure)
{
    using Edit = std::function<void(BakerJobFixture&)>;
    auto set = [](const char* key, nlohmann::json value) {
        return [key, value](BakerJobFixture& f) { f.job[key] = value; };
    };
    auto erase = [](const char* key) { return [key](BakerJobFixture& f) { f.job.erase(key); }; };
    auto payload = [](const char* key, std::vector<uint8_t> bytes) {
        return [key, bytes](BakerJobFixture& f) { f.payloads[std::string(key) + ".bin"] = bytes; };
    };
    struct Case {
        const char* what;
        Edit edit;
        std::string message;
    };
    const std::string sizeMessage = "Invalid binary payload size: ";
    const Case cases[] = {
        {"no version", erase("version"), "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected"},
        {"version 5", set("version", 5), "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected"},
        {"version 7 before a bad pass",
            [](BakerJobFixture& f) {
                f.job["version"] = 7;
                f.job["bakePass"] = "Diffuse";
            },
            "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected"},
        {"magic", set("magic", "SOLVARIN_CYCLES_BAKE "), "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected"},
        {"job type", set("jobType", "probe"), "Unsupported Cycles job type: probe"},
        {"capital pass", set("bakePass", "Diffuse"), "Bake pass must be 'diffuse', 'diffuse_direct', or 'glossy'"},
        {"filter", set("lightMobilityFilter", "Static"), "lightMobilityFilter must be 'all', 'static', or 'stationary'"},
        {"bad pass before bad width",
            [](BakerJobFixture& f) {
                f.job["bakePass"] = "x";
                f.job["width"] = 0;
            },
            "Bake pass must be 'diffuse', 'diffuse_direct', or 'glossy'"},
        {"width 16385", set("width", 16385), "Cycles output dimensions are outside the supported range"},
        {"height 0", set("height", 0), "Cycles output dimensions are outside the supported range"},
        {"panorama width 16385",
            [](BakerJobFixture& f) {
                f.job["jobType"] = "reflection_panorama";
                f.job["cameraPosition"] = {0, 0, 0};
                f.job["width"] = 16385;
            },
            "Cycles output dimensions are outside the supported range"},
        {"panorama two values",
            [](BakerJobFixture& f) {
                f.job["jobType"] = "reflection_panorama";
                f.job["cameraPosition"] = {1, 2};
            },
            "Reflection panorama cameraPosition must contain three values"},
        {"panorama object",
            [](BakerJobFixture& f) {
                f.job["jobType"] = "reflection_panorama";
                f.job["cameraPosition"] = {{"x", 1}};
            },
            "Reflection panorama cameraPosition must contain three values"},
        {"panorama beyond float",
            [](BakerJobFixture& f) {
                f.job["jobType"] = "reflection_panorama";
                f.job["cameraPosition"] = {1, 2, 1e39};
            },
            "Reflection panorama cameraPosition is not finite"},
        // The counts are checked before any payload is opened: the payloads are gone too.
        {"triangle count 0",
            [](BakerJobFixture& f) {
                f.job["triangleCount"] = 0;
                f.payloads.clear();
                f.job["triangleData"] = "missing.bin";
            },
            "Bake target mesh count is empty or exceeds Cycles limits"},
        {"triangle count past the limit", set("triangleCount", 715827883u),
            "Bake target mesh count is empty or exceeds Cycles limits"},
        {"negative vertex count", set("targetVertexCount", -1), "Bake target mesh count is empty or exceeds Cycles limits"},
        // A huge count over a small file fails on the size, before anything of that count is allocated.
        {"count at the limit", set("triangleCount", 715827882u), sizeMessage + "triangleData.bin"},
        {"payload one byte short", payload("targetIndexData", std::vector<uint8_t>(23, 0)), sizeMessage + "targetIndexData.bin"},
        {"payload one byte long", payload("targetNormalData", std::vector<uint8_t>(49, 0)), sizeMessage + "targetNormalData.bin"},
        {"upper-case hash",
            [](BakerJobFixture& f) {
                f.write();
                nlohmann::json job = nlohmann::json::parse(readFile(f.jobPath().string()));
                std::string hash = job["payloadHashes"]["triangleData"];
                for (char& ch : hash)
                    ch = char(std::toupper(ch));
                f.job["payloadHashes"] = job["payloadHashes"];
                f.job["payloadHashes"]["triangleData"] = hash;
                f.job["sceneContractHash"] = job["sceneContractHash"];
            },
            "Binary payload integrity mismatch: triangleData.bin"},
        {"escaping payload", set("targetPositionData", "../a.bin"), "targetPositionData escapes the scene contract directory"},
        {"absolute payload", set("targetPositionData", "/etc/passwd"), "targetPositionData must be relative to the scene contract"},
        {"payload folder", [](BakerJobFixture& f) {
             fs::create_directories(f.folder.path() / "sub");
             f.job["triangleData"] = "sub";
         },
            "triangleData does not exist: sub"},
        {"output not an EXR", set("outputExr", "atlas.png"), "outputExr must name an .exr file: atlas.png"},
        {"output a folder", [](BakerJobFixture& f) {
             fs::create_directories(f.folder.path() / "dir.exr");
             f.job["outputExr"] = "dir.exr";
         },
            "outputExr must name an .exr file: dir.exr"},
        {"NaN UVs", payload("triangleData", payloadBytes(std::vector<float> {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, NAN, 1})),
            "Bake atlas UVs contains NaN or infinity"},
        {"index equal to the vertex count", payload("targetIndexData", payloadBytes(std::vector<uint32_t> {0, 1, 2, 0, 2, 4})),
            "Target mesh index is out of range"},
        {"normal too short", payload("targetNormalData", payloadBytes(std::vector<float> {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1e-7f})),
            "Target mesh contains a zero-length normal"},
        {"missing contract key", erase("sceneContract"), "[json.exception.out_of_range.403] key 'sceneContract' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BakerJobFixture f;
        c.edit(f);
        f.write(f.job.contains("payloadHashes"));
        std::string expected = c.message;
        // Payload paths are reported as resolved inside the job folder.
        for (const char* prefix : {"Invalid binary payload size: ", "Binary payload integrity mismatch: ",
                 "triangleData does not exist: ", "outputExr must name an .exr file: "})
            if (expected.rfind(prefix, 0) == 0)
                expected = prefix + (f.folder.path() / expected.substr(std::strlen(prefix))).string();
        EXPECT_EQ(configFailureOf(f.jobPath()), expected);
    }
}

TEST(BakerJobReader, NormalLengthBoundaryAndNotJson)
{
    BakerJobFixture f;
    f.payloads["targetNormalData.bin"] = payloadBytes(std::vector<float> {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2e-6f});
    f.write();
    EXPECT_EQ(configFailureOf(f.jobPath()), "");
    writeFile(f.jobPath().string(), "{not json");
    EXPECT_NE(configFailureOf(f.jobPath()).find("[json.exception.parse_error"), std::string::npos);
    EXPECT_EQ(configFailureOf(f.folder.path() / "none.json"),
        "Cannot open bake job: " + (f.folder.path() / "none.json").string());
}

// Every integer of a job is read only from a JSON integer inside its field's range: 1e300 is no
// longer a conversion with undefined behaviour, 2.5 no longer reads as 2, "7" is named with its field.
TEST(BakerJobReader, IntegerFieldsTakeOnlyIntegersInRange)
{
    struct Row {
        const char* key;
        nlohmann::json inRange;
        /// What -1 gives: accepted (empty) or the reader's own range message.
        std::string minusOne;
    };
    const std::string version = "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected";
    const std::string dimensions = "Cycles output dimensions are outside the supported range";
    const std::string counts = "Bake target mesh count is empty or exceeds Cycles limits";
    const Row rows[] = {
        {"version", 6, version},
        {"width", 8, dimensions},
        {"height", 16384, dimensions},
        {"samples", 4, ""},
        {"maxBounces", 2, ""},
        {"padding", 2, ""},
        {"targetAtlasIndex", 0, ""},
        {"triangleCount", 2, counts},
        {"targetVertexCount", 4, counts},
    };
    for (const Row& row : rows) {
        const std::pair<nlohmann::json, std::string> values[] = {
            {1e300, std::string(row.key) + " must be an integer, not 1e+300"},
            {2.5, std::string(row.key) + " must be an integer, not 2.5"},
            {"7", std::string(row.key) + " must be an integer, not a string"},
            {-1, row.minusOne},
            {row.inRange, ""},
        };
        for (const auto& [value, message] : values) {
            SCOPED_TRACE(std::string(row.key) + " = " + value.dump());
            BakerJobFixture f;
            f.job[row.key] = value;
            f.write();
            const std::string where = message.empty() || message == row.minusOne ? "" : "Bake job " + f.jobPath().string() + ": ";
            EXPECT_EQ(configFailureOf(f.jobPath()), where + message);
        }
    }
    // Past the 32-bit range: named with the range, not wrapped.
    BakerJobFixture f;
    f.job["targetAtlasIndex"] = 2147483648ull;
    f.write();
    EXPECT_EQ(configFailureOf(f.jobPath()), "Bake job " + f.jobPath().string()
            + ": targetAtlasIndex must be an integer from -2147483648 to 2147483647, not 2147483648");
}
