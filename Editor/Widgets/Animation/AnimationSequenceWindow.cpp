/*
 * Builds the clip editing page and keeps its widgets in step with `AnimationSequenceWindowModel`,
 * which holds the state. Buttons, sliders and the event strip call the model, and the model
 * answers through two callbacks: `onChanged` leads to `rebuild`, `onPreviewChanged` to the lighter
 * `refreshPreview`. The frame of the page is built once in the constructor, while the clip rows
 * and event rows are replaced as a whole by each rebuild that shows the editor. The preview
 * picture needs a coordinator that this window owns and has to take down before its members go.
 */
#include "Widgets/Animation/AnimationSequenceWindow.h"

#include "UI/Animation/AnimationSequenceWindowModel.h"
#include "UI/State/EditorServices.h"
#include "UI/State/EditorState.h"
#include "Views/MetalDisplayView.h"
#include "Widgets/Animation/AnimationEventEditorDialog.h"
#include "Widgets/Animation/EventTimelineView.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"
#include "Widgets/World/ViewportPanel.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

// Sliders hold whole numbers, so the time slider counts thousandths of the clip: on a 2 s clip one
// step is 2 ms.
constexpr int kAswTimeSteps = 1000;
// The theme is read each time a part is built, as the other editor views do.
const char* aswPrimary()
{
    return EditorTheme::isDark ? "rgba(255,255,255,230)" : "rgba(0,0,0,217)";
}
const char* aswSecondary()
{
    return EditorTheme::isDark ? "rgba(255,255,255,143)" : "rgba(0,0,0,140)";
}
const char* aswHairline()
{
    return EditorTheme::isDark ? "rgba(255,255,255,19)" : "rgba(0,0,0,20)";
}
// Declarations without a selector. Callers wrap them in an id rule such as `#clipList { ... }`;
// set bare on a panel, the border and fill would also apply to its child widgets.
QString aswPanel()
{
    return QString("background: %1; border: 1px solid %2; border-radius: 10px;")
        .arg(EditorTheme::isDark ? "rgb(23,26,31)" : "rgb(247,250,252)", aswHairline());
}
/// The card fill at `alpha`.
QString aswCard(int alpha)
{
    // `alpha` runs from 0 to 255, so 128 is about half opaque.
    return EditorTheme::isDark ? QString("rgba(32,35,42,%1)").arg(alpha) : QString("rgba(230,235,245,%1)").arg(alpha);
}

// Clears background and border as well, so the label shows the fill it lies on. For `mono` the
// style hint lets Qt fall back to another fixed-width font where no family is called "monospace".
QLabel* aswLabel(const QString& text, double size, QFont::Weight weight, const char* colour, QWidget* parent,
    bool mono = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = WidgetHelpers::defaultFont(size, weight);
    if (mono) {
        font.setStyleHint(QFont::Monospace);
        font.setFamily("monospace");
    }
    label->setFont(font);
    label->setStyleSheet(QString("color: %1; background: transparent; border: none;").arg(colour));
    return label;
}

// The text doubles as the object name, and the name does not follow later text changes. A button
// whose caption changes, such as Play, is given a fixed name by the caller.
QPushButton* aswButton(const QString& text, QWidget* parent, bool prominent = false)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(text);
    button->setFont(WidgetHelpers::defaultFont(10, QFont::DemiBold));
    button->setStyleSheet(prominent
            ? "QPushButton { color: white; background: rgb(10,132,255); border-radius: 5px; padding: 3px 10px; }"
            : "QPushButton { color: rgba(255,255,255,230); background: rgba(255,255,255,26);"
              " border: 1px solid rgba(255,255,255,31); border-radius: 5px; padding: 3px 10px; }");
    return button;
}

// Text beyond 95 characters is cut off. A format with one conversion simply leaves `b` unused;
// "%.2f / %.2f" with 0.5 and 2 gives "0.50 / 2.00".
QString aswFormat(const char* format, double a, double b = 0.0)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return QString::fromUtf8(buffer);
}

} // namespace

