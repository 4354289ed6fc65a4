/*
 * Holds the font engine to reference values that FreeType gives for the same font files, and
 * covers registration, face choice, kerning, measuring, metrics and rasterizing. Most tests build
 * a UIFonts, whose engine has the three runtime fonts loaded, and compare its answers with a
 * DirectFace opened on the bytes from fontBytes(). Faces are named by index in the order they were
 * registered, so the order of the loading calls is part of what the tests rely on. A lookup that
 * finds no face gives -1, and the tests expect calls with an unknown index to give zero or empty
 * results. Some tests also capture the log, to check which messages registration writes.
 */
#include "UI/Document/FontEngine.h"
#include "UI/Document/RuntimeUIFonts.h"

#include "FontFolder.h"

#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Utf8.h"
#include "Support/TempFolder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kFontFolder;

// Reads a font once and keeps it for the whole run. A std::map does not move its entries when
// others are added, so the returned reference and pointers into the bytes stay valid, which
// DirectFace depends on.
const std::vector<std::uint8_t>& fontBytes(const char* name)
{
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    auto& bytes = cache[name];
    if (bytes.empty())
        ReadDiskFileBytes((kFontFolder / name).string(), bytes);
    return bytes;
}

// FreeType opened directly on one font file, the reference the engine is held to.
class DirectFace {
public:
    // FreeType reads from the given memory and makes no copy, so bytes must outlive this object.
    explicit DirectFace(const std::vector<std::uint8_t>& bytes)
    {
        FT_Init_FreeType(&m_library);
        FT_New_Memory_Face(m_library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &m_face);
    }
    ~DirectFace()
    {
        // The face goes first: closing the library also frees the faces that belong to it, and the
        // face would then be released twice.
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    // Glyph index 0 is the missing-glyph box, so it means that the font has no such character.
    bool has(char32_t cp) const { return FT_Get_Char_Index(m_face, cp) != 0; }
    // The advance is read in unscaled font units and scaled here, free of hinting and rounding. An
    // advance of 1000 units in a face of 2000 units per em gives 12 at size 24.
    float advance(char32_t cp, float size) const
    {
        FT_Fixed advance = 0;
        FT_Get_Advance(m_face, FT_Get_Char_Index(m_face, cp), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance);
        return static_cast<float>(advance) * size / static_cast<float>(m_face->units_per_EM);
    }
    // The legacy kerning table's value; nullopt when the face has none.
    std::optional<float> legacyKerning(char32_t a, char32_t b, float size) const
    {
        if (!FT_HAS_KERNING(m_face))
            return std::nullopt;
        // Kerning is read unscaled as well and converted like an advance; only the horizontal part
        // counts.
        FT_Vector delta{};
        FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, a), FT_Get_Char_Index(m_face, b), FT_KERNING_UNSCALED,
                       &delta);
        return static_cast<float>(delta.x) * size / static_cast<float>(m_face->units_per_EM);
    }
    FT_Face face() const { return m_face; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

std::vector<char32_t> decodeAll(std::string_view text)
{
    std::vector<char32_t> out;
    // The loop has no step of its own: decodeUtf8 moves pos past what it has read.
    for (size_t pos = 0; pos < text.size();)
        out.push_back(decodeUtf8(text, pos));
    return out;
}

// The counterpart of decodeAll for one code point. It does not look for surrogates or values past
// U+10FFFF, so callers must pass valid code points.
std::string encodeUtf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // The lead byte carries the top bits and each following byte six more: U+20AC becomes E2
        // 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The three runtime UI fonts, registered as the runtime does.
struct UIFonts {
    FontEngine engine;
    // These start at -1, the same value resolve() gives when it finds no face.
    int regular = -1, bold = -1, fallback = -1;
    UIFonts()
    {
        // Must run before the lookups below, which would otherwise find an empty engine.
        registerRuntimeUIFonts(engine, kFontFolder);
        regular = engine.resolve(kRuntimeUIFontFamily, 400, FontStyle::Normal);
        bold = engine.resolve(kRuntimeUIFontFamily, 700, FontStyle::Normal);
        fallback = engine.resolve(kRuntimeUIFallbackFamily, 400, FontStyle::Normal);
    }
};

} // namespace

