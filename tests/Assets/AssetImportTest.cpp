/*
 * Checks how files enter, move within and leave the asset tree: imports from outside, moves with
 * and without overwrite, and the discarding of a model import. A test puts its sources in place,
 * makes registry calls and compares the returned path, the records and the files. For operations
 * that must change nothing, `snapshot` reads the whole temporary tree into a map before and after,
 * so stray folders and altered contents both show. The tests drive one process-wide registry,
 * whose root, library and read-only flag are reset after each of them.
 */
#include "Assets/AssetDatabase.h"

#include "Support/TempFolder.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Solvarin::AssetDatabase;
using Solvarin::AssetRecord;

namespace {

// Outside lies beside Assets in the same temporary folder, so one snapshot covers import sources,
// the asset tree and the Library folder together.
class AssetImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before setRootPath, whose scan this variable can suppress.
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr);
        fs::create_directories(dir / "Assets");
        fs::create_directories(dir / "Outside");
        db.setReadOnly(false);
        db.setRootPath(dir / "Assets");
        db.setLibraryPath(dir / "Library");
    }
    void TearDown() override
    {
        db.setRootPath({});
        db.setLibraryPath({});
        db.setReadOnly(false);
    }

    std::string asset(const std::string& name) const { return dir / ("Assets/" + name); }
    std::string outside(const std::string& name) const { return dir / ("Outside/" + name); }

    // Every entry under the temporary folder with the contents of its files.
    std::map<std::string, std::string> snapshot() const
    {
        // The map sorts by relative path, so two snapshots compare equal whatever order the
        // directory iterator takes.
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            const std::string relative = entry.path().lexically_relative(dir.path()).string();
            // Folders get an entry too, with a fixed text as value, so that even an empty folder
            // left behind makes two snapshots differ.
            entries[relative] = entry.is_regular_file() ? readFile(entry.path().string()) : "<folder>";
        }
        return entries;
    }

    TempFolder dir;
    AssetDatabase& db = AssetDatabase::getInstance();
};

TEST_F(AssetImportTest, FileUnderRootIsRegisteredInPlace)
{
    writeFile(asset("sub/../a.png"), "png");
    const std::string result = db.importAsset(asset("sub/../a.png"));
    EXPECT_EQ(result, asset("a.png"));
    EXPECT_EQ(db.getGuidForPath(asset("a.png")).size(), 16u);
    EXPECT_EQ(db.getAssetCount(), 1u);
    // A copy would have gone to Textures, the folder for this type, so its absence shows that the
    // file stayed where it was.
    EXPECT_FALSE(fs::exists(asset("Textures")));
}

TEST_F(AssetImportTest, RepeatedImportsTakeTheFirstFreeSuffix)
{
    writeFile(outside("rock.fbx"), "mesh");
    const std::string expected[] = {"Models/rock.fbx", "Models/rock_1.fbx", "Models/rock_2.fbx"};
    // Importing identical content again still makes a new asset with its own record; nothing is
    // matched against the earlier copies.
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(db.importAsset(outside("rock.fbx")), asset(name));
        EXPECT_EQ(readFile(asset(name)), "mesh");
        AssetRecord record;
        ASSERT_TRUE(db.getRecordForPath(asset(name), record));
        EXPECT_EQ(record.type, "model");
        EXPECT_EQ(record.path, name);
    }
    EXPECT_EQ(db.getAssetCount(), 3u);

    // A free gap is reused; the name counts from the last dot.
    fs::remove(asset("Models/rock_1.fbx"));
    // The search starts again from the plain name and stops at the first gap, although rock_2.fbx
    // is still there. The meta file left behind by the deleted rock_1.fbx does not keep the name
    // taken.
    EXPECT_EQ(db.importAsset(outside("rock.fbx")), asset("Models/rock_1.fbx"));
    writeFile(outside("a.b.png"), "png");
    // This file is merely present and not registered, which is enough to occupy the name.
    writeFile(asset("Textures/a.b.png"), "taken");
    EXPECT_EQ(db.importAsset(outside("a.b.png")), asset("Textures/a.b_1.png"));
}

