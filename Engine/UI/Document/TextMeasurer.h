#pragma once

#include "UI/Document/FontEngine.h"

#include <string_view>
#include <vector>

namespace Solvarin {

/// What the layout asks of fonts: a face for a family, its metrics and the
/// advances of a text. One thread (the layout's) uses it.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    /// A face id; -1 when there is no face at all.
    virtual int resolve(std::string_view family, int weight, bool italic) const = 0;
    virtual FontMetrics metrics(int face, float sizePx) const = 0;
    /// Per code point of valid UTF-8, the advance with the kerning to the previous one; appends to `out`.
    virtual void advances(int face, float sizePx, std::string_view utf8, std::vector<float>& out) const = 0;
};

/// Measures without faces: every code point advances half the size, lines are
/// 1.2 sizes tall (0.8 above the baseline, 0.2 below, the rest split as leading).
/// The layout's stand-in while no face is registered, and the tests' measure.
class FixedTextMeasurer final : public TextMeasurer {
public:
    int resolve(std::string_view, int, bool) const override { return 0; }
    FontMetrics metrics(int face, float sizePx) const override;
    void advances(int face, float sizePx, std::string_view utf8, std::vector<float>& out) const override;
};

/// Measures through a font engine; with no face registered it measures as `FixedTextMeasurer`.
class FontEngineMeasurer final : public TextMeasurer {
public:
    /// `fonts` must outlive the measurer.
    explicit FontEngineMeasurer(const FontEngine& fonts)
        : m_fonts(fonts)
    {
    }
    int resolve(std::string_view family, int weight, bool italic) const override;
    FontMetrics metrics(int face, float sizePx) const override;
    void advances(int face, float sizePx, std::string_view utf8, std::vector<float>& out) const override;

private:
    const FontEngine& m_fonts;
    FixedTextMeasurer m_fixed;
};

/// `text` as valid UTF-8: each byte that does not start or belong to a
/// well-formed sequence becomes U+FFFD.
std::string sanitizeUtf8(std::string_view text);
/// True when `text` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);
/// The number of code points of valid UTF-8.
size_t codePointCount(std::string_view utf8);

} // namespace Solvarin
