/*
 * Lets the user pick a run archive, narrow it to one controller or to successful episodes, and
 * export training data from it. The two buttons run the form's work, then redraw the page and call
 * the changed callback; the picker and the check box only write their value to the form or the
 * sheet state. refresh() copies the state back into the widgets, with m_refreshing raised so that
 * its own writes are not taken for the user's.
 */
#include "Widgets/Spatial/Tasks/SpatialCustomTaskDatasetPage.h"

#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;
namespace Parts = SpatialSheetParts;

SpatialCustomTaskDatasetPage::SpatialCustomTaskDatasetPage(
    SpatialWorkbenchModel& model, SpatialCustomTaskSheetState& sheet, EditorDialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_sheet(sheet), m_form(model, sheet, &dialogs)
{
    setObjectName("datasetPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(14);
    column->addWidget(Parts::label(SpatialDatasetForm::kCaption, this, 11, QFont::Normal, true));

    auto* card = new QWidget(this);
    card->setObjectName("datasetRunCard");
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, rgb(0.085, 0.094, 0.112));
    card->setPalette(palette);
    auto* row = new QVBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(Parts::label(SpatialArchiveRows::kDatasetRowTitle, card, 13, QFont::DemiBold));
    heading->addStretch(1);
    auto* choose = new QPushButton("Choose Archive…", card);
    choose->setObjectName("chooseDevelopmentRun");
    choose->setAccessibleName(QString("Choose ") + SpatialArchiveRows::kDatasetRowTitle + " Archive");
    choose->setAutoDefault(false);
    heading->addWidget(choose);
    row->addLayout(heading);
    m_summary = Parts::label("", card, 10, QFont::Normal, true);
    m_summary->setObjectName("datasetRunSummary");
    // Room for two lines plus two pixels: at a line spacing of 13 the limit is 28. A longer
    // summary cannot push the controls below it further down.
    m_summary->setMaximumHeight(m_summary->fontMetrics().lineSpacing() * 2 + 2);
    row->addWidget(m_summary);
    // Caption and picker sit in one widget so that refresh() can hide both with one call.
    m_pickerRow = new QWidget(card);
    auto* picker = new QHBoxLayout(m_pickerRow);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->addWidget(Parts::label("Controller", m_pickerRow, 11));
    m_controller = new QComboBox(m_pickerRow);
    m_controller->setObjectName("datasetController");
    picker->addWidget(m_controller, 1);
    row->addWidget(m_pickerRow);
    column->addWidget(card);

    m_successOnly = new QCheckBox("Successful episodes only", this);
    m_successOnly->setObjectName("successOnly");
    column->addWidget(m_successOnly);
    m_error = Parts::label("", this, 11);
    m_error->setObjectName("archiveError");
    WidgetHelpers::setWindowAndButtonTextColor(m_error, QColor(255, 149, 0));
    column->addWidget(m_error);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_export = new QPushButton("Export Training Data…", this);
    m_export->setObjectName("exportTrainingData");
    m_export->setAutoDefault(false);
    // Prominent, tinted teal.
    m_export->setStyleSheet(
        "QPushButton { background: rgb(48,176,199); color: white; border-radius: 5px; padding: 4px 12px; }"
        "QPushButton:disabled { background: rgba(48,176,199,0.35); color: rgba(255,255,255,0.5); }");
    actions->addWidget(m_export);
    column->addLayout(actions);
    column->addStretch(1);

    // Redraws before telling the owner, so the page already shows the new state when the callback
    // runs. changed is read at call time, so it may be set after construction or left empty.
    auto tell = [this] {
        refresh();
        if (changed)
            changed();
    };
    connect(choose, &QPushButton::clicked, this, [this, tell] {
        m_form.chooseArchive();
        tell();
    });
    // currentIndexChanged also fires for changes made by code. Without the flag, adding the first
    // row during refresh() would select it and overwrite trainingController before findData looks
    // it up. An index of -1 means that no row is selected.
    connect(m_controller, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing && index >= 0)
            m_form.trainingController = m_controller->itemData(index).toString().toStdString();
    });
    connect(m_successOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_sheet.successOnly = on;
    });
    connect(m_export, &QPushButton::clicked, this, [this, tell] {
        m_form.exportTrainingData();
        tell();
    });
    refresh();
}

void SpatialCustomTaskDatasetPage::refresh()
{
    m_refreshing = true;
    const auto& run = m_form.trainingRun;
    m_summary->setVisible(run.has_value());
    m_pickerRow->setVisible(run.has_value());
    // The rows may belong to an earlier run, so they go even when no run is loaded.
    m_controller->clear();
    if (run) {
        m_summary->setText(qt(SpatialArchiveRows::summary(run->first, run->second)));
        m_controller->addItem(SpatialArchiveRows::kAllControllers, QString());
        for (const auto& controller : run->second.controllers)
            m_controller->addItem(qt(SpatialArchiveRows::controllerLabel(controller)), qt(controller.id));
        // Rows are found by controller id, not by position. With controllers a and b, b is row 2,
        // since row 0 stands for all controllers; an id this run lacks gives -1 and falls back to
        // row 0.
        const int chosen = m_controller->findData(qt(m_form.trainingController));
        m_controller->setCurrentIndex(chosen < 0 ? 0 : chosen);
    }
    m_successOnly->setChecked(m_sheet.successOnly);
    m_error->setVisible(m_sheet.archiveError.has_value());
    m_error->setText(qt(m_sheet.archiveError.value_or("")));
    m_export->setEnabled(m_form.canExport());
    m_refreshing = false;
}

} // namespace Solvarin