TEST_F(AssetImportTest, ImportedCopyGoesToTheFolderOfItsType)
{
    // An empty `type` leaves the choice to the extension. A given type wins over it, so song.wav
    // imported as hdri lands in HDRI.
    struct Case {
        const char* file;
        const char* type;
        const char* expectedPath;
        const char* expectedType;
    };
    // The expected paths are relative to the root, so a type without a folder of its own, such as
    // "custom", goes into a second Assets folder inside Assets. The case of the extension does not
    // affect the type and is kept in the copy's name.
    const Case cases[] = {
        {"rock.FBX", "", "Models/rock.FBX", "model"},
        {"PHOTO.JPG", "", "Textures/PHOTO.JPG", "texture"},
        {"sky.exr", "", "HDRI/sky.exr", "hdri"},
        {"hit.ogg", "", "Audio/hit.ogg", "audio"},
        {"stone.smat", "", "Materials/stone.smat", "material"},
        {"noext", "texture", "Textures/noext", "texture"},
        {"notes.png", "custom", "Assets/notes.png", "custom"},
        {"song.wav", "hdri", "HDRI/song.wav", "hdri"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each source holds its own name as content, so a mixed-up copy would be noticed.
        writeFile(outside(c.file), c.file);
        EXPECT_EQ(db.importAsset(outside(c.file), c.type), asset(c.expectedPath));
        EXPECT_EQ(readFile(asset(c.expectedPath)), c.file);
        AssetRecord record;
        ASSERT_TRUE(db.getRecordForPath(asset(c.expectedPath), record));
        EXPECT_EQ(record.type, c.expectedType);
        EXPECT_TRUE(fs::exists(asset(std::string(c.expectedPath) + ".smeta")));
    }
}

TEST_F(AssetImportTest, NothingCopiedReturnsTheSourcePath)
{
    writeFile(outside("readme"), "text");
    writeFile(outside("data.xyz"), "data");
    writeFile(outside("frames.vdb"), "vdb");
    // Taken once the sources exist, so a later difference can only come from the calls below.
    const auto before = snapshot();

    EXPECT_EQ(db.importAsset(""), "");
    EXPECT_EQ(db.importAsset(outside("readme")), outside("readme"));
    EXPECT_EQ(db.importAsset(outside("data.xyz")), outside("data.xyz"));
    // Without an explicit type a .vdb is handed back untouched; with "volume" it is treated as an
    // import that can fail and return an empty string.
    EXPECT_EQ(db.importAsset(outside("frames.vdb")), outside("frames.vdb"));
    EXPECT_EQ(db.importAsset(outside("missing.fbx")), outside("missing.fbx"));
    // The source path comes back normalised, without its `..`, even though nothing was imported.
    EXPECT_EQ(db.importAsset(outside("../Outside/missing.png"), "texture"), outside("missing.png"));
    // A folder is no import source, even when a type is given.
    EXPECT_EQ(db.importAsset(dir / "Outside", "texture"), (dir.path() / "Outside").string());

    db.setReadOnly(true);
    // This file would import normally, so getting its path back is due to read-only mode alone. It
    // was written after the snapshot and is therefore removed before the comparison.
    writeFile(outside("late.png"), "png");
    EXPECT_EQ(db.importAsset(outside("late.png")), outside("late.png"));
    db.setReadOnly(false);
    fs::remove(outside("late.png"));

    db.setRootPath({});
    EXPECT_EQ(db.importAsset(outside("readme")), outside("readme"));

    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(db.getAssetCount(), 0u);
}

TEST_F(AssetImportTest, FailedVolumeImportReturnsEmptyAndRegistersNothing)
{
    writeFile(outside("smoke.svol"), "{}");
    writeFile(outside("fire.vdb"), "vdb");
    // A failed volume import answers with an empty string, unlike a source that is merely not
    // imported, which comes back as its own path. Callers can tell the two apart by this.
    EXPECT_EQ(db.importAsset(outside("smoke.svol")), "");
    EXPECT_EQ(db.importAsset(outside("fire.vdb"), "volume"), "");
    EXPECT_EQ(db.importAsset(outside("missing.vdb"), "volume"), "");
    EXPECT_EQ(db.getAssetCount(), 0u);
    // The import folders were reserved and given back.
    EXPECT_TRUE(fs::is_empty(asset("Volumes")));

    // Removed first, so that its reappearance would be seen: in read-only mode the import has to
    // fail before it reserves a folder.
    fs::remove(asset("Volumes"));
    db.setReadOnly(true);
    EXPECT_EQ(db.importAsset(outside("smoke.svol")), "");
    EXPECT_FALSE(fs::exists(asset("Volumes")));
}

// TEST_F takes the suite name from the fixture class, so the move tests need a class of their own;
// setup and helpers are inherited as they are.
class AssetMoveTest : public AssetImportTest { };

TEST_F(AssetMoveTest, MoveKeepsTheGuidAndCarriesTheMetaFile)
{
    writeFile(asset("a.png"), "png");
    const std::string guid = db.registerAsset(asset("a.png"));
    ASSERT_FALSE(guid.empty());
    // srgb is true by default. Setting it to false makes a meta file rebuilt from defaults differ
    // from one that was carried along.
    ASSERT_TRUE(db.updateTextureImportSettings(guid, {.srgb = false}));
    const std::string meta = readFile(asset("a.png.smeta"));

    // The move creates the missing folders on the way. Changing the extension from .png to .PNG is
    // allowed, since the type stays the same.
    ASSERT_TRUE(db.moveAsset(asset("a.png"), asset("sub/deeper/b.PNG")));
    EXPECT_FALSE(fs::exists(asset("a.png")));
    EXPECT_FALSE(fs::exists(asset("a.png.smeta")));
    EXPECT_EQ(readFile(asset("sub/deeper/b.PNG")), "png");
    EXPECT_EQ(readFile(asset("sub/deeper/b.PNG.smeta")), meta);
    EXPECT_EQ(db.getGuidForPath(asset("sub/deeper/b.PNG")), guid);
    EXPECT_EQ(db.getGuidForPath(asset("a.png")), "");
    EXPECT_EQ(db.getPathForGuid(guid), asset("sub/deeper/b.PNG"));
    AssetRecord record;
    ASSERT_TRUE(db.getRecordForGuid(guid, record));
    EXPECT_FALSE(record.texture.srgb);
    const auto cache = nlohmann::json::parse(readFile(dir / ("Library/ImportCache/" + guid + ".json")));
    // The cache record is named after the GUID, so its file stays and only the source inside
    // follows the asset.
    EXPECT_EQ(cache["source"], "sub/deeper/b.PNG");

    // A rescan agrees with what the move left behind; no side files remain.
    db.rescan();
    EXPECT_EQ(db.getGuidForPath(asset("sub/deeper/b.PNG")), guid);
    EXPECT_EQ(db.getAssetCount(), 1u);
    for (const auto& [path, contents] : snapshot())
        EXPECT_EQ(path.find("/.sv"), std::string::npos) << path;

    // Moving an asset onto itself succeeds without the overwrite flag, although the destination
    // exists.
    EXPECT_TRUE(db.moveAsset(asset("sub/deeper/b.PNG"), asset("sub/deeper/b.PNG")));
    // The extension may change as long as both stand for the same type; a move from .png to .hdr
    // is refused.
    EXPECT_TRUE(db.moveAsset(asset("sub/deeper/b.PNG"), asset("sub/deeper/b.jpg")));
    EXPECT_EQ(db.getPathForGuid(guid), asset("sub/deeper/b.jpg"));
}

TEST_F(AssetMoveTest, AssetWithoutMetaFileGetsOneAtTheDestination)
{
    writeFile(asset("registered.wav"), "wav");
    const std::string guid = db.registerAsset(asset("registered.wav"));
    // Deleted without the registry knowing, so the GUID can only come from the record in memory
    // and has to be written out at the destination.
    fs::remove(asset("registered.wav.smeta"));
    writeFile(asset("loose.wav"), "wav");

    ASSERT_TRUE(db.moveAsset(asset("registered.wav"), asset("moved.wav")));
    EXPECT_EQ(nlohmann::json::parse(readFile(asset("moved.wav.smeta")))["guid"], guid);
    EXPECT_EQ(db.getGuidForPath(asset("moved.wav")), guid);

    // Not registered yet (no rescan since it was written): it gets a GUID now.
    ASSERT_TRUE(db.moveAsset(asset("loose.wav"), asset("loose2.ogg")));
    const std::string looseGuid = db.getGuidForPath(asset("loose2.ogg"));
    EXPECT_EQ(looseGuid.size(), 16u);
    // File and record have to agree, or the next rescan would give the asset another identity.
    EXPECT_EQ(nlohmann::json::parse(readFile(asset("loose2.ogg.smeta")))["guid"], looseGuid);
    EXPECT_FALSE(fs::exists(asset("loose.wav.smeta")));
}

TEST_F(AssetMoveTest, RefusedMovesChangeNothing)
{
    writeFile(asset("a.png"), "png");
    writeFile(asset("b.png"), "other");
    // A meta file without its asset is an obstacle too: c.png does not exist, yet a move there
    // without overwrite is refused.
    writeFile(asset("c.png.smeta"), "orphan meta");
    // A folder with content under an asset's name is not replaced even with overwrite, whereas an
    // empty one is.
    writeFile(asset("full.png/inside.txt"), "keep");
    writeFile(asset("notes.txt"), "text");
    fs::create_directories(asset("folder.png"));
    writeFile(dir / "Outside/x.png", "png");
    // The rescan writes meta files for a.png and b.png, so it has to precede the snapshot, which
    // would otherwise differ in every case.
    db.rescan();
    const std::string guid = db.getGuidForPath(asset("a.png"));
    const size_t count = db.getAssetCount();
    const auto before = snapshot();

    struct Case {
        std::string from;
        std::string to;
        bool overwrite;
    };
    // Overwrite is true where something else has to refuse the move: a different or unknown type,
    // a path outside the root, a source that is missing, a folder or no asset, an empty path, or a
    // destination below b.png, which is a file and not a folder. Where it is false, the occupied
    // destination is the reason.
    const Case cases[] = {
        {asset("a.png"), asset("a.hdr"), true},
        {asset("a.png"), asset("a.txt"), true},
        {asset("a.png"), outside("a.png"), true},
        {outside("x.png"), asset("x.png"), true},
        {asset("missing.png"), asset("d.png"), true},
        {asset("folder.png"), asset("d.png"), true},
        {asset("notes.txt"), asset("notes2.txt"), true},
        {asset("a.png"), asset("b.png"), false},
        {asset("a.png"), asset("c.png"), false},
        {asset("a.png"), asset("folder.png"), false},
        {asset("a.png"), asset("full.png"), true},
        {asset("a.png"), asset("b.png/inside.png"), true},
        {"", asset("d.png"), true},
        {asset("a.png"), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        EXPECT_FALSE(db.moveAsset(c.from, c.to, c.overwrite));
        EXPECT_EQ(snapshot(), before);
        // The records are checked besides the disk, because a move undone in the files but not in
        // the registry would pass the snapshot alone.
        EXPECT_EQ(db.getGuidForPath(asset("a.png")), guid);
        EXPECT_EQ(db.getAssetCount(), count);
    }

    db.setReadOnly(true);
    EXPECT_FALSE(db.moveAsset(asset("a.png"), asset("d.png")));
    db.setReadOnly(false);
    db.setRootPath({});
    EXPECT_FALSE(db.moveAsset(asset("a.png"), asset("d.png")));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(AssetMoveTest, OverwriteReplacesTheDestinationAndItsMetaFile)
{
    writeFile(asset("a.png"), "new");
    writeFile(asset("b.png"), "old");
    writeFile(asset("c.png"), "third");
    fs::create_directories(asset("empty.png"));
    db.rescan();
    const std::string guidA = db.getGuidForPath(asset("a.png"));
    const std::string guidB = db.getGuidForPath(asset("b.png"));
    const std::string metaA = readFile(asset("a.png.smeta"));

    ASSERT_TRUE(db.moveAsset(asset("a.png"), asset("b.png"), true));
    EXPECT_EQ(readFile(asset("b.png")), "new");
    EXPECT_EQ(readFile(asset("b.png.smeta")), metaA);
    // After an overwrite the two directions no longer mirror each other: the path leads to guidA,
    // while both guidA and guidB lead to b.png.
    EXPECT_EQ(db.getGuidForPath(asset("b.png")), guidA);
    // The overwritten asset keeps its old record, which names the same path.
    EXPECT_EQ(db.getPathForGuid(guidB), asset("b.png"));

    // An orphan meta file at the destination is replaced; an empty folder too.
    writeFile(asset("d.png.smeta"), "orphan");
    // b.png now carries the meta file that began with a.png, so metaA is expected again after this
    // second move.
    ASSERT_TRUE(db.moveAsset(asset("b.png"), asset("d.png"), true));
    EXPECT_EQ(readFile(asset("d.png.smeta")), metaA);
    ASSERT_TRUE(db.moveAsset(asset("c.png"), asset("empty.png"), true));
    EXPECT_EQ(readFile(asset("empty.png")), "third");
    for (const auto& [path, contents] : snapshot())
        EXPECT_EQ(path.find("/.sv"), std::string::npos) << path;
}

// A file name of 250 bytes is valid but its meta name (256) is not, so the
// asset moves and its meta file cannot follow.
TEST_F(AssetMoveTest, MetaFileThatCannotMoveRollsTheAssetBack)
{
    // One file name may usually have 255 bytes. 246 letters and ".png" stay below that, and the 6
    // bytes of ".smeta" go past it.
    const std::string longName = std::string(246, 'n') + ".png";
    writeFile(asset("a.png"), "new");
    writeFile(asset("b.png"), "other");
    writeFile(asset("old/" + longName), "old");
    db.rescan();
    // Leaves two kinds of source: a.png has a meta file to move, while b.png would need one
    // written at the destination. Either step fails on the long name, and each has to put the
    // asset back.
    fs::remove(asset("b.png.smeta"));
    const std::string guid = db.getGuidForPath(asset("a.png"));
    const auto before = snapshot();

    // The first destination needs new folders, which must be gone again afterwards. The second
    // already holds a file, which overwrite would replace and the rollback has to preserve.
    const std::string cases[] = {"fresh/deep/" + longName, "old/" + longName};
    for (const std::string& to : cases) {
        SCOPED_TRACE(to);
        for (const char* from : {"a.png", "b.png"}) {
            SCOPED_TRACE(from);
            EXPECT_FALSE(db.moveAsset(asset(from), asset(to), true));
            EXPECT_EQ(snapshot(), before);
        }
    }
    EXPECT_EQ(db.getGuidForPath(asset("a.png")), guid);
    // The scan registered this asset although its meta file could not be written, so its GUID
    // exists in memory only and has to outlast the failed moves.
    EXPECT_EQ(db.getGuidForPath(asset(cases[1])).size(), 16u);
}

/// A glTF naming `uris` as its buffers.
std::string gltfNaming(const std::vector<std::string>& uris)
{
    // json::array() keeps the value an array even for an empty list; a default-constructed json
    // would be written as null.
    nlohmann::json buffers = nlohmann::json::array();
    for (const std::string& uri : uris)
        buffers.push_back({{"uri", uri}, {"byteLength", 4}});
    // The doubled braces matter: a list of pairs becomes an object, while {"version", "2.0"} alone
    // would become an array of two strings.
    return nlohmann::json {{"asset", {{"version", "2.0"}}}, {"buffers", buffers}}.dump();
}

// A model goes with the files it names, in a folder of its own; one that names none goes alone, as before.
TEST_F(AssetImportTest, AModelTakesTheFilesItNamesIntoAFolderOfItsOwn)
{
    // URIs are percent-encoded, so wood%20grain.png has to be found on disk as `wood grain.png`.
    // tex/missing.png is never written: a named file that does not exist is left out and does not
    // stop the import.
    writeFile(outside("Crate.gltf"), gltfNaming({"Crate.bin", "tex/wood%20grain.png", "tex/missing.png"}));
    writeFile(outside("Crate.bin"), "bin!");
    writeFile(outside("tex/wood grain.png"), "png");
    // A data URI carries its bytes within itself, so this model names no other file.
    writeFile(outside("Solo.gltf"), gltfNaming({"data:application/octet-stream;base64,AAAA"}));

    const AssetDatabase::ImportedModel first = db.importModel(outside("Crate.gltf"));
    EXPECT_EQ(first.problem, "");
    EXPECT_EQ(first.path, asset("Models/Crate/Crate.gltf"));
    EXPECT_EQ(readFile(asset("Models/Crate/Crate.bin")), "bin!");
    EXPECT_EQ(readFile(asset("Models/Crate/tex/wood grain.png")), "png");
    EXPECT_FALSE(fs::exists(asset("Models/Crate/tex/missing.png")));
    EXPECT_NE(db.getGuidForPath(asset("Models/Crate/Crate.gltf")), "");
    EXPECT_NE(db.getGuidForPath(asset("Models/Crate/tex/wood grain.png")), "");
    // The list holds each folder before its contents, and Models itself because this import
    // created it. Meta files and cache records are not listed, though discardImport removes them
    // as well.
    EXPECT_EQ(first.created,
        (std::vector<std::string> {asset("Models"), asset("Models/Crate"), asset("Models/Crate/Crate.gltf"),
            asset("Models/Crate/Crate.bin"), asset("Models/Crate/tex"),
            asset("Models/Crate/tex/wood grain.png")}));

    // The suffix goes to the folder and not to the file, so the model's relative reference to
    // Crate.bin still holds. importAsset gathers the named files just as importModel does.
    EXPECT_EQ(db.importAsset(outside("Crate.gltf")), asset("Models/Crate_1/Crate.gltf"));
    EXPECT_EQ(readFile(asset("Models/Crate_1/Crate.bin")), "bin!");
    const AssetDatabase::ImportedModel solo = db.importModel(outside("Solo.gltf"));
    EXPECT_EQ(solo.path, asset("Models/Solo.gltf"));
    // Models exists by now, so it is not counted as made by this import.
    EXPECT_EQ(solo.created, (std::vector<std::string> {asset("Models/Solo.gltf")}));
}

TEST_F(AssetImportTest, ANameLeadingOutOfTheModelsFolderRefusesTheImportByName)
{
    writeFile(dir / "secret.bin", "secret");
    // By its name link.bin lies inside the model's folder; only following the link shows that it
    // leads out to secret.bin.
    fs::create_symlink(dir / "secret.bin", outside("link.bin"));
    const auto before = snapshot();
    const struct {
        const char* name;
        const char* problem;
    } cases[] = {
        {"../secret.bin", "Bad.gltf refers to ../secret.bin, outside its folder"},
        {"/etc/hosts", "Bad.gltf refers to /etc/hosts, an absolute path"},
        {"http://example.com/a.bin", "Bad.gltf refers to http://example.com/a.bin, a URI"},
        {"link.bin", "Bad.gltf refers to link.bin, a link leading outside its folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ok.bin does not exist either, but a missing file is no ground for refusal, so the
        // problem has to name the second entry.
        writeFile(outside("Bad.gltf"), gltfNaming({"ok.bin", c.name}));
        const AssetDatabase::ImportedModel refused = db.importModel(outside("Bad.gltf"));
        EXPECT_EQ(refused.problem, c.problem);
        EXPECT_TRUE(refused.refused);
        EXPECT_EQ(refused.path, "");
        EXPECT_TRUE(refused.created.empty());
        // importAsset cannot pass on the reason. It returns an empty string, as for a failed
        // volume, and not the source path.
        EXPECT_EQ(db.importAsset(outside("Bad.gltf")), "");
        fs::remove(outside("Bad.gltf"));
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(db.getAssetCount(), 0u);
}

// What a discarded import made is gone: files, meta files, records and import-cache records, and its folders
// once empty; what others put beside it stays.
TEST_F(AssetImportTest, ADiscardedImportLeavesNothingOfItself)
{
    writeFile(outside("Crate.gltf"), gltfNaming({"Crate.bin", "tex/a.png"}));
    writeFile(outside("Crate.bin"), "bin");
    writeFile(outside("tex/a.png"), "png");
    writeFile(outside("Rock.obj"), "v 0 0 0\n");
    const auto before = snapshot();

    const AssetDatabase::ImportedModel crate = db.importModel(outside("Crate.gltf"));
    ASSERT_EQ(crate.problem, "");
    // Looked up before the discard, because the record and its GUID are gone afterwards.
    const std::string guid = db.getGuidForPath(crate.path);
    // Both files are confirmed first; had they never been made, their absence later would prove
    // nothing.
    ASSERT_TRUE(fs::exists(dir / ("Library/ImportCache/" + guid + ".json")));
    ASSERT_TRUE(fs::exists(asset("Models/Crate/tex/a.png.smeta")));
    db.discardImport(crate.created);
    // Equality with the tree before the import means that Models is gone too, since this import
    // had created it.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(db.getAssetCount(), 0u);

    // A second import into the shared models folder keeps that folder, and itself.
    const AssetDatabase::ImportedModel again = db.importModel(outside("Crate.gltf"));
    const std::string rock = db.importAsset(outside("Rock.obj"));
    // The first discard removed Models, so `again.created` names that folder once more, and only
    // the rock now inside keeps it from being deleted.
    db.discardImport(again.created);
    EXPECT_TRUE(fs::exists(rock));
    EXPECT_FALSE(fs::exists(asset("Models/Crate")));
    EXPECT_EQ(db.getAssetCount(), 1u);
}

} // namespace
