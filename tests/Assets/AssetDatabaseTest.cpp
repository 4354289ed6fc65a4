/*
 * Runs the asset registry against real files in a temporary project: tests write sources and
 * hand-made .smeta files, call registerAsset, rescan or an update method, then check the records
 * and the exact text on disk. The fixture points one process-wide registry at that project and
 * detaches it afterwards, so root path, library path and read-only flag are shared state that has
 * to be reset. Identity passes from the meta file to the record in memory and on to the
 * import-cache file, and many cases probe where that chain keeps a GUID, replaces it or refuses to
 * write. Setting the root starts a scan, so switches and files that should affect the scan have to
 * be in place before that call.
 */
#include "Assets/AssetDatabase.h"

#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;
using Solvarin::AssetDatabase;
using Solvarin::AssetRecord;

namespace {

class AssetDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the root is set, because setRootPath consults this variable; a value
        // inherited from the shell would suppress its scan.
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr);
        fs::create_directories(dir / "Assets");
        // Writing is enabled before the paths are set: in read-only mode setLibraryPath creates no
        // folder and the scan leaves no meta files.
        db.setReadOnly(false);
        db.setRootPath(assets());
        db.setLibraryPath(dir / "Library");
    }
    void TearDown() override
    {
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr);
        // The registry outlives the test, so it lets go of the paths here, while `dir` still
        // exists; otherwise the next test would begin with records of this one.
        db.setRootPath({});
        db.setLibraryPath({});
        db.setReadOnly(false);
    }

    std::string assets() const { return dir / "Assets"; }
    std::string asset(const std::string& name) const { return dir / ("Assets/" + name); }

    TempFolder dir;
    AssetDatabase& db = AssetDatabase::getInstance();
};

// Expected text of a new texture meta file with default settings. Keys are in alphabetical order
// with two-space indentation and no newline after the last brace, as nlohmann::json writes its
// default sorted objects. The comparison is byte for byte, so a new setting or a changed default
// has to be entered here too.
std::string textureMetaText(const std::string& guid)
{
    return "{\n"
           "  \"guid\": \""
        + guid
        + "\",\n"
          "  \"import\": {\n"
          "    \"texture\": {\n"
          "      \"flipY\": false,\n"
          "      \"generateMipmaps\": true,\n"
          "      \"maxSize\": 4096,\n"
          "      \"normalMap\": false,\n"
          "      \"srgb\": true\n"
          "    }\n"
          "  },\n"
          "  \"type\": \"texture\",\n"
          "  \"version\": 1\n"
          "}";
}

// Registration has two products: the .smeta beside the asset and a record in the import cache,
// which repeats the meta content and adds the source and its timestamp.
TEST_F(AssetDatabaseTest, RegisteringWritesExactMetaFileAndImportRecord)
{
    writeFile(asset("a.png"), "png");
    // 1700000000.9 s after the epoch: the record keeps whole seconds.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000900LL));
    // last_write_time takes file_clock time, whose epoch can differ from the system clock's, hence
    // the conversion. The extra 900 ms tell truncation from rounding: a rounded timestamp would be
    // 1700000001.
    fs::last_write_time(asset("a.png"), std::chrono::file_clock::from_sys(when));

    const std::string guid = db.registerAsset(asset("a.png"));
    // The value is not known in advance, so only its form is checked: sixteen digits, all of them
    // lower-case hex.
    ASSERT_EQ(guid.size(), 16u);
    EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(readFile(asset("a.png.smeta")), textureMetaText(guid));

    const std::string cache = db.importCachePathForGuid(guid);
    EXPECT_EQ(cache, dir / ("Library/ImportCache/" + guid + ".json"));
    // The source is stored relative to the asset root, so the record does not depend on where the
    // project folder lies.
    EXPECT_EQ(readFile(cache),
        "{\n"
        "  \"guid\": \""
            + guid
            + "\",\n"
              "  \"import\": {\n"
              "    \"texture\": {\n"
              "      \"flipY\": false,\n"
              "      \"generateMipmaps\": true,\n"
              "      \"maxSize\": 4096,\n"
              "      \"normalMap\": false,\n"
              "      \"srgb\": true\n"
              "    }\n"
              "  },\n"
              "  \"source\": \"a.png\",\n"
              "  \"sourceTimestamp\": 1700000000,\n"
              "  \"type\": \"texture\",\n"
              "  \"version\": 1\n"
              "}");

    AssetRecord record;
    ASSERT_TRUE(db.getRecordForGuid(guid, record));
    EXPECT_EQ(record.path, "a.png");
    EXPECT_EQ(db.getPathForGuid(guid), asset("a.png"));
    // No folder `sub` exists, so the file system cannot resolve `sub/..` here; the path has to be
    // normalised before it serves as a lookup key.
    EXPECT_EQ(db.getGuidForPath(dir / "Assets/./sub/../a.png"), guid);
}

