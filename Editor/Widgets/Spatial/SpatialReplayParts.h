#pragma once

#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

// Pieces the action preview and the alternate-action view share. Main thread.
namespace Solvarin::SpatialReplayParts {

/// A plain button with an optional symbol glyph before its title.
inline QPushButton* button(const QString& title, const char* name, QWidget* parent, const char* symbol = nullptr)
{
    auto* button = new QPushButton(symbol ? EditorSymbols::glyph(symbol) + " " + title : title, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

/// The prominent teal button of a run.
inline void tintTeal(QPushButton* button)
{
    button->setStyleSheet("QPushButton { background: rgb(48,176,199); color: white; border-radius: 5px; padding: 4px 14px; }"
                          "QPushButton:disabled { background: rgba(48,176,199,0.3); color: rgba(255,255,255,0.45); }");
}

/// A borderless icon button with an accessibility label.
inline QToolButton* iconButton(const char* symbol, const char* accessible, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(EditorSymbols::glyph(symbol));
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    button->setAutoRaise(true);
    return button;
}

/// Selectable text in the monospaced caption font.
inline QLabel* monospaced(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

/// A collapsed disclosure group titled `title` over `content`; the toggle is named `name`.
inline QWidget* disclosure(const QString& title, QWidget* content, const QString& name, QWidget* parent)
{
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* toggle = new QToolButton(group);
    toggle->setObjectName(name);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    // The sheets that host these views are always dark.
    WidgetHelpers::setWindowAndButtonTextColor(toggle, WidgetHelpers::rgb(1, 1, 1, 0.9));
    content->setParent(group);
    content->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    column->addWidget(toggle);
    column->addWidget(content);
    return group;
}

/// Empties a layout; its widgets go later, since one of them may be sending the signal that asked for it.
inline void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

/// A label in the secondary text colour.
inline void secondary(QLabel* label)
{
    WidgetHelpers::setWindowAndButtonTextColor(label, EditorTheme::secondaryText());
}

/// A label in orange.
inline void orange(QLabel* label)
{
    WidgetHelpers::setWindowAndButtonTextColor(label, QColor(255, 159, 10));
}

} // namespace Solvarin::SpatialReplayParts
