/*
 * Exercises load_config on small bake jobs written to a temporary folder, pinning both the values
 * it returns and the exact text of its failures. The table-driven tests build a fresh fixture per
 * row, change its JSON, payload bytes or folder layout, write it out and load the result. The
 * edits have to come before the last write, because the reader sees the files and not the
 * fixture's memory. configFailureOf turns a thrown error into a string that can be compared, with
 * an empty string for a job that loads. Loading stops at the first fault, so rows carrying two
 * faults also fix the order of the reader's checks.
 */
#include "Baker/JobReader.h"

#include "BakerJobFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/stat.h>

using namespace Solvarin::Baker;
namespace fs = std::filesystem;

namespace {

// Gives the what() text of the exception load_config throws, or an empty string when it returns
// normally. The config itself is dropped, so tests that look at values call load_config directly.
// Something thrown that is not a std::exception passes through and fails the test by itself. With
// root left empty, names in the job are held to the job's own folder.
std::string configFailureOf(const fs::path& path, const fs::path& root = {})
{
    try {
        load_config(path, root);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Out-of-range quality settings are pulled to the nearest limit instead of failing the load:
// samples 0 becomes 1, maxBounces 100 becomes 32 and padding 65 becomes 64.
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
    // Twelve floats are two triangles of three corners with two coordinates each. The six indices
    // below make the same two triangles out of four vertices.
    EXPECT_EQ(c.atlasUVs.size(), 12u);
    EXPECT_EQ(c.targetIndices, (std::vector<uint32_t> {0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(c.targetVertexCount, 4u);
}

// Covers the other end of the clamps, samples -3 to 1 and maxBounces -1 to 0, and values that must
// come through unchanged: 16384 is the largest accepted width, since 16385 is refused in the next
// test.
TEST(BakerJobReader, ClampsAndAcceptedEdges)
{
    struct Case {
        const char* key;
        nlohmann::json value;
        // A predicate rather than an expected value, because the checked fields differ in type.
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
    // These helpers return an edit that runs later, inside the row loop, so they capture by value:
    // a reference to a parameter would dangle by then. The key is kept as a bare pointer, which
    // holds because the callers pass string literals.
    auto set = [](const char* key, nlohmann::json value) {
        return [key, value](BakerJobFixture& f) { f.job[key] = value; };
    };
    auto erase = [](const char* key) { return [key](BakerJobFixture& f) { f.job.erase(key); }; };
    // Replaces the bytes of the file called after the key, so payload("targetIndexData", ...)
    // swaps targetIndexData.bin. The job's own entry for that payload is left as it was.
    auto payload = [](const char* key, std::vector<uint8_t> bytes) {
        return [key, bytes](BakerJobFixture& f) { f.payloads[std::string(key) + ".bin"] = bytes; };
    };
    struct Case {
        const char* what;
        Edit edit;
        std::string message;
    };
    // Rows append the bare file name. The loop below puts the job folder in front of it, as the
    // folder is not known until the fixture exists.
    const std::string sizeMessage = "Invalid binary payload size: ";
    // The payload sizes follow from two triangles and four vertices. Six 4-byte indices take 24
    // bytes, so 23 is one short; four normals of three floats take 48, so 49 is one long. The
    // triangle limit 715827882 times three corners is 2147483646, which still fits a signed 32-bit
    // integer, while 715827883 gives 2147483649 and does not. With four vertices the highest valid
    // index is 3, so 4 is the first one refused.
    const Case cases[] = {
        {"no version", erase("version"), "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected"},
        {"version 5", set("version", 5), "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected"},
        {"version 7 before a bad pass",
            [](BakerJobFixture& f) {
                // Two faults at once: the version message has to win, which shows that the version
                // is checked before the pass name is looked at.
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
                // The pass name is checked before the dimensions, so the zero width goes
                // unreported.
                f.job["bakePass"] = "x";
                f.job["width"] = 0;
            },
            "Bake pass must be 'diffuse', 'diffuse_direct', or 'glossy'"},
        {"width 16385", set("width", 16385), "Cycles output dimensions are outside the supported range"},
        {"height 0", set("height", 0), "Cycles output dimensions are outside the supported range"},
        {"panorama width 16385",
            [](BakerJobFixture& f) {
                // The camera position is valid here, leaving the width as the one fault. It shows
                // that the limit of 16384 holds for panoramas as well as for atlas bakes.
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
                // In nlohmann::json a braced list of pairs that start with a string becomes an
                // object, here {"x": 1}, whereas {1, 2} in the row above becomes an array. Both
                // shapes get the same message.
                f.job["cameraPosition"] = {{"x", 1}};
            },
            "Reflection panorama cameraPosition must contain three values"},
        {"panorama beyond float",
            [](BakerJobFixture& f) {
                f.job["jobType"] = "reflection_panorama";
                // 1e39 is a finite double, but the largest float is about 3.4e38. The value is
                // therefore judged after narrowing to float, not as it was parsed.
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
                // The hashes are taken from a job file written first, then one is put back into
                // f.job with its letters raised. The same digits in capitals must count as a
                // mismatch, so the comparison is by exact text.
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
        {"output not an EXR", set("outputExr", "atlas.png"), "outputExr must name an .exr file: atlas.png"},
        {"output a folder", [](BakerJobFixture& f) {
             // The name ends in .exr as required, so it is the existing folder behind it that gets
             // the job refused. The folder has to be there before the job is loaded.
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
        // The edit runs on the fixture before the write that the reader will see. The flag handed
        // to write tells whether the job now has payloadHashes of its own, as it does after the
        // upper-case hash edit.
        c.edit(f);
        f.write(f.job.contains("payloadHashes"));
        // Messages that begin with one of the three prefixes end in a file name, which is joined
        // to this row's folder: "Invalid binary payload size: triangleData.bin" turns into the
        // same prefix followed by <folder>/triangleData.bin. Other messages are compared as
        // written in the table.
        std::string expected = c.message;
        // Payload paths are reported as resolved inside the job folder.
        for (const char* prefix : {"Invalid binary payload size: ", "Binary payload integrity mismatch: ",
                 "outputExr must name an .exr file: "})
            if (expected.rfind(prefix, 0) == 0)
                expected = prefix + (f.folder.path() / expected.substr(std::strlen(prefix))).string();
        EXPECT_EQ(configFailureOf(f.jobPath()), expected);
    }
}

// A payload that is not there, or is no file, fails as one of the wrong size, naming the payload; a name that
// leaves the job folder is refused naming the job's file. Each is one line.
TEST(BakerJobReader, PayloadNamesAnswerNamingTheFile)
{
    struct Case {
        const char* what;
        std::string name; // the job's "targetPositionData"
        std::string message; // <job> the job file, <folder> its folder; empty: accepted
    };
    const std::string size = "Invalid binary payload size: <folder>/";
    const std::string job = "Bake job <job>: targetPositionData ";
    // What counts is where a name ends up, not whether it contains "..":
    // sub/../targetPositionData.bin comes back to the job folder and loads, while
    // sub/../../targetPositionData.bin ends one level above it and is refused. Names that stay
    // inside but lead to no regular file get the size message.
    const Case cases[] = {
        {"missing", "missing.bin", size + "missing.bin"},
        {"missing below a folder", "sub/missing.bin", size + "sub/missing.bin"},
        {"a folder", "sub", size + "sub"},
        {"empty", "", size},
        {"a pipe", "pipe", size + "pipe"},
        {"inside by a detour", "sub/../targetPositionData.bin", ""},
        {"one folder up", "../targetPositionData.bin", job + "leads out of <folder>: ../targetPositionData.bin"},
        {"up through a folder", "sub/../../targetPositionData.bin",
            job + "leads out of <folder>: sub/../../targetPositionData.bin"},
        {"absolute", "/etc/passwd", job + "must be a name relative to the job folder, not '/etc/passwd'"},
        {"through a linked folder", "linked/targetPositionData.bin", job + "passes through a link: <folder>/linked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BakerJobFixture f;
        // The first write puts the payload on disk so that it can be copied below. The second one,
        // after the name is changed, stores the job under test.
        f.write();
        const fs::path folder = f.folder.path();
        fs::create_directories(folder / "sub");
        fs::create_directory_symlink(folder / "sub", folder / "linked");
        // With this copy in place, linked/targetPositionData.bin leads to a real payload inside
        // the job folder. It is refused for the link alone, even though the link does not leave
        // the folder.
        fs::copy_file(folder / "targetPositionData.bin", folder / "sub/targetPositionData.bin");
        // Opening a pipe for reading normally blocks until something opens it for writing. A
        // reader that opened the payload before checking its kind would hang here instead of
        // failing an expectation.
        ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
        f.job["targetPositionData"] = c.name;
        f.write(true);
        std::string expected = c.message;
        // One replacement per marker is enough, as no expected message holds the same marker
        // twice.
        for (const auto& [marker, text] :
            {std::pair<std::string, std::string> {"<job>", f.jobPath().string()}, {"<folder>", folder.string()}})
            if (const size_t at = expected.find(marker); at != std::string::npos)
                expected.replace(at, marker.size(), text);
        const std::string failure = configFailureOf(f.jobPath());
        EXPECT_EQ(failure, expected);
        EXPECT_EQ(failure.find('\n'), std::string::npos);
    }
}

TEST(BakerJobReader, NormalLengthBoundaryAndNotJson)
{
    BakerJobFixture f;
    // The last normal is 2e-6 long and accepted, while the table above has one of 1e-7 refused.
    // The cutoff lies between the two, so short normals pass as long as they are not practically
    // zero.
    f.payloads["targetNormalData.bin"] = payloadBytes(std::vector<float> {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2e-6f});
    f.write();
    EXPECT_EQ(configFailureOf(f.jobPath()), "");
    writeFile(f.jobPath().string(), "{not json");
    // Just the start of the message is compared, because the rest is the JSON library's own
    // wording and position.
    EXPECT_NE(configFailureOf(f.jobPath()).find("[json.exception.parse_error"), std::string::npos);
    EXPECT_EQ(configFailureOf(f.folder.path() / "none.json"),
        "Cannot open bake job: " + (f.folder.path() / "none.json").string());
    // Nesting stops at the engine's depth limit, the file named: 512 levels parse (and fail on their kind),
    // 513 do not.
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    writeFile(f.jobPath().string(), nested(513));
    EXPECT_EQ(configFailureOf(f.jobPath()),
        "Bake job " + f.jobPath().string() + ": the document nests deeper than 512 levels");
    // An array is no valid job, so this load still fails. The check is that the failure is not
    // about depth, which puts the limit at exactly 512.
    writeFile(f.jobPath().string(), nested(512));
    EXPECT_EQ(configFailureOf(f.jobPath()).find("nests deeper"), std::string::npos);
}

// Every integer of a job is read only from a JSON integer inside its field's range: 1e300 is no
// longer a conversion with undefined behaviour, 2.5 no longer reads as 2, "7" is named with its field.
TEST(BakerJobReader, IntegerFieldsTakeOnlyIntegersInRange)
{
    // One integer field of the job, tried with five values each in a fresh fixture.
    struct Row {
        const char* key;
        nlohmann::json inRange;
        /// What -1 gives: accepted (empty) or the reader's own range message.
        std::string minusOne;
    };
    const std::string version = "Expected SOLVARIN_CYCLES_BAKE version 6; legacy XML jobs are rejected";
    const std::string dimensions = "Cycles output dimensions are outside the supported range";
    const std::string counts = "Bake target mesh count is empty or exceeds Cycles limits";
    // The accepted values must fit the rest of the fixture: triangleCount 2 and targetVertexCount
    // 4 match the payload sizes, and other counts would fail on the size instead. An empty
    // minusOne marks fields where -1 loads, either clamped, as samples and maxBounces are, or
    // taken as it is.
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
            // Errors about the kind of value carry the job's path in front, but the range messages
            // for -1 stand bare. An empty message means the job loads, so it gets no prefix
            // either.
            const std::string where
                = message.empty() || message == row.minusOne ? "" : "Bake job " + f.jobPath().string() + ": ";
            EXPECT_EQ(configFailureOf(f.jobPath()), where + message);
        }
    }
    // Past the 32-bit range: named with the range, not wrapped.
    BakerJobFixture f;
    // One more than the largest signed 32-bit integer. Wrapped, it would become -2147483648 and
    // pass as an index, since negative values are accepted in this field.
    f.job["targetAtlasIndex"] = 2147483648ull;
    f.write();
    EXPECT_EQ(configFailureOf(f.jobPath()),
        "Bake job " + f.jobPath().string()
            + ": targetAtlasIndex must be an integer from -2147483648 to 2147483647, not 2147483648");
}

// A job may come from another machine: its contract and output names stay inside the job folder (or the
// root the command line names), as payload names do. Absolute names, ".." out of the root and links
// below it are refused before anything is read or written through them.
TEST(BakerJobReader, ContractAndOutputNamesStayInsideTheRoot)
{
    // Stands for the rest of the disk. It is declared before the loop so that the rows share it,
    // and a write that got out through one of them would still show at the end.
    TempFolder outside;
    fs::create_directories(outside.path() / "folder");
    writeFile(outside / "victim.exr", "keep");
    struct Case {
        const char* what;
        const char* key;
        std::string name;
        bool rooted; // read with the folder above the job folder as the root
        std::string why; // after "Bake job <path>: <key> "; empty: accepted
    };
    const std::string victim = (outside.path() / "victim.exr").string();
    // The same name can go either way depending on the root: ../scene_contract.json leads out of
    // the job folder but stays inside a root one level up. The test creates no file at that place,
    // so the row is accepted on the name alone. From jobs/atlas_0, ../../atlas.exr passes even the
    // root, and the message then names the root instead of the job folder.
    const Case cases[] = {
        {"absolute output", "outputExr", victim, false,
            "must be a name relative to the job folder, not '" + victim + "'"},
        {"output one folder up", "outputExr", "../atlas.exr", false, "leads out of <job>: ../atlas.exr"},
        {"output out through a folder", "outputExr", "out/../../atlas.exr", false,
            "leads out of <job>: out/../../atlas.exr"},
        {"empty output", "outputExr", "", false, "must be a name relative to the job folder, not ''"},
        {"output through a linked folder", "outputExr", "linked/atlas.exr", false,
            "passes through a link: <job>/linked"},
        {"output that is a link", "outputExr", "link.exr", false, "passes through a link: <job>/link.exr"},
        {"absolute contract", "sceneContract", (outside.path() / "scene_contract.json").string(), false,
            "must be a name relative to the job folder, not '"
                + (outside.path() / "scene_contract.json").string() + "'"},
        {"contract one folder up", "sceneContract", "../scene_contract.json", false,
            "leads out of <job>: ../scene_contract.json"},
        {"contract one folder up inside the root", "sceneContract", "../scene_contract.json", true, ""},
        {"output two folders up past the root", "outputExr", "../../atlas.exr", true,
            "leads out of <root>: ../../atlas.exr"},
        {"output beside the job folder in the root", "outputExr", "../atlas.exr", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's job, one folder down in `jobs/atlas_0` with its payloads.
        BakerJobFixture f;
        f.write();
        const fs::path job = f.folder.path() / "jobs" / "atlas_0";
        fs::create_directories(job);
        // Both links lead out of the job folder to things that exist, so a reader that followed
        // them would find a usable target.
        fs::create_directory_symlink(outside.path() / "folder", job / "linked");
        fs::create_symlink(outside.path() / "victim.exr", job / "link.exr");
        // Payload names are tied to the job folder even when a wider root is given, so the files
        // have to move along with the job.
        for (const auto& [name, bytes] : f.payloads)
            fs::copy_file(f.folder.path() / name, job / name);
        // Starting from the written file rather than f.job keeps what the fixture added when
        // writing, such as the payload hashes.
        nlohmann::json document = nlohmann::json::parse(readFile(f.jobPath().string()));
        // Set before the row's own key, so that a row about sceneContract can overwrite it and the
        // others have an acceptable relative name.
        document["sceneContract"] = "scene_contract.json";
        document[c.key] = c.name;
        writeFile((job / "job.json").string(), document.dump());
        // An empty path means no separate root, and the job folder is then the limit. Those rows
        // do not use the <root> marker, so the empty path does not end up in a message.
        const fs::path root = c.rooted ? f.folder.path() / "jobs" : fs::path();
        std::string why = c.why;
        for (const auto& [marker, folder] :
            {std::pair<std::string, fs::path> {"<job>", job}, {"<root>", root}})
            if (const size_t at = why.find(marker); at != std::string::npos)
                why.replace(at, marker.size(), folder.string());
        EXPECT_EQ(configFailureOf(job / "job.json", root),
            why.empty() ? "" : "Bake job " + (job / "job.json").string() + ": " + c.key + " " + why);
    }
    // Compared after the rows that aim at this file by absolute path and through link.exr: loading
    // a job must leave the target's contents alone.
    EXPECT_EQ(readFile(outside / "victim.exr"), "keep");

    // The root must hold the job; payload names keep to the job folder itself, links refused there too.
    BakerJobFixture f;
    fs::create_directory_symlink(outside.path() / "folder", f.folder.path() / "linked");
    // Two triangles need 2 x 3 x 2 floats, or 48 bytes, so the file behind the link has the right
    // size and the refusal has to come from the link.
    writeFile(outside / "folder/triangleData.bin", std::string(48, '\0'));
    f.write();
    // The job is still sound at this point, and the root that does not contain it is the one thing
    // wrong. The payload name is changed afterwards to keep the two failures apart.
    EXPECT_EQ(configFailureOf(f.jobPath(), outside.path()),
        "Bake job " + f.jobPath().string() + ": the job lies outside its root folder "
            + outside.path().string());
    f.job["triangleData"] = "linked/triangleData.bin";
    f.write(true);
    EXPECT_EQ(configFailureOf(f.jobPath()), "Bake job " + f.jobPath().string()
            + ": triangleData passes through a link: " + (f.folder.path() / "linked").string());
}
