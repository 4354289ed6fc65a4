#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <string_view>
#include <vector>

namespace Solvarin {

/// The editor's symbol names (the system symbol names its views use) as glyphs of the application font.
class EditorSymbols {
public:
    EditorSymbols() = delete;
    /// The glyph standing for a symbol; a middle dot for an unknown name.
    static QString glyph(std::string_view name);
    /// Every symbol name that has a glyph of its own.
    static std::vector<std::string_view> names();
    /// The glyph drawn as an icon of `size` device-independent pixels in `color` ("doc.text" is a drawn page).
    static QIcon icon(std::string_view name, const QColor& color, int size = 16);
};

} // namespace Solvarin
