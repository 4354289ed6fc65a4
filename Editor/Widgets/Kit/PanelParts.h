#pragma once

#include "Widgets/Kit/WidgetHelpers.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QFont;
class QPainter;
class QPushButton;
class QRectF;
class QToolButton;

namespace Solvarin {

/// Small pieces the docked panels share: header bars, hairline dividers, input rows and header buttons.
namespace PanelParts {

/// UTF-8 text as a QString.
using WidgetHelpers::qt;

/// A boolean Qt property an inspector section body sets on the cards of components the entity has; a section the
/// inspector scrolls to on `--expand` starts at the first visible one.
inline constexpr const char* kInspectorFocusProperty = "inspectorFocus";

/// The height of a docked panel's header bar.
inline constexpr int kHeaderHeight = 32;

/// Sets the colours a label, a button or a field draws its text in.
void setTextColor(QWidget* widget, const QColor& color);
/// Shows a symbol on a borderless button and keeps its name ("symbol") and colour ("symbolColor").
void setSymbol(QToolButton* button, const char* symbol, const QColor& color);
/// A borderless, unfocusable 14-point icon button with a help text.
QToolButton* headerButton(QWidget* parent, const char* name, const QString& help);
/// The bordered prominent look of a button: filled with `tint` (the editor passes its accent) under white
/// text, darker while pressed, as the editor's other accent-filled buttons.
void setProminent(QPushButton* button, const QColor& tint);
/// A label in a font and colour.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
/// A rounded rectangle half a pixel inside `rect`, filled (a transparent fill draws none) and outlined
/// with a 1-point line, antialiased.
void paintRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline);

/// A panel's header fill: the bar colour at 72 %.
class HeaderBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

/// A hairline across a panel, one pixel high.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

/// An editor input field's look (radius 4) behind a row of children.
class InputRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

/// A one-line plain-text label that ends in "…" when narrower than its text; it never asks for more
/// width than an ellipsis, so a long text cannot widen its column.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

/// `label` made as an `ElidedLabel`.
ElidedLabel* elidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

} // namespace PanelParts

} // namespace Solvarin
