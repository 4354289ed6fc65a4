#pragma once

#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

// Pieces the spatial workbench's sheets share. Main thread.
namespace Solvarin::SpatialSheetParts {

/// A wrapped label in the default font at `size` points; in the secondary text colour when `secondary`.
inline QLabel* label(const QString& text, QWidget* parent, double size = 11, QFont::Weight weight = QFont::Normal,
    bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(WidgetHelpers::defaultFont(size, weight));
    label->setWordWrap(true);
    if (secondary)
        WidgetHelpers::setWindowAndButtonTextColor(label, EditorTheme::secondaryText());
    return label;
}

/// The workbench sheets' opaque dark ground with light text.
inline void paintDark(QWidget* sheet)
{
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, WidgetHelpers::rgb(0.09, 0.10, 0.12));
    palette.setColor(QPalette::WindowText, WidgetHelpers::rgb(1, 1, 1, 0.9));
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
}

/// A card: a rounded rectangle of `radius` points filled with one colour; its children draw over it.
class RoundedCard final : public QWidget {
public:
    RoundedCard(const QColor& fill, double radius, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
    double m_radius;
};

/// Adds "Cancel" (rejects the sheet) and then the sheet's default button, named `name`, to `row`; the
/// default button is returned for its own action.
inline QPushButton* addCancelAndDefault(QDialog* sheet, QHBoxLayout* row, const QString& title, const QString& name)
{
    auto* cancel = new QPushButton("Cancel", sheet);
    cancel->setObjectName("cancel");
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    row->addWidget(cancel);
    auto* button = new QPushButton(title, sheet);
    button->setObjectName(name);
    button->setDefault(true);
    row->addWidget(button);
    return button;
}

} // namespace Solvarin::SpatialSheetParts
