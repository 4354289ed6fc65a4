#pragma once

#include <QWidget>

namespace Solvarin {

/// The document area's placeholder: a symbol, a title and a message, centred. No actions, no state.
class WorkbenchEmptyState final : public QWidget {
public:
    enum class Style {
        /// Centred on a whole document page, with a large symbol.
        Page,
        /// One short row (symbol, title, message) for a placeholder inside an inspector section.
        Compact,
    };

    WorkbenchEmptyState(const QString& icon, const QString& title, const QString& message, QWidget* parent = nullptr,
        Style style = Style::Page);
};

} // namespace Solvarin