TEST_F(AssetDatabaseTest, ModelSettingsAreWrittenAsDoubleOfFloatAndOnlyOwnSectionReachesDisk)
{
    writeFile(asset("rock.obj"), "o rock");
    writeFile(asset("t.png"), "png");
    const std::string rock = db.registerAsset(asset("rock.obj"));
    const std::string tex = db.registerAsset(asset("t.png"));

    Solvarin::ModelImportSettings model;
    // 0.1f is not exactly one tenth. Widened to double it prints as 0.10000000149011612, and the
    // meta file holds that long form.
    model.scale = 0.1f;
    model.flipUVs = true;
    ASSERT_TRUE(db.updateModelImportSettings(rock, model));
    EXPECT_EQ(readFile(asset("rock.obj.smeta")),
        "{\n"
        "  \"guid\": \""
            + rock
            + "\",\n"
              "  \"import\": {\n"
              "    \"model\": {\n"
              "      \"flipUVs\": true,\n"
              "      \"mergeStaticMeshes\": false,\n"
              "      \"onlyLOD0\": false,\n"
              "      \"preserveNodeHierarchy\": false,\n"
              "      \"scale\": 0.10000000149011612\n"
              "    }\n"
              "  },\n"
              "  \"type\": \"model\",\n"
              "  \"version\": 1\n"
              "}");

    // Settings of another kind stay in memory only.
    ASSERT_TRUE(db.updateModelImportSettings(tex, model));
    EXPECT_EQ(readFile(asset("t.png.smeta")), textureMetaText(tex));
    AssetRecord record;
    ASSERT_TRUE(db.getRecordForGuid(tex, record));
    EXPECT_FLOAT_EQ(record.model.scale, 0.1f);

    Solvarin::HdriImportSettings hdri;
    // The text has the form of a GUID, so false comes from the missing record and not from a
    // malformed argument.
    EXPECT_FALSE(db.updateHdriImportSettings("0000000000000000", hdri));
}

TEST_F(AssetDatabaseTest, ScanRegistersByExtensionTableAndKeepsGuidsAcrossRescans)
{
    // The names cover different matching rules: extensions in upper case, a nested folder, and a
    // folder starting with a dot, which the scan has to enter as well.
    const std::set<std::string> registered
        = {"Rock.FBX", "sub/Smoke.SVOL", "sky.hdr", "sfx.ogg", "m.smat", ".hidden/t.tga"};
    for (const auto& name : registered)
        writeFile(asset(name), "x");
    // None of these may be registered: an unknown extension, meta files without an asset, a dot
    // file and a name without a dot. std::filesystem reports no extension for .DS_Store, since its
    // only dot comes first.
    for (const char* name : {"notes.txt", "x.smeta", "x.meta", ".DS_Store", "noext"})
        writeFile(asset(name), "x");
    db.rescan();
    // A missed asset lowers the count and a wrongly accepted file raises it; the loop below then
    // tells which of the expected names is absent.
    ASSERT_EQ(db.getAssetCount(), registered.size());

    const std::pair<const char*, const char*> types[] = {{"Rock.FBX", "model"}, {"sub/Smoke.SVOL", "volume"},
        {"sky.hdr", "hdri"}, {"sfx.ogg", "audio"}, {"m.smat", "material"}, {".hidden/t.tga", "texture"}};
    std::map<std::string, std::string> guids;
    for (const auto& [name, type] : types) {
        SCOPED_TRACE(name);
        AssetRecord record;
        ASSERT_TRUE(db.getRecordForPath(asset(name), record));
        EXPECT_EQ(record.type, type);
        EXPECT_EQ(record.path, name);
        EXPECT_TRUE(fs::exists(asset(name) + ".smeta"));
        guids[name] = record.guid;
    }
    // A scan writes no import records.
    EXPECT_TRUE(fs::is_empty(dir / "Library/ImportCache"));

    // The GUIDs survive because the first scan wrote a .smeta beside each asset. In read-only
    // mode, where none is written, a rescan hands out new ones.
    db.rescan();
    for (const auto& [name, guid] : guids)
        EXPECT_EQ(db.getGuidForPath(asset(name)), guid) << name;

    std::string type = "unchanged";
    // A name that is nothing but a dot and letters has no extension, so it is no asset even though
    // FBX is a known one. On false the out parameter keeps the caller's value.
    EXPECT_FALSE(db.isAssetFile(".FBX", type));
    EXPECT_EQ(type, "unchanged");
}

