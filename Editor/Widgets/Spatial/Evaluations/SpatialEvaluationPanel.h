#pragma once

#include <QString>

#include <functional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSize;
class QVBoxLayout;
class QWidget;

namespace Solvarin {

class SpatialWorkbenchModel;

/// The layout the instruction-evaluation and visual-memory sheets share: the dark sheet of a fixed size under
/// its title, rounded panels, a scrolled area, "Verify Archive…" beside the accented run button, and the
/// footer of the busy mark, the workbench's status and "Done". Main thread.
namespace SpatialEvaluationPanel {

/// The panels' ground.
inline constexpr const char* kOuterColour = "rgb(22, 24, 29)";
/// The ground of a panel inside a panel.
inline constexpr const char* kInnerColour = "rgb(23, 26, 31)";

/// Names, titles, sizes and paints `sheet`; returns its column, which holds the title in `glyph`.
QVBoxLayout* sheetColumn(
    QDialog* sheet, const char* name, const QString& title, const char* glyph, const QSize& size);
/// A panel of `colour` with corners of `radius`, styled through its object name `name`.
QWidget* panel(QWidget* parent, const QString& name, int radius, const char* colour = kOuterColour);
/// A frameless scroll area named `name` that sizes its content, with a vertical bar always and no horizontal
/// one.
QScrollArea* scrollArea(QWidget* parent, const char* name);
/// Adds "Verify Archive…" (`verify`) and the accented run button `title` named `name` (`run`) to `row`;
/// returns the run button.
QPushButton* addVerifyAndRun(QWidget* parent, QHBoxLayout* row, const QString& title, const char* name,
    std::function<void()> verify, std::function<void()> run);

/// The footer's widgets.
struct Footer {
    QLabel* busy = nullptr;
    QLabel* status = nullptr;
    QPushButton* close = nullptr;
};
/// Adds the footer to `column`: the busy mark, the status, `extra` when given, then "Done", which rejects
/// `sheet`.
Footer addFooter(QDialog* sheet, QVBoxLayout* column, QPushButton* extra = nullptr);
/// Shows whether the workbench is busy, its status, and "Done" or the cancel title.
void showFooter(const Footer& footer, SpatialWorkbenchModel& model);
/// Cancels the workbench's tool and returns true while it is busy; false when the sheet may close.
bool cancelWhileBusy(SpatialWorkbenchModel& model);

} // namespace SpatialEvaluationPanel

} // namespace Solvarin
