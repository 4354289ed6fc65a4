/*
 * Loads font faces from memory, picks one for a family, weight and style, and measures or draws
 * text with it through FreeType. Text goes code point by code point through one walk, which takes
 * each glyph from the asked face or a fallback and adds kerning to the glyph before. Results are
 * cached per face and per size in 1/64 px steps. Registering a face drops these caches, since they
 * may name a glyph another face now supplies. A face's id is its index in the list, which only
 * grows, so ids stay valid for the engine's life.
 */
#include "UI/Document/FontEngine.h"

#include "Core/Log.h"
#include "Core/Utf8.h"
#include "UI/Document/FontKerning.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace Solvarin {

namespace {

constexpr float kMinSize = 1.0f;
constexpr float kMaxSize = 4096.0f;
// Sizes a face keeps caches for before it drops them all; a document that
// animates its font size must not grow the caches without end.
constexpr size_t kMaxCachedSizes = 64;
constexpr char32_t kReplacement = 0xFFFD;

// Folds A-Z only; bytes of multi-byte UTF-8 characters pass unchanged, so names that differ in the
// case of an accented letter stay different.
std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// C0 and C1 controls and DEL take no room and draw nothing: line breaks and
// tabs are the layout's business, not glyphs.
bool isControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Size in 1/64 px, the unit FreeType's 26.6 sizes use. 16.3 px gives 1043.2, rounded to 1043, so
// sizes closer than the step share one cache entry. After the clamp keys run from 64 to 262144.
std::int32_t sizeKey(float sizePx)
{
    return static_cast<std::int32_t>(std::lround(FontEngine::clampSize(sizePx) * 64.0f));
}

} // namespace

struct FontEngine::Impl {
    // Which face supplies a code point, and its glyph index there. Glyph 0 is the font's
    // missing-glyph box.
    struct GlyphRef {
        int face = -1;
        FT_UInt glyph = 0;
    };

    struct CachedGlyph {
        float advance = 0.0f;
        int face = -1;
        FT_UInt glyph = 0;
    };

    // The scaled values of one face at one size.
    struct SizeCache {
        float scale = 0.0f;
        FontMetrics metrics{};
        CachedGlyph ascii[128];
        bool asciiFilled[128] = {};
        // Map nodes do not move when the map grows, so a reference to a CachedGlyph holds while
        // further glyphs are added. walk relies on this for its previous glyph.
        std::unordered_map<char32_t, CachedGlyph> glyphs;
        // Kerning by code-point pair: a flat table for ASCII pairs (NaN until
        // asked), a map for the rest.
        std::unique_ptr<float[]> asciiKerning;
        std::unordered_map<std::uint64_t, float> kerning;
    };

    // Kept behind a unique_ptr so its address stays put when the list of faces grows. It does not
    // release `ft` itself: ~Impl does that for registered faces, and LoadFontFace for one it
    // refuses after opening.
    struct Face {
        std::vector<std::uint8_t> bytes; // FreeType reads from it for the face's life
        FT_Face ft = nullptr;
        std::string family;
        std::string familyKey;
        FontStyle style = FontStyle::Normal;
        int weight = 400;
        bool fallback = false;
        float unitsPerEm = 1.0f;
        FontKerning kerning;
        // Code point to glyph, fallbacks already searched; misses are stored too, as glyph 0 of
        // this face.
        std::unordered_map<char32_t, GlyphRef> codePoints;
        std::unordered_map<std::int32_t, SizeCache> sizes;
        // The size used last, to skip the map lookup in runs of calls at one size. -1 matches no
        // real key, as the smallest is 64.
        std::int32_t lastSizeKey = -1;
        SizeCache* lastSize = nullptr;
    };

    FT_Library library = nullptr;
    std::vector<std::unique_ptr<Face>> faces;
    std::vector<int> fallbacks; // in registration order

    // Faces go before the library that made them, and the font bytes outlive both calls because
    // the members are destroyed after this body.
    ~Impl()
    {
        for (auto& face : faces)
            FT_Done_Face(face->ft);
        if (library)
            FT_Done_FreeType(library);
    }

    Face* face(int id) const
    {
        if (id < 0 || id >= static_cast<int>(faces.size()))
            return nullptr;
        return faces[static_cast<size_t>(id)].get();
    }