TEST(FontEngine, RegistersTheThreeUIFontsFromTheAssetFolder)
{
    UIFonts fonts;
    ASSERT_EQ(fonts.engine.faceCount(), 3);
    // Other tests count on this order, for example when they use 3 as the first index past the
    // end.
    EXPECT_EQ(fonts.regular, 0);
    EXPECT_EQ(fonts.bold, 1);
    EXPECT_EQ(fonts.fallback, 2);
    EXPECT_EQ(fonts.engine.weight(fonts.bold), 700);
    EXPECT_EQ(fonts.engine.family(fonts.fallback), "Solvarin Unicode Fallback");
}

TEST(FontEngine, RegistersWhatTheFolderHasWithoutAMessage)
{
    TempFolder temp;
    // Created before the first registration, so that the check at the end covers both engines.
    LogCapture log;
    FontEngine none;
    // The return value is the number of fonts registered; an empty folder is an ordinary result
    // and gives 0.
    EXPECT_EQ(registerRuntimeUIFonts(none, temp.path()), 0);
    EXPECT_EQ(none.resolve(kRuntimeUIFontFamily, 400, FontStyle::Normal), -1);

    // Without the Noto file the regular Lato face becomes the fallback face:
    // a code point the bold face lacks is then looked up in it.
    std::filesystem::copy_file(kFontFolder / "LatoLatin-Regular.ttf", temp.path() / "LatoLatin-Regular.ttf");
    std::filesystem::copy_file(kFontFolder / "LatoLatin-Bold.ttf", temp.path() / "LatoLatin-Bold.ttf");
    FontEngine lato;
    EXPECT_EQ(registerRuntimeUIFonts(lato, temp.path()), 2);
    const int bold = lato.resolve(kRuntimeUIFontFamily, 700, FontStyle::Normal);
    DirectFace regularFace(fontBytes("LatoLatin-Regular.ttf"));
    DirectFace boldFace(fontBytes("LatoLatin-Bold.ttf"));
    // A character the bold face has stays with it; the fallback is asked only for what is missing.
    EXPECT_EQ(lato.faceForCodePoint(bold, U'A'), bold);
    // Looks for the first code point that only the regular face has. One is enough, so the loop
    // ends after checking it.
    for (char32_t cp = 0x20; cp < 0x3000; ++cp) {
        if (!boldFace.has(cp) && regularFace.has(cp)) {
            // The regular face was registered first and therefore has index 0.
            EXPECT_EQ(lato.faceForCodePoint(bold, cp), 0) << std::hex << static_cast<unsigned>(cp);
            break;
        }
    }
    EXPECT_EQ(log.all(), "");
}

TEST(FontEngine, TurkishTextIsMeasuredFromLatoAlone)
{
    UIFonts fonts;
    DirectFace lato(fontBytes("LatoLatin-Regular.ttf"));
    for (const char* text : {"TÜRKÇE", "ÜZERİNE YAZILSIN MI?", "ğüşıöç ĞÜŞİÖÇ"}) {
        SCOPED_TRACE(text);
        const float size = 24.0f;
        float expected = 0.0f;
        // Zero stands for no previous character, so the first letter gets no kerning.
        char32_t previous = 0;
        for (char32_t cp : decodeAll(text)) {
            // Shows that no letter needs the fallback, without which the expected sum could not be
            // built from Lato's advances alone.
            ASSERT_TRUE(lato.has(cp)) << std::hex << static_cast<unsigned>(cp);
            EXPECT_EQ(fonts.engine.faceForCodePoint(fonts.regular, cp), fonts.regular);
            expected += lato.advance(cp, size);
            // Kerning comes from the engine itself here; this test checks how a line is added up,
            // and the kerning values have their own tests.
            if (previous)
                expected += fonts.engine.kerning(fonts.regular, size, previous, cp);
            previous = cp;
        }
        EXPECT_NEAR(fonts.engine.measure(fonts.regular, size, text), expected, 1e-3f);
    }
}

