/*
 * Pins down how cooked texture files are named and found. A variant name is a key, then colour,
 * flip and normal tags, a version tag and the .ktx2 extension; the builders write this form, the
 * parser reads it back, and remapping does both to move a recorded path to the current library and
 * flags. Hashed names beginning with embedded_ or path_ can also appear without the three tags.
 * Apart from the canonicalizing test, which asks the file system about the temp folder, the cases
 * compare plain strings.
 */
#include "Rendering/Textures/TextureCachePaths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Solvarin;

TEST(TextureCachePaths, VariantSuffixFollowsColourFlipNormalOrder)
{
    EXPECT_EQ(BuildTextureVariantSuffix(true, false, false), "_srgb_noflip_std");
    EXPECT_EQ(BuildTextureVariantSuffix(false, true, true), "_linear_flip_nrm");
}

TEST(TextureCachePaths, HashIsFnv1a64WithPublishedConstants)
{
    // With no bytes to mix in, the result is the FNV-1a offset basis itself. These digests become
    // part of file names on disk, so a different value would stop existing cache files from being
    // found.
    EXPECT_EQ(HashPathStable(""), "cbf29ce484222325");
    EXPECT_EQ(HashPathStable("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(HashPathStable("foobar"), "85944171f73967e8");
    // Bytes above 0x7f are hashed unsigned.
    EXPECT_EQ(HashPathStable("\xff").size(), 16u);
    EXPECT_NE(HashPathStable("\xff"), HashPathStable("\x7f"));
}

TEST(TextureCachePaths, ParsesVariantNames)
{
    TextureCacheVariant v;
    ASSERT_TRUE(ParseTextureCacheVariantPath("0123abcd_linear_noflip_nrm_v3a.ktx2", v));
    EXPECT_EQ(v.key, "0123abcd");
    EXPECT_EQ(v.version, "v3a");
    EXPECT_FALSE(v.srgb);
    EXPECT_FALSE(v.flip);
    EXPECT_TRUE(v.normalMap);

    TextureCacheVariant w;
    // Leading folders are not part of the key: the full path gives the same key as the bare name.
    ASSERT_TRUE(
        ParseTextureCacheVariantPath("/proj/Library/ImportCache/0123abcd_linear_noflip_nrm_v3a.ktx2", w));
    EXPECT_EQ(w.key, "0123abcd");

    TextureCacheVariant p;
    // The key may itself contain an underscore, so the first underscore does not mark its end. An
    // older version tag still parses and is reported as it stands.
    ASSERT_TRUE(ParseTextureCacheVariantPath("path_00ff00ff00ff00ff_srgb_flip_std_v2b.ktx2", p));
    EXPECT_EQ(p.key, "path_00ff00ff00ff00ff");
    EXPECT_EQ(p.version, "v2b");
    EXPECT_TRUE(p.srgb);
    EXPECT_TRUE(p.flip);
    EXPECT_FALSE(p.normalMap);
}

TEST(TextureCachePaths, RejectsNamesOutsideTheGrammar)
{
    // The rules broken here include an empty key, an empty version, wrong letter case in a tag or
    // extension, and a missing key separator. The embedded_ name is refused although its tags are
    // well formed, because that prefix belongs to names that keep their variant inside the hash.
    const char* names[] = {
        "embedded_0011223344556677_srgb_noflip_std_v3a.ktx2",
        "_srgb_noflip_std_v3a.ktx2",
        "abc_srgb_noflip_std_.ktx2",
        "abc_sRGB_noflip_std_v3a.ktx2",
        "abc_srgb_noflip_std_v3a.KTX2",
        "srgb_noflip_std_v3a.ktx2",
        "abc_srgb_noflip_std_v3a.png",
        ".ktx2",
        "",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TextureCacheVariant v;
        EXPECT_FALSE(ParseTextureCacheVariantPath(name, v));
    }
}

TEST(TextureCachePaths, RemapsIntoTheLibraryCacheAndVariant)
{
    const std::string lib = "/proj/Library";
    const std::string recorded = "Library/ImportCache/0123456789abcdef_srgb_noflip_std_v3a.ktx2";
    EXPECT_EQ(RemapTextureCacheVariantPath(recorded, true, false, false, lib),
        "/proj/Library/ImportCache/0123456789abcdef_srgb_noflip_std_v3a.ktx2");
    // The requested flags win over the recorded ones, so std turns into nrm while the key stays
    // the same.
    EXPECT_EQ(RemapTextureCacheVariantPath(recorded, true, false, true, lib),
        "/proj/Library/ImportCache/0123456789abcdef_srgb_noflip_nrm_v3a.ktx2");
    // Same flags but a legacy tag: rebuilt with the current tag.
    EXPECT_EQ(RemapTextureCacheVariantPath("x/k_srgb_noflip_std_v2b.ktx2", true, false, false, lib),
        "/proj/Library/ImportCache/k_srgb_noflip_std_v3a.ktx2");

    // These names carry no colour, flip or normal tags, so the flags cannot alter them. Only the
    // folder and the version tag are replaced, here v2b by v3a.
    const std::string hash = HashPathStable("model.fbx#embedded:0");
    EXPECT_EQ(RemapTextureCacheVariantPath("old/embedded_" + hash + "_v2b.ktx2", false, false, false, lib),
        "/proj/Library/ImportCache/embedded_" + hash + "_v3a.ktx2");
    EXPECT_EQ(RemapTextureCacheVariantPath("old/path_" + hash + "_v3a.ktx2", false, false, false, lib),
        "/proj/Library/ImportCache/path_" + hash + "_v3a.ktx2");

    // Not cooked names: unchanged.
    EXPECT_EQ(
        RemapTextureCacheVariantPath("Textures/wood.png", true, false, false, lib), "Textures/wood.png");
    // The .ktx2 extension alone does not make a cooked name; the tags must be there as well.
    EXPECT_EQ(
        RemapTextureCacheVariantPath("Textures/wood.ktx2", true, false, false, lib), "Textures/wood.ktx2");
    EXPECT_EQ(RemapTextureCacheVariantPath("a/embedded_x.png", true, false, false, lib), "a/embedded_x.png");

    // Without a library path the name stays in the folder it came from.
    EXPECT_EQ(RemapTextureCacheVariantPath("some/dir/k_srgb_noflip_std_v3a.ktx2", false, false, false, ""),
        "some/dir/k_linear_noflip_std_v3a.ktx2");
}

TEST(TextureCachePaths, CanonicalizeKeepsInputOnFailureAndEmptyStaysEmpty)
{
    EXPECT_EQ(CanonicalizePathIfPossible(""), "");
    const auto tmp = std::filesystem::temp_directory_path();
    const std::string messy = (tmp / "a" / ".." / "b.png").string();
    // The temp folder may itself be a symbolic link, so the expected side resolves it too. Neither
    // a nor b.png has to exist.
    EXPECT_EQ(CanonicalizePathIfPossible(messy), (std::filesystem::weakly_canonical(tmp) / "b.png").string());
}

TEST(TextureCachePaths, CacheNamesAcceptOnlyGuidOrPathHashKeys)
{
    EXPECT_TRUE(IsTextureCacheGuid("0123456789abcdef"));
    // Either letter case is accepted in a GUID, whereas the digits after path_ must be lower case,
    // as HashPathStable writes them.
    EXPECT_TRUE(IsTextureCacheGuid("0123456789ABCDEF"));
    EXPECT_EQ(*BuildTextureCacheFileName("0123456789abcdef", true, false, false),
        "0123456789abcdef_srgb_noflip_std_v3a.ktx2");
    EXPECT_EQ(*BuildTextureCachePath("/p/Library", "path_" + HashPathStable("x"), false, true, true),
        "/p/Library/ImportCache/path_" + HashPathStable("x") + "_linear_flip_nrm_v3a.ktx2");

    // A sidecar GUID is project content: nothing else may reach a file name.
    const char* refused[] = {
        "",
        "0123456789abcde",
        "0123456789abcdef0",
        "../../../etc/pwd",
        "0123456789abcdeg",
        "01234567/9abcdef",
        "path_0123",
        "path_0123456789ABCDEF",
        "path_../0123456789ab",
        "0x0123456789abcd",
    };
    // Several keys have exactly 16 characters, among them "../../../etc/pwd" and
    // "01234567/9abcdef", so a length check alone would let them through. Every character has to
    // be a hex digit.
    for (const char* key : refused) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(BuildTextureCacheFileName(key, true, false, false).has_value());
        EXPECT_FALSE(BuildTextureCachePath("/p/Library", key, true, false, false).has_value());
    }
    // A valid key without a library gives no path at all, rather than one relative to the working
    // directory.
    EXPECT_FALSE(BuildTextureCachePath("", "0123456789abcdef", true, false, false).has_value());
}