    // Finds the glyph in face `id`, else in the first fallback that has it, else returns glyph 0
    // of `id`. `id` must be valid; callers check it through face() first.
    GlyphRef glyphFor(int id, char32_t cp)
    {
        Face& primary = *faces[static_cast<size_t>(id)];
        auto it = primary.codePoints.find(cp);
        if (it != primary.codePoints.end())
            return it->second;
        GlyphRef ref{id, FT_Get_Char_Index(primary.ft, cp)};
        if (ref.glyph == 0) {
            for (int fallback : fallbacks) {
                if (fallback == id)
                    continue;
                const FT_UInt glyph = FT_Get_Char_Index(faces[static_cast<size_t>(fallback)]->ft, cp);
                if (glyph != 0) {
                    ref = {fallback, glyph};
                    break;
                }
            }
        }
        primary.codePoints.emplace(cp, ref);
        return ref;
    }

    // Returns the face's cache for this size, creating it on a miss. A miss may clear every other
    // size of the face, so a reference from an earlier call must not be used after asking for a
    // different size.
    SizeCache& sizeCache(Face& face, float sizePx)
    {
        const std::int32_t key = sizeKey(sizePx);
        if (face.lastSize && face.lastSizeKey == key)
            return *face.lastSize;
        auto it = face.sizes.find(key);
        if (it == face.sizes.end()) {
            if (face.sizes.size() >= kMaxCachedSizes)
                face.sizes.clear();
            it = face.sizes.try_emplace(key).first;
            SizeCache& cache = it->second;
            // Computed from the key, not from sizePx, so the entry does not depend on which of the
            // sizes sharing it came first. Key 1024 is 16 px; with 2048 units per em the scale is
            // 0.0078125.
            const float size = static_cast<float>(key) / 64.0f;
            cache.scale = size / face.unitsPerEm;
            cache.metrics = unscaledMetrics(face);
            cache.metrics.ascent *= cache.scale;
            cache.metrics.descent *= cache.scale;
            cache.metrics.lineHeight *= cache.scale;
            cache.metrics.xHeight *= cache.scale;
            cache.metrics.underlinePosition *= cache.scale;
            cache.metrics.underlineThickness *= cache.scale;
        }
        // Must follow the clear above, which leaves the old lastSize pointing at a destroyed
        // entry.
        face.lastSizeKey = key;
        face.lastSize = &it->second;
        return it->second;
    }

