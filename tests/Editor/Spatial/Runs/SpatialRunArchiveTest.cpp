/*
 * Covers the local archive of a project's runs, from the folder a project maps to, through reading
 * one run.json, to listing recent runs and turning stored values into display text. The helpers
 * build a small accepted report and place it in a run folder with a chosen name and age.
 * SpatialRunArchive::read judges one folder and explains a refusal with an error, whereas recent
 * goes through a parent folder and silently leaves out what it can't use. Tests that reuse a run
 * name rely on writeRun replacing the earlier report.
 */
#include "Spatial/Runs/SpatialRunArchive.h"
#include "Core/Sha256.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <iterator>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Puts n in the first group as hex and in the last as decimal, so 10 gives
// 0000000A-0000-4000-8000-000000000010. The text is 36 characters, and the buffer has one more for
// the terminator.
std::string uuidText(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d", n, n);
    return text;
}

// The seed is text on purpose, as a numeric one is a decode error. The optional success and ticks
// are left out.
json trial(const std::string& controller = "reference")
{
    return {{"controller", controller}, {"seed", "7"}, {"elapsed_ms", 1.5}};
}

// createdAt is the text that recent sorts by, and it need not be a full date. A trial count from 1
// to 24 gives an accepted report.
json report(const std::string& createdAt, size_t trials = 1)
{
    json cases = json::array();
    for (size_t i = 0; i < trials; ++i)
        cases.push_back(trial());
    return {{"version", 1}, {"task_name", "Push"}, {"created_at", createdAt}, {"task_sha256", "ab"},
        {"runtime_sha256", "cd"}, {"cases", cases}};
}

/// A run folder holding `text` as its report, modified `age` seconds before now.
fs::path writeRun(const fs::path& runFolder, const std::string& name, const std::string& text, int age = 0)
{
    const fs::path folder = runFolder / name;
    writeFile((folder / "run.json").string(), text);
    // Must follow the write, because creating run.json inside the folder would itself set the
    // folder's modification time to now.
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return folder;
}

TEST(SpatialRunArchive, RunFolderIsTheDigestOfTheResolvedProjectBelowTheResolvedRoot)
{
    TempFolder temp;
    fs::create_directories(temp.path() / "Real/Project");
    fs::create_directories(temp.path() / "Root");
    fs::create_directory_symlink(temp.path() / "Real/Project", temp.path() / "Linked");
    fs::create_directory_symlink(temp.path() / "Root", temp.path() / "RootLink");
    const fs::path real = fs::canonical(temp.path() / "Real/Project");
    // The expected folder name is the SHA-256 of the resolved path's bytes, without a trailing
    // slash or terminator.
    Sha256 digest;
    digest.update(real.string().data(), real.string().size());
    const fs::path expected = fs::canonical(temp.path() / "Root") / ".solvarin-local/editor-experiments" / digest.finishHex();
    EXPECT_EQ(SpatialRunArchive::directory(temp.path() / "Root", real), expected);
    // A linked root, a linked project and a trailing slash must all lead to the same folder, or
    // one project would have several archives.
    EXPECT_EQ(SpatialRunArchive::directory(temp.path() / "RootLink", temp.path() / "Linked/"), expected);
    EXPECT_EQ(SpatialRunArchive::directory(temp.path() / "Root", temp.path() / "Real/./Project"), expected);
    // Asking for the directory only works out a path; it creates nothing.
    EXPECT_FALSE(fs::exists(expected));
    // A relative project that does not exist is taken from the working folder.
    const std::string missing = (fs::canonical(fs::current_path()) / "no-such-project-for-the-digest").string();
    // Only the working folder was resolved with fs::canonical, which fails on a path that does not
    // exist. The missing name is appended as it stands.
    Sha256 missingDigest;
    missingDigest.update(missing.data(), missing.size());
    EXPECT_EQ(SpatialRunArchive::directory(temp.path() / "Root", "no-such-project-for-the-digest"),
        fs::canonical(temp.path() / "Root") / ".solvarin-local/editor-experiments" / missingDigest.finishHex());
}