TEST_F(AssetDatabaseTest, SkipRescanVariableAcceptsOnlyExactWordsInAnyCase)
{
    writeFile(asset("a.png"), "x");
    // The whole value has to match, without trimming: "1" skips the scan, while " 1", "1 " and
    // "truthy" do not. An empty value acts like an unset variable.
    const std::pair<const char*, bool> cases[] = {{"TRUE", true}, {"Yes", true}, {"1", true}, {"oN", true},
        {"0", false}, {"no", false}, {"", false}, {" 1", false}, {"1 ", false}, {"truthy", false}};
    for (const auto& [value, skips] : cases) {
        SCOPED_TRACE(value);
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", value);
        // Setting the same root again still runs the scan, which lets one test try many values.
        // The skipping cases stand first, while nothing is registered yet, so their count of 0
        // does not depend on old records being dropped.
        db.setRootPath(assets());
        EXPECT_EQ(db.getAssetCount(), skips ? 0u : 1u);
    }
}

TEST_F(AssetDatabaseTest, MetaFilesAreReadRewrittenOrKeptAsideAsTheirContentDemands)
{
    // One prepared meta file and its outcome. `keepsGuid` chooses between two ends: the file is
    // understood and rewritten, or it is set aside as .smeta.damaged and the asset gets a new
    // GUID. `check` is null where the common checks say enough.
    struct Case {
        const char* name;
        const char* file;
        std::string meta;
        bool keepsGuid;
        std::function<void(const AssetRecord&)> check;
    };
    // Different files claim this one GUID, and registration still has to return it: a GUID already
    // held by another path does not lead to a new one here.
    const std::string g = "0123456789abcdef";
    // The line between odd and damaged runs along JSON types. A version of 2, 1e30 or 1.9, a
    // missing version and a missing or partial section are all accepted and completed. A top-level
    // array, broken syntax, a number as GUID or a string where a flag or version belongs is
    // damage. The stored type is overruled by the extension: e.obj claims to be a texture and
    // loads as a model.
    const Case cases[] = {
        {"version 2 is read and rewritten", "a.png",
            R"({"guid":")" + g + R"(","type":"texture","version":2,"import":{"texture":{"maxSize":512}}})",
            true, [](const AssetRecord& r) { EXPECT_EQ(r.texture.maxSize, 512); }},
        {"huge version is read and rewritten", "k.png",
            R"({"guid":")" + g + R"(","type":"texture","version":1e30,"import":{"texture":{}}})", true,
            nullptr},
        {"fractional version is read and rewritten", "l.png",
            R"({"guid":")" + g + R"(","type":"texture","version":1.9,"import":{"texture":{}}})", true,
            nullptr},
        {"missing version", "b.png", R"({"guid":")" + g + R"(","type":"texture","import":{"texture":{}}})",
            true, nullptr},
        {"model without its section gets defaults", "c.obj",
            R"({"guid":")" + g + R"(","type":"model","version":1,"import":{}})", true,
            [](const AssetRecord& r) { EXPECT_FLOAT_EQ(r.model.scale, 1.0f); }},
        {"partial model section", "d.obj",
            R"({"guid":")" + g + R"(","type":"model","version":1,"import":{"model":{"scale":2}}})", true,
            [](const AssetRecord& r) {
                EXPECT_FLOAT_EQ(r.model.scale, 2.0f);
                EXPECT_FALSE(r.model.flipUVs);
            }},
        {"type follows the extension", "e.obj",
            R"({"guid":")" + g + R"(","type":"texture","version":1,"import":{"texture":{}}})", true,
            [](const AssetRecord& r) { EXPECT_EQ(r.type, "model"); }},
        {"array", "f.png", "[1,2]", false, nullptr},
        {"broken JSON", "g.png", R"({"guid": ")" + g + R"(",)", false, nullptr},
        {"number as GUID", "h.png", R"({"guid":5,"type":"texture","version":1,"import":{"texture":{}}})",
            false, nullptr},
        {"string as flag", "i.png",
            R"({"guid":")" + g + R"(","type":"texture","version":1,"import":{"texture":{"srgb":"yes"}}})",
            false, nullptr},
        {"string as version", "j.png",
            R"({"guid":")" + g + R"(","type":"texture","version":"1","import":{"texture":{}}})", false,
            nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(asset(c.file), "x");
        // The meta file has to be there before registerAsset, which would otherwise write a fresh
        // one with a new GUID.
        writeFile(asset(c.file) + ".smeta", c.meta);
        const std::string guid = db.registerAsset(asset(c.file));
        AssetRecord record;
        ASSERT_TRUE(db.getRecordForGuid(guid, record));
        const json written = json::parse(readFile(asset(c.file) + ".smeta"));
        // Whatever version the input claimed, the file ends up at 1, both when it was read and
        // when a new one took the place of a damaged one.
        EXPECT_EQ(written["version"], 1);
        EXPECT_EQ(written["guid"], guid);
        EXPECT_EQ(written["type"], record.type);
        // The section belongs to the record's type, not to the input: c.obj came with an empty
        // "import" and e.obj with a texture section, and both now have "model".
        EXPECT_TRUE(written["import"].contains(record.type));
        if (c.keepsGuid) {
            EXPECT_EQ(guid, g);
            EXPECT_FALSE(fs::exists(asset(c.file) + ".smeta.damaged"));
        } else {
            EXPECT_NE(guid, g);
            // The damaged file is kept so the old identity can be recovered.
            EXPECT_EQ(readFile(asset(c.file) + ".smeta.damaged"), c.meta);
        }
        if (c.check)
            c.check(record);
    }
}

// The GUID of a meta file is joined into the import-cache record's name, so
// only GUID text may pass; anything else is a damaged meta file.
TEST_F(AssetDatabaseTest, MetaGuidsThatAreNotAssetGuidsCountAsDamaged)
{
    const std::string goodUpper = "0123456789ABCDEF";
    // Joined unchecked, the first text would turn Library/ImportCache/../../escape.json into
    // escape.json in the temporary folder, and an absolute path on the right of `/` replaces the
    // left side altogether. The remaining ones miss the form by little: a slash as last character,
    // one digit too few or too many, a single `g`.
    const std::pair<const char*, std::string> cases[] = {
        {"climbs out", "../../escape"},
        {"absolute", "/tmp/solvarin-escape"},
        {"separator", "0123456789abcde/"},
        {"15 digits", "0123456789abcde"},
        {"17 digits", "0123456789abcdef0"},
        {"not hex", "0123456789abcdeg"},
    };
    for (const auto& [name, bad] : cases) {
        SCOPED_TRACE(name);
        // Each case needs an empty tree: a .smeta.damaged left from the case before would push the
        // next copy to another name, and an old cache record would appear in the list below. The
        // root is not set again, so clear() has to drop the records. With Library gone, writing
        // the import record must also recreate its folder.
        fs::remove_all(dir / "Assets");
        fs::remove_all(dir / "Library");
        fs::create_directories(dir / "Assets");
        fs::remove(dir / "escape.json");
        db.clear();
        const std::string meta
            = R"({"version":1,"guid":")" + bad + R"(","type":"texture","import":{"texture":{}}})";
        writeFile(asset("a.png"), "x");
        writeFile(asset("a.png.smeta"), meta);
        const std::string guid = db.registerAsset(asset("a.png"));
        EXPECT_TRUE(AssetDatabase::isAssetGuid(guid)) << guid;
        EXPECT_EQ(readFile(asset("a.png.smeta.damaged")), meta);
        EXPECT_EQ(json::parse(readFile(asset("a.png.smeta")))["guid"], guid);
        // A malformed GUID gets an empty string, not some path below the cache folder, so callers
        // of importCachePathForGuid have to be ready for that.
        EXPECT_EQ(db.importCachePathForGuid(bad), "");
        EXPECT_FALSE(fs::exists(dir / "escape.json"));
        EXPECT_FALSE(fs::exists("/tmp/solvarin-escape.json"));
        // Only the record of the new GUID was written, inside the cache folder.
        std::vector<std::string> written;
        // Filtering on .json leaves out the .smeta and .damaged files, so what remains are import
        // records, wherever in the tree they were put.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.path().extension() == ".json")
                written.push_back(entry.path().string());
        EXPECT_EQ(written, std::vector<std::string> {db.importCachePathForGuid(guid)});
    }

    // Upper-case hex digits are a GUID the registry keeps as it is.
    writeFile(asset("b.png"), "x");
    writeFile(asset("b.png.smeta"),
        R"({"version":1,"guid":")" + goodUpper + R"(","type":"texture","import":{"texture":{}}})");
    EXPECT_EQ(db.registerAsset(asset("b.png")), goodUpper);
    EXPECT_FALSE(fs::exists(asset("b.png.smeta.damaged")));
}

TEST_F(AssetDatabaseTest, AudioMetaHasNoImportSectionAndIsRewrittenEachRegistration)
{
    writeFile(asset("s.wav"), "x");
    const std::string guid = db.registerAsset(asset("s.wav"));
    // Audio has no settings to store, so the file consists of three keys and no "import" object.
    EXPECT_EQ(readFile(asset("s.wav.smeta")),
        "{\n  \"guid\": \"" + guid + "\",\n  \"type\": \"audio\",\n  \"version\": 1\n}");
    AssetRecord record;
    // Starts as false, so true can only come from loadMeta. It asks for a rewrite of the very file
    // registerAsset has just written, while the GUID read from it stays the same.
    bool rewrite = false;
    ASSERT_TRUE(db.loadMeta(asset("s.wav.smeta"), record, rewrite));
    EXPECT_TRUE(rewrite);
    EXPECT_EQ(record.guid, guid);
}

TEST_F(AssetDatabaseTest, SecondDamagedCopyDoesNotOverwriteTheFirst)
{
    writeFile(asset("a.png"), "x");
    writeFile(asset("a.png.smeta"), "first damage");
    // This rescan sets the bad text aside and writes a good meta file in its place. The next
    // writeFile spoils that new one, so the second rescan meets a taken .damaged name and has to
    // go on to .damaged-1.
    db.rescan();
    writeFile(asset("a.png.smeta"), "second damage");
    db.rescan();
    EXPECT_EQ(readFile(asset("a.png.smeta.damaged")), "first damage");
    EXPECT_EQ(readFile(asset("a.png.smeta.damaged-1")), "second damage");
    // The asset got a new GUID after each damage, yet no record of an earlier GUID may remain
    // beside the current one.
    EXPECT_EQ(db.getAssetCount(), 1u);
}

TEST_F(AssetDatabaseTest, RegisterAssetRules)
{
    writeFile(asset("notes.txt"), "x");
    writeFile(asset("a.png"), "x");
    writeFile(dir / "outside.png", "x");

    EXPECT_EQ(db.registerAsset(asset("notes.txt")), "");
    // An explicit type makes up for an extension the registry does not know.
    const std::string asModel = db.registerAsset(asset("notes.txt"), "model");
    ASSERT_FALSE(asModel.empty());
    // A type given for an asset that is already registered changes nothing: the same GUID comes
    // back, and the record read below is still a model.
    EXPECT_EQ(db.registerAsset(asset("notes.txt"), "texture"), asModel);
    AssetRecord record;
    ASSERT_TRUE(db.getRecordForGuid(asModel, record));
    EXPECT_EQ(record.type, "model");

    EXPECT_EQ(db.registerAsset(dir / "outside.png"), "");
    // getRelativePath also answers for files outside the root, using `..`, so a result is no proof
    // that the file belongs to the project; isUnderRoot decides that.
    EXPECT_EQ(db.getRelativePath(dir / "outside.png"), "../outside.png");
    EXPECT_EQ(db.getRelativePath(assets()), ".");

    // Without a root no path counts as being under it, so even an existing file with a known
    // extension is turned down.
    db.setRootPath({});
    EXPECT_EQ(db.registerAsset(asset("a.png")), "");
    EXPECT_FALSE(db.isUnderRoot(asset("a.png")));
}

TEST_F(AssetDatabaseTest, PathRules)
{
    // The root in the form the registry stores it, which the other spellings further down have to
    // reproduce.
    const std::string root = db.getRootPath();
    // Relative names are joined to the root and then normalised, so `../Other/x.png` steps out of
    // Assets. The files need not exist.
    EXPECT_EQ(db.resolvePath("tex/a.png"), root + "/tex/a.png");
    EXPECT_EQ(db.resolvePath("../Other/x.png"), dir.path().string() + "/Other/x.png");
    EXPECT_EQ(db.resolvePath("/abs/x.png"), "/abs/x.png");
    EXPECT_EQ(db.resolvePath(""), "");

    EXPECT_TRUE(db.isUnderRoot(root));
    EXPECT_TRUE(db.isUnderRoot(root + "/deep/x.png"));
    // A plain text prefix would accept this sibling, since AssetsExtra begins with Assets; the
    // match has to end at a path separator.
    EXPECT_FALSE(db.isUnderRoot(root + "Extra/x.png"));

    // Trailing separators, ".." and links all lead to one key.
    db.setRootPath(assets() + "/");
    EXPECT_EQ(db.getRootPath(), root);
    db.setRootPath(dir / "Assets/../Assets");
    EXPECT_EQ(db.getRootPath(), root);
    fs::create_symlink(dir.path(), dir / "link");
    // Written before setRootPath so that its scan registers the file. Otherwise both GUID lookups
    // below would return an empty string and agree without proving anything.
    writeFile(asset("a.png"), "x");
    db.setRootPath(dir / "link/Assets");
    EXPECT_EQ(db.getRootPath(), root);
    EXPECT_TRUE(db.isUnderRoot(dir / "link/Assets/a.png"));
    EXPECT_EQ(db.getGuidForPath(dir / "link/Assets/a.png"), db.getGuidForPath(asset("a.png")));

    db.setRootPath({});
    EXPECT_EQ(db.resolvePath("tex/a.png"), "tex/a.png");
}

TEST_F(AssetDatabaseTest, ReadOnlyRegistryWritesNothing)
{
    writeFile(asset("a.png"), "x");
    // SetUp scanned an empty folder, so a.png has no meta file yet. The paths are dropped and set
    // again once read-only mode is on, which makes the scan that finds a.png run in that mode.
    db.setRootPath({});
    db.setLibraryPath({});
    db.setReadOnly(true);
    db.setRootPath(assets());
    db.setLibraryPath(dir / "PakLibrary");
    const std::string first = db.getGuidForPath(asset("a.png"));
    db.rescan();
    const std::string second = db.getGuidForPath(asset("a.png"));
    EXPECT_FALSE(first.empty());
    // With no meta file to hold it, the GUID exists in memory only and the rescan makes another.
    // GUIDs taken from a read-only registry therefore do not last beyond the next scan.
    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(asset("a.png.smeta")));
    EXPECT_FALSE(fs::exists(dir / "PakLibrary"));

    // A filled-in record, so that the refusals below come from read-only mode and not from missing
    // fields.
    AssetRecord record;
    record.guid = "0123456789abcdef";
    record.type = "texture";
    EXPECT_FALSE(db.saveMeta(asset("a.png.smeta"), record));
    EXPECT_FALSE(db.saveImportCache(dir / "x.json", record, asset("a.png")));
    EXPECT_FALSE(db.recordImportForGuid(second));
}