TEST(FontEngine, LineWidthIsTheSumOfAdvancesAndKerning)
{
    UIFonts fonts;
    DirectFace lato(fontBytes("LatoLatin-Regular.ttf"));
    // The text is plain ASCII, so a byte index is also a character index and the loop below can
    // walk the bytes.
    const std::string line = "AVATAR To Ty We Yo, kerning and \"quotes\" L'T";
    for (float size : {9.0f, 16.0f, 37.5f}) {
        SCOPED_TRACE(size);
        std::vector<float> advances{-1.0f}; // appended to, never cleared
        fonts.engine.advances(fonts.regular, size, line, advances);
        // One advance for each character, plus the entry that was there before the call.
        ASSERT_EQ(advances.size(), line.size() + 1);
        EXPECT_EQ(advances[0], -1.0f);
        float sum = 0.0f, kerned = 0.0f;
        for (size_t i = 0; i < line.size(); ++i) {
            const char32_t cp = static_cast<unsigned char>(line[i]);
            float expected = lato.advance(cp, size);
            if (i > 0) {
                // A pair's kerning is added to the advance of its right-hand character, so the
                // entry of the first character is a plain advance.
                const float kerning = fonts.engine.kerning(fonts.regular, size, static_cast<unsigned char>(line[i - 1]), cp);
                // Sums absolute values so that positive and negative pairs cannot cancel out and
                // hide that the line kerns.
                kerned += std::fabs(kerning);
                expected += kerning;
            }
            EXPECT_NEAR(advances[i + 1], expected, 1e-4f) << i;
            sum += advances[i + 1];
        }
        EXPECT_GT(kerned, 0.0f) << "no pair of the line kerns";
        EXPECT_LT(fonts.engine.kerning(fonts.regular, size, U'A', U'V'), 0.0f);
        // measure() has to agree with the separate advances, or text placed by one would not fit a
        // box sized by the other.
        EXPECT_NEAR(fonts.engine.measure(fonts.regular, size, line), sum, 1e-3f);
    }
}

TEST(FontEngine, KernsTheUIFontsByTheirPositioningTables)
{
    // At a size of one em per font unit the kerning reads in font units.
    // Lato also has a legacy table; where the two disagree (" W") the
    // positioning table wins, as a shaper has it.
    struct Case {
        const char* font;
        // Used as the font size, which makes the scale 1: the A V pair of the regular Lato then
        // reads -108, where size 20 would give -1.08.
        float unitsPerEm;
        char32_t left, right;
        float kerning;
    } cases[] = {
        {"LatoLatin-Regular.ttf", 2000, U'A', U'V', -108}, {"LatoLatin-Regular.ttf", 2000, U'T', U'o', -244},
        {"LatoLatin-Regular.ttf", 2000, U'T', U'y', -173}, {"LatoLatin-Regular.ttf", 2000, U' ', U'W', 0},
        {"LatoLatin-Regular.ttf", 2000, U'&', U'v', -34},  {"LatoLatin-Bold.ttf", 2000, U'A', U'V', -115},
        {"LatoLatin-Bold.ttf", 2000, U'T', U'o', -241},    {"NotoSans-Regular.ttf", 1000, U'A', U'V', -40},
        {"NotoSans-Regular.ttf", 1000, U'T', U'o', -70},   {"NotoSans-Regular.ttf", 1000, U'"', U's', -30},
    };
    for (const Case& c : cases) {
        // Puts the pair itself into the failure message, so a wrong value can be traced to its
        // letters.
        SCOPED_TRACE(std::string(c.font) + " " + encodeUtf8(c.left) + encodeUtf8(c.right));
        FontEngine engine;
        // A fresh engine for each case keeps the tested font at index 0.
        ASSERT_TRUE(engine.LoadFontFace(fontBytes(c.font), "F", FontStyle::Normal, 400, false));
        EXPECT_NEAR(engine.kerning(0, c.unitsPerEm, c.left, c.right), c.kerning, 1e-3f);
    }
}

