#include "Assets/AssetDatabase.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

// What a texture settings update writes: the meta file and the import-cache
// record, both from the new settings and the source as it is now; nothing when
// the update is refused or the meta file cannot be written.

namespace fs = std::filesystem;
using nlohmann::json;
using Solvarin::AssetDatabase;
using Solvarin::AssetRecord;
using Solvarin::TextureImportSettings;

namespace {

class TextureSettingsUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr);
        fs::create_directories(dir / "Assets");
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

    static void touch(const std::string& path, long long seconds)
    {
        const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
    }

    static TextureImportSettings normalMapSettings()
    {
        TextureImportSettings s;
        s.srgb = false;
        s.generateMipmaps = false;
        s.flipY = true;
        s.maxSize = 512;
        s.normalMap = true;
        return s;
    }

    TempFolder dir;
    AssetDatabase& db = AssetDatabase::getInstance();
};

json parse(const std::string& text)
{
    return json::parse(text, nullptr, false);
}

const json kNewTextureSection = {
    {"flipY", true}, {"generateMipmaps", false}, {"maxSize", 512}, {"normalMap", true}, {"srgb", false}};

TEST_F(TextureSettingsUpdateTest, UpdateRewritesMetaAndCacheRecordFromTheNewSettings)
{
    const std::string source = dir / "Assets/Wall/brick.png";
    writeFile(source, "png");
    touch(source, 1600000000);
    const std::string guid = db.registerAsset(source);
    ASSERT_FALSE(guid.empty());
    const std::string cache = db.importCachePathForGuid(guid);
    ASSERT_EQ(parse(readFile(cache)).value("sourceTimestamp", 0ull), 1600000000ull);

    // The source changed since it was registered: the record states the file as it is now.
    touch(source, 1700000123);
    ASSERT_TRUE(db.updateTextureImportSettings(guid, normalMapSettings()));

    const json meta = parse(readFile(source + ".smeta"));
    EXPECT_EQ(meta["import"], json({{"texture", kNewTextureSection}}));
    EXPECT_EQ(meta["guid"], guid);

    const std::string cacheText = readFile(cache);
    const json record = parse(cacheText);
    EXPECT_EQ(record,
        json({{"guid", guid}, {"import", {{"texture", kNewTextureSection}}}, {"source", "Wall/brick.png"},
            {"sourceTimestamp", 1700000123}, {"type", "texture"}, {"version", 1}}))
        << cacheText;
    // Written like the meta file: two-space indent, sorted keys, no final newline.
    EXPECT_EQ(cacheText, record.dump(2));

    // Settings of another kind change neither file's texture section nor add their own.
    Solvarin::ModelImportSettings model;
    model.scale = 3.0f;
    touch(source, 1700000456);
    ASSERT_TRUE(db.updateModelImportSettings(guid, model));
    const json after = parse(readFile(cache));
    EXPECT_EQ(after["import"], json({{"texture", kNewTextureSection}}));
    EXPECT_EQ(parse(readFile(source + ".smeta"))["import"], json({{"texture", kNewTextureSection}}));
}

TEST_F(TextureSettingsUpdateTest, RefusedOrUnwritableUpdateLeavesTheCacheRecordAlone)
{
    const std::string source = dir / "Assets/t.png";
    writeFile(source, "png");
    touch(source, 1600000000);
    const std::string guid = db.registerAsset(source);
    ASSERT_FALSE(guid.empty());
    const std::string cache = db.importCachePathForGuid(guid);
    const std::string registered = readFile(cache);
    ASSERT_FALSE(registered.empty());
    touch(source, 1700000000);

    // Unknown asset: refused, no record appears for it.
    EXPECT_FALSE(db.updateTextureImportSettings("00000000000000ff", normalMapSettings()));
    EXPECT_FALSE(fs::exists(db.importCachePathForGuid("00000000000000ff")));
    EXPECT_EQ(readFile(cache), registered);

    // Read-only registry: refused, disk untouched, the new settings kept in memory.
    db.setReadOnly(true);
    EXPECT_FALSE(db.updateTextureImportSettings(guid, normalMapSettings()));
    db.setReadOnly(false);
    EXPECT_EQ(readFile(cache), registered);
    AssetRecord record;
    ASSERT_TRUE(db.getRecordForGuid(guid, record));
    EXPECT_EQ(record.texture.maxSize, 512);

    // The meta file cannot be written (a folder stands in its place): no cache record either.
    fs::remove(source + ".smeta");
    fs::create_directories(source + ".smeta/blocked");
    EXPECT_FALSE(db.updateTextureImportSettings(guid, normalMapSettings()));
    EXPECT_EQ(readFile(cache), registered);
}

} // namespace