TEST_F(AssetDatabaseTest, FailedWritesReportFailure)
{
    writeFile(asset("a.png"), "x");
    const std::string guid = db.registerAsset(asset("a.png"));
    AssetRecord record;
    ASSERT_TRUE(db.getRecordForGuid(guid, record));

    // A folder where the file should go: the rename cannot replace it. Said once with the reason, however
    // often it is tried, and again after the file was written in between.
    const std::string blocked = dir / "blocked.smeta";
    // The expected text stops before the reason, because its wording comes from the system.
    const std::string line = "[AssetDatabase] Cannot write meta file " + blocked + ": rename failed: ";
    fs::create_directories(blocked);
    CapturedLog::beginErrors();
    EXPECT_FALSE(db.saveMeta(blocked, record));
    EXPECT_FALSE(db.saveMeta(blocked, record));
    fs::remove(blocked);
    EXPECT_TRUE(db.saveMeta(blocked, record));
    fs::remove(blocked);
    fs::create_directories(blocked);
    EXPECT_FALSE(db.saveMeta(blocked, record));
    const std::string err = CapturedLog::endErrors();
    // Three failed saves give two lines: the second failure repeats the first and stays silent,
    // while the third follows a success and is reported again.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    // With position 0, rfind can match only at the very start, so this tests that the log begins
    // with `line`.
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    // The cache record gives way to a folder of the same name, which a file cannot replace, so the
    // failure has to travel up through recordImportForGuid.
    fs::remove(db.importCachePathForGuid(guid));
    fs::create_directories(db.importCachePathForGuid(guid));
    EXPECT_FALSE(db.recordImportForGuid(guid));
    // The target c.json is free, so it is the empty source path that makes this save fail.
    EXPECT_FALSE(db.saveImportCache(dir / "c.json", record, ""));

    db.setLibraryPath({});
    EXPECT_EQ(db.importCachePathForGuid(guid), "");
    EXPECT_FALSE(db.recordImportForGuid(guid));
}

