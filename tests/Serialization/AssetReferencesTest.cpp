/*
 * Checks how asset and texture references travel between scene documents and disk: paths are
 * written out as JSON references, read back into paths, mapped to cooked cache names and finally
 * loaded. Most tests create files in a temporary project, register them for a GUID, and compare
 * the resulting names with strings built from that GUID or from a hash. The asset database is a
 * process-wide instance whose root and library paths decide what counts as inside the project, so
 * a test that moves them affects the calls that follow. The loading tests also depend on the
 * content pak state and on the switch that demands cooked textures.
 */
#include "Serialization/AssetReferences.h"
#include "Serialization/Cooked/CookedTexturePaths.h"

#include "Assets/PakArchive.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/Records/DecalRecords.h"
#include "Serialization/Records/MaterialRecords.h"
#include "Serialization/Records/SceneSettingsRecords.h"
#include "Serialization/Records/WaterRecords.h"
#include "Support/AssetProjectFixture.h"
#include "Core/Base64.h"
#include "Support/CapturedLog.h"
#include "Support/GPUTestContext.h"
#include "Support/PakBuilder.h"
#include "Support/ScopedEnv.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace Solvarin;
using namespace Solvarin::SceneSerialization;

namespace {

using AssetReferences = AssetProjectTest;

// Gives the GUID that expected cache names are built from. Registration has to come before those
// names are compared, since a cache name whose GUID the database does not know cannot be mapped
// back to its source.
std::string guidOf(const std::string& path)
{
    return AssetDatabase::getInstance().registerAsset(path, "texture");
}

// Absence is written as JSON null rather than as an object with an empty path, so a document can
// tell "no texture" from a reference.
TEST_F(AssetReferences, EmptyPathsWriteNull)
{
    EXPECT_TRUE(SerializeProjectPathRef("").is_null());
    EXPECT_TRUE(SerializeAssetPath("", "texture", false).is_null());
    BuildSceneOptions options;
    // Both sources of a path are missing here: there is no texture object to ask and the fallback
    // path is empty.
    EXPECT_TRUE(EmitTextureRef(options, nullptr, "", DecalTextureSlot::Albedo).is_null());
    EXPECT_TRUE(SerializeTextureRef(nullptr).is_null());
}

// Covers both outcomes of writing a path: a file under the asset root becomes root-relative with a
// GUID, and a file elsewhere keeps its full path.
TEST_F(AssetReferences, RegisteredFilesGetGuidAndFilesOutsideTheProjectAnAbsolutePathReference)
{
    const std::string inside = png("Textures/wall.png");
    const json ref = SerializeAssetPath(inside, "texture", false);
    ASSERT_TRUE(ref.is_object());
    EXPECT_EQ(ref["path"], "Textures/wall.png");
    // The test itself registers nothing, so the GUID and the sidecar checked below must both come
    // from the serialize call.
    EXPECT_EQ(ref["guid"], AssetDatabase::getInstance().getGuidForPath(inside));
    EXPECT_FALSE(ref.contains("cookedPath"));
    EXPECT_TRUE(fs::exists(inside + ".smeta"));

    TempFolder elsewhere;
    const std::string outside = elsewhere / "far.png";
    writeFile(outside, "x");
    const json far = SerializeAssetPath(outside, "texture", false);
    // Comparing the whole object also proves that no GUID is written for an outside file. The
    // projectRelative flag is set although the path is absolute.
    EXPECT_EQ(far, (json {{"path", fs::weakly_canonical(outside).string()}, {"projectRelative", true}}));
    // Such a reference reads back with its path kept but refused.
    LogCapture log;
    const TextureEntry read = ReadTextureEntry(far);
    EXPECT_EQ(read.path, fs::weakly_canonical(outside).string());
    EXPECT_FALSE(read.allowed);
    // Resolving gives an empty string for a refused entry, while ReadTextureEntry still reports
    // its path. Code that must save the reference again therefore needs the entry, not the
    // resolved path.
    EXPECT_EQ(ResolveTextureEntryPath(far), "");
}

// The last argument decides whether the cooked name is added. Here it is a name only: no cooked
// file has been produced for the sky.
TEST_F(AssetReferences, EnvironmentMapCarriesCookedNameOnlyWhenAsked)
{
    const std::string sky = asset("Sky/day.hdr");
    writeFile(sky, "x");
    const json cooked = SerializeAssetPath(sky, "hdri", true);
    // The empty default makes a missing key fail the match instead of throwing, and regex_match
    // has to cover the whole string, so extra text before or after the name fails too.
    EXPECT_TRUE(std::regex_match(
        cooked.value("cookedPath", ""), std::regex("Library/ImportCache/hdri_[0-9a-f]{16}_v3\\.senv")));
    EXPECT_FALSE(SerializeAssetPath(sky, "hdri", false).contains("cookedPath"));
    // The key is root-relative: the name does not depend on where the project lies.
    EXPECT_EQ(
        cooked["cookedPath"], "Library/ImportCache/hdri_" + HashRuntimeCookKey("Sky/day.hdr") + "_v3.senv");
}

// Each row removes or spoils the preferred key, which shows what the reader falls back to next.
TEST_F(AssetReferences, ReadingPrefersCookedPathThenGuidThenPath)
{
    const std::string wall = png("wall.png");
    const std::string guid = guidOf(wall);
    // Cooked paths already begin with "Library/", so they are joined to the folder above the
    // library. Joining them to the library itself would give "Library/Library/ImportCache/x.ktx2".
    const std::string libraryParent
        = fs::path(AssetDatabase::getInstance().getLibraryPath()).parent_path().string();

    struct Case {
        const char* name;
        json entry;
        std::string expected;
    };
    // Where a row carries several keys they disagree on purpose. In the "guid" row the path says
    // elsewhere.png, yet the result is wall.png, so the GUID must have won. The cooked rows name
    // files that do not exist, so resolving does not test for existence.
    const Case cases[] = {
        {"plain string under the project", "some/where.png", project / "some/where.png"},
        {"not a reference", 5, ""},
        {"relative cooked path against the library's parent",
            {{"cookedPath", "Library/ImportCache/x.ktx2"}, {"guid", guid}, {"path", "wall.png"}},
            libraryParent + "/Library/ImportCache/x.ktx2"},
        {"absolute cooked path in the project", {{"cookedPath", project / "Library/c.ktx2"}},
            project / "Library/c.ktx2"},
        {"guid", {{"guid", guid}, {"path", "elsewhere.png"}}, wall},
        {"unknown guid falls back to the path", {{"guid", "0123456789abcdef"}, {"path", "wall.png"}}, wall},
        {"empty strings count as absent",
            {{"cookedPath", ""}, {"guid", ""}, {"path", "Assets/a.png"}, {"projectRelative", true}},
            (project.path() / "Assets/a.png").string()},
        {"nothing usable", json::object(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveTextureEntryPath(c.entry), c.expected);
    }
    // A key of the wrong type is an error and not a missing key: a numeric GUID throws instead of
    // falling through to the path.
    EXPECT_THROW(ResolveTextureEntryPath(json {{"guid", 7}}), json::type_error);
}

// Every texture a document names is read only from the project (on disk or in
// its content pak) or from beside the scene. A reference that leads elsewhere
// is not read, logs one line naming the scene and the path, and keeps its path
// so that saving again writes it back.
TEST_F(AssetReferences, TexturesLeavingTheProjectAreKeptButNotRead)
{
    // The project is a GameData folder, so its content pak serves files the disk lacks.
    const fs::path game = project / "GameData";
    // Root and library move together into GameData. The files made by png() still land in the
    // fixture's own asset folder, which is why the wall image is copied over below.
    auto& registry = AssetDatabase::getInstance();
    registry.setRootPath((game / "Assets").string());
    registry.setLibraryPath((game / "Library").string());
    const std::string inside = (game / "Assets/Textures/wall.png").string();
    fs::create_directories(fs::path(inside).parent_path());
    fs::copy_file(png("wall.png"), inside);
    TempFolder far;
    fs::copy_file(inside, far / "far.png");
    // The link makes a path that looks as if it lies in the project while its target does not, so
    // comparing path text alone would let it through.
    fs::create_directory_symlink(far.path(), game / "Assets/Linked");
    PakBuilder pak;
    pak.add("Assets/Textures/packed.png", readFile(inside));
    // Guards the pak case: were the file also on disk, the row would pass without the archive
    // being consulted.
    ASSERT_FALSE(fs::exists(game / "Assets/Textures/packed.png"));
    const Bytes bytes = pak.build();
    writeFile((game / "Content.spak").string(), std::string(bytes.begin(), bytes.end()));
    // Done after the pak is written and before the first lookup, so that the reads below do not
    // work from archive state taken before the file existed.
    PakArchive::reset();
    const std::string scenePath = (game / "Scenes/Level.sscene").string();
    // Canonical form, because a temporary folder may itself be reached through a link and the
    // refused path is compared as text.
    const std::string outside = fs::weakly_canonical(far / "far.png").string();

    struct Case {
        const char* name;
        json entry;
        std::string kept;
        bool allowed;
    };
    // The climbing row is derived from the two folders: with the game in /t/a/GameData and the
    // file at /t/b/far.png the stored path is "../../b/far.png". It is kept in its resolved form,
    // whereas the link row keeps the path through the link and not its target.
    const Case cases[] = {
        {"relative inside", {{"path", "Textures/wall.png"}}, inside, true},
        {"absolute inside the project", inside, inside, true},
        {"absolute outside", outside, outside, false},
        {"climbs out with ..",
            {{"path", fs::path(outside).lexically_relative(game).string()}, {"projectRelative", true}}, outside,
            false},
        {"symbolic link out", {{"path", "Linked/far.png"}}, (game / "Assets/Linked/far.png").string(), false},
        {"only in the content pak", {{"path", "Textures/packed.png"}},
            (game / "Assets/Textures/packed.png").string(), true},
    };
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row keeps the refusals of one case out of the count of the next.
        LogCapture log;
        // Readers run inside the scope a scene read installs.
        const TextureReferenceScope scope(scenePath);

        const auto material = DeserializeMaterial(
            json {{"textures", {{"albedo", c.entry}, {"emissive", c.entry}}}, {"emissionStrength", 1.0}}, &loader);
        // The texture object must exist even for a refused reference, because it carries the path
        // that is written on saving. Refusal shows in the null handle, so a non-null pointer alone
        // does not mean there is an image.
        ASSERT_NE(material->albedoTexture, nullptr);
        EXPECT_EQ(material->albedoTexture->path, c.kept);
        EXPECT_EQ(material->albedoTexture->handle != nullptr, c.allowed);

        Scene scene("Read");
        Entity* entity = scene.createEntity("E");
        ApplyDecalRecord(*entity, json {{"Decal", {{"albedo", c.entry}}}}, &loader);
        const Decal* decal = entity->getComponent<Decal>();
        // Decals and water hold the path in a field of their own, so here a refused texture leaves
        // the pointer null and loses nothing.
        EXPECT_EQ(decal->albedoPath, c.kept);
        EXPECT_EQ(decal->albedoTexture != nullptr, c.allowed);

        ReadWaterBodyRecord(*entity, json {{"WaterBody", {{"reflection", c.entry}}}}, &loader);
        const WaterBody* water = entity->getComponent<WaterBody>();
        EXPECT_EQ(water->reflectionPath, c.kept);
        EXPECT_EQ(water->reflectionTexture != nullptr, c.allowed);

        // Baked lightmaps are only named here; the renderer loads them later.
        EXPECT_EQ(DeserializeStaticLightingSection(json {{"lightmap", c.entry}}, GetProjectRootPath()).lightmap,
            c.kept);

        // Sky and colour table are stored as plain paths, so the test can see a refusal of these
        // two only in the log, not in the settings.
        const json settings = {{"sceneSettings",
            {{"environment", {{"skybox", c.entry}}}, {"postProcess", {{"colorGradingLUT", c.entry}}}}}};
        DeserializeSceneSettings(&scene, settings, scenePath);
        EXPECT_EQ(scene.getSettings().environment.skyboxPath, c.kept);
        EXPECT_EQ(scene.getSettings().postProcess.colorGradingLUT, c.kept);

        // (The pak's source image logs that it cannot be cooked; only refusals count here.)
        std::string refusals;
        std::istringstream errors(log.errors());
        // Keeps just the refusal lines, in order and with their line ends, so the text can be
        // compared with seven copies of the expected line.
        for (std::string line; std::getline(errors, line);)
            if (line.find("refusing") != std::string::npos)
                refusals += line + "\n";
        if (c.allowed) {
            EXPECT_EQ(refusals, "");
        } else {
            // One line per reference read: material slots (2), decal, water, lightmap, sky and table.
            const std::string line = "[SceneSerializer] " + scenePath
                + ": texture reference path: refusing a path outside the project: " + c.kept + "\n";
            std::string expected;
            for (int i = 0; i < 7; ++i)
                expected += line;
            EXPECT_EQ(refusals, expected);
            // The emission colour of a texture that is not read is never measured.
            EXPECT_TRUE(material->emissionTextureColorValid);
        }

        // Saving again names the same file (a link may be written as its target).
        LogCapture quiet;
        // Reads a saved reference back and brings it to canonical form, so that a relative path,
        // an absolute one and a path through the link compare equal when they name the same file.
        // For the link row both sides end at far.png in the outside folder.
        const auto savedAs = [](const json& ref) { return fs::weakly_canonical(ReadTextureEntry(ref).path); };
        const fs::path file = fs::weakly_canonical(c.kept);
        const json saved = SerializeMaterial(*material, false, nullptr);
        EXPECT_EQ(savedAs(saved["textures"]["albedo"]), file);
        json decalRecord;
        WriteDecalRecord(*entity, decalRecord, BuildSceneOptions {});
        EXPECT_EQ(savedAs(decalRecord["Decal"]["albedo"]), file);
        const json savedSettings = SerializeSceneSettings(&scene, "", BuildSceneOptions {});
        EXPECT_EQ(savedAs(savedSettings["environment"]["skybox"]), file);
        EXPECT_EQ(savedAs(savedSettings["postProcess"]["colorGradingLUT"]), file);
    }
    // Nothing was registered or written beside the files outside.
    EXPECT_EQ(std::distance(fs::directory_iterator(far.path()), fs::directory_iterator()), 1);
    // The archive state does not belong to this test's locals and would outlive them, so it is
    // reset to keep this pak from serving lookups in later tests.
    PakArchive::reset();
}

// Maps in both directions: from a cache name back to the source, and from a loaded cache file to
// the reference that is saved.
TEST_F(AssetReferences, CookedCacheNamesMapBackToTheirSourceAsset)
{
    const std::string wall = png("wall.png");
    const std::string guid = guidOf(wall);
    // The name is the key, then colour space, flip and kind, then a version tail. The GUID in
    // front is what leads back to the source. No such file is written, so the mapping works on the
    // name alone.
    const std::string cached = project / ("Library/ImportCache/" + guid + "_srgb_flip_std_v3a.ktx2");
    EXPECT_EQ(ResolveTextureSourcePath(cached), wall);
    // With a GUID the database does not know, the input comes back unchanged rather than empty, so
    // a caller cannot take a non-empty result as proof that a source was found.
    EXPECT_EQ(ResolveTextureSourcePath("Library/ImportCache/0000000000000000_srgb_flip_std_v3a.ktx2"),
        "Library/ImportCache/0000000000000000_srgb_flip_std_v3a.ktx2");

    // A decal that was loaded from the cache is written as its source asset,
    // and a cooked document names the variant of the decal slot.
    auto texture = std::make_shared<Texture2D>();
    texture->setPath(cached);
    BuildSceneOptions options;
    options.runtimeCooked = true;
    // The slot decides the variant, not the file the texture came from: the path says srgb and
    // std, yet the normal slot yields linear and nrm.
    const json ref = EmitTextureRef(options, texture, "", DecalTextureSlot::Normal);
    EXPECT_EQ(ref,
        (json {{"guid", guid}, {"path", "wall.png"},
            {"cookedPath", "Library/ImportCache/" + guid + "_linear_flip_nrm_v3a.ktx2"}}));
}

TEST_F(AssetReferences, BakedTexturesGetCookedNamesOnlyOnObjectReferences)
{
    // The record holds the three situations to tell apart: an object reference, an explicit null,
    // and a key that is not there.
    json record
        = {{"lightmap", {{"path", "Baked/a.exr"}, {"projectRelative", true}}}, {"shadowmask", nullptr}};
    EmitBakedTextureCookedPath(record, "lightmap", asset("Baked/a.exr"), true);
    EmitBakedTextureCookedPath(record, "shadowmask", asset("Baked/m.png"), false);
    // The function must look the key up without creating it, since operator[] on a mutable JSON
    // object would insert a null entry and change the saved record.
    EmitBakedTextureCookedPath(record, "missing", asset("Baked/m.png"), false);
    EXPECT_EQ(record["lightmap"]["cookedPath"], BuildCookedStaticLightmapRelativePath(asset("Baked/a.exr")));
    EXPECT_TRUE(record["shadowmask"].is_null());
    EXPECT_FALSE(record.contains("missing"));
}

// These strings are file names on disk. A change to the hash, the suffix order or the version tail
// would leave already cooked files unfound.
TEST_F(AssetReferences, CookHashAndVariantNames)
{
    EXPECT_EQ(HashRuntimeCookKey(""), "cbf29ce484222325");
    EXPECT_EQ(HashRuntimeCookKey("a"), "af63dc4c8601ec8c");
    // The arguments are srgb, flip, normal. BuildCookedTextureRelativePathVariant below takes
    // srgb, normal, flip, so the last two swap places and the compiler cannot notice a mix-up
    // between bools.
    EXPECT_EQ(BuildRuntimeTextureVariantSuffix(true, true, false), "_srgb_flip_std");
    EXPECT_EQ(BuildRuntimeTextureVariantSuffix(false, false, true), "_linear_noflip_nrm");

    const std::string wall = png("wall.png");
    const std::string guid = guidOf(wall);
    const std::string srgb = BuildCookedTextureRelativePathVariant(wall, true, false, true);
    EXPECT_EQ(srgb, "Library/ImportCache/" + guid + "_srgb_flip_std_v3a.ktx2");
    EXPECT_EQ(BuildCookedTextureRelativePathVariant(wall, false, true, true),
        "Library/ImportCache/" + guid + "_linear_flip_nrm_v3a.ktx2");
    // Re-targeting a cooked name keeps key and tail.
    EXPECT_EQ(BuildCookedTextureRelativePathVariant(srgb, false, true, true),
        "Library/ImportCache/" + guid + "_linear_flip_nrm_v3a.ktx2");
    // The old tail _v2b survives and only the flags change, here from flip to noflip. Re-targeting
    // therefore does not move a name to the current version.
    EXPECT_EQ(BuildCookedTextureRelativePathVariant(
                  "Library/ImportCache/" + guid + "_srgb_flip_std_v2b.ktx2", true, false, false),
        "Library/ImportCache/" + guid + "_srgb_noflip_std_v2b.ktx2");
    // A .ktx2 that lies among the assets and is not a cache name is its own cooked file: its path
    // comes back and the flags have no effect.
    EXPECT_EQ(BuildCookedTextureRelativePathVariant(asset("ormpack_a.ktx2"), false, false, true),
        "Assets/ormpack_a.ktx2");

    // The extension check ignores case, but the hash is taken over the path as written, so EXR and
    // exr would get different names.
    const std::string lightmap = BuildCookedStaticLightmapRelativePath(asset("L/lightmap.EXR"));
    EXPECT_EQ(lightmap,
        "Library/ImportCache/lightmap_astchdr4x4_" + HashRuntimeCookKey("Assets/L/lightmap.EXR")
            + "_v3.ktx2");
    EXPECT_FALSE(BuildCookedStaticLightmapRelativePath(asset("L/lightmap.exr")).empty());
    EXPECT_TRUE(BuildCookedStaticLightmapRelativePath(asset("L/lightmap.png")).empty());
    // This key is the absolute canonical path, unlike the lightmap's, which starts at "Assets/".
    // The same mask in a project stored elsewhere therefore gets another name.
    EXPECT_EQ(BuildCookedBakedTextureRelativePath(asset("L/mask.png")),
        "Library/ImportCache/path_" + HashRuntimeCookKey(fs::weakly_canonical(asset("L/mask.png")).string())
            + "_v3a.ktx2");
}

// Builds the same embedded name under two roots. If the absolute path entered the key, a cooked
// project could not be moved.
TEST_F(AssetReferences, EmbeddedNamesDoNotDependOnWhereTheProjectLies)
{
    // The call asks for flip and the key still says noflip; the second call below passes false and
    // must give the same name. For embedded images the flip argument has no influence.
    const std::string here
        = BuildCookedTextureRelativePathVariant(asset("crate.fbx#embedded:2.png"), true, false, true);
    EXPECT_EQ(here,
        "Library/ImportCache/embedded_" + HashRuntimeCookKey("crate.fbx#embedded:2.png_srgb_noflip_std")
            + "_v3a.ktx2");

    TempFolder other;
    fs::create_directories(other.path() / "Assets");
    AssetDatabase::getInstance().setRootPath(other / "Assets");
    EXPECT_EQ(
        BuildCookedTextureRelativePathVariant(other / "Assets/crate.fbx#embedded:2.png", true, false, false),
        here);
    // Puts the root back, because the database instance is shared and the other folder disappears
    // with its TempFolder.
    AssetDatabase::getInstance().setRootPath(root());

    TextureCacheVariant variant;
    // The ending looks like a variant, but "embedded_x" is not accepted as a key, so such a name
    // cannot be taken apart into key and flags.
    EXPECT_FALSE(ParseTextureCacheVariantPath("embedded_x_srgb_flip_std_v3a.ktx2", variant));
}

// A GUID is joined into a cache file name; one read from a sidecar that is not
// 16 hex digits must never name a file, wherever it comes from.
TEST_F(AssetReferences, SidecarGuidsThatAreNotHexNeverNameCacheFiles)
{
    // The sidecar is written before guidOf runs, so registration has to deal with the bad GUID
    // instead of finding an entry it made itself.
    const std::string wall = png("evil.png");
    writeFile(wall + ".smeta",
        R"({"version":1,"guid":"../../../outside","type":"texture","import":{"texture":{}}})");
    // The registry keeps such a sidecar aside as damaged and gives a new GUID.
    const std::string fresh = guidOf(wall);
    EXPECT_NE(fresh, "../../../outside");
    EXPECT_TRUE(fs::exists(wall + ".smeta.damaged"));
    // rfind with position 0 looks only at the start of the string, so this is a prefix test: the
    // name has to begin with the new GUID.
    EXPECT_EQ(BuildCookedTextureRelativePathVariant(wall, true, false, true)
                  .rfind("Library/ImportCache/" + fresh + "_", 0),
        0u);
    // A cache name passed in directly is checked as well. Its key is not hex digits, so the result
    // is empty and not the unchanged input.
    EXPECT_EQ(BuildCookedTextureRelativePathVariant(
                  "Library/ImportCache/..%2f_srgb_flip_std_v3a.ktx2", true, false, true),
        "");

    // The texture loader's own cache name falls back to the path hash.
    const std::string loose = (project / "Loose/tile.png");
    // The loader reads a .meta sidecar, not the registry's .smeta. The image itself is not
    // created, since only a name is computed from its path.
    writeFile(loose + ".meta", R"({"guid":"../../escape"})");
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    const std::string cache = loader.textureCachePath(loose, true, true, false);
    // Comparing the parent folder shows that the "../" parts did not move the file out of the
    // import cache.
    EXPECT_EQ(fs::path(cache).parent_path(),
        fs::path(AssetDatabase::getInstance().getLibraryPath()) / "ImportCache");
    EXPECT_TRUE(std::regex_match(
        fs::path(cache).filename().string(), std::regex("path_[0-9a-f]{16}_srgb_flip_std_v3a\\.ktx2")));

    // Sixteen digits are accepted in upper case too and keep their case in the name. The same
    // loader picks up the rewritten sidecar, so the first GUID it read is not held on to.
    writeFile(loose + ".meta", R"({"guid":"00112233AABBCCDD"})");
    EXPECT_EQ(fs::path(loader.textureCachePath(loose, false, false, true)).filename(),
        "00112233AABBCCDD_linear_noflip_nrm_v3a.ktx2");
}

// Loading by a cooked name must work without the cooked file by going back to the source image,
// unless cooked textures are required.
TEST_F(AssetReferences, LoadTexturePathFollowsCookedVariantsBackToTheirSource)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    const std::string wall = png("wall.png");
    const std::string guid = guidOf(wall);
    // This file is never written. A successful load can only have used the source image.
    const std::string variant = project / ("Library/ImportCache/" + guid + "_srgb_noflip_std_v3a.ktx2");

