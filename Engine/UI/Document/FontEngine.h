#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

/// The slant of a face.
enum class FontStyle { Normal, Italic };

/// Vertical metrics of a face at one size, in pixels. `ascent` is above the
/// baseline, `descent` below it (both positive); `underlinePosition` is below
/// the baseline (positive down).
struct FontMetrics {
    float ascent;
    float descent;
    float lineHeight;
    float xHeight;
    float underlinePosition;
    float underlineThickness;
};

/// One glyph drawn as 8-bit coverage, rows top to bottom. `left` and `top`
/// place the bitmap's top-left corner from the pen position on the baseline
/// (x right, y up).
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    std::vector<std::uint8_t> coverage; // width * height bytes
};

/// The font faces of one document context, registered from memory and
/// measured through FreeType. Sizes are clamped to 1..4096 px. One per
/// context; not thread-safe (its caches fill on const calls).
class FontEngine {
public:
    FontEngine();
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    /// Registers a face from `bytes` (copied and kept alive by the engine).
    /// Fallback faces answer, in registration order, the code points a face
    /// lacks. False with one "[RuntimeUI] " warning for bytes that are not a font.
    bool LoadFontFace(std::span<const std::uint8_t> bytes, std::string family, FontStyle style, int weight, bool fallback,
                      int faceIndex = 0);

    /// The face of `family` (ASCII case-insensitive) with the nearest weight,
    /// the same style preferred; any face when the family is unknown; -1 when
    /// no face was registered at all.
    int resolve(std::string_view family, int weight, FontStyle style) const;

    /// Metrics of `face` at `sizePx`; all zero for an unknown face.
    FontMetrics metrics(int face, float sizePx) const;

    /// Width of `utf8` in pixels: the sum of advances and kerning, each glyph
    /// from `face` or the first fallback face that has it; invalid bytes read
    /// as U+FFFD, control characters (line feeds, tabs) advance 0. Zero for
    /// an unknown face.
    float measure(int face, float sizePx, std::string_view utf8) const;

    /// Per code point of `utf8` (decoded as `measure` does), the advance
    /// including the kerning with the previous code point; appends to `out`.
    void advances(int face, float sizePx, std::string_view utf8, std::vector<float>& out) const;

    /// Kerning in pixels between two code points set in `face` (zero when
    /// either comes from another face, or for an unknown face).
    float kerning(int face, float sizePx, char32_t left, char32_t right) const;

    /// Family name and weight a face was registered with; empty and 0 for an unknown face.
    std::string_view family(int face) const;
    int weight(int face) const;

    /// Draws the glyph of `codePoint` set in `face` (from the face that
    /// `faceForCodePoint` names) at `sizePx`, antialiased. An empty bitmap for
    /// white space, an unknown face or a glyph that does not draw.
    GlyphBitmap rasterize(int face, float sizePx, char32_t codePoint) const;

    /// Number of registered faces; ids run 0..faceCount()-1.
    int faceCount() const;

    /// Which face draws `codePoint` for text in `face`: `face` itself, a
    /// fallback face, or `face` again (its missing-glyph box) when none has
    /// it. -1 for an unknown face.
    int faceForCodePoint(int face, char32_t codePoint) const;

    /// The clamp every size goes through.
    static float clampSize(float sizePx);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Solvarin