// Runs `body` in a child process without root rights (root reads every
// folder), returning the child's exit code.
int runUnprivileged(const std::function<int()>& body)
{
    // fork copies the registry along with the process, so the child can set its own root without
    // touching the parent's. It leaves through _exit, which skips the exit handlers and buffered
    // output inherited from the test program and keeps it from running further tests.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is given up before the user, since after setuid the process would no longer
        // have the right to change its group. Exit code 90 sets a failed drop apart from the
        // results of `body`.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code; 99 reports that case.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(AssetDatabaseTest, UnreadableFolderIsSkippedAndTheScanGoesOn)
{
    for (const char* name : {"a/one.png", "locked/hidden.png", "z/two.png"})
        writeFile(asset(name), "x");
    db.setRootPath({});
    // The unprivileged child must be able to reach and write the tree.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        fs::permissions(entry.path(), fs::perms::all);
    // The iterator does not yield its starting folder, so that one is opened separately. `locked`
    // is closed only afterwards, because the walk above had to enter it.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(asset("locked"), fs::perms::none);

    const std::string root = assets();
    // A failed EXPECT in the child would be lost with its memory, so results travel as exit codes:
    // 1 for a wrong count, 2 for a readable neighbour that was missed.
    const int code = runUnprivileged([&] {
        auto& registry = AssetDatabase::getInstance();
        registry.setRootPath(root);
        // Three files were written and one lies in the locked folder, so two must be found.
        // Directory order is unspecified, which is why both neighbours are looked up.
        if (registry.getAssetCount() != 2)
            return 1;
        if (registry.getGuidForPath(root + "/a/one.png").empty()
            || registry.getGuidForPath(root + "/z/two.png").empty())
            return 2;
        return 0;
    });
    // The rights are restored so that an ordinary user can delete the tree again.
    fs::permissions(asset("locked"), fs::perms::all);
    EXPECT_EQ(code, 0);
}

TEST_F(AssetDatabaseTest, MetaNumbersAFieldCannotHoldKeepTheFieldAndWhatLoadsSavesAndReloads)
{
    // One floating-point and one integer setting, since they differ in the numbers they can hold.
    // `read` widens either to double, so one comparison serves both.
    struct Field {
        const char* type;
        const char* extension;
        const char* key;
        bool integer;
        double initial;
        double (*read)(const AssetRecord&);
    };
    const Field fields[] = {
        {"model", "obj", "scale", false, 1.0, [](const AssetRecord& r) { return double(r.model.scale); }},
        {"texture", "png", "maxSize", true, 4096,
            [](const AssetRecord& r) { return double(r.texture.maxSize); }},
    };
    // Marks a number that the field refuses while the file itself stays good. The lowest double
    // cannot be confused with a value from the table.
    constexpr double kept = std::numeric_limits<double>::lowest();
    struct Value {
        const char* text;
        std::optional<double> asFloat, asInteger; // nullopt: the meta file counts as damaged
    };
    // 1.9 loads into a float as double(1.9f), which is not quite 1.9, and is refused by the
    // integer field. 1e30 fits a float only, and 1e39 lies beyond the largest float, about 3.4e38,
    // so both fields keep what they had. `true` counts as 1 for the float and is refused by the
    // integer. A string damages the whole file.
    const Value values[] = {
        {"3", 3.0, 3.0},
        {"1.9", double(1.9f), kept},
        {"1e30", double(1e30f), kept},
        {"1e39", kept, kept},
        {"-1e39", kept, kept},
        {"true", 1.0, kept},
        {"\"3\"", std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const Field& f : fields) {
        for (const Value& v : values) {
            SCOPED_TRACE(std::string(f.key) + " = " + v.text);
            const std::string file = "n" + std::to_string(n) + "." + f.extension;
            // Thirteen hex digits plus a number from 100 upward give the required sixteen, and
            // each case gets a GUID of its own: 100 ends the first, 113 the last.
            const std::string g = "0123456789abc" + std::to_string(100 + n++);
            writeFile(asset(file), "x");
            writeFile(asset(file) + ".smeta",
                R"({"guid":")" + g + R"(","type":")" + f.type + R"(","version":1,"import":{")" + f.type
                    + R"(":{")" + f.key + "\":" + v.text + "}}}");
            const std::string guid = db.registerAsset(asset(file));
            const std::optional<double> expected = f.integer ? v.asInteger : v.asFloat;
            // `kept` is a value too, so a refused number leaves the GUID alone; only nullopt
            // stands for a new one.
            EXPECT_EQ(guid == g, expected.has_value());
            AssetRecord record;
            ASSERT_TRUE(db.getRecordForGuid(guid, record));
            const double read = f.read(record);
            // A refused number and a damaged file both end at the initial value, the latter
            // because its replacement starts from defaults: maxSize given as 1.9 or as "3" reads
            // 4096.
            EXPECT_EQ(read, !expected || *expected == kept ? f.initial : *expected);
            // Saved again, the file holds the value, which reads back the same.
            ASSERT_TRUE(f.integer ? db.updateTextureImportSettings(guid, record.texture)
                                  : db.updateModelImportSettings(guid, record.model));
            const std::string text = readFile(asset(file) + ".smeta");
            // JSON knows no infinity, and nlohmann::json writes one as null, so a null here would
            // mean that an overflowing number had reached the field.
            EXPECT_EQ(text.find("null"), std::string::npos);
            // Exact comparison works because widening a float to double loses nothing and the
            // written text parses back to the same double.
            EXPECT_EQ(json::parse(text)["import"][f.type][f.key].get<double>(), read);
            EXPECT_EQ(db.registerAsset(asset(file)), guid);
            ASSERT_TRUE(db.getRecordForGuid(guid, record));
            EXPECT_EQ(f.read(record), read);
        }
    }
}

TEST_F(AssetDatabaseTest, ANonFiniteImportSettingIsNotWritten)
{
    writeFile(asset("m.obj"), "x");
    const std::string guid = db.registerAsset(asset("m.obj"));
    ASSERT_FALSE(guid.empty());
    const std::string before = readFile(asset("m.obj") + ".smeta");
    Solvarin::ModelImportSettings settings;
    // JSON cannot express NaN, so the save has to be refused before the file is touched. The
    // message names the setting by its full key path, and the old text remains.
    settings.scale = std::numeric_limits<float>::quiet_NaN();
    CapturedLog::beginErrors();
    EXPECT_FALSE(db.updateModelImportSettings(guid, settings));
    const std::string err = CapturedLog::endErrors();
    EXPECT_NE(err.find("\"import.model.scale\" is not finite"), std::string::npos) << err;
    EXPECT_EQ(readFile(asset("m.obj") + ".smeta"), before);
}

} // namespace
