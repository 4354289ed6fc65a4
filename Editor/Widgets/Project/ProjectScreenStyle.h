#pragma once

#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QHBoxLayout>

namespace Solvarin::ProjectScreenStyle {

/// An sRGB colour from 0–1 components, opaque unless an alpha is given.
using WidgetHelpers::rgb;

/// The fixed dark scheme of the hub and the new-project sheet.
inline QColor accent(double a = 1.0) { return rgb(0.27, 0.62, 0.98, a); }
inline QColor primary() { return rgb(1, 1, 1, 0.9); }
inline QColor secondary() { return rgb(1, 1, 1, 0.56); }
inline QColor hairline() { return rgb(1, 1, 1, 0.075); }
inline QColor panel() { return rgb(0.125, 0.138, 0.165); }

/// "rgba(...)" for style sheets.
inline QString css(const QColor& c)
{
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

/// Text colour through the style sheet: a style sheet on an ancestor (the rounded buttons) overrides palettes.
inline void setColour(QWidget* widget, const QColor& colour, const QString& more = QString())
{
    widget->setStyleSheet(QString("color:%1;background:transparent;%2").arg(css(colour), more));
}

/// A label in the given size, weight and colour; monospaced on request; `tracking` is letter spacing.
inline QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent,
    bool mono = false, double tracking = 0)
{
    auto* l = new QLabel(text, parent);
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : l->font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    if (tracking > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    l->setFont(font);
    setColour(l, colour);
    return l;
}

/// A symbol glyph at `size` in `colour`.
inline QLabel* symbol(std::string_view name, double size, const QColor& colour, QWidget* parent)
{
    return label(EditorSymbols::glyph(name), size, QFont::Normal, colour, parent);
}

/// A 1-point divider in the hairline colour.
inline QFrame* divider(QWidget* parent, bool vertical = false)
{
    auto* line = new QFrame(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setStyleSheet(QString("background:%1;border:none;").arg(css(hairline())));
    return line;
}

/// Paints `widget` (found by `name`) in `colour`, with rounded corners when `radius` is given.
inline void fill(QWidget* widget, const char* name, const QColor& colour, int radius = 0)
{
    widget->setObjectName(name);
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QString("#%1{background:%2;border-radius:%3px;}").arg(name, css(colour)).arg(radius));
}

/// A frameless scroll area whose content follows its width.
inline QScrollArea* plainScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

/// A horizontal splitter filling `owner`, with a sidebar of the given width range as its first pane.
inline QSplitter* sidebarSplit(QWidget* owner, QWidget*& side, int minimumWidth, int maximumWidth)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, owner);
    row->addWidget(split);
    side = new QWidget(split);
    side->setMinimumWidth(minimumWidth);
    side->setMaximumWidth(maximumWidth);
    split->addWidget(side);
    return split;
}

/// Removes and deletes (later) every item of `layout` but the last `keep`.
inline void clearLayout(QLayout* layout, int keep = 0)
{
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace Solvarin::ProjectScreenStyle
