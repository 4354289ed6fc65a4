/*
 * Steps through a recording one decision at a time and lets the user play it, scrub it, branch
 * from it or save it as a video. The buttons and the slider pass requests to m_state, which owns
 * the position; its onChange callback leads to refresh(), which redraws the widgets from the
 * state. An export asks for a path in the save panel first and reaches the state only once there
 * is one.
 */
#include "Widgets/Spatial/Runs/SpatialDecisionRecordingSheet.h"

#include "UI/State/EditorServices.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Evaluations/SpatialVisionSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;

// The recording is moved into m_state, so the body reads it back through m_state.recording() and
// must not touch the parameter. The dialogs are kept by reference and have to outlive the sheet.
SpatialDecisionRecordingSheet::SpatialDecisionRecordingSheet(SpatialDecisionRecording recording,
    EditorScheduler& scheduler, EditorDialogs& dialogs, SpatialDecisionRecordingSheetState::Inspect inspect,
    QWidget* parent)
    : QDialog(parent)
    , m_dialogs(dialogs)
    , m_state(std::move(recording), scheduler, std::move(inspect))
{
    setObjectName("decisionRecordingSheet");
    setWindowTitle("Decision Recording");
    setFixedWidth(684 + 48);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
        EditorTheme::isDark ? WidgetHelpers::rgb(0.09, 0.10, 0.12) : WidgetHelpers::rgb(0.97, 0.98, 0.99));
    setPalette(palette);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    const auto& shown = m_state.recording();
    auto* title = SpatialSheetParts::label(qt(shown.controller() + " · Seed " + shown.seed()), this, 17, QFont::Bold);
    title->setObjectName("title");
    column->addWidget(title);
    column->addWidget(
        SpatialSheetParts::label("Recorded model camera · One frame per decision", this, 10, QFont::Normal, true));
    m_camera = new SpatialRecordedCameraView(this, 360);
    m_camera->setObjectName("camera");
    column->addWidget(m_camera);

    auto* playback = new QHBoxLayout();
    m_play = new QPushButton(this);
    m_play->setObjectName("play");
    connect(m_play, &QPushButton::clicked, this, [this] { m_state.togglePlay(); });
    playback->addWidget(m_play);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("decision");
    m_slider->setAccessibleName("Decision");
    m_slider->setRange(0, static_cast<int>(m_state.sliderMaximum()));
    m_slider->setSingleStep(1);
    // Drops a value equal to the current index unless playback is running. Paused at 3, a value of
    // 3 is ignored and 4 goes to setSlider.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (static_cast<size_t>(value) != m_state.index() || m_state.playing())
            m_state.setSlider(value);
    });
    playback->addWidget(m_slider, 1);
    m_position = new QLabel(this);
    m_position->setObjectName("position");
    m_position->setFont(EditorTheme::fontMono());
    playback->addWidget(m_position);
    column->addLayout(playback);

    m_action = new QLabel(this);
    m_action->setObjectName("action");
    m_action->setFont(EditorTheme::fontMono());
    m_action->setWordWrap(true);
    m_action->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_action);

    auto* commands = new QHBoxLayout();
    m_status = SpatialSheetParts::label(QString(), this, 10, QFont::Normal, true);
    m_status->setObjectName("status");
    commands->addWidget(m_status, 1);
    m_alternate = new QPushButton("Try Alternate Action", this);
    m_alternate->setObjectName("tryAlternate");
    connect(m_alternate, &QPushButton::clicked, this, [this] { m_state.tryAlternate(); });
    commands->addWidget(m_alternate);
    m_export = new QPushButton("Export MP4…", this);
    m_export->setObjectName("exportMP4");
    connect(m_export, &QPushButton::clicked, this, [this] { exportVideo(); });
    commands->addWidget(m_export);
    m_done = new QPushButton("Done", this);
    m_done->setObjectName("done");
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    commands->addWidget(m_done);
    column->addLayout(commands);

    // Set only after the widgets exist, because refresh() dereferences their pointers. The direct
    // call below fills them for the first time.
    m_state.onChange = [this] { refresh(); };
    refresh();
}

void SpatialDecisionRecordingSheet::exportVideo()
{
    SavePanelRequest request;
    request.allowedFileTypes = {"mp4"};
    request.proposedName = m_state.suggestedVideoName();
    const auto chosen = m_dialogs.runSavePanel(request);
    if (!chosen || chosen->empty())
        return;
    m_state.exportTo(*chosen);
}

void SpatialDecisionRecordingSheet::refresh()
{
    const auto& frames = m_state.recording().frames();
    // The picture is set only when the index reaches another frame, so refreshes that change just
    // text leave it alone. m_shownFrame starts at SIZE_MAX, which lets the first refresh load a
    // frame. An index past the frames keeps the last picture: going from 4 to 5 with 5 frames
    // leaves frame 4 on the camera.
    if (m_state.index() != m_shownFrame && m_state.index() < frames.size()) {
        m_shownFrame = m_state.index();
        m_camera->setUrl(frames[m_shownFrame]);
    }
    m_play->setText(m_state.playTitle());
    m_play->setEnabled(m_state.canScrub());
    m_slider->setEnabled(m_state.canScrub());
    {
        // setValue would emit valueChanged, and during playback the handler accepts every value,
        // so a redraw would come back as a scrub through setSlider.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(static_cast<int>(m_state.index()));
    }
    m_position->setText(qt(m_state.positionText()));
    m_action->setText(qt(m_state.actionText()));
    m_status->setText(qt(m_state.status()));
    // Without an alternate the button disappears; during an export it keeps its place but is
    // disabled.
    m_alternate->setVisible(m_state.alternate().has_value());
    m_alternate->setEnabled(!m_state.exporting());
    m_export->setEnabled(!m_state.exporting());
    m_done->setEnabled(!m_state.exporting());
}

} // namespace Solvarin