TEST(SpatialRunArchive, DeliveryRecordsDecodeFileURLsAndRefuseAnEntryWithoutItsFields)
{
    using Record = SpatialDeliveryReportRecord;
    // An escape that ends the URL decodes; one cut short drops its entry.
    EXPECT_EQ(Record::decodeList(R"([{"archive": "file:///a%41", "folder": "file:///b", "verifiedAt": 1},
        {"archive": "file:///c%4", "folder": "file:///d", "verifiedAt": 2}])"),
        (std::vector<Record> {{"/aA", "/b", 1}}));
    // The space and the bare percent sign must survive the round trip. If "100%" were written
    // without escaping its percent sign, decoding would take it for the start of an escape.
    const std::vector<Record> spaced {{"/a b/100%", "/c", 3.5}};
    EXPECT_EQ(Record::decodeList(Record::encodeList(spaced)), spaced);
    const json entry = {{"archive", "file:///a"}, {"folder", "file:///b"}, {"verifiedAt", 1}};
    for (const char* key : {"archive", "folder", "verifiedAt"}) {
        SCOPED_TRACE(key);
        json without = entry;
        without.erase(key);
        // A missing field leaves no list at all, while the cut-short escape above costs only its
        // own entry.
        EXPECT_FALSE(Record::decodeList(json::array({without}).dump()));
        json mistyped = entry;
        // Gives each key a value of the wrong type: text for the number verifiedAt, a number for
        // the two URLs.
        mistyped[key] = std::string(key) == "verifiedAt" ? json("1") : json(1);
        EXPECT_FALSE(Record::decodeList(json::array({mistyped}).dump()));
    }
}

TEST(SpatialRunArchive, ReadsReportsWithinTheirBounds)
{
    TempFolder temp;
    // The spaces go before the closing brace, so they are part of the document and the size limit
    // is met exactly. The requested size must not be below the unpadded length, or the subtraction
    // would wrap.
    const auto padded = [](json value, size_t size) {
        std::string text = value.dump();
        text.insert(text.size() - 1, std::string(size - text.size(), ' '));
        return text;
    };
    json numericSeed = report("2026");
    numericSeed["cases"][0]["seed"] = 7;
    json nullSuccess = report("2026");
    nullSuccess["cases"][0]["success"] = nullptr;
    json version2 = report("2026");
    version2["version"] = 2;
    json noElapsed = report("2026");
    noElapsed["cases"][0].erase("elapsed_ms");
    json textTicks = report("2026");
    textTicks["cases"][0]["ticks"] = "12";
    // The limits are inclusive: 256000 bytes and 24 trials pass, while one more of either is
    // Corrupt. An explicit null counts as absent for success, but a missing elapsed_ms or a value
    // of the wrong type fails to decode.
    const struct {
        const char* name;
        std::string text;
        std::optional<SpatialFileError::Kind> error;
    } cases[] = {
        {"256000 bytes", padded(report("2026"), 256000), std::nullopt},
        {"256001 bytes", padded(report("2026"), 256001), SpatialFileError::Kind::Corrupt},
        {"24 trials", report("2026", 24).dump(), std::nullopt},
        {"25 trials", report("2026", 25).dump(), SpatialFileError::Kind::Corrupt},
        {"no trials", report("2026", 0).dump(), SpatialFileError::Kind::Corrupt},
        {"version 2", version2.dump(), SpatialFileError::Kind::Corrupt},
        {"numeric seed", numericSeed.dump(), SpatialFileError::Kind::Decode},
        {"null success", nullSuccess.dump(), std::nullopt},
        {"no elapsed time", noElapsed.dump(), SpatialFileError::Kind::Decode},
        {"ticks as text", textTicks.dump(), SpatialFileError::Kind::Decode},
        {"not JSON", "{\"version\": 1", SpatialFileError::Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one run name, so each report replaces the one before it.
        const fs::path folder = writeRun(temp.path(), uuidText(1), c.text);
        const auto run = SpatialRunArchive::read(folder);
        // The conditional message keeps error() from being called when a case that should fail
        // reads successfully.
        ASSERT_EQ(run.ok(), !c.error) << (run.ok() ? "" : run.error().description());
        if (c.error)
            EXPECT_EQ(run.error().kind, *c.error);
        else
            EXPECT_EQ(run->directory, folder);
    }
    // Nothing was ever written under this number, so there is no report to find.
    EXPECT_EQ(SpatialRunArchive::read(temp.path() / uuidText(9)).error().kind, SpatialFileError::Kind::Missing);
    const auto read = SpatialRunArchive::read(writeRun(temp.path(), uuidText(1), nullSuccess.dump()));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->report.cases[0].success, std::nullopt);
    EXPECT_EQ(read->report.cases[0].seed, "7");
}