AnimationSequenceWindow::AnimationSequenceWindow(
    EditorState& editor, bool visible, QWidget* parent, AnimationSequenceWindowModel::Hooks hooks)
    : QWidget(parent)
    , m_editor(editor)
    , m_model(std::make_unique<AnimationSequenceWindowModel>(editor, std::move(hooks)))
{
    setObjectName("animationSequenceWindow");
    setMinimumSize(640, 460);
    setAutoFillBackground(true);
    setStyleSheet(EditorTheme::isDark
            ? "#animationSequenceWindow { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
              "stop:0 rgb(14,16,19), stop:1 rgb(9,10,12)); }"
            : "#animationSequenceWindow { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
              "stop:0 rgb(235,240,250), stop:1 rgb(219,227,242)); }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(aswLabel("Animation Sequence", 14, QFont::DemiBold, aswPrimary(), this));
    // The placeholder and the editor page both live as long as the window; `rebuild` only switches
    // which of them the stack shows.
    auto* holder = new QWidget(this);
    m_stack = new QStackedLayout(holder);
    column->addWidget(holder, 1);
    m_empty = new WorkbenchEmptyState("film", "No Animation Clips", "Select an animated object to edit its clips.", holder);
    m_stack->addWidget(m_empty);

    m_editorRow = new QWidget(holder);
    auto* row = new QHBoxLayout(m_editorRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* clipPanel = new QFrame(m_editorRow);
    clipPanel->setObjectName("clipList");
    clipPanel->setStyleSheet(QString("#clipList { %1 }").arg(aswPanel()));
    clipPanel->setMaximumWidth(260);
    clipPanel->setMinimumWidth(160);
    m_clipColumn = new QVBoxLayout(clipPanel);
    m_clipColumn->setContentsMargins(10, 10, 10, 10);
    m_clipColumn->setSpacing(8);
    m_clipColumn->addWidget(aswLabel("Clips", 11, QFont::DemiBold, aswPrimary(), clipPanel));
    m_clipColumn->addStretch(1);
    // Aligned to the top, the panel is as tall as its clips need and does not stretch along the
    // timeline panel.
    row->addWidget(clipPanel, 0, Qt::AlignTop);

    auto* panel = new QFrame(m_editorRow);
    panel->setObjectName("timelinePanel");
    panel->setStyleSheet(QString("#timelinePanel { %1 }").arg(aswPanel()));
    auto* items = new QVBoxLayout(panel);
    items->setContentsMargins(12, 12, 12, 12);
    items->setSpacing(10);
    m_clipTitle = aswLabel("Clip", 12, QFont::DemiBold, aswPrimary(), panel);
    m_clipTitle->setObjectName("clipTitle");
    items->addWidget(m_clipTitle);

    items->addWidget(aswLabel("Preview", 10, QFont::DemiBold, aswSecondary(), panel));
    MetalView config;
    config.viewKind = RenderViewKind::Preview;
    // The preview target is synced before the play state is pushed, and the state is left out
    // while there is no active entity.
    config.onEngineReady = [this] {
        m_model->syncPreviewTarget();
        if (m_model->activeUUID && !m_model->activeUUID->empty())
            m_model->pushPreviewState(false);
    };
    m_coordinator = std::make_unique<MetalView::Coordinator>(config, ViewportPanel::makeServices(RenderViewKind::Preview));
    m_preview = makeMetalDisplayView(config, *m_coordinator, panel);
    m_preview->setObjectName("clipPreview");
    // Mouse events pass the picture by and go to the panel behind it, so the preview cannot be
    // operated with the mouse.
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    // 280 points high where the page has the room; the event rows below scroll, and on a short page the
    // picture gives way first so the strip stays in view.
    m_preview->setMinimumSize(200, 120);
    m_preview->setMaximumHeight(280);
    // Spare height is shared three to one between the picture and the scrolling event rows, until
    // the picture reaches its maximum.
    items->addWidget(m_preview, 3);

    auto* controls = new QFrame(panel);
    controls->setObjectName("previewControls");
    controls->setStyleSheet(QString("#previewControls { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                .arg(aswCard(128), aswHairline()));
    auto* controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(10, 10, 10, 10);
    controlColumn->setSpacing(8);
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->setSpacing(8);
    m_play = aswButton("Play", controls);
    m_play->setObjectName("previewPlay");
    connect(m_play, &QPushButton::clicked, this, [this] { m_model->togglePlay(); });
    buttonsRow->addWidget(m_play);
    QPushButton* restart = aswButton("Restart", controls);
    connect(restart, &QPushButton::clicked, this, [this] { m_model->restart(); });
    buttonsRow->addWidget(restart);
    m_loop = new QCheckBox("Loop", controls);
    m_loop->setObjectName("Loop");
    m_loop->setFont(WidgetHelpers::defaultFont(10, QFont::Medium));
    m_loop->setStyleSheet(QString("color: %1;").arg(aswPrimary()));
    connect(m_loop, &QCheckBox::toggled, this, [this](bool on) { m_model->setLooping(on); });
    buttonsRow->addWidget(m_loop);
    buttonsRow->addStretch(1);
    controlColumn->addLayout(buttonsRow);
    // Fills in the `slider` and `text` members through the references, so range, object name and
    // connection can only be set after the call. The lambda uses locals of the constructor by
    // reference and must not be kept.
    const auto sliderRow = [&](const char* caption, QSlider*& slider, QLabel*& text, int textWidth) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        QLabel* label = aswLabel(caption, 10, QFont::Medium, aswSecondary(), controls);
        label->setFixedWidth(42);
        line->addWidget(label);
        slider = new QSlider(Qt::Horizontal, controls);
        slider->setObjectName(caption);
        line->addWidget(slider, 1);
        text = aswLabel("", 9, QFont::Normal, aswSecondary(), controls, true);
        text->setFixedWidth(textWidth);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(text);
        controlColumn->addLayout(line);
    };
    sliderRow("Speed", m_speed, m_speedText, 42);
    // Hundredths, for speeds of 0.10 to 2.50. Setting the range lifts the slider from 0 to 10 and
    // emits a change; the connection is made afterwards, so this does not reach the model as a new
    // speed.
    m_speed->setRange(10, 250);
    m_speedText->setObjectName("speedText");
    connect(m_speed, &QSlider::valueChanged, this, [this](int value) { m_model->setSpeed(float(value) / 100.0f); });
    sliderRow("Time", m_time, m_timeText, 90);
    m_time->setRange(0, kAswTimeSteps);
    m_timeText->setObjectName("timeText");
    connect(m_time, &QSlider::valueChanged, this, [this](int value) {
        // The same lower bound as in `refreshPreview`, so that both directions use one scale. On a
        // 2 s clip, slider value 250 scrubs to 0.5 s.
        const float span = std::max(m_model->selectedDuration(), 0.01f);
        m_model->scrub(span * float(value) / float(kAswTimeSteps));
    });
    items->addWidget(controls);

    m_strip = new EventTimelineView(panel);
    // The strip names events by id and the model by index; an id that is no longer in the list is
    // ignored.
    m_strip->onSelectEvent = [this](uint64_t id) {
        if (const std::optional<size_t> index = m_model->events.indexOf(id)) {
            m_model->loadDraft(*index);
            refreshPreview();
        }
    };
    m_strip->onMoveEvent = [this](uint64_t id, float time, bool commit) { m_model->moveEvent(id, time, commit); };
    items->addWidget(m_strip);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    QPushButton* add = aswButton("Add Event...", panel);
    connect(add, &QPushButton::clicked, this, [this] { runAddDialog(); });
    actions->addWidget(add);
    QPushButton* save = aswButton("Save Events", panel, true);
    connect(save, &QPushButton::clicked, this, [this] { m_model->commitEvents(); });
    actions->addWidget(save);
    actions->addStretch(1);
    items->addLayout(actions);
    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName("eventRows");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A small minimum lets the rows give up nearly all their height on a short page, where they
    // can still be scrolled.
    scroll->setMinimumHeight(24);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    // The viewport is a widget of its own, and its background would cover the panel's fill.
    scroll->viewport()->setAutoFillBackground(false);
    auto* rowsHolder = new QWidget(scroll);
    rowsHolder->setStyleSheet("background: transparent;");
    m_eventColumn = new QVBoxLayout(rowsHolder);
    m_eventColumn->setContentsMargins(0, 0, 0, 0);
    m_eventColumn->addStretch(1);
    scroll->setWidget(rowsHolder);
    items->addWidget(scroll, 1);
    row->addWidget(panel, 1);
    m_stack->addWidget(m_editorRow);

    // The callbacks are set only now because they use the widgets made above. The model learns
    // whether the page is visible before `appear`, and the last `rebuild` fills the page even if
    // neither call reported a change.
    m_model->onChanged = [this] { rebuild(); };
    m_model->onPreviewChanged = [this] { refreshPreview(); };
    m_model->setVisible(visible);
    m_model->appear();
    rebuild();
}

AnimationSequenceWindow::~AnimationSequenceWindow()
{
    // Cleared first, so that whatever `disappear` changes cannot call back into a window that is
    // being destroyed.
    m_model->onChanged = nullptr;
    m_model->onPreviewChanged = nullptr;
    m_model->disappear();
    // Has to happen here: members are destroyed before the base class deletes the child widgets,
    // so the view would otherwise outlive its coordinator.
    if (m_preview && m_coordinator)
        dismantleMetalDisplayView(*m_preview, *m_coordinator);
}

void AnimationSequenceWindow::setPageVisible(bool visible)
{
    m_model->setVisible(visible);
}

// While the placeholder shows, the clip and event rows are left as they were; they are made anew
// by the first rebuild that shows the editor again.
void AnimationSequenceWindow::rebuild()
{
    const bool editing = m_model->showsEditor();
    m_stack->setCurrentWidget(editing ? m_editorRow : m_empty);
    if (!editing)
        return;
    const AnimationClipInfo* clip = m_model->selectedClip();
    m_clipTitle->setText(qt(clip ? clip->name : "Clip"));
    rebuildClipList();
    rebuildEventRows();
    refreshPreview();
}

void AnimationSequenceWindow::rebuildClipList()
{
    if (m_clipRows) {
        // Hidden at once and deleted later for the same reason as the event rows: a click on one
        // of these buttons may be what led here.
        m_clipRows->hide();
        m_clipRows->deleteLater();
    }
    m_clipRows = new QWidget(m_clipColumn->parentWidget());
    m_clipRows->setStyleSheet("background: transparent;");
    auto* rows = new QVBoxLayout(m_clipRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (size_t i = 0; i < m_model->clips.size(); ++i) {
        const AnimationClipInfo& clip = m_model->clips[i];
        auto* button = new QPushButton(m_clipRows);
        button->setObjectName(qt("clip:" + clip.name));
        button->setFlat(true);
        button->setStyleSheet(QString("QPushButton { text-align: left; border-radius: 8px; background: %1; }")
                                  .arg(i == m_model->selectedClipIndex ? "rgba(48,176,199,51)" : "transparent"));
        auto* text = new QVBoxLayout(button);
        text->setContentsMargins(8, 6, 8, 6);
        text->setSpacing(2);
        text->addWidget(aswLabel(qt(clip.name), 11, QFont::Medium, aswPrimary(), button));
        QLabel* length = aswLabel(qt(clip.lengthText()), 9, QFont::Normal, aswSecondary(), button, true);
        length->setObjectName("clipLength");
        text->addWidget(length);
        // A push button takes its size hint from its own text and icon, not from a layout inside
        // it, so the room for the two lines is set by hand. The labels do not handle mouse
        // presses, which therefore reach the button.
        button->setMinimumHeight(44);
        // The index is good only for the list this row was built from; a rebuild makes new buttons
        // with new indices.
        connect(button, &QPushButton::clicked, this, [this, i] { m_model->selectClip(i); });
        rows->addWidget(button);
    }
    // Index 1 is right below the "Clips" heading and above the stretch. The old rows may still be
    // in the layout, but being hidden they take no space.
    m_clipColumn->insertWidget(1, m_clipRows);
}

void AnimationSequenceWindow::rebuildEventRows()
{
    if (m_eventRows) {
        // A click on a row calls `rebuild` directly, so the sender of the running signal is among
        // these widgets. Deleting them here would destroy the button in the middle of its own
        // click.
        m_eventRows->hide();
        m_eventRows->deleteLater();
    }
    m_eventRows = new QWidget(m_eventColumn->parentWidget());
    m_eventRows->setStyleSheet("background: transparent;");
    auto* rows = new QVBoxLayout(m_eventRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    const std::vector<SequenceEvent>& events = m_model->events.events;
    if (events.empty())
        rows->addWidget(aswLabel("No notify events yet.", 10, QFont::Normal, aswSecondary(), m_eventRows));
    for (size_t i = 0; i < events.size(); ++i) {
        const SequenceEvent& event = events[i];
        auto* card = new QFrame(m_eventRows);
        // The rule is tied to this card's id, so its border stays off the labels and buttons
        // inside. Rule and object name must agree: for `i` = 2 both say `event2`.
        card->setStyleSheet(QString("#event%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                                .arg(i)
                                .arg(aswCard(115), aswHairline()));
        card->setObjectName(QString("event%1").arg(i));
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        auto* pick = new QPushButton(card);
        pick->setFlat(true);
        pick->setObjectName(qt("select:" + event.eventTag));
        pick->setStyleSheet("QPushButton { background: transparent; border: none; text-align: left; }");
        auto* text = new QVBoxLayout(pick);
        text->setContentsMargins(0, 0, 0, 0);
        text->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(aswLabel(qt(event.eventTag.empty() ? "(no tag)" : event.eventTag), 10, QFont::DemiBold, aswPrimary(), pick));
        head->addWidget(aswLabel(qt(event.eventType.empty() ? "-" : event.eventType), 8, QFont::Normal, aswSecondary(), pick, true));
        head->addWidget(aswLabel(aswFormat("%.3fs", double(event.time)), 8, QFont::Normal, aswSecondary(), pick, true));
        head->addStretch(1);
        text->addLayout(head);
        const std::string file = event.payload.empty() ? "No audio clip" : std::string(EventTimelineLayout::payloadFileName(event.payload));
        text->addWidget(aswLabel(qt(file), 9, QFont::Normal, aswSecondary(), pick));
        pick->setMinimumHeight(34);
        // The "Selected" mark is built into the rows, so moving it from one card to another takes
        // a full rebuild.
        connect(pick, &QPushButton::clicked, this, [this, i] {
            m_model->loadDraft(i);
            rebuild();
        });
        line->addWidget(pick, 1);
        // With nothing selected the optional is empty and equals no index, so no card gets the
        // mark.
        if (m_model->events.selectedIndex == i) {
            QLabel* selected = aswLabel("Selected", 8, QFont::DemiBold, "rgb(48,176,199)", card);
            selected->setObjectName("selectedMark");
            line->addWidget(selected);
        }
        QPushButton* preview = aswButton("Preview", card);
        // Captures a copy of the event, so the button plays it as it was when the row was built
        // and does not depend on the list. Select, Edit and Delete capture the index instead.
        connect(preview, &QPushButton::clicked, this, [this, event] { m_model->triggerPreviewAudio(event); });
        line->addWidget(preview);
        QPushButton* edit = aswButton("Edit...", card, true);
        connect(edit, &QPushButton::clicked, this, [this, i] { runEditDialog(i); });
        line->addWidget(edit);
        auto* trash = new QPushButton(card);
        trash->setObjectName("Delete");
        trash->setToolTip("Delete");
        trash->setFlat(true);
        trash->setIcon(EditorSymbols::icon("trash", QColor(255, 69, 58)));
        trash->setStyleSheet("QPushButton { background: transparent; border: none; padding: 2px 4px; }");
        connect(trash, &QPushButton::clicked, this, [this, i] { m_model->deleteEvent(i); });
        line->addWidget(trash);
        rows->addWidget(card);
    }
    // The stretch stays last.
    m_eventColumn->insertWidget(0, m_eventRows);
}

// Carries the model's preview state into the controls and the strip without touching the rows,
// which makes it cheap enough to follow a moving preview time.
void AnimationSequenceWindow::refreshPreview()
{
    const float duration = m_model->selectedDuration();
    m_play->setText(m_model->isPreviewPlaying ? "Pause" : "Play");
    {
        // Setting a value emits the same signals as a user's change. Unblocked, the rounded slider
        // value would go back to the model as a scrub: 0.3337 s of a 1 s clip would come back as
        // 0.334 s.
        const QSignalBlocker blockLoop(m_loop);
        const QSignalBlocker blockSpeed(m_speed);
        const QSignalBlocker blockTime(m_time);
        m_loop->setChecked(m_model->isPreviewLooping);
        // The cast cuts off decimals, so adding 0.5 rounds to the nearest step: 2.499 gives 250,
        // not 249. The slider stops at its ends for speeds outside its range, while the text
        // beside it shows the model's number.
        m_speed->setValue(int(m_model->previewSpeed * 100.0f + 0.5f));
        // The lower bound avoids a division by zero for a clip without length, and the clamp keeps
        // a time past the end at the right edge. At 0.5 s of a 2 s clip the fraction is 0.25 and
        // the slider stands at 250.
        const float span = std::max(duration, 0.01f);
        const float fraction = std::clamp(m_model->previewTime / span, 0.0f, 1.0f);
        m_time->setValue(int(fraction * float(kAswTimeSteps) + 0.5f));
    }
    m_speedText->setText(aswFormat("%.2fx", double(m_model->previewSpeed)));
    m_timeText->setText(aswFormat("%.2f / %.2f", double(m_model->previewTime), double(duration)));
    const std::optional<size_t> selected = m_model->events.selectedIndex;
    const std::vector<SequenceEvent>& events = m_model->events.events;
    std::optional<uint64_t> selectedID;
    // An index past the end of the list counts as no selection, so the strip gets no id rather
    // than a read out of bounds.
    if (selected && *selected < events.size())
        selectedID = events[*selected].id;
    m_strip->setState(events, duration, m_model->previewTime, selectedID);
}

// The model supplies title, starting event and duration, and gets back the edited event, or none
// after Cancel. The closure keeps the widgets on this side, and lengths of audio files are asked
// from the model while the result is put together.
void AnimationSequenceWindow::runAddDialog()
{
    m_model->presentAddEventDialog([this](const std::string& title, const SequenceEvent& initial, float duration) {
        return AnimationEventEditorDialog::runModal(title, initial, duration,
            [this](const std::string& path) { return m_model->audioDurationOf(path); },
            m_editor.dialogs(), this);
    });
}

// `index` is the position the row had when it was built and goes to the model unchanged; the
// dialog itself sees only the event it is handed.
void AnimationSequenceWindow::runEditDialog(size_t index)
{
    m_model->presentEditEventDialog(index, [this](const std::string& title, const SequenceEvent& initial, float duration) {
        return AnimationEventEditorDialog::runModal(title, initial, duration,
            [this](const std::string& path) { return m_model->audioDurationOf(path); },
            m_editor.dialogs(), this);
    });
}

} // namespace Solvarin