TEST(FontEngine, PairKerningAgreesWithTheLegacyTableOfAFaceThatHasBoth)
{
    // DejaVu carries the same pairs as glyph positioning and as a legacy
    // table; the engine reads the first, FreeType the second.
    std::vector<std::uint8_t> bytes;
    // Needs the system's DejaVu font at this path; without it the test fails here and is not
    // skipped.
    ASSERT_EQ(ReadDiskFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", bytes), FileReadStatus::Read);
    DirectFace direct(bytes);
    // Also guards the loop below, where the optional from legacyKerning is dereferenced without a
    // check.
    ASSERT_TRUE(FT_HAS_KERNING(direct.face()));
    FontEngine engine;
    ASSERT_TRUE(engine.LoadFontFace(bytes, "DejaVu", FontStyle::Normal, 400, false));
    // Counts the pairs that really kern, because two readers that both return zero for everything
    // would agree as well.
    int nonZero = 0;
    const std::string letters = "AFLPTVWYafkortvwy.,'\"";
    for (char a : letters) {
        for (char b : letters) {
            // All 21 characters are paired with each other in both orders, since the kerning of
            // "AV" and "VA" is stored separately.
            const float ours = engine.kerning(0, 20.0f, static_cast<unsigned char>(a), static_cast<unsigned char>(b));
            EXPECT_NEAR(ours, *direct.legacyKerning(static_cast<unsigned char>(a), static_cast<unsigned char>(b), 20.0f),
                        1e-3f)
                << a << b;
            nonZero += ours != 0.0f;
        }
    }
    EXPECT_GT(nonZero, 10);
}

TEST(FontEngine, ABrokenPositioningTableIsReadWithinItsBounds)
{
    std::vector<std::uint8_t> original;
    ASSERT_EQ(ReadDiskFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", original), FileReadStatus::Read);
    // Font files store numbers with the high byte first, so they are put together by hand here.
    const auto u16 = [&](size_t at) { return static_cast<size_t>(original[at] << 8 | original[at + 1]); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    size_t gpos = 0, length = 0;
    // The file begins with a 12-byte header that has the number of tables at offset 4. After it
    // come records of 16 bytes: the tag, a checksum, the table's offset at 8 and its length at 12.
    for (size_t i = 0; i < u16(4); ++i) {
        const size_t record = 12 + i * 16;
        if (std::string(original.begin() + record, original.begin() + record + 4) == "GPOS") {
            gpos = u32(record + 8);
            length = u32(record + 12);
        }
    }
    // The length stays 0 when no such table was found, so this also stops the test before it
    // writes to a wrong place.
    ASSERT_GT(length, 64u);
    // Each round scribbles over the header and lists or over the whole
    // table; whatever the reader makes of it, measuring stays finite.
    std::mt19937 random(7);
    // The generator above has a fixed seed, so a failing round damages the same bytes again on the
    // next run.
    const std::string text = "AVATAR To Wa y. \"LT\" fly";
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::uint8_t> bytes = original;
        // Odd rounds spread the damage over the whole table, even ones keep it within the first
        // 256 bytes, where it is more likely to hit the header and lists.
        const size_t span = round % 2 ? length : std::min<size_t>(length, 256);
        // In every third round the bytes become 0xFF, which turns offsets and counts into very
        // large numbers; the other rounds use random values.
        for (int k = 0; k < 24; ++k)
            bytes[gpos + random() % span] = static_cast<std::uint8_t>(round % 3 ? random() : 0xFF);
        FontEngine engine;
        // Damage in the positioning table alone must not make the font unusable: loading still has
        // to succeed.
        ASSERT_TRUE(engine.LoadFontFace(bytes, "Broken", FontStyle::Normal, 400, false));
        const float width = engine.measure(0, 20.0f, text);
        // Kerning read from garbage may have an odd value but must not turn the width into
        // infinity or NaN.
        EXPECT_TRUE(std::isfinite(width));
    }
}

TEST(FontEngine, ACharacterLatoLacksComesFromTheFallbackFace)
{
    UIFonts fonts;
    DirectFace lato(fontBytes("LatoLatin-Regular.ttf"));
    DirectFace noto(fontBytes("NotoSans-Regular.ttf"));
    // Doubles as the stop condition: the loop runs on while it is zero and ends with the first
    // code point that Lato lacks and Noto has.
    char32_t missing = 0;
    for (char32_t cp = 0x100; cp < 0x3000 && !missing; ++cp)
        missing = !lato.has(cp) && noto.has(cp) ? cp : 0;
    ASSERT_NE(missing, 0u) << "no code point that Lato lacks and Noto has";
    EXPECT_EQ(fonts.engine.faceForCodePoint(fonts.regular, missing), fonts.fallback);
    EXPECT_EQ(fonts.engine.faceForCodePoint(fonts.bold, missing), fonts.fallback);

    // Per glyph: the Latin letters around it stay Lato's, and no kerning
    // pairs a glyph of one face with one of another.
    const std::string text = "A" + encodeUtf8(missing) + "V";
    // Confirms that the character survives encoding and decoding, so the three advances below
    // belong to the expected characters.
    ASSERT_EQ(decodeAll(text), (std::vector<char32_t>{U'A', missing, U'V'}));
    const float size = 30.0f;
    std::vector<float> advances;
    fonts.engine.advances(fonts.regular, size, text, advances);
    ASSERT_EQ(advances.size(), 3u);
    EXPECT_NEAR(advances[0], lato.advance(U'A', size), 1e-4f);
    EXPECT_NEAR(advances[1], noto.advance(missing, size), 1e-4f);
    // A and V kern when they stand side by side, yet here V keeps its plain advance, because
    // kerning looks only at the direct neighbour.
    EXPECT_NEAR(advances[2], lato.advance(U'V', size), 1e-4f);

    // A code point no face has is the face's own missing-glyph box.
    EXPECT_EQ(fonts.engine.faceForCodePoint(fonts.bold, U'\U0010FFFD'), fonts.bold);
}

TEST(FontEngine, AFallbackRegisteredLaterAnswersWhatWasMissingBefore)
{
    FontEngine engine;
    ASSERT_TRUE(engine.LoadFontFace(fontBytes("LatoLatin-Regular.ttf"), "Lato", FontStyle::Normal, 400, false));
    DirectFace lato(fontBytes("LatoLatin-Regular.ttf"));
    DirectFace noto(fontBytes("NotoSans-Regular.ttf"));
    char32_t missing = 0;
    for (char32_t cp = 0x100; cp < 0x3000 && !missing; ++cp)
        missing = !lato.has(cp) && noto.has(cp) ? cp : 0;
    ASSERT_NE(missing, 0u);
    // With no fallback registered, the face answers for itself, although it can only draw the
    // missing-glyph box.
    EXPECT_EQ(engine.faceForCodePoint(0, missing), 0);
    std::vector<float> before;
    // Uses the face at one size before the fallback exists, so that answers remembered from this
    // time would show up as wrong ones later.
    engine.advances(0, 20.0f, "\xEF\xBF\xBD", before); // fills the size cache
    ASSERT_TRUE(engine.LoadFontFace(fontBytes("NotoSans-Regular.ttf"), "Noto", FontStyle::Normal, 400, true));
    // The last argument of the call above marks the new face as a fallback, and it must be found
    // at once, in spite of the lookup made before.
    EXPECT_EQ(engine.faceForCodePoint(0, missing), 1);
    // A second fallback that has it too answers only after the first.
    ASSERT_TRUE(engine.LoadFontFace(fontBytes("NotoSans-Regular.ttf"), "Noto 2", FontStyle::Normal, 400, true));
    EXPECT_EQ(engine.faceForCodePoint(0, missing), 1);
    // A fallback face looks in the other fallbacks, never in itself twice.
    EXPECT_EQ(engine.faceForCodePoint(2, missing), 2);
}

TEST(FontEngine, ResolvesTheNearestWeightStyleFirst)
{
    FontEngine engine;
    // An engine without faces has nothing to stand in, so even the default choice is -1.
    EXPECT_EQ(engine.resolve("F", 400, FontStyle::Normal), -1);
    // All faces share the same bytes; they differ only in family, style and weight, and the index
    // tells which one was chosen.
    const auto& bytes = fontBytes("LatoLatin-Regular.ttf");
    ASSERT_TRUE(engine.LoadFontFace(bytes, "Other", FontStyle::Normal, 400, false)); // 0
    ASSERT_TRUE(engine.LoadFontFace(bytes, "F", FontStyle::Normal, 100, false));     // 1
    ASSERT_TRUE(engine.LoadFontFace(bytes, "F", FontStyle::Normal, 400, false));     // 2
    ASSERT_TRUE(engine.LoadFontFace(bytes, "F", FontStyle::Normal, 700, false));     // 3
    ASSERT_TRUE(engine.LoadFontFace(bytes, "F", FontStyle::Italic, 400, false));     // 4
    ASSERT_TRUE(engine.LoadFontFace(bytes, "F", FontStyle::Normal, 600, false));     // 5
    // The nearest weight wins within the family: 249 is 149 away from 100 and 151 from 400, so it
    // picks face 1, while 251 tips over to face 2. In the same way 640 is 40 away from 600 and 60
    // from 700.
    struct Case {
        const char* family;
        int weight;
        FontStyle style;
        int face;
    } cases[] = {
        {"F", 400, FontStyle::Normal, 2},
        {"f", 400, FontStyle::Normal, 2}, // family names match without case
        {"F", 249, FontStyle::Normal, 1},
        {"F", 251, FontStyle::Normal, 2},
        {"F", 500, FontStyle::Normal, 2}, // tie 400/600: the lighter up to 500
        {"F", 650, FontStyle::Normal, 3}, // tie 600/700: the heavier past 500
        {"F", 640, FontStyle::Normal, 5},
        {"F", 900, FontStyle::Normal, 3},
        {"F", 0, FontStyle::Normal, 1},
        {"F", 700, FontStyle::Italic, 4}, // style before weight
        {"Other", 700, FontStyle::Italic, 0},
        {"Unknown", 400, FontStyle::Normal, 0}, // the first family stands in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight));
        EXPECT_EQ(engine.resolve(c.family, c.weight, c.style), c.face);
    }
}

TEST(FontEngine, DecodesInvalidUtf8AsReplacementCharacters)
{
    constexpr char32_t R = 0xFFFD;
    // Some literals are split in two, as in "A\xC3" "B", because a hex escape would otherwise take
    // the following letter as another digit.
    struct Case {
        const char* bytes;
        std::vector<char32_t> codePoints;
    } cases[] = {
        {"A\xC3" "B", {U'A', R, U'B'}},            // a lead byte without its continuation
        {"\xC3", {R}},                             // cut at the end
        {"\xE2\x82", {R, R}},                      // each byte of a cut sequence
        {"\xE0\x80\xAF", {R, R, R}},               // overlong three-byte form
        {"\xC0\xAF", {R, R}},                      // overlong two-byte form
        {"\xED\xA0\x80", {R, R, R}},               // a surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},        // past U+10FFFF
        {"\xFF\xFE", {R, R}},
        {"\x80", {R}},                             // a lone continuation byte
        {"\xC3\x9C\xE2\x82\xAC\xF0\x9F\x98\x80", {0xDC, 0x20AC, 0x1F600}},
        {"\xF0\x9F\x98" "x", {R, R, R, U'x'}},
    };
    for (const Case& c : cases) {
        // Prints the bytes in escaped form, since the cases are mostly not valid text for a test
        // report.
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(decodeAll(c.bytes), c.codePoints);
        // The text is well formed exactly when no replacement character came out. This holds
        // because none of the inputs contains a real U+FFFD.
        EXPECT_EQ(isWellFormedUtf8(c.bytes), std::find(c.codePoints.begin(), c.codePoints.end(), R) == c.codePoints.end());
    }
    UIFonts fonts;
    EXPECT_GT(fonts.engine.measure(fonts.regular, 20.0f, "\xEF\xBF\xBD"), 0.0f);
    // An invalid byte is measured as the replacement character, so both strings must have the same
    // width.
    EXPECT_EQ(fonts.engine.measure(fonts.regular, 20.0f, "\xFF"), fonts.engine.measure(fonts.regular, 20.0f, "\xEF\xBF\xBD"));
    std::vector<float> advances;
    fonts.engine.advances(fonts.regular, 20.0f, "a\xE2\x82" "b", advances);
    // The cut sequence counts as two characters, one for each byte, which makes four with the
    // letters around it.
    EXPECT_EQ(advances.size(), 4u);
    // Controls take no room and keep no kerning across them.
    advances.clear();
    fonts.engine.advances(fonts.regular, 20.0f, "A\nV\tA\x7F" "V", advances);
    ASSERT_EQ(advances.size(), 7u);
    const float v = fonts.engine.measure(fonts.regular, 20.0f, "V");
    // A V after a control character has the width it has alone. If kerning reached across the
    // control, the A before it would make this V narrower.
    EXPECT_EQ(advances, (std::vector<float>{advances[0], 0.0f, v, 0.0f, advances[0], 0.0f, v}));
    EXPECT_TRUE(fonts.engine.rasterize(fonts.regular, 20.0f, U'\n').coverage.empty());
}

TEST(FontEngine, BytesThatAreNotAFontAreRefusedWithOneWarning)
{
    const auto& lato = fontBytes("LatoLatin-Regular.ttf");
    const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o', ' ', 'f', 'o', 'n', 't'};
    // Has the real start of a font but ends long before its tables, so checking the first bytes is
    // not enough to refuse it.
    const std::vector<std::uint8_t> cut(lato.begin(), lato.begin() + 64);
    struct Case {
        const char* name;
        // A span does not own its bytes; the vectors above must stay alive while the cases run.
        std::span<const std::uint8_t> bytes;
        int faceIndex;
    } cases[] = {
        {"text", text, 0},
        {"empty", {}, 0},
        {"cut", cut, 0},
        {"face index past the file's faces", lato, 3},
        {"negative face index", lato, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontEngine engine;
        // A new capture for each case, so that the count below covers the messages of one load.
        LogCapture log;
        EXPECT_FALSE(engine.LoadFontFace(c.bytes, "Bad", FontStyle::Normal, 400, true, c.faceIndex));
        // A refused font must leave the engine as it was, without a face and without a family name
        // to find.
        EXPECT_EQ(engine.faceCount(), 0);
        EXPECT_EQ(engine.resolve("Bad", 400, FontStyle::Normal), -1);
        const std::string errors = log.errors();
        // Searching backwards from position 0 can only match at the very beginning, which makes
        // this a prefix test.
        EXPECT_EQ(errors.rfind("[RuntimeUI] ", 0), 0u) << errors;
        // Each message ends with a line break, so one line break means one message.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(log.info(), "");
    }
}

TEST(FontEngine, SizesAreClampedAndCachedPerSize)
{
    UIFonts fonts;
    FontEngine& engine = fonts.engine;
    const int face = fonts.regular;
    const std::string text = "Clamp";
    // The two ends of the allowed range. Anything below 1, and NaN as well, is measured as 1;
    // anything above 4096, infinity included, as 4096.
    const float at1 = engine.measure(face, 1.0f, text);
    const float at4096 = engine.measure(face, 4096.0f, text);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float size;
        float width;
    } cases[] = {{0.0f, at1}, {-3.0f, at1}, {nan, at1}, {0.999f, at1}, {4097.0f, at4096}, {1e9f, at4096},
                 {std::numeric_limits<float>::infinity(), at4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Compares exactly, because a clamped size goes through the same calculation as the limit
        // itself.
        EXPECT_EQ(engine.measure(face, c.size, text), c.width);
    }
    // Widths grow in proportion to the size. The tolerance is relative, as rounding errors grow
    // with the width too.
    EXPECT_NEAR(at4096, at1 * 4096.0f, at4096 * 1e-4f);
    // Switching sizes back and forth reads each size's own cache.
    const float at16 = engine.measure(face, 16.0f, text);
    const float at32 = engine.measure(face, 32.0f, text);
    EXPECT_NEAR(at32, 2.0f * at16, 1e-3f);
    EXPECT_EQ(engine.measure(face, 16.0f, text), at16);
    // Runs through the sizes 10 to 109. Whether or not size 16 is still kept after that, measuring
    // it again must give exactly the same result.
    for (int i = 0; i < 100; ++i) // more sizes than a face keeps
        engine.measure(face, 10.0f + static_cast<float>(i), text);
    EXPECT_EQ(engine.measure(face, 16.0f, text), at16);
    EXPECT_EQ(engine.measure(-1, 16.0f, text), 0.0f);
    // With three faces, 3 is the first index past the end.
    EXPECT_EQ(engine.measure(3, 16.0f, text), 0.0f);
}

TEST(FontEngine, MetricsScaleTheFaceTables)
{
    UIFonts fonts;
    DirectFace lato(fontBytes("LatoLatin-Regular.ttf"));
    // These fields are in font units, which is why each of them is multiplied by scale below.
    const FT_Face ft = lato.face();
    const float size = 40.0f, scale = size / static_cast<float>(ft->units_per_EM);
    const FontMetrics m = fonts.engine.metrics(fonts.regular, size);
    EXPECT_NEAR(m.ascent, static_cast<float>(ft->ascender) * scale, 1e-3f);
    // FreeType counts upwards, so its descender is negative; the engine reports the depth below
    // the baseline as a positive number. The underline position is turned round in the same way.
    EXPECT_NEAR(m.descent, static_cast<float>(-ft->descender) * scale, 1e-3f);
    EXPECT_NEAR(m.lineHeight, static_cast<float>(ft->height) * scale, 1e-3f);
    EXPECT_NEAR(m.underlinePosition, static_cast<float>(-ft->underline_position) * scale, 1e-3f);
    EXPECT_GT(m.descent, 0.0f);
    EXPECT_GT(m.underlinePosition, 0.0f); // below the baseline
    EXPECT_GT(m.underlineThickness, 0.0f);
    // There is no reference value for this one, so it is only held to a plausible range: above 0.3
    // of the size and below the ascent.
    EXPECT_GT(m.xHeight, 0.3f * size);
    EXPECT_LT(m.xHeight, m.ascent);
    // An unknown face gives zero metrics instead of an error.
    const FontMetrics unknown = fonts.engine.metrics(7, size);
    EXPECT_EQ(unknown.lineHeight, 0.0f);
}

TEST(FontEngine, FindsTheUIAssetFolderInItsOrder)
{
    TempFolder temp;
    const std::filesystem::path root = temp.path();
    // Only used as a path; no such program is created, and the search starts from its folder.
    const auto exe = root / "app" / "bin" / "Program";
    const auto cwd = root / "work";
    const auto first = cwd / "ThirdParty" / "RmlUiRuntime" / "assets";
    const auto bundled = root / "app" / "Resources" / "RuntimeUI";
    const auto packaged = root / "app" / "Resources" / "GameData";
    std::filesystem::create_directories(cwd);
    // Created without a font in it, so the next check shows that the folder alone is not enough to
    // be chosen.
    std::filesystem::create_directories(bundled);
    // Nothing anywhere: the working folder's choice.
    EXPECT_EQ(findRuntimeUIAssetFolder(exe, cwd), first);
    writeFile((bundled / "LatoLatin-Regular.ttf").string(), "x");
    EXPECT_EQ(findRuntimeUIAssetFolder(exe, cwd), bundled);
    // With an empty program path the folders beside the program drop out, and only the working
    // folder is left.
    EXPECT_EQ(findRuntimeUIAssetFolder({}, cwd), first);
    writeFile((packaged / "Content.spak").string(), "x");
    // The Content.spak file alone decides here and wins over the bundled font; the RuntimeUI
    // folder in the result does not exist on disk.
    EXPECT_EQ(findRuntimeUIAssetFolder(exe, cwd), packaged / "RuntimeUI");
    // Any kind of entry named after the font counts in the working folder.
    std::filesystem::create_directories(first / "LatoLatin-Regular.ttf");
    // The working folder comes before both folders beside the program, which still hold their
    // files at this point.
    EXPECT_EQ(findRuntimeUIAssetFolder(exe, cwd), first);
    // The build puts the fonts where the test programs find them.
    EXPECT_EQ(findRuntimeUIAssetFolder(std::filesystem::path(SOLVARIN_BINARY_DIR) / "bin" / "test_UI", root / "none"),
              kFontFolder);
    // Without arguments the function finds out both paths itself. The results are normalized
    // first, as one folder can be spelled in several ways.
    EXPECT_EQ(std::filesystem::weakly_canonical(findRuntimeUIAssetFolder()),
              std::filesystem::weakly_canonical(kFontFolder));
}

TEST(FontEngine, RasterizesGlyphsAboveTheBaseline)
{
    UIFonts fonts;
    const float size = 32.0f;
    const GlyphBitmap a = fonts.engine.rasterize(fonts.regular, size, U'A');
    ASSERT_GT(a.width, 0);
    // Coverage is one byte per pixel with no padding at the end of a row.
    ASSERT_EQ(a.coverage.size(), static_cast<size_t>(a.width * a.height));
    EXPECT_GT(a.height, static_cast<int>(0.5f * size));
    EXPECT_LE(a.height, static_cast<int>(size));
    // top counts the rows from the baseline up to the upper edge, so it equals the height when
    // nothing lies below the baseline.
    EXPECT_EQ(a.top, a.height) << "a capital sits on the baseline";
    // At this size the strokes are thick enough to have at least one fully covered pixel.
    EXPECT_EQ(*std::max_element(a.coverage.begin(), a.coverage.end()), 255);
    const GlyphBitmap g = fonts.engine.rasterize(fonts.regular, size, U'g');
    EXPECT_LT(g.top, g.height) << "a descender reaches below the baseline";
    // The bold face draws more ink than the regular one.
    const GlyphBitmap boldA = fonts.engine.rasterize(fonts.bold, size, U'A');
    // Adds up the coverage as a long; starting from 0L keeps the sum from being held in a byte.
    const auto ink = [](const GlyphBitmap& b) { return std::accumulate(b.coverage.begin(), b.coverage.end(), 0L); };
    EXPECT_GT(ink(boldA), ink(a));
    EXPECT_TRUE(fonts.engine.rasterize(fonts.regular, size, U' ').coverage.empty());
    // A space has no pixels to draw and face 9 does not exist; both give an empty bitmap.
    EXPECT_TRUE(fonts.engine.rasterize(9, size, U'A').coverage.empty());
}
