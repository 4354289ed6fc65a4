/*
 * Builds the parts that several benchmark dialogs share, from free functions that keep nothing
 * between calls. A dialog gets its column from sheetColumn(), fills it with panels and a scroll
 * area, and adds the footer last, since widgets stack in the order they are added. addFooter()
 * returns the pointers that showFooter() later needs to bring the footer in line with the
 * workbench. The close button rejects the dialog, so a dialog that should cancel a running tool
 * instead calls cancelWhileBusy() from its own reject().
 */
#include "Widgets/Spatial/Evaluations/SpatialEvaluationPanel.h"

#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Evaluations/SpatialEvaluationSheets.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "Widgets/Kit/EditorSymbols.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Solvarin::SpatialEvaluationPanel {

QVBoxLayout* sheetColumn(
    QDialog* sheet, const char* name, const QString& title, const char* glyph, const QSize& size)
{
    sheet->setObjectName(name);
    sheet->setWindowTitle(title);
    sheet->setFixedSize(size);
    SpatialSheetParts::paintDark(sheet);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(
        SpatialSheetParts::label(EditorSymbols::glyph(glyph) + "  " + title, sheet, 17, QFont::Bold));
    return column;
}

QWidget* panel(QWidget* parent, const QString& name, int radius, const char* colour)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The #name selector limits the ground and corners to this widget; without it the child
    // widgets would take them too. With name "modelCard" and radius 6 the rule starts "#modelCard
    // {" and ends with "border-radius: 6px; }".
    panel->setStyleSheet(
        QString("#%1 { background: %2; border-radius: %3px; }").arg(name, colour).arg(radius));
    return panel;
}

QScrollArea* scrollArea(QWidget* parent, const char* name)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

QPushButton* addVerifyAndRun(QWidget* parent, QHBoxLayout* row, const QString& title, const char* name,
    std::function<void()> verify, std::function<void()> run)
{
    auto* verifyButton = new QPushButton("Verify Archive…", parent);
    verifyButton->setObjectName("verifyArchive");
    // Buttons in a dialog are auto-default, so without this Enter in a text field could press one.
    verifyButton->setAutoDefault(false);
    // `parent` is the context object, so the connection ends with it, and what `verify` captures
    // has to last as long.
    QObject::connect(verifyButton, &QPushButton::clicked, parent, std::move(verify));
    row->addWidget(verifyButton);
    auto* runButton = new QPushButton(title, parent);
    runButton->setObjectName(name);
    runButton->setAutoDefault(false);
    runButton->setStyleSheet("QPushButton:enabled { background: rgb(48, 176, 199); color: white; "
                             "border-radius: 5px; padding: 3px 10px; }");
    QObject::connect(runButton, &QPushButton::clicked, parent, std::move(run));
    row->addWidget(runButton);
    return runButton;
}

Footer addFooter(QDialog* sheet, QVBoxLayout* column, QPushButton* extra)
{
    Footer footer;
    auto* row = new QHBoxLayout;
    row->setSpacing(9);
    footer.busy = SpatialSheetParts::label(EditorSymbols::glyph("hourglass"), sheet, 11);
    footer.busy->setObjectName("busy");
    row->addWidget(footer.busy);
    footer.status = SpatialSheetParts::label("", sheet, 10, QFont::Normal, true);
    footer.status->setObjectName("status");
    footer.status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(footer.status, 1);
    if (extra)
        row->addWidget(extra);
    footer.close = new QPushButton("Done", sheet);
    footer.close->setObjectName("close");
    footer.close->setAutoDefault(false);
    // reject() is virtual, so the click reaches the dialog's own override.
    QObject::connect(footer.close, &QPushButton::clicked, sheet, &QDialog::reject);
    row->addWidget(footer.close);
    column->addLayout(row);
    return footer;
}

void showFooter(const Footer& footer, SpatialWorkbenchModel& model)
{
    const bool busy = model.isBusy();
    footer.busy->setVisible(busy);
    footer.status->setText(WidgetHelpers::qt(model.benchmarkStatus()));
    footer.close->setText(SpatialEvaluationSheetTexts::closeButton(busy));
}

bool cancelWhileBusy(SpatialWorkbenchModel& model)
{
    if (!model.isBusy())
        return false;
    model.cancel();
    return true;
}

} // namespace Solvarin::SpatialEvaluationPanel
