#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace Solvarin::Testing {

/// True when the font as resolved draws a narrow letter, a wide one, a digit, a point and a space with one
/// advance: what makes a font monospaced on screen. fontconfig does not flag every such family as one
/// (Noto Sans Mono), so `QFontInfo::fixedPitch()` is no test of it.
inline bool isMonospaced(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QString glyphs = QStringLiteral("iW0. m");
    const qreal advance = metrics.horizontalAdvance(glyphs.front());
    if (advance <= 0)
        return false;
    for (const QChar glyph : glyphs)
        if (qAbs(metrics.horizontalAdvance(glyph) - advance) > 0.01)
            return false;
    return true;
}

} // namespace Solvarin::Testing
