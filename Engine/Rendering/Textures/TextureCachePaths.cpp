/*
 * Builds, parses and rewrites the file names under which cooked textures are cached.
 * BuildTextureCacheFileName accepts only checked keys and tails, and ParseTextureCacheVariantPath
 * takes the same name layout apart again from the right. RemapTextureCacheVariantPath uses that
 * parse to move a recorded path to another folder, variant or version. The functions share no
 * mutable state, so they need no call order, but the suffix order and the version tag must agree
 * between the builder and the parser.
 */
#include "Rendering/Textures/TextureCachePaths.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

constexpr std::string_view kKtx2Extension = ".ktx2";
// The version is also spelled as "v3a" in the comparison in RemapTextureCacheVariantPath and in
// the default tail of BuildTextureCacheFileName, so the three have to change together.
constexpr std::string_view kCurrentTag = "_v3a.ktx2";
constexpr std::string_view kLegacyTag = "_v2b.ktx2";

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test must come first: with a shorter text the unsigned subtraction would wrap and
    // compare would throw std::out_of_range.
    return text.size() >= suffix.size()
        && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isHex(char c)
{
    return isLowerHex(c) || (c >= 'A' && c <= 'F');
}

// File-name component; both separators count so that names recorded on
// another machine split the same way.
std::string_view fileNameOf(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

fs::path cacheFolderFor(const std::string& path, const std::string& libraryPath)
{
    // A library path of "/lib" gives "/lib/ImportCache"; without one, the file stays in the folder
    // it was recorded in.
    if (!libraryPath.empty())
        return fs::path(libraryPath) / "ImportCache";
    return fs::path(path).parent_path();
}

} // namespace

// The order colour, flip, normal is what ParseTextureCacheVariantPath expects. For example (false,
// true, false) gives "_linear_flip_std".
std::string BuildTextureVariantSuffix(bool srgb, bool flip, bool normalMap)
{
    std::string suffix = srgb ? "_srgb" : "_linear";
    suffix += flip ? "_flip" : "_noflip";
    suffix += normalMap ? "_nrm" : "_std";
    return suffix;
}

bool ParseTextureCacheVariantPath(const std::string& path, TextureCacheVariant& out)
{
    const std::string_view name = fileNameOf(path);
    // The size comparison also refuses a name that is only the extension, which would leave an
    // empty stem.
    if (name.size() <= kKtx2Extension.size() || !endsWith(name, kKtx2Extension))
        return false;
    const std::string_view stem = name.substr(0, name.size() - kKtx2Extension.size());

    // Split from the right so that keys holding underscores ("path_...") parse.
    const size_t p = stem.rfind('_');
    // Besides refusing an empty left part, the zero test protects the next search: p - 1 would
    // wrap to npos and scan the whole stem again. The later steps repeat it for the same reason.
    if (p == std::string_view::npos || p == 0)
        return false;
    const size_t q = stem.rfind('_', p - 1);
    if (q == std::string_view::npos || q == 0)
        return false;
    const size_t r = stem.rfind('_', q - 1);
    if (r == std::string_view::npos || r == 0)
        return false;
    const size_t s = stem.rfind('_', r - 1);
    if (s == std::string_view::npos || s == 0)
        return false;
    // Refuses an empty version, as in "key_srgb_flip_std_.ktx2". Empty flag fields need no such
    // test because they fail the word comparisons below.
    if (p + 1 >= stem.size())
        return false;

    // For "path_00ff_srgb_flip_std_v2b" the four underscores found leave the key "path_00ff", the
    // fields "srgb", "flip" and "std", and the version "v2b".
    const std::string_view key = stem.substr(0, s);
    const std::string_view t1 = stem.substr(s + 1, r - s - 1);
    const std::string_view t2 = stem.substr(r + 1, q - r - 1);
    const std::string_view t3 = stem.substr(q + 1, p - q - 1);
    const std::string_view version = stem.substr(p + 1);

    if (t1 != "srgb" && t1 != "linear")
        return false;
    if (t2 != "flip" && t2 != "noflip")
        return false;
    if (t3 != "nrm" && t3 != "std")
        return false;
    // Embedded names are left to the fallback in RemapTextureCacheVariantPath, which keeps their
    // flags as recorded.
    if (startsWith(key, "embedded_"))
        return false;

    // Reached only after all checks have passed. The key is not tested with IsTextureCacheKey
    // here, so a successful parse does not prove that the key is valid.
    out.key = std::string(key);
    out.version = std::string(version);
    out.srgb = t1 == "srgb";
    out.flip = t2 == "flip";
    out.normalMap = t3 == "nrm";
    return true;
}