// A report's integers are tested against the 64-bit range before any conversion: 1e300 is refused
// with its key, not cast; a whole float still reads as the integer it is.
TEST(SpatialRunArchive, IntegerFieldsAreCheckedBeforeTheyConvert)
{
    TempFolder temp;
    // Each accessor returns a reference into the document, and operator[] adds a key that is not
    // there yet. That is how ticks and the other optional fields come to exist before they are
    // assigned.
    const std::function<json&(json&)> fields[] = {
        [](json& r) -> json& { return r["version"]; },
        [](json& r) -> json& { return r["cases"][0]["ticks"]; },
        [](json& r) -> json& { return r["cases"][0]["entity_bytes_copied"]; },
        [](json& r) -> json& { return r["cases"][0]["termination"]["entity_id"]; },
    };
    // Runs parallel to the accessors above: entry f must name the key that accessor f touches,
    // since the expected message quotes it.
    const char* keys[] = {"version", "ticks", "entity_bytes_copied", "entity_id"};
    for (size_t f = 0; f < std::size(fields); ++f) {
        const std::string key = keys[f];
        const std::string fits
            = "The data couldn't be read because it does not fit a 64-bit integer for key \"" + key + "\".";
        const std::string notInteger
            = "The data couldn't be read because it is not an integer for key \"" + key + "\".";
        const bool isVersion = f == 0;
        // An empty message means the read succeeds. 9223372036854775808.0 is two to the 63rd,
        // exactly one past the largest signed 64-bit integer, so it does not fit. -1 is a valid
        // integer and is accepted in the other fields; as a version it converts and then fails the
        // version rule, hence the different text.
        const std::pair<json, std::string> values[] = {
            {1e300, fits},
            {-1e300, fits},
            {9223372036854775808.0, fits},
            {2.5, notInteger},
            {"7", notInteger},
            {-1, isVersion ? "The file couldn't be opened because it isn't in the correct format." : ""},
            {1.0, ""},
            {1, ""},
        };
        for (const auto& [value, message] : values) {
            SCOPED_TRACE(key + " = " + value.dump());
            json document = report("2026");
            // Has to come before the field is set, because assigning the whole termination
            // afterwards would drop its entity_id.
            document["cases"][0]["termination"] = {{"reason", "forbidden_contact"}};
            fields[f](document) = value;
            const auto run = SpatialRunArchive::read(writeRun(temp.path(), uuidText(1), document.dump()));
            EXPECT_EQ(run.ok() ? "" : run.error().description(), message);
        }
    }
}

TEST(SpatialRunArchive, RefusesLinkedReportsAndFolders)
{
    TempFolder temp;
    const fs::path real = writeRun(temp.path() / "real", uuidText(1), report("2026").dump());
    fs::create_directories(temp.path() / "runs" / uuidText(2));
    // The folder is real and only the report is a link; the next line does the reverse.
    fs::create_symlink(real / "run.json", temp.path() / "runs" / uuidText(2) / "run.json");
    fs::create_directory_symlink(real, temp.path() / "runs" / uuidText(3));
    EXPECT_EQ(SpatialRunArchive::read(temp.path() / "runs" / uuidText(2)).error().kind, SpatialFileError::Kind::Corrupt);
    EXPECT_EQ(SpatialRunArchive::read(temp.path() / "runs" / uuidText(3)).error().kind, SpatialFileError::Kind::Corrupt);
    // Both names have the accepted form, so it is the links that keep these runs out of the
    // listing.
    EXPECT_TRUE(SpatialRunArchive::recent(temp.path() / "runs").empty());
}

TEST(SpatialRunArchive, RecentSkipsWhatIsNoRunFolder)
{
    TempFolder temp;
    const fs::path runs = temp.path() / "runs";
    const fs::path good = writeRun(runs, uuidText(1), report("2026-01-01").dump());
    // The skipped entries carry later dates than the good run, so one that slipped through would
    // show in the order as well as in the count.
    writeRun(runs, "Run-1", report("2026-01-02").dump());
    // The dot replaces the first character, so the name keeps its length but is no longer of the
    // accepted form.
    writeRun(runs, "." + uuidText(2).substr(1), report("2026-01-03").dump());
    // A plain file with an acceptable name, where a folder is needed.
    writeFile((runs / uuidText(3)).string(), report("2026-01-04").dump());
    fs::create_directory_symlink(good, runs / uuidText(4));
    // The name is fine here, but the report lacks its fields; one bad run must not spoil the
    // listing.
    writeRun(runs, uuidText(5), "{}");
    // Lower-case and upper-case hex digits are both accepted, even mixed in one name.
    writeRun(runs, "abcdef01-2345-6789-ABCD-EF0123456789", report("2026-01-05").dump());
    const auto recent = SpatialRunArchive::recent(runs);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].directory.filename(), "abcdef01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(recent[1].directory, good);
    // A parent folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(SpatialRunArchive::recent(temp.path() / "missing").empty());
}

