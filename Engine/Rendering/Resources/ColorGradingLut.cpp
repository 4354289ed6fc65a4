/*
 * Turns a colour-grading path into the texture the environment stage grades with. A `.cube` file
 * is read as text, parsed into n³ RGB entries and rewritten as a strip n² texels wide and n high;
 * other extensions go straight to the texture loader. The parser skips lines it cannot read but
 * insists on the exact entry count, so a damaged table is refused, not shifted. An empty path, no
 * loader or a failed load leaves grading neutral.
 */
#include "Rendering/Resources/ColorGradingLut.h"

#include "Core/Files/FileBytes.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

/// Larger `.cube` files are refused before reading: a 128-point table is about 60 MB of text.
constexpr uint64_t kMaxCubeFileBytes = 256ull << 20;

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The size test comes first because `std::equal` with three iterators would otherwise read
    // past the end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool isSpace(char c)
{
    // `\r` is included so that files with CRLF line ends parse; `\n` never arrives here, as lines
    // are split on it.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

/// Splits off the next whitespace-separated token of `line`.
std::string_view nextToken(std::string_view& line)
{
    size_t start = 0;
    while (start < line.size() && isSpace(line[start]))
        ++start;
    size_t end = start;
    while (end < line.size() && !isSpace(line[end]))
        ++end;
    // Empty once the line has no tokens left, which the number parsers then reject.
    const std::string_view token = line.substr(start, end - start);
    line.remove_prefix(end);
    return token;
}

bool parseFloat(std::string_view token, float& out)
{
    if (token.empty())
        return false;
    // `std::from_chars` accepts a leading minus but no plus, so the plus is removed first.
    if (token.front() == '+')
        token.remove_prefix(1);
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
    // The whole token has to be a number: "0.5x" is refused although its start parses.
    return error == std::errc() && end == token.data() + token.size();
}

uint8_t toByte(float value)
{
    // NaN and negatives become 0; half-way values round away from zero.
    if (!(value > 0.0f))
        return 0;
    return static_cast<uint8_t>(std::lround(std::min(value, 1.0f) * 255.0f));
}

bool readCubeFile(const std::string& path, std::string& text)
{
    std::vector<uint8_t> bytes;
    const FileReadStatus read = ReadFileBytesWithStatus(path, bytes, kMaxCubeFileBytes);
    // An empty file counts as read; its empty text then yields no table in the parser.
    if (read != FileReadStatus::Read && read != FileReadStatus::Empty)
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

std::optional<ColorGradingStrip> ParseCubeColorGradingTable(std::string_view text, uint32_t maxStripWidth)
{
    // The stated size is only a hint for the reservation: never more entries than the text has lines.
    const size_t lineCount = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // Zero means that no usable size line was seen, and the size is then derived from the entry
    // count.
    uint64_t statedSize = 0;
    std::vector<std::array<float, 3>> entries;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        std::string_view rest = line;
        const std::string_view first = nextToken(rest);
        if (first.empty() || first.front() == '#')
            continue;
        if (equalsNoCase(first, "TITLE") || equalsNoCase(first, "DOMAIN_MIN") || equalsNoCase(first, "DOMAIN_MAX"))
            continue;
        if (equalsNoCase(first, "LUT_3D_SIZE")) {
            const std::string_view token = nextToken(rest);
            uint64_t n = 0;
            const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), n);
            // A number too large for 64 bits becomes the maximum, so the size check below refuses
            // the file; a token that is no number only has its line ignored.
            if (error == std::errc::result_out_of_range)
                n = UINT64_MAX;
            else if (error != std::errc() || end != token.data() + token.size())
                continue;
            if (n < 2)
                continue;
            statedSize = n;
            // 2^21 cubed is 2^63 and still fits; larger sizes could wrap, so they ask for the
            // maximum and the line count bounds the reservation.
            const uint64_t wanted = n > (1u << 21) ? UINT64_MAX : n * n * n;
            entries.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, lineCount)));
            continue;
        }
        std::array<float, 3> rgb {};
        // Drops unknown keywords and incomplete rows; anything after the third number is ignored.
        if (!parseFloat(first, rgb[0]) || !parseFloat(nextToken(rest), rgb[1]) || !parseFloat(nextToken(rest), rgb[2]))
            continue;
        entries.push_back(rgb);
    }

    if (entries.empty())
        return std::nullopt;
    uint64_t n = statedSize;
    // Rounding absorbs the inexact cube root: 35937 entries give 33. A count that is no cube fails
    // below, as 30000 gives 31 but 31³ is 29791.
    if (n == 0)
        n = static_cast<uint64_t>(std::llround(std::cbrt(static_cast<double>(entries.size()))));
    // The upper bound is tested before the product, which could otherwise wrap around and match by
    // accident.
    if (n < 2 || n > (1u << 21) || n * n * n != entries.size())
        return std::nullopt;
    // A 33-point table needs 1089 texels of width. A limit of 0 refuses every table.
    if (n * n > maxStripWidth)
        return std::nullopt;

    ColorGradingStrip strip;
    strip.size = static_cast<uint32_t>(n);
    const size_t width = static_cast<size_t>(n * n);
    strip.pixels.assign(width * n * 4, 0);
    // Red runs fastest in the file, then green, then blue; each blue step is an n x n tile placed
    // to the right of the last. With n = 33, entry 1123 has r = g = b = 1 and lands in column 34,
    // row 1.
    for (size_t k = 0; k < entries.size(); ++k) {
        const size_t r = k % n, g = (k / n) % n, b = k / (n * n);
        uint8_t* texel = &strip.pixels[(g * width + b * n + r) * 4];
        texel[0] = toByte(entries[k][0]);
        texel[1] = toByte(entries[k][1]);
        texel[2] = toByte(entries[k][2]);
        texel[3] = 255;
    }
    return strip;
}

void EnvironmentStage::setColorGradingLUT(const std::string& path)
{
    // Setting the path already in effect returns before any file is touched, so repeated calls are
    // cheap.
    if (path == m_colorGradingLutPath)
        return;
    m_colorGradingLutPath = path;
    TextureLoader* loader = m_renderer.getTextureLoader();
    if (!loader || path.empty()) {
        m_colorGradingLut = m_renderer.defaults().neutralLut();
        return;
    }
    std::string extension = std::filesystem::path(path).extension().string();
    // Lower-cased so that ".CUBE" takes the parser branch too; the `unsigned char` parameter keeps
    // bytes above 127 valid for `std::tolower`.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    std::shared_ptr<Texture2D> table;
    if (extension != ".cube") {
        table = loader->loadTextureUncompressed(path, false, false);
    } else if (std::string text; readCubeFile(path, text)) {
        const GPU::Device* device = m_renderer.getDevice();
        // Without a device the limit is 0, so the parser refuses the table and grading falls back
        // to neutral.
        const uint32_t maxWidth = device ? device->maxTextureSize() : 0;
        if (auto strip = ParseCubeColorGradingTable(text, maxWidth)) {
            const int side = static_cast<int>(strip->size);
            table = loader->createTextureFromRGBA8(
                path, strip->pixels.data(), side * side, side, false, false, false, true);
        }
    }
    // The previous table is replaced only once the new one exists.
    if (table) {
        m_colorGradingLut = std::move(table);
        return;
    }
    // Silent on purpose: grading simply stays neutral, and the same path is tried again next time.
    resetColorGrading();
}

} // namespace Solvarin