std::string RemapTextureCacheVariantPath(
    const std::string& path, bool srgb, bool flip, bool normalMap, const std::string& libraryPath)
{
    const fs::path dir = cacheFolderFor(path, libraryPath);

    TextureCacheVariant variant;
    if (ParseTextureCacheVariantPath(path, variant)) {
        if (variant.srgb == srgb && variant.flip == flip && variant.normalMap == normalMap
            && variant.version == "v3a")
            return (dir / std::string(fileNameOf(path))).string();
        // The requested flags replace the recorded ones and the tag becomes current whatever
        // version was parsed: "k_srgb_flip_std_v2b.ktx2" asked for as linear, unflipped and normal
        // map becomes "k_linear_noflip_nrm_v3a.ktx2".
        return (
            dir / (variant.key + BuildTextureVariantSuffix(srgb, flip, normalMap) + std::string(kCurrentTag)))
            .string();
    }

    std::string name(fileNameOf(path));
    // Names with a known prefix that did not parse as a variant keep their text; only a legacy tag
    // is exchanged, and the requested flags have no effect on them.
    if (startsWith(name, "embedded_") || startsWith(name, "path_")) {
        if (name.size() > 8 && endsWith(name, kLegacyTag))
            name.replace(name.size() - kLegacyTag.size(), kLegacyTag.size(), kCurrentTag);
        if (endsWith(name, kKtx2Extension))
            return (dir / name).string();
    }
    return path;
}

std::string HashPathStable(std::string_view text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
        // would make the hash differ between platforms. The multiplication wraps modulo 2^64 by
        // design of the hash.
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Writes the highest four bits first: i = 0 shifts by 60, i = 15 by 0. Leading zeros stay, so
    // the length is fixed at the 16 digits IsTextureCacheKey demands after "path_".
    for (int i = 0; i < 16; ++i)
        out[i] = kDigits[(h >> (60 - 4 * i)) & 0xF];
    return out;
}

std::string CanonicalizePathIfPossible(const std::string& path)
{
    if (path.empty())
        return {};
    try {
        std::error_code ec;
        // The weak form accepts paths whose last parts do not exist yet; plain canonical would
        // report an error for them.
        fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
        if (ec)
            return path;
        return canonical.string();
    } catch (...) {
        // Allocation or conversion failures: keep the caller's text.
        return path;
    }
}

bool IsTextureCacheGuid(std::string_view text)
{
    if (text.size() != 16)
        return false;
    for (const char c : text)
        if (!isHex(c))
            return false;
    return true;
}

bool IsTextureCacheKey(std::string_view key)
{
    if (IsTextureCacheGuid(key))
        return true;
    // The total must be 21 characters. Upper-case digits are refused here, unlike in a GUID,
    // because HashPathStable only writes lower case.
    if (!startsWith(key, "path_") || key.size() != 5 + 16)
        return false;
    for (const char c : key.substr(5))
        if (!isLowerHex(c))
            return false;
    return true;
}

std::optional<std::string> BuildTextureCacheFileName(
    std::string_view key, bool srgb, bool flip, bool normalMap, std::string_view tail)
{
    if (!IsTextureCacheKey(key) || tail.empty() || tail.size() > 16)
        return std::nullopt;
    // Without underscores in the tail, the parser's last underscore is always the one before the
    // version. A GUID key "0123456789abcdef" with sRGB, no flip, normal map and "v3a" gives
    // "0123456789abcdef_srgb_noflip_nrm_v3a.ktx2".
    for (const char c : tail)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return std::nullopt;
    return std::string(key) + BuildTextureVariantSuffix(srgb, flip, normalMap) + "_" + std::string(tail)
        + std::string(kKtx2Extension);
}

std::optional<std::string> BuildTextureCachePath(
    const std::string& libraryPath, std::string_view key, bool srgb, bool flip, bool normalMap)
{
    // Unlike cacheFolderFor, there is no source folder to fall back to, since a key carries no
    // directory.
    if (libraryPath.empty())
        return std::nullopt;
    auto name = BuildTextureCacheFileName(key, srgb, flip, normalMap);
    if (!name)
        return std::nullopt;
    return (fs::path(libraryPath) / "ImportCache" / *name).string();
}

} // namespace Solvarin