TEST(SpatialRunArchive, RecentReadsTheHundredNewestFoldersAndKeepsFiftyByCreationText)
{
    TempFolder temp;
    const fs::path runs = temp.path() / "runs";
    // Folder i is modified i seconds ago; its creation text runs the other way, so the two orders differ.
    for (int i = 0; i < 120; ++i) {
        char created[32];
        // Folder 0 gets 00:03:20 and folder 119 gets 00:01:21. The zero padding matters because
        // the texts are compared as text.
        std::snprintf(created, sizeof created, "2026-01-01T00:%02d:%02dZ", (200 - i) / 60, (200 - i) % 60);
        // Folder 100 has the text that would sort first of all, but folders 0 to 99 are newer and
        // use up the scan of one hundred, so its report must not appear.
        writeRun(runs, uuidText(i), report(i == 100 ? "9999" : created).dump(), i);
    }
    const auto recent = SpatialRunArchive::recent(runs);
    ASSERT_EQ(recent.size(), 50u);
    EXPECT_EQ(recent.front().directory.filename(), uuidText(0)) << "folder 100 lies past the scan";
    // Of the hundred scanned, the fifty with the latest texts remain, which are folders 0 to 49.
    EXPECT_EQ(recent.back().directory.filename(), uuidText(49));
    // Equal texts keep the newer folder first.
    writeRun(runs, uuidText(0), report("2026-01-01T00:03:20Z").dump(), 0);
    // Folder 1 now has the same text as folder 0, leaving the one-second difference in age to
    // decide.
    writeRun(runs, uuidText(1), report("2026-01-01T00:03:20Z").dump(), 1);
    const auto tied = SpatialRunArchive::recent(runs);
    EXPECT_EQ(tied[0].directory.filename(), uuidText(0));
    EXPECT_EQ(tied[1].directory.filename(), uuidText(1));
}

TEST(SpatialRunArchive, ArtifactNamesMustStayInTheRunFolder)
{
    TempFolder temp;
    // The report stays empty, since resolving an artifact name needs only the run's directory.
    const SpatialArchivedRun run {writeRun(temp.path(), uuidText(1), report("1").dump()), {}};
    // The target does not exist, and the name has the right prefix and extension, so the refusal
    // rests on the entry being a link.
    fs::create_symlink(temp.path() / "elsewhere.json", run.directory / "trajectory-linked.json");
    // Each refused name breaks one rule: extension, prefix, forward slash, backslash, link, or no
    // name at all. No file called trajectory-0.json is written, so a found result says that the
    // name is acceptable, not that the file exists.
    const struct {
        std::optional<std::string> name;
        bool found;
    } cases[] = {
        {"trajectory-0.json", true},
        {"trajectory-0.txt", false},
        {"episode-0.json", false},
        {"trajectory-../x.json", false},
        {"trajectory-a\\b.json", false},
        {"trajectory-linked.json", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)"));
        const auto file = run.artifact(c.name, "trajectory-");
        EXPECT_EQ(file.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*file, run.directory / *c.name);
        }
    }
}

TEST(SpatialRunArchive, TitlesLabelsAndControllerIDs)
{
    // A controller without a title is shown as its raw text. The match is case-sensitive, so
    // "Llama" comes back unchanged and not as "Local Llama".
    const std::pair<const char*, const char*> titles[] = {{"reference", "Reference PD"}, {"policy", "Project Policy"},
        {"llama", "Local Llama"}, {"vision", "Vision Model"}, {"matched_reference", "Llama Baseline"},
        {"replay", "Verified Episode"}, {"Llama", "Llama"}, {"", ""}};
    for (const auto& [raw, title] : titles)
        EXPECT_EQ(spatialControllerTitle(raw), title) << raw;
    // The body number is used for forbidden_contact only: time_limit ignores the 3 it is given. An
    // unknown reason such as "timeout" gives no label, which leaves the fallback text to the
    // caller.
    EXPECT_EQ((SpatialTermination {"forbidden_contact", 12}.label()), std::optional<std::string>("Contact with body 12"));
    EXPECT_EQ((SpatialTermination {"forbidden_contact", {}}.label()), std::optional<std::string>("Forbidden contact"));
    EXPECT_EQ((SpatialTermination {"time_limit", 3}.label()), std::optional<std::string>("Time limit reached"));
    EXPECT_EQ((SpatialTermination {"reached_target", {}}.label()), std::optional<std::string>("Reached target"));
    EXPECT_EQ((SpatialTermination {"timeout", {}}.label()), std::nullopt);

    SpatialRunReport report;
    for (const char* controller : {"llama", "reference", "llama", "vision"}) {
        SpatialRunReport::Trial trial;
        trial.controller = controller;
        report.cases.push_back(trial);
    }
    // Repeats are dropped and the order of first appearance is kept, not an alphabetical one.
    EXPECT_EQ(report.controllerIDs(), (std::vector<std::string> {"llama", "reference", "vision"}));
    std::vector<std::string> raw;
    for (const auto controller : allSpatialControllers())
        raw.push_back(rawValue(controller));
    // Some controllers that have a title, such as vision and replay, are not in this list.
    EXPECT_EQ(raw, (std::vector<std::string> {"reference", "policy", "llama"}));
}

} // namespace
} // namespace Solvarin