    // Values in font units, which sizeCache then scales. FreeType gives the descender and
    // underline position as negative below the baseline; the signs are turned so that down is
    // positive.
    FontMetrics unscaledMetrics(Face& face)
    {
        FT_Face ft = face.ft;
        FontMetrics m{};
        m.ascent = static_cast<float>(ft->ascender);
        m.descent = static_cast<float>(-ft->descender);
        m.lineHeight = static_cast<float>(ft->height);
        // Some fonts give no line height; ascent plus descent stands in, so lines do not collapse
        // onto each other.
        if (m.lineHeight <= 0.0f)
            m.lineHeight = m.ascent + m.descent;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        // The x-height field exists only from version 2 of the OS/2 table on. Without it the top
        // of the 'x' glyph is used, and a font without 'x' keeps 0.
        if (os2 && os2->version >= 2 && os2->sxHeight > 0) {
            m.xHeight = static_cast<float>(os2->sxHeight);
        } else {
            const FT_UInt x = FT_Get_Char_Index(ft, 'x');
            if (x && FT_Load_Glyph(ft, x, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                m.xHeight = static_cast<float>(ft->glyph->metrics.horiBearingY);
        }
        m.underlinePosition = static_cast<float>(-ft->underline_position);
        m.underlineThickness = static_cast<float>(ft->underline_thickness);
        return m;
    }

    // Advance in pixels at the size of `cache`, filled on first use.
    const CachedGlyph& cachedGlyph(int id, SizeCache& cache, char32_t cp)
    {
        CachedGlyph* slot = nullptr;
        if (cp < 128) {
            slot = &cache.ascii[cp];
            if (cache.asciiFilled[cp])
                return *slot;
            cache.asciiFilled[cp] = true;
        } else {
            auto [it, inserted] = cache.glyphs.try_emplace(cp);
            if (!inserted)
                return it->second;
            slot = &it->second;
        }
        // Stored with glyph 0, which also stops pairKerning from kerning across a line feed or
        // tab.
        if (isControl(cp)) {
            *slot = {0.0f, id, 0};
            return *slot;
        }
        const GlyphRef ref = glyphFor(id, cp);
        Face& owner = *faces[static_cast<size_t>(ref.face)];
        FT_Fixed advance = 0;
        // NO_SCALE makes this font units. At 16 px an owner with 2048 units per em turns 1024
        // units into 8 px, whatever the em of the face asked for: that em cancels out below.
        FT_Get_Advance(owner.ft, ref.glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance);
        // The fallback's own em may differ: scale by the owner's units.
        const float scale = cache.scale * faces[static_cast<size_t>(id)]->unitsPerEm / owner.unitsPerEm;
        *slot = {static_cast<float>(advance) * scale, ref.face, ref.glyph};
        return *slot;
    }

    // Kerning of two resolved glyphs in pixels. Both may come from the same fallback; then that
    // fallback's pairs and units apply, not those of face `id`.
    float pairKerning(SizeCache& cache, const CachedGlyph& left, const CachedGlyph& right, int id)
    {
        // No pairs across faces, and none with a missing glyph or a control.
        if (left.face != right.face || left.glyph == 0 || right.glyph == 0)
            return 0.0f;
        Face& owner = *faces[static_cast<size_t>(left.face)];
        if (!owner.kerning.hasPairs())
            return 0.0f;
        const float scale = cache.scale * faces[static_cast<size_t>(id)]->unitsPerEm / owner.unitsPerEm;
        return static_cast<float>(owner.kerning.pair(left.glyph, right.glyph)) * scale;
    }

    float kerning(SizeCache& cache, char32_t a, const CachedGlyph& left, char32_t b, const CachedGlyph& right, int id)
    {
        if (a < 128 && b < 128) {
            // The table takes 64 KiB per size, so it is made only when an ASCII pair is first
            // asked for.
            if (!cache.asciiKerning) {
                cache.asciiKerning = std::make_unique<float[]>(128 * 128);
                std::fill_n(cache.asciiKerning.get(), 128 * 128, std::numeric_limits<float>::quiet_NaN());
            }
            float& slot = cache.asciiKerning[a * 128 + b];
            // NaN marks a pair not yet computed; 0 could not, since it is the normal result for
            // most pairs and would be looked up again every time.
            if (std::isnan(slot))
                slot = pairKerning(cache, left, right, id);
            return slot;
        }
        // The left code point fills the upper 32 bits and the right one the lower, so "AV" and
        // "VA" have separate entries.
        auto [it, inserted] = cache.kerning.try_emplace(static_cast<std::uint64_t>(a) << 32 | b, 0.0f);
        if (inserted)
            it->second = pairKerning(cache, left, right, id);
        return it->second;
    }

    // Calls `visit` once per code point with its advance, and not at all for an unknown face.
    // measure and advances both use it, so their widths agree.
    template<class Visit>
    void walk(int id, float sizePx, std::string_view utf8, Visit&& visit)
    {
        Face* primary = face(id);
        if (!primary)
            return;
        SizeCache& cache = sizeCache(*primary, sizePx);
        const CachedGlyph* previous = nullptr;
        char32_t previousCp = 0;
        for (size_t pos = 0; pos < utf8.size();) {
            // decodeUtf8 moves `pos` past what it read; the loop has no other step.
            const char32_t cp = decodeUtf8(utf8, pos);
            const CachedGlyph& glyph = cachedGlyph(id, cache, cp);
            float advance = glyph.advance;
            // The kerning goes to the right glyph of the pair. With advances of 10 each and a pair
            // value of -2, the visits get 10 and 8, and the first glyph is never adjusted.
            if (previous)
                advance += kerning(cache, previousCp, *previous, cp, glyph, id);
            visit(advance);
            previous = &glyph;
            previousCp = cp;
        }
    }
};

FontEngine::FontEngine()
    : m_impl(std::make_unique<Impl>())
{
    // Without the library LoadFontFace refuses every face, so the list stays empty and the queries
    // answer as for an unknown face.
    if (FT_Init_FreeType(&m_impl->library) != 0) {
        m_impl->library = nullptr;
        Log::error("RuntimeUI", "FreeType could not be started; no font face can be loaded");
    }
}

FontEngine::~FontEngine() = default;

float FontEngine::clampSize(float sizePx)
{
    // Written as a negated test so that NaN, which fails every comparison, also becomes the
    // minimum.
    if (!(sizePx >= kMinSize))
        return kMinSize;
    return std::min(sizePx, kMaxSize);
}

bool FontEngine::LoadFontFace(std::span<const std::uint8_t> bytes, std::string family, FontStyle style, int weight,
                              bool fallback, int faceIndex)
{
    auto refuse = [&](std::string_view why) {
        Log::error("RuntimeUI", "Font face '" + family + "' not loaded: " + std::string(why));
        return false;
    };
    if (!m_impl->library)
        return refuse("FreeType is not available");
    // Above 0xFFFF FreeType reads the index as a variation instance.
    if (faceIndex < 0 || faceIndex > 0xFFFF)
        return refuse("face index " + std::to_string(faceIndex) + " out of range");
    auto face = std::make_unique<Impl::Face>();
    // FreeType does not copy a memory font, so this vector must not change or be reallocated once
    // the face is open.
    face->bytes.assign(bytes.begin(), bytes.end());
    if (face->bytes.empty())
        return refuse("no bytes");
    if (FT_New_Memory_Face(m_impl->library, face->bytes.data(), static_cast<FT_Long>(face->bytes.size()), faceIndex,
                           &face->ft)
        != 0)
        return refuse("the " + std::to_string(bytes.size()) + " bytes are not a font (or hold no face "
                      + std::to_string(faceIndex) + ")");
    // Bitmap-only fonts have no outline to scale, and a zero em would be a divisor in every scale.
    if (!FT_IS_SCALABLE(face->ft) || face->ft->units_per_EM == 0) {
        FT_Done_Face(face->ft);
        return refuse("not a scalable font");
    }
    // Symbol fonts may lack a Unicode map; FreeType picks one when there is.
    if (!face->ft->charmap)
        FT_Select_Charmap(face->ft, FT_ENCODING_UNICODE);
    // The name is moved only after the last refusal, whose message still reads it.
    face->family = std::move(family);
    face->familyKey = asciiLower(face->family);
    face->style = style;
    face->weight = weight;
    face->fallback = fallback;
    face->unitsPerEm = static_cast<float>(face->ft->units_per_EM);
    face->kerning.load(face->ft);
    const int id = static_cast<int>(m_impl->faces.size());
    m_impl->faces.push_back(std::move(face));
    if (fallback)
        m_impl->fallbacks.push_back(id);
    // A new fallback may answer code points that were missing before.
    for (auto& known : m_impl->faces) {
        known->codePoints.clear();
        known->sizes.clear();
        known->lastSize = nullptr;
        known->lastSizeKey = -1;
    }
    return true;
}

int FontEngine::faceCount() const
{
    return static_cast<int>(m_impl->faces.size());
}

int FontEngine::resolve(std::string_view family, int weight, FontStyle style) const
{
    const auto& faces = m_impl->faces;
    if (faces.empty())
        return -1;
    std::string key = asciiLower(family);
    // Only the first face of the first registered family matters here: its whole family is then
    // searched for weight and style.
    bool known = std::any_of(faces.begin(), faces.end(), [&](const auto& f) { return f->familyKey == key; });
    // An unknown family gets the first registered family, so text still shows.
    if (!known)
        key = faces.front()->familyKey;
    int best = -1;
    long bestScore = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const Impl::Face& f = *faces[i];
        if (f.familyKey != key)
            continue;
        // Style first, then the weight distance; equal distances go to the
        // heavier face for bold requests and to the lighter one otherwise.
        const long distance = std::labs(static_cast<long>(f.weight) - weight);
        const bool heavier = f.weight > weight;
        // At most 1, while distances count double, so it decides only between equal distances.
        // Asked for 600 with faces of 500 and 700, both lie 100 away and 700 wins, 200 against
        // 201; asked for 400 between 300 and 500, 300 wins.
        const long tieBreak = (weight > 500) == heavier ? 0 : 1;
        const long score = (f.style == style ? 0 : 1L << 40) + distance * 2 + tieBreak;
        // The strict comparison keeps the face registered first when two score the same.
        if (best < 0 || score < bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    return best;
}

FontMetrics FontEngine::metrics(int face, float sizePx) const
{
    Impl::Face* f = m_impl->face(face);
    if (!f)
        return {};
    return m_impl->sizeCache(*f, sizePx).metrics;
}

float FontEngine::measure(int face, float sizePx, std::string_view utf8) const
{
    float width = 0.0f;
    m_impl->walk(face, sizePx, utf8, [&](float advance) { width += advance; });
    return width;
}

void FontEngine::advances(int face, float sizePx, std::string_view utf8, std::vector<float>& out) const
{
    out.reserve(out.size() + utf8.size()); // at most one code point per byte
    m_impl->walk(face, sizePx, utf8, [&](float advance) { out.push_back(advance); });
}

float FontEngine::kerning(int face, float sizePx, char32_t left, char32_t right) const
{
    Impl::Face* f = m_impl->face(face);
    if (!f)
        return 0.0f;
    Impl::SizeCache& cache = m_impl->sizeCache(*f, sizePx);
    const Impl::CachedGlyph a = m_impl->cachedGlyph(face, cache, left);
    const Impl::CachedGlyph& b = m_impl->cachedGlyph(face, cache, right);
    return m_impl->kerning(cache, left, a, right, b, face);
}

GlyphBitmap FontEngine::rasterize(int face, float sizePx, char32_t codePoint) const
{
    GlyphBitmap bitmap;
    // A control character is stopped here because glyphFor would look it up like any other and
    // might return the missing-glyph box.
    if (!m_impl->face(face) || isControl(codePoint))
        return bitmap;
    const Impl::GlyphRef ref = m_impl->glyphFor(face, codePoint);
    FT_Face ft = m_impl->faces[static_cast<size_t>(ref.face)]->ft;
    const FT_F26Dot6 size = static_cast<FT_F26Dot6>(sizeKey(sizePx));
    // At 72 dpi a point is one pixel, so the 1/64 px key serves directly as the size: 1024 for 16
    // px. This changes the size set on the FreeType face, but advances and metrics are read in
    // font units and do not depend on it.
    if (FT_Set_Char_Size(ft, 0, size, 72, 72) != 0 || FT_Load_Glyph(ft, ref.glyph, FT_LOAD_RENDER) != 0)
        return bitmap;
    const FT_Bitmap& source = ft->glyph->bitmap;
    // White space renders to a bitmap without width or rows. Other pixel modes are turned away
    // because the copy below takes one byte per pixel.
    if (source.pixel_mode != FT_PIXEL_MODE_GRAY || source.width == 0 || source.rows == 0)
        return bitmap;
    bitmap.width = static_cast<int>(source.width);
    bitmap.height = static_cast<int>(source.rows);
    bitmap.left = ft->glyph->bitmap_left;
    bitmap.top = ft->glyph->bitmap_top;
    // The pixels are copied because the glyph slot belongs to the face and its next FT_Load_Glyph
    // overwrites it.
    bitmap.coverage.resize(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
    // Copies only `width` bytes a row, which drops the padding. With 3 rows and a pitch of -4, row
    // 0 is read at offset 8 and row 2 at offset 0, so the result runs top to bottom.
    for (int row = 0; row < bitmap.height; ++row) {
        // The pitch may be negative (rows stored bottom-up) or padded.
        const unsigned char* line = source.buffer + static_cast<std::ptrdiff_t>(row) * source.pitch
            + (source.pitch < 0 ? -static_cast<std::ptrdiff_t>(source.pitch) * (bitmap.height - 1) : 0);
        std::copy_n(line, bitmap.width, bitmap.coverage.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.width);
    }
    return bitmap;
}

int FontEngine::faceForCodePoint(int face, char32_t codePoint) const
{
    if (!m_impl->face(face))
        return -1;
    return m_impl->glyphFor(face, codePoint).face;
}

std::string_view FontEngine::family(int face) const
{
    Impl::Face* f = m_impl->face(face);
    // The view points into the face's own string and holds as long as the engine lives.
    return f ? std::string_view(f->family) : std::string_view();
}

int FontEngine::weight(int face) const
{
    Impl::Face* f = m_impl->face(face);
    return f ? f->weight : 0;
}

} // namespace Solvarin