    EXPECT_EQ(LoadTexturePath(nullptr, wall, true, false, -1), nullptr);
    auto texture = LoadTexturePath(&loader, variant, true, false, -1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->path, wall);
    EXPECT_EQ(texture->width, 2u);
    EXPECT_EQ(texture->srgb, 1);
    // Same flags, same object while it lives.
    EXPECT_EQ(LoadTexturePath(&loader, wall, true, false, 0), texture);

    // With cooked textures required the variant path reaches the loader as is.
    SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", "1");
    // Without the way back to the source nothing is left to load, as the variant does not exist on
    // disk.
    EXPECT_EQ(LoadTexturePath(&loader, variant, true, false, -1), nullptr);
    // The same loader loads again once the switch is off, so the switch is read while loading and
    // not fixed when the loader is built.
    SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", "0");
    EXPECT_NE(LoadTexturePath(&loader, variant, true, false, -1), nullptr);

    // Embedded paths without a usable index load as ordinary paths; a model
    // that cannot be read gives nothing.
    EXPECT_EQ(LoadTexturePath(&loader, asset("model.fbx#embedded:abc"), true, false, -1), nullptr);
    // The index 3 is well formed here; the load fails because model.fbx does not exist.
    EXPECT_EQ(LoadTexturePath(&loader, asset("model.fbx#embedded:3"), true, false, -1), nullptr);
}

