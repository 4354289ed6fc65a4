/*
 * Tests how a scene contract is loaded, checked and turned into light strengths, and how payload
 * files are hashed. Most tests build a ContractCase, which starts from a valid contract with one
 * light and one occluder, applies one edit and writes it, and then load the result. Failures are
 * compared by their exact wording, so a change to a message in the reader has to be made here as
 * well. The last two tests call the strength and hash functions directly.
 */
#include "Baker/ContractReader.h"

#include "BakerJobFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Solvarin::Baker;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Loads the contract only for its checks and drops the result; an empty string means it was
// accepted.
std::string contractFailureOf(const fs::path& path)
{
    try {
        load_scene_contract(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A valid light with two deliberate traits: its direction has length 5, so normalising can be
// seen, and it has no "mobility", so the default is used.
json sampleLight()
{
    return {{"name", "Sun"}, {"type", "sun"}, {"position", {0, 5, 0}}, {"direction", {0, 0, -5}},
        {"color", {1, 1, 1}}, {"intensity", 3}, {"intensityUnit", "lux"}, {"range", 10}, {"sourceRadius", 0.1},
        {"areaSize", {1, 1}}, {"spotAngle", 1.0}, {"spotSmooth", 0.5}, {"castShadow", true}, {"normalize", true}};
}

// The fixture with one light and one occluder, edited by `edit`, as written.
struct ContractCase {
    // Owns the temporary folder, so a case has to stay alive while its contract is being loaded.
    BakerJobFixture f;
    explicit ContractCase(const std::function<void(BakerJobFixture&)>& edit)
    {
        // The light and occluder go in before the edit, so an edit can address lights[0] and
        // occluders[0]. Writing comes last, which hashes the edited payloads; a damaged payload is
        // then refused for its content and not for a stale hash.
        f.contract["lights"].push_back(sampleLight());
        f.addOccluder(3, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2});
        edit(f);
        f.write();
    }
};

} // namespace

// Covers what loading changes or fills in: the direction is scaled to length 1, texture names
// become full paths without "..", and absent fields get defaults.
TEST(BakerContractReader, ReadsAndNormalises)
{
    ContractCase c([](BakerJobFixture& f) {
        f.contract["version"] = 4;
        // Colour channels above 1 are accepted, unlike an alpha above 1, which the next test shows
        // being refused.
        f.contract["materials"][0]["baseColor"] = {2, 2, 2, 1};
        // The content is not a real image: loading the contract checks that the file is there but
        // does not decode it.
        writeFile(f.folder / "tex/b.png", "png");
        f.contract["materials"][0]["albedoTexture"] = "tex/../tex/b.png";
        f.contract["materials"][0]["normalTexture"] = "";
    });
    const SceneContract s = load_scene_contract(c.f.contractPath());
    EXPECT_EQ(s.folder, c.f.folder.path());
    ASSERT_EQ(s.lights.size(), 1u);
    // (0, 0, -5) divided by its length 5.
    EXPECT_EQ(s.lights[0].direction, (float3 {0, 0, -1}));
    // Neither the light's mobility nor the material's ior was written, so 0 and 1.5 are the
    // reader's defaults.
    EXPECT_EQ(s.lights[0].mobility, 0);
    EXPECT_EQ(s.materials[0].albedoTexture, c.f.folder.path() / "tex/b.png");
    // An empty name means no texture and must not turn into the contract's folder.
    EXPECT_TRUE(s.materials[0].normalTexture.empty());
    EXPECT_FLOAT_EQ(s.materials[0].ior, 1.5f);
    ASSERT_EQ(s.occluders.size(), 1u);
    EXPECT_EQ(s.occluders[0].group, 3);
    EXPECT_EQ(s.occluders[0].indices, (std::vector<uint32_t> {0, 1, 2}));
}

// Each case breaks one thing in a valid contract and expects the message of the check that catches
// it.
TEST(BakerContractReader, RejectsWithTheFirstFailure)
{
    using Edit = std::function<void(BakerJobFixture&)>;
    // These helpers return an edit that sets one key. Key and value are captured by copy because
    // the edit runs long after the helper has returned.
    auto material = [](const char* key, json value) {
        return [key, value](BakerJobFixture& f) { f.contract["materials"][0][key] = value; };
    };
    auto light = [](const char* key, json value) {
        return [key, value](BakerJobFixture& f) { f.contract["lights"][0][key] = value; };
    };
    auto top = [](const char* key, json value) { return [key, value](BakerJobFixture& f) { f.contract[key] = value; }; };
    // Range failures of a material or a light share one message that does not name the field, so
    // several cases expect the same text.
    const std::string M = "material[0] is outside the supported physical range";
    const std::string L = "light[0] is outside the supported physical range";
    struct Case {
        const char* what;
        Edit edit;
        std::string message;
    };
    // Many values sit just past a limit, such as ior 4.01 or spotSmooth 1.01. A metallic of 1e39
    // is finite as a double but exceeds the largest float, about 3.4e38, hence "must be finite".
    // Messages that end in a colon and a space are followed by a path, and only the part before it
    // is given.
    const Case cases[] = {
        {"version 2", top("version", 2), "Expected SOLVARIN_CYCLES_SCENE version 3 or 4"},
        {"version 5", top("version", 5), "Expected SOLVARIN_CYCLES_SCENE version 3 or 4"},
        {"srgb", top("colorSpace", "srgb"), "Unsupported Cycles coordinate or color-space contract"},
        {"energy model", top("lightEnergyModel", "watts"),
            "Unsupported Cycles coordinate or color-space contract"},
        {"negative ambient", top("ambient", {0, 0, -0.001}), "Ambient radiance cannot be negative"},
        {"ambient of two", top("ambient", {0, 0}), "ambient must contain exactly three numbers"},
        {"no materials", top("materials", json::array()),
            "Scene contract must contain at least one material"},
        {"materials object", top("materials", json::object()),
            "Scene contract must contain at least one material"},
        {"occluders object", top("occluders", json::object()), "Scene occluders must be an array"},
        {"lights object", top("lights", json::object()), "Scene lights must be an array"},
        {"alpha above 1", material("baseColor", {1, 1, 1, 1.01}), M},
        {"three-value colour", material("baseColor", {1, 1, 1}),
            "material[0].baseColor must contain exactly four numbers"},
        {"ior 4.01", material("ior", 4.01), M},
        {"render mode 3", material("renderMode", 3), M},
        {"render mode -1", material("renderMode", -1), M},
        {"empty name", material("name", ""), M},
        {"metallic beyond float", material("metallic", 1e39), "material[0].metallic must be finite"},
        {"absolute texture", material("albedoTexture", "/tmp/a.png"),
            "material[0].albedoTexture must be relative to the scene contract"},
        {"escaping texture", material("albedoTexture", "../a.png"),
            "material[0].albedoTexture escapes the scene contract directory"},
        {"escaping through a folder", material("albedoTexture", "a/../../b.png"),
            "material[0].albedoTexture escapes the scene contract directory"},
        {"texture through a linked folder",
            [](BakerJobFixture& f) {
                // The link points to a folder inside the contract's own folder, so the name does
                // not escape; passing through a link is enough to be refused.
                fs::create_directories(f.folder.path() / "real");
                writeFile(f.folder / "real/b.png", "png");
                fs::create_directory_symlink(f.folder.path() / "real", f.folder.path() / "tex");
                f.contract["materials"][0]["albedoTexture"] = "tex/b.png";
            },
            "material[0].albedoTexture passes through a link: "},
        {"texture folder",
            [](BakerJobFixture& f) {
                // A folder stands under the texture's name, and is reported as if nothing were
                // there: only a file counts.
                fs::create_directories(f.folder.path() / "tex");
                f.contract["materials"][0]["aoTexture"] = "tex";
            },
            "material[0].aoTexture does not exist: "},
        {"occluder count", [](BakerJobFixture& f) { f.contract["occluders"][0]["triangleCount"] = 0; },
            "occluder[0] count is empty or exceeds Cycles limits"},
        {"occluder payload short", [](BakerJobFixture& f) { f.payloads["occluder0_indices.bin"].pop_back(); },
            "Invalid binary payload size: "},
        {"occluder material id",
            [](BakerJobFixture& f) {
                // The contract has one material, so the only valid id is 0.
                f.payloads["occluder0_materialIds.bin"] = payloadBytes(std::vector<uint32_t> {1});
            },
            "occluder[0] material ID is out of range"},
        {"occluder index",
            [](BakerJobFixture& f) {
                // The occluder has three vertices, so its indices may run from 0 to 2.
                f.payloads["occluder0_indices.bin"] = payloadBytes(std::vector<uint32_t> {0, 1, 3});
            },
            "occluder[0] index is out of range"},
        {"sun spot angle 0", light("spotAngle", 0), L},
        {"spot smooth 1.01", light("spotSmooth", 1.01), L},
        {"mobility 2", light("mobility", 2), L},
        {"unknown unit", light("intensityUnit", "watts"), L},
        {"zero range", light("range", 0), L},
        {"zero direction", light("direction", {0, 0, 0}), L},
        {"string intensity", light("intensity", "3"),
            "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContractCase contract(c.edit);
        const std::string got = contractFailureOf(contract.f.contractPath());
        // Only the start is compared, because some messages go on with a path that changes from
        // run to run.
        EXPECT_EQ(got.substr(0, c.message.size()), c.message);
        // An empty expected message would match any text in the comparison above, so it is ruled
        // out here.
        EXPECT_FALSE(c.message.empty() || got.empty());
    }
}

// The counterpart of the rejections: values exactly on a limit have to load, such as ior 4 where
// 4.01 is refused.
TEST(BakerContractReader, AcceptedBoundaries)
{
    using Edit = std::function<void(BakerJobFixture&)>;
    // As a double, 3.1415927 lies slightly above pi, yet it has to be accepted as a spot angle of
    // pi.
    const std::pair<const char*, Edit> cases[] = {
        {"ior 4", [](BakerJobFixture& f) { f.contract["materials"][0]["ior"] = 4.0; }},
        {"normal scale 8", [](BakerJobFixture& f) { f.contract["materials"][0]["normalScale"] = 8; }},
        {"spot angle pi", [](BakerJobFixture& f) { f.contract["lights"][0]["spotAngle"] = 3.1415927; }},
        {"spot smooth 1", [](BakerJobFixture& f) { f.contract["lights"][0]["spotSmooth"] = 1.0; }},
        {"stationary", [](BakerJobFixture& f) { f.contract["lights"][0]["mobility"] = 1; }},
        {"zero ambient", [](BakerJobFixture& f) { f.contract["ambient"] = {0, 0, 0}; }},
        {"no lights or occluders",
            [](BakerJobFixture& f) {
                // Both arrays are emptied again because ContractCase has already put one entry in
                // each.
                f.contract["lights"] = json::array();
                f.contract["occluders"] = json::array();
            }},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        ContractCase c(edit);
        EXPECT_EQ(contractFailureOf(c.f.contractPath()), "");
    }
}

// The contract's integers, as the job's: only a JSON integer inside the field's range reads.
TEST(BakerContractReader, IntegerFieldsTakeOnlyIntegersInRange)
{
    // One integer field: how to reach it, a value it accepts, and what -1 leads to. -1 is a proper
    // integer, so it gets past the type check and meets the field's own range check.
    struct Row {
        const char* label; // as the refusal names it
        std::function<json&(BakerJobFixture&)> field;
        json inRange;
        std::string minusOne; // empty: accepted
    };
    // The explicit json& return type is needed: without it the lambdas would return a copy and the
    // test value would never reach the contract. The accepted counts, 3 vertices and 1 triangle,
    // are those of the occluder's payloads.
    const Row rows[] = {
        {"version", [](BakerJobFixture& f) -> json& { return f.contract["version"]; }, 4,
            "Expected SOLVARIN_CYCLES_SCENE version 3 or 4"},
        {"material[0].renderMode",
            [](BakerJobFixture& f) -> json& { return f.contract["materials"][0]["renderMode"]; }, 2,
            "material[0] is outside the supported physical range"},
        {"occluder[0].group", [](BakerJobFixture& f) -> json& { return f.contract["occluders"][0]["group"]; },
            7, ""},
        {"occluder[0].vertexCount",
            [](BakerJobFixture& f) -> json& { return f.contract["occluders"][0]["vertexCount"]; }, 3,
            "occluder[0] count is empty or exceeds Cycles limits"},
        {"occluder[0].triangleCount",
            [](BakerJobFixture& f) -> json& { return f.contract["occluders"][0]["triangleCount"]; }, 1,
            "occluder[0] count is empty or exceeds Cycles limits"},
        {"light[0].mobility", [](BakerJobFixture& f) -> json& { return f.contract["lights"][0]["mobility"]; },
            1, "light[0] is outside the supported physical range"},
    };
    for (const Row& row : rows) {
        const std::string key = row.label;
        // 1e300 has no fractional part, but JSON parsing stores it as a floating-point number, so
        // it is refused just like 2.5.
        const std::pair<json, std::string> values[] = {
            {1e300, key + " must be an integer, not 1e+300"},
            {2.5, key + " must be an integer, not 2.5"},
            {"7", key + " must be an integer, not a string"},
            {-1, row.minusOne},
            {row.inRange, ""},
        };
        for (const auto& [value, message] : values) {
            SCOPED_TRACE(key + " = " + value.dump());
            // The copy is named explicitly because C++17 does not let a lambda capture a
            // structured binding.
            ContractCase c([&, value = value](BakerJobFixture& f) { row.field(f) = value; });
            // Range messages stand alone, while type errors are prefixed with the contract's path.
            // So version -1 gives just "Expected SOLVARIN_CYCLES_SCENE version 3 or 4", and
            // version 2.5 gives "Cycles scene contract <path>: version must be an integer, not
            // 2.5".
            const bool own = message.empty() || message == row.minusOne;
            EXPECT_EQ(contractFailureOf(c.f.contractPath()),
                (own ? "" : "Cycles scene contract " + c.f.contractPath().string() + ": ") + message);
        }
    }
}

TEST(BakerContractReader, LightStrength)
{
    struct Case {
        const char* type;
        const char* unit;
        float intensity;
        float spotAngle;
        float2 area;
        float strength;
    };
    // Candelas of point and spot lights are multiplied by 4 pi: 10 gives 125.66. Lumens of a point
    // pass unchanged, while 100 spot lumens at a full angle of pi double to 200, the ratio of a
    // full sphere to that half sphere. Nits are multiplied by pi and the area, 2 * pi * 0.25 =
    // 1.57, and area candelas by pi alone. A sun keeps its number even when its unit is candelas.
    const Case cases[] = {
        {"point", "candelas", 10, 1, {1, 1}, 125.66371f},
        {"point", "lumens", 10, 1, {1, 1}, 10},
        {"spot", "lumens", 100, 3.1415927f, {1, 1}, 200},
        {"spot", "candelas", 1, 1, {1, 1}, 12.566371f},
        {"area_rect", "nits", 2, 1, {0.5f, 0.5f}, 2 * 3.1415927f * 0.25f},
        {"area_disk", "candelas", 2, 1, {1, 1}, 2 * 3.1415927f},
        {"area_rect", "lux", 2, 1, {1, 1}, 2},
        {"sun", "candelas", 3, 1, {1, 1}, 3},
    };
    for (const Case& c : cases) {
        LightContract l;
        l.type = c.type;
        l.intensityUnit = c.unit;
        l.intensity = c.intensity;
        l.spotAngle = c.spotAngle;
        l.areaSize = c.area;
        // The tolerance is relative, 0.01 percent of the expected strength, so large and small
        // values are held to the same precision.
        EXPECT_NEAR(cycles_light_strength(l), c.strength, 1e-4f * c.strength) << c.type << " " << c.unit;
    }
}

TEST(BakerContractReader, PayloadsAndDigest)
{
    BakerJobFixture f;
    const std::vector<uint8_t> bytes {1, 2, 3, 4};
    // None of the four bytes is zero, so the literal is not cut short when it becomes a string.
    writeFile(f.folder / "p.bin", "\x01\x02\x03\x04");
    const std::string hash = format_hash(fnv1a(bytes.data(), 4));
    // Both the length and the hash have to match for the bytes to be returned.
    EXPECT_EQ(read_exact_binary(f.folder.path() / "p.bin", 4, hash), bytes);
    // With no input, FNV-1a yields its 64-bit starting value; this and the hash of "a" pin the
    // algorithm to fixed results, where the other checks only compare the code with itself.
    EXPECT_EQ(format_hash(fnv1a("", 0)), "cbf29ce484222325");
    EXPECT_EQ(format_hash(fnv1a("a", 1)), "af63dc4c8601ec8c");
    EXPECT_EQ(file_digest(f.folder.path() / "p.bin"), hash);
    // A missing file gives an empty digest and no exception, so callers have to test for the empty
    // string.
    EXPECT_EQ(file_digest(f.folder.path() / "none.bin"), "");
    // A digest over more than one 64 KiB block equals the digest of the whole.
    std::string big(200000, 'x');
    // 200000 bytes are three full blocks of 65536 and a last one of 3392, so both the carry
    // between blocks and a partial block are covered.
    writeFile(f.folder / "big.bin", big);
    EXPECT_EQ(file_digest(f.folder.path() / "big.bin"), format_hash(fnv1a(big.data(), big.size())));
}
