/*
 * Adds the Playtest and Alternate Action pages to the sheet's mode stack and keeps them in step
 * with the shared state. buildReplayModes() creates the pages empty, and refreshReplayModes(), run
 * from refresh(), creates or drops the views inside them according to the mode, bundle and
 * decision in m_state. A recording opened through chooseRecording() hands its chosen decision to
 * inspectDecision(), which stores it, switches mode and redraws. The pages must therefore exist
 * before the first refresh.
 */
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"

#include "Widgets/Spatial/Runs/SpatialDecisionRecordingSheet.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskDatasetPage.h"
#include "Widgets/Spatial/SpatialReplayParts.h"
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Replay/SpatialTaskActionPreview.h"
#include "Widgets/Spatial/Replay/SpatialTaskAlternateAction.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <memory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
using ReplayMode = SpatialCustomTaskSheetState::Mode;

namespace {

/// A scrolling page of the mode stack with a leading column of `spacing`.
QVBoxLayout* replayModesPage(QStackedWidget* stack, const char* name, int spacing, QWidget*& page)
{
    auto* scroll = new QScrollArea(stack);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(spacing);
    column->setContentsMargins(0, 0, 4, 0);
    scroll->setWidget(content);
    stack->addWidget(scroll);
    // The caller gets the scroll area as the page, because that is the widget the stack holds and
    // indexOf() finds; the returned column belongs to the content widget inside it.
    page = scroll;
    return column;
}

} // namespace

// Only indices 0 and 1 are fixed, by the order in which the constructor fills the stack: run form
// first, then the m_otherMode label. The other pages are looked up, so their order may change.
int SpatialCustomTaskSheet::modePage() const
{
    switch (m_state.mode) {
    case ReplayMode::run:
        return 0;
    case ReplayMode::preview:
        return m_content->indexOf(m_previewPage);
    case ReplayMode::alternate:
        return m_content->indexOf(m_alternatePage);
    case ReplayMode::lighting:
        return m_content->indexOf(m_lightingPage);
    case ReplayMode::compare:
        return m_content->indexOf(m_comparisonPage);
    case ReplayMode::dataset:
        return m_content->indexOf(m_datasetPage);
    default:
        return 1;
    }
}

void SpatialCustomTaskSheet::buildReplayModes()
{
    QVBoxLayout* preview = replayModesPage(m_content, "playtestPage", 16, m_previewPage);
    QWidget* content = preview->parentWidget();
    auto* header = new QHBoxLayout;
    m_previewTitle = SpatialSheetParts::label("", content, 13, QFont::DemiBold);
    m_previewTitle->setObjectName("playtestTitle");
    header->addWidget(m_previewTitle, 1);
    auto* choose = SpatialReplayParts::button("Choose Bundle…", "playtestChooseBundle", content);
    connect(choose, &QPushButton::clicked, this, [this] {
        m_state.chooseBundle();
        stateChanged();
    });
    header->addWidget(choose);
    preview->addLayout(header);
    m_previewHint = SpatialSheetParts::label(SpatialTaskActionPreviewState::kChooseBundle, content, 11, QFont::Normal, true);
    m_previewHint->setObjectName("playtestHint");
    preview->addWidget(m_previewHint);
    m_previewHost = new QVBoxLayout;
    m_previewHost->setContentsMargins(0, 0, 0, 0);
    preview->addLayout(m_previewHost);
    preview->addStretch(1);

    m_alternateHost = replayModesPage(m_content, "alternatePage", 14, m_alternatePage);
}

void SpatialCustomTaskSheet::inspectDecision(const SpatialTaskDecisionSelection& selection)
{
    // The decision is stored before the redraw, since stateChanged() leads to
    // refreshReplayModes(), which compares its id with that of the view on show.
    m_state.decision = selection;
    m_state.setMode(ReplayMode::alternate);
    stateChanged();
}

void SpatialCustomTaskSheet::chooseRecording()
{
    if (m_model.isBusy())
        return;
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.allowedFileTypes = {"json"};
    request.prompt = "Play";
    request.message = "Choose trial.json inside a recording’s trials folder.";
    if (const auto& report = m_model.customTaskReport())
        request.directory = report->parent_path().string();
    const auto file = m_dialogs.runOpenPanel(request);
    if (!file)
        return;
    SpatialDecisionRecordingError error;
    auto recording = SpatialDecisionRecording::read(*file, error);
    if (!recording) {
        AlertRequest alert;
        alert.message = "Couldn’t Open Recording";
        alert.informativeText = error.description();
        alert.buttons = {"OK"};
        m_dialogs.runAlert(alert);
        return;
    }
    // The hand-over closes the recording sheet and shows the decision in Alternate Action.
    auto holder = std::make_shared<QPointer<SpatialDecisionRecordingSheet>>();
    // The callback needs the sheet that is still being constructed here, so it holds a shared
    // QPointer that is filled right after. open() returns at once, so a plain local variable could
    // not serve.
    auto* sheet = new SpatialDecisionRecordingSheet(std::move(*recording), m_scheduler, m_dialogs,
        [this, holder](const SpatialTaskDecisionSelection& selection) {
            if (*holder)
                (*holder)->close();
            inspectDecision(selection);
        },
        this);
    *holder = sheet;
    m_recordingSheet = sheet;
    sheet->setObjectName("recordingSheet");
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void SpatialCustomTaskSheet::refreshReplayModes()
{
    m_openRecording->setEnabled(!m_model.isBusy());
    // Playtest: one preview per chosen task bundle; another bundle or a suite discards it with its state.
    const bool playtest = m_state.mode == ReplayMode::preview;
    m_previewTitle->setText(m_state.bundle ? qt(m_state.bundle->filename().string()) : QString("Custom task"));
    const std::optional<std::filesystem::path> bundle
        = playtest && m_state.bundle && !m_state.suiteSelected() ? m_state.bundle : std::nullopt;
    // The local bundle is also empty outside Playtest mode, so leaving the mode drops the preview
    // and coming back builds a new one, even for the same folder.
    if (m_preview && (!bundle || m_preview->bundle() != *bundle)) {
        m_preview->hide();
        // Taking away the parent also removes the view from its layout at once, while
        // deleteLater() leaves the object alive until control returns to the event loop.
        m_preview->setParent(nullptr);
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    if (bundle && !m_preview) {
        m_preview = new SpatialTaskActionPreview(m_model, m_scheduler, *bundle, m_previewPage);
        m_previewHost->addWidget(m_preview);
    }
    m_previewHint->setVisible(!bundle);

    // Alternate Action: one view per decision identity, so every new selection starts with fresh state.
    const std::optional<std::string> identity
        = m_state.decision ? std::optional<std::string>(m_state.decision->id) : std::nullopt;
    // On the first call m_alternate is null, so a view is built even without a decision. Later
    // calls with the same id keep the view and its state; code added below this return would not
    // run on them.
    if (m_alternate && identity == m_alternateFor)
        return;
    if (m_alternate) {
        m_alternate->hide();
        m_alternate->setParent(nullptr);
        m_alternate->deleteLater();
    }
    m_alternateFor = identity;
    m_alternate = new SpatialTaskAlternateAction(m_model, m_scheduler, m_dialogs, m_state.decision, m_alternatePage);
    m_alternateHost->insertWidget(0, m_alternate);
    // The count is 1 only after the first insert. From then on the stretch stays behind, so a
    // replacement view makes it 2 and no second stretch is added.
    if (m_alternateHost->count() == 1)
        m_alternateHost->addStretch(1);
}

} // namespace Solvarin