// Builds a complete glTF with its image and vertex data inline, so the import has no neighbouring
// files to find.
TEST_F(AssetReferences, AnEmbeddedImageLoadsFromTheModelThroughTheImportWorker)
{
    std::ifstream in(png("Source/red.png", 255, 0, 0), std::ios::binary);
    const std::string encoded = base64(std::string(std::istreambuf_iterator<char>(in), {}));
    // One triangle of three points: 9 floats of 4 bytes make the 36 bytes that byteLength states
    // in the buffer and its view. Changing the points means changing count, byteLength and the min
    // and max below.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::string buffer64 = base64(std::string(reinterpret_cast<const char*>(positions), sizeof positions));
    const std::string model = asset("Models/boxed.gltf");
    writeFile(model, R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],
        "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
        "textures":[{"source":0}],"images":[{"uri":"data:image/png;base64,)" + encoded + R"("}],
        "buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)" + buffer64 + R"("}],
        "bufferViews":[{"buffer":0,"byteLength":36}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})");

    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    const auto texture = LoadTexturePath(&loader, model + "#embedded:0.png", true, false, -1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 2u);
    // The model holds a single image, so index 1 is past the end and gives null instead of falling
    // back to image 0.
    EXPECT_EQ(LoadTexturePath(&loader, model + "#embedded:1.png", true, false, -1), nullptr);
}

// With the switch on, a readable source image is not a substitute for the cooked file: the load
// gives null and logs the path.
TEST_F(AssetReferences, RequiredCookedTexturesRefuseImagesWithoutCookedFile)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    const std::string wall = png("wall.png");
    SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", "1");
    // Opens the capture that endErrors closes below. The load has to sit between the two for its
    // message to be found.
    CapturedLog::beginErrors();
    EXPECT_EQ(loader.loadTexture(wall, true, true, false), nullptr);
    EXPECT_NE(CapturedLog::endErrors().find(
                  "[TextureLoader] Cooked KTX2 texture required but missing or stale cache for: " + wall),
        std::string::npos);
}

} // namespace
