#pragma once

#include <QWidget>

namespace Solvarin {

/// The document area's placeholder: a symbol, a title and a message, centred. No actions, no state.
class WorkbenchEmptyState final : public QWidget {
public:
    WorkbenchEmptyState(const QString& icon, const QString& title, const QString& message, QWidget* parent = nullptr);
};

} // namespace Solvarin
