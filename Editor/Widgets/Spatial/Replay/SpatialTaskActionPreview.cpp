/*
 * Lets the user build a sequence of task actions, run it, and look at the replayed result step by
 * step. Each time the view is shown it reads the bundle's action contract in the background and
 * hands it to `m_state` on the main thread. Every control then follows one path: change `m_state`,
 * then call `refresh()`, which redraws from it. A run goes to the workbench model, and its
 * published result comes back through the watcher into `refresh()` and `rebuildResult()`. The
 * parameter editors and the result are rebuilt only when their subject changes, because a rebuild
 * would lose the typing focus or read the frame images again.
 */
#include "Widgets/Spatial/Replay/SpatialTaskActionPreview.h"

#include "Widgets/Spatial/SpatialReplayParts.h"
#include "Widgets/Spatial/SpatialSheetParts.h"

#include "Spatial/Tools/SpatialRandomUUID.h"
#include "Spatial/Runs/SpatialVisionTask.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;
namespace Parts = SpatialSheetParts;
namespace Replay = SpatialReplayParts;
using Kind = SpatialActionContract::Action::Parameter::Kind;

namespace {

/// Empties a layout; its widgets go later, since one of them may be sending the signal that asked for it.
void previewViewClear(QLayout* layout)
{
    // `takeAt(0)` hands over ownership of the item, so the loop ends when the layout is empty and
    // each item is deleted here. Spacers have neither widget nor layout and just go with their
    // item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Taken out of the parent at once, so the old widget is no longer among its children
            // while it waits for the event loop to delete it.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        else if (QLayout* inner = item->layout())
            previewViewClear(inner);
        // Deleting an inner layout does not delete the widgets it arranged, which is why the
        // recursion above has to empty it first.
        delete item;
    }
}

} // namespace

// --- parameter editors -----------------------------------------------------------------------------------

SpatialTaskActionFields::SpatialTaskActionFields(
    const SpatialActionContract::Action& action, Read text, Write write, QWidget* parent)
    : QWidget(parent)
{
    setObjectName("actionFields");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* description = Parts::label(qt(action.description), this, 10, QFont::Normal, true);
    description->setObjectName("actionDescription");
    column->addWidget(description);
    for (const auto& [name, parameter] : action.parameters) {
        const QString label = qt(name);
        const std::string key = name;
        auto* row = new QHBoxLayout;
        row->addWidget(Parts::label(label, this));
        switch (parameter.type) {
        case Kind::integer:
        case Kind::number: {
            auto* field = new QLineEdit(qt(text(key)), this);
            field->setObjectName(qt("parameter:" + key));
            field->setPlaceholderText(label);
            // `textEdited` fires for the user's typing and not for text set by code. The raw text
            // is passed on as typed, so an unfinished entry such as "-" reaches the state too, and
            // whether it is valid is not decided here.
            connect(field, &QLineEdit::textEdited, this, [write, key](const QString& typed) { write(key, typed.toStdString()); });
            row->addWidget(field, 1);
            // The range is shown as a hint only when both ends are known; it does not limit what
            // can be typed.
            if (parameter.min && parameter.max) {
                auto* bounds = Parts::label(qt(SpatialTaskActionPreviewState::numberText(*parameter.min) + " \u2026 "
                                                + SpatialTaskActionPreviewState::numberText(*parameter.max)),
                    this, 10, QFont::Normal, true);
                bounds->setObjectName(qt("bounds:" + key));
                row->addWidget(bounds);
            }
            break;
        }
        case Kind::choice: {
            auto* picker = new QComboBox(this);
            picker->setObjectName(qt("parameter:" + key));
            const std::vector<std::string> values = parameter.values.value_or(std::vector<std::string> {});
            for (const auto& value : values)
                picker->addItem(qt(value));
            const auto current = std::find(values.begin(), values.end(), text(key));
            // The distance from the start is the index: with values a, b, c and the text "b" it is
            // 1. A text outside the list gives -1, which shows an empty picker instead of a choice
            // the state does not hold.
            picker->setCurrentIndex(current == values.end() ? -1 : int(current - values.begin()));
            // `activated` reports choices by the user only. The lambda keeps its own copy of the
            // values, so it does not depend on the contract the parameter came from.
            connect(picker, &QComboBox::activated, this, [write, key, values](int index) {
                if (index >= 0 && size_t(index) < values.size())
                    write(key, values[size_t(index)]);
            });
            row->addWidget(picker);
            row->addStretch(1);
            break;
        }
        case Kind::boolean: {
            auto* toggle = new QCheckBox(label, this);
            toggle->setObjectName(qt("parameter:" + key));
            // Any text other than "true" shows as unchecked. The check mark is set before the
            // connection is made, so building the editor writes nothing back.
            toggle->setChecked(text(key) == "true");
            connect(toggle, &QCheckBox::toggled, this, [write, key](bool on) { write(key, on ? "true" : "false"); });
            delete row;
            row = new QHBoxLayout;
            row->addWidget(toggle);
            row->addStretch(1);
            break;
        }
        }
        column->addLayout(row);
    }
}

// --- observation frame -----------------------------------------------------------------------------------

/// The frame's image on its dark rounded ground, scaled to fit with nearest-neighbour sampling.
class SpatialPlaytestFrame::Picture final : public QWidget {
public:
    // The height is fixed, so the before and after pictures are equally tall whatever the size of
    // their images.
    explicit Picture(QWidget* parent) : QWidget(parent) { setFixedHeight(156); }
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(ground, QColor(0, 0, 0, 56));
        // Without an image the dark ground is still painted and nothing else.
        if (image.isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The largest size that fits without distortion, centred below. A 320 by 240 image in a
        // 400 by 156 widget becomes 208 by 156 and starts at x = (400 - 208) / 2 = 96, y = 0.
        const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
        // Clipping to the ground's path gives the image the same rounded corners.
        painter.setClipPath(ground);
        painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted), image);
    }
};

// Shows the title and the structured observation at once; the picture stays hidden until its file
// has been read and decoded. A frame without an image stops early and starts no read.
SpatialPlaytestFrame::SpatialPlaytestFrame(const QString& title, const SpatialTaskPreviewResult::Frame& frame, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = Parts::label(title, this, 11, QFont::DemiBold);
    heading->setObjectName("frameTitle");
    column->addWidget(heading);
    m_picture = new Picture(this);
    m_picture->setObjectName("frameImage");
    m_picture->setAccessibleName(title);
    m_picture->setVisible(false);
    column->addWidget(m_picture);
    auto* observation = Replay::monospaced(qt(frame.observation), nullptr);
    observation->setObjectName("observationText");
    column->addWidget(Replay::disclosure("Structured observation", observation, "structuredObservation", this));
    // Beside a taller neighbour the frame keeps to the top.
    column->addStretch(1);
    if (!frame.image)
        return;
    // The file is read off the main thread, within the bound of recorded camera frames; a view gone
    // meanwhile takes nothing.
    m_loading = true;
    // The guarded pointer is passed through the worker but followed on the main thread only, where
    // widgets are destroyed, so the check and the use cannot be separated by a deletion.
    QPointer<SpatialPlaytestFrame> self(this);
    const QString path = qt(frame.image->string());
    QThreadPool::globalInstance()->start([self, path] {
        QImage image;
        // An empty, missing or oversized file is never opened, and the read is capped as well, so
        // a file that grows after the size check still cannot exceed the limit. In these cases,
        // and when decoding fails, `image` stays null.
        QFile file(path);
        if (file.size() > 0 && uintmax_t(file.size()) <= SpatialRecordedCamera::kFrameLimitBytes
            && file.open(QIODevice::ReadOnly))
            image.loadFromData(file.read(qint64(SpatialRecordedCamera::kFrameLimitBytes)));
        // Posted to the application object and not to the frame, because the frame may be gone by
        // then. The queued call runs on the main thread, the only one that may touch widgets.
        QMetaObject::invokeMethod(qApp, [self, image] {
            if (!self)
                return;
            self->m_loading = false;
            self->m_image = image;
            self->m_picture->image = image;
            // A null image leaves the picture hidden, so a failed read shows just the title and
            // the observation. Loading counts as finished either way.
            self->m_picture->setVisible(!image.isNull());
            self->m_picture->update();
        }, Qt::QueuedConnection);
    });
}

// --- action preview --------------------------------------------------------------------------------------

SpatialTaskActionPreview::SpatialTaskActionPreview(
    SpatialWorkbenchModel& model, EditorScheduler& scheduler, std::filesystem::path bundle, QWidget* parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_bundle(std::move(bundle)), m_watch(this, [this] { refresh(); })
{
    setObjectName("actionPreview");
    openFile = [](const std::filesystem::path& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(qt(file.string()))); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* progress = new QProgressBar(this);
    progress->setObjectName("contractLoading");
    progress->setRange(0, 0);
    progress->setFixedSize(40, 8);
    progress->setTextVisible(false);
    m_loading = progress;
    column->addWidget(m_loading);
    m_failed = Parts::label(SpatialTaskActionPreviewState::kContractUnreadable, this);
    m_failed->setObjectName("contractFailed");
    Replay::orange(m_failed);
    column->addWidget(m_failed);

    m_loaded = new QWidget(this);
    m_loaded->setObjectName("previewForm");
    auto* form = new QVBoxLayout(m_loaded);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    auto* selection = new QHBoxLayout;
    selection->addWidget(Parts::label("Seed", m_loaded));
    m_seed = new QComboBox(m_loaded);
    m_seed->setObjectName("seed");
    // `activated` is used because `refresh()` refills this picker and sets its index in code,
    // which must not count as a choice. The index is checked against the contract held now, not
    // the one the list was filled from.
    connect(m_seed, &QComboBox::activated, this, [this](int index) {
        if (m_state.contract && index >= 0 && size_t(index) < m_state.contract->seeds.size())
            m_state.seed = m_state.contract->seeds[size_t(index)];
        refresh();
    });
    selection->addWidget(m_seed);
    selection->addWidget(Parts::label("Action", m_loaded));
    m_action = new QComboBox(m_loaded);
    m_action->setObjectName("action");
    connect(m_action, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_state.selectAction(m_action->itemText(index).toStdString());
        // Forgetting which action the fields belong to forces new editors even when the same
        // action is picked again, so they start from the values the state holds after the
        // selection.
        m_fieldsFor.clear();
        refresh();
    });
    selection->addWidget(m_action);
    selection->addStretch(1);
    m_add = Replay::button("Add Action", "addAction", m_loaded, "plus");
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The state receives the generator for the new draft's identifier. The sequence rows later
        // find their draft by that identifier.
        m_state.add(randomUUIDText);
        refresh();
    });
    selection->addWidget(m_add);
    form->addLayout(selection);
    m_fieldsHost = new QVBoxLayout;
    m_fieldsHost->setContentsMargins(0, 0, 0, 0);
    form->addLayout(m_fieldsHost);

    m_sequence = new QWidget(m_loaded);
    m_sequence->setObjectName("sequenceEditor");
    m_sequence->setAutoFillBackground(true);
    QPalette ground = m_sequence->palette();
    ground.setColor(QPalette::Window, WidgetHelpers::rgb(0.085, 0.094, 0.112));
    m_sequence->setPalette(ground);
    auto* inset = new QVBoxLayout(m_sequence);
    inset->setContentsMargins(10, 10, 10, 10);
    m_sequenceScroll = new QScrollArea(m_sequence);
    m_sequenceScroll->setObjectName("sequenceScroll");
    m_sequenceScroll->setWidgetResizable(true);
    m_sequenceScroll->setFrameShape(QFrame::NoFrame);
    auto* rows = new QWidget(m_sequenceScroll);
    m_sequenceRows = new QVBoxLayout(rows);
    m_sequenceRows->setContentsMargins(0, 0, 0, 0);
    m_sequenceRows->setSpacing(6);
    m_sequenceScroll->setWidget(rows);
    inset->addWidget(m_sequenceScroll);
    form->addWidget(m_sequence);

    auto* runRow = new QHBoxLayout;
    m_count = Parts::label("", m_loaded, 11, QFont::Normal, true);
    m_count->setObjectName("sequenceCount");
    runRow->addWidget(m_count);
    runRow->addStretch(1);
    m_run = Replay::button("", "runPreview", m_loaded);
    Replay::tintTeal(m_run);
    connect(m_run, &QPushButton::clicked, this, [this] {
        // Without a runnable list of actions nothing is started, and the click merely redraws.
        if (const auto actions = m_state.runActions())
            m_model.previewCustomTask(m_bundle, m_state.seed, *actions);
        refresh();
    });
    runRow->addWidget(m_run);
    form->addLayout(runRow);

    m_result = new QWidget(m_loaded);
    m_result->setObjectName("previewResult");
    m_resultHost = new QVBoxLayout(m_result);
    m_resultHost->setContentsMargins(0, 0, 0, 0);
    m_resultHost->setSpacing(10);
    form->addWidget(m_result);
    column->addWidget(m_loaded);
    column->addStretch(1);

    // The benchmark status is watched as well as the result, so the controls are redrawn when
    // either changes.
    m_watch.watch(model.customTaskPreview).watch(model.benchmarkStatus);
    refresh();
}

// Tells a contract read still on its way that the view is gone. The flag is shared, so it outlives
// the view for as long as a pending read holds it.
SpatialTaskActionPreview::~SpatialTaskActionPreview()
{
    *m_alive = false;
}

// Runs on every showing, so a contract changed on disk while the view was hidden is picked up when
// it appears again.
void SpatialTaskActionPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void SpatialTaskActionPreview::load()
{
    // The read runs in the background; a view gone meanwhile drops its result.
    std::shared_ptr<bool> alive = m_alive;
    // The scheduler and the bundle path are copied into the task, because the background part must
    // not reach through `this`, which may be destroyed while the file is read.
    EditorScheduler* scheduler = &m_scheduler;
    const std::filesystem::path bundle = m_bundle;
    m_scheduler.postBackground(QueuePriority::Utility, [this, alive, scheduler, bundle] {
        auto read = SpatialActionContract::read(bundle);
        std::optional<SpatialActionContract> contract;
        // A failed read leaves `contract` empty, and the state is still told, so that the wait
        // ends in either case.
        if (read)
            contract = std::move(read).value();
        scheduler->postMain([this, alive, contract = std::move(contract)]() mutable {
            // Tested on the main thread, where the destructor also clears the flag, so the view
            // cannot disappear between the test and the lines below. Until this test `this` is
            // carried along but not used.
            if (!*alive)
                return;
            m_state.loaded(std::move(contract));
            // The new contract may define the same action with other parameters, so the editors
            // are rebuilt even if the action's name is unchanged.
            m_fieldsFor.clear();
            refresh();
        });
    });
}

// Keeps the current editors while the selected action stays the same. Each keystroke ends in
// `refresh()` and so comes through here; rebuilding would destroy the field being typed into,
// together with its cursor.
void SpatialTaskActionPreview::rebuildFields()
{
    const std::string key = m_state.contract ? m_state.selectedAction : std::string();
    if (m_fields && key == m_fieldsFor)
        return;
    m_fieldsFor = key;
    // Deleted at once and not later. An edit inside the fields leaves the action unchanged and
    // returns above, so the editor that sent the signal is not the one destroyed.
    delete m_fields;
    m_fields = nullptr;
    if (!m_state.contract)
        return;
    const auto found = m_state.contract->actions.find(m_state.selectedAction);
    if (found == m_state.contract->actions.end())
        return;
    // The state serves as the store for both directions: it supplies the starting texts, and each
    // edit is written back under the parameter's name. The redraw after a write updates whether
    // the action can be added.
    m_fields = new SpatialTaskActionFields(
        found->second, [this](const std::string& name) { return m_state.text(name); },
        [this](const std::string& name, const std::string& text) {
            m_state.values[name] = text;
            refresh();
        },
        m_loaded);
    m_fieldsHost->addWidget(m_fields);
}

// Rebuilds all rows on every refresh, as they hold no input of their own. This can run inside a
// row button's click, which is why the old rows are deleted later and not here.
void SpatialTaskActionPreview::rebuildSequence()
{
    previewViewClear(m_sequenceRows);
    const auto& sequence = m_state.sequence;
    QWidget* host = m_sequenceScroll->widget();
    for (size_t index = 0; index < sequence.size(); ++index) {
        const auto& draft = sequence[index];
        auto* row = new QWidget(host);
        row->setObjectName(qt("sequenceRow:" + std::to_string(index)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* position = Parts::label(QString::number(index + 1), row, 10, QFont::Normal, true);
        position->setWordWrap(false);
        line->addWidget(position);
        auto* name = Parts::label(qt(draft.name), row);
        name->setWordWrap(false);
        line->addWidget(name);
        auto* summary = Parts::label(qt(draft.parameters), row, 10, QFont::Normal, true);
        summary->setWordWrap(false);
        line->addWidget(summary, 1);
        auto* up = Replay::iconButton("chevron.up", "Move action up", "moveUp", row);
        // The ends of the list cannot move outward. With three rows, the first (index 0) has no
        // way up, and the last (index 2) has no way down because 2 + 1 is not below 3.
        up->setEnabled(index > 0);
        auto* down = Replay::iconButton("chevron.down", "Move action down", "moveDown", row);
        down->setEnabled(index + 1 < sequence.size());
        auto* trash = Replay::iconButton("trash", "Remove action", "removeAction", row);
        const std::string id = draft.id;
        // Looks the draft up by identifier at the time of the click, since its position may have
        // changed after the row was built. If it is no longer in the sequence, the button does
        // nothing but redraw.
        auto at = [this, id]() -> std::optional<size_t> {
            for (size_t i = 0; i < m_state.sequence.size(); ++i)
                if (m_state.sequence[i].id == id)
                    return i;
            return std::nullopt;
        };
        connect(up, &QToolButton::clicked, this, [this, at] {
            if (const auto i = at())
                m_state.moveUp(*i);
            refresh();
        });
        connect(down, &QToolButton::clicked, this, [this, at] {
            if (const auto i = at())
                m_state.moveDown(*i);
            refresh();
        });
        connect(trash, &QToolButton::clicked, this, [this, at] {
            if (const auto i = at())
                m_state.remove(*i);
            refresh();
        });
        line->addWidget(up);
        line->addWidget(down);
        line->addWidget(trash);
        m_sequenceRows->addWidget(row);
    }
    // Takes up spare height so that the rows stay at the top. It is cleared along with them, so
    // each rebuild has to add it again.
    m_sequenceRows->addStretch(1);
    m_sequenceScroll->setFixedHeight(SpatialTaskActionPreviewState::sequenceHeight(sequence.size()));
}

// Shows the model's latest preview if it belongs to this bundle. A rebuild creates new frames, and
// each of them reads its image file again, so it happens only when the result or the shown step
// differs from what is on screen.
void SpatialTaskActionPreview::rebuildResult()
{
    const auto& published = m_model.customTaskPreview();
    // The model holds one published preview, which may have come from another bundle's view; such
    // a result is not shown here.
    const bool shows = published && published->bundle == m_bundle;
    // The address of the result's files object stands for the result, which avoids comparing
    // contents. It is compared and never followed.
    const void* identity = shows ? static_cast<const void*>(published->files.get()) : nullptr;
    const size_t step = shows ? m_state.shownStep(*published) : SIZE_MAX;
    // Set before the early return, so visibility is right even when the content stays as it is.
    m_result->setVisible(shows);
    if (identity == m_shownResult && step == m_shownStep)
        return;
    m_shownResult = identity;
    m_shownStep = step;
    previewViewClear(m_resultHost);
    if (!shows)
        return;
    const SpatialTaskPreviewResult& result = *published;
    const auto& shown = result.steps[step];

    auto* divider = new QFrame(m_result);
    divider->setFrameShape(QFrame::HLine);
    m_resultHost->addWidget(divider);
    auto* header = new QHBoxLayout;
    auto* title = Parts::label(EditorSymbols::glyph("checkmark.circle") + " Replay matched · Seed " + qt(result.seed), m_result, 13,
        QFont::DemiBold);
    title->setObjectName("resultTitle");
    header->addWidget(title, 1);
    auto* open = Replay::button("Open Playtest Report", "openPlaytestReport", m_result, "arrow.up.right.square");
    const std::filesystem::path report = result.files->directory() / "preview" / "report.html";
    connect(open, &QPushButton::clicked, this, [this, report] { openFile(report); });
    header->addWidget(open);
    m_resultHost->addLayout(header);
    auto* summary = Parts::label(qt(SpatialTaskActionPreviewState::summary(result)), m_result, 11, QFont::Normal, true);
    summary->setObjectName("resultSummary");
    m_resultHost->addWidget(summary);

    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(Parts::label("Step", m_result));
    auto* picker = new QComboBox(m_result);
    picker->setObjectName("step");
    for (const auto& label : SpatialTaskActionPreviewState::stepLabels(result))
        picker->addItem(qt(label));
    picker->setCurrentIndex(int(step));
    // Choosing a step changes `m_state`, and the refresh rebuilds this whole section, including
    // the picker sending the signal. Deferred deletion in `previewViewClear()` keeps it alive
    // until the handler has returned.
    connect(picker, &QComboBox::activated, this, [this](int index) {
        m_state.selectedStep = index;
        refresh();
    });
    stepRow->addWidget(picker);
    stepRow->addStretch(1);
    auto* reward = Parts::label(qt("Step reward " + SpatialTaskActionPreviewState::numberText(shown.reward)), m_result);
    reward->setObjectName("stepReward");
    reward->setWordWrap(false);
    stepRow->addWidget(reward);
    m_resultHost->addLayout(stepRow);
    if (!shown.reason.empty()) {
        auto* reason = Parts::label(qt(shown.reason), m_result);
        reason->setObjectName("stepReason");
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_resultHost->addWidget(reason);
    }
    auto* frames = new QHBoxLayout;
    frames->setSpacing(12);
    // The state decides which frame counts as the one before the action, while the frame after it
    // comes from the step itself.
    auto* before = new SpatialPlaytestFrame("Before action", m_state.beforeFrame(result), m_result);
    before->setObjectName("beforeFrame");
    auto* after = new SpatialPlaytestFrame("After action", shown.frame, m_result);
    after->setObjectName("afterFrame");
    frames->setAlignment(Qt::AlignTop);
    // With their own widths ignored and equal stretch, both frames are equally wide whatever they
    // contain: a row of 612 less the spacing of 12 gives 300 each.
    before->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    after->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    frames->addWidget(before, 1);
    frames->addWidget(after, 1);
    m_resultHost->addLayout(frames);
    auto* arguments = Replay::monospaced(qt(shown.arguments), nullptr);
    arguments->setObjectName("actionArguments");
    m_resultHost->addWidget(Replay::disclosure("Action arguments", arguments, "actionArgumentsToggle", m_result));
}

void SpatialTaskActionPreview::refresh()
{
    // Filling the controls must not start a second pass inside the first; a nested call is
    // dropped.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const bool loaded = m_state.contract.has_value();
    // Exactly one of the three areas is visible: the busy bar until the read ends, the message
    // after a failure, otherwise the form.
    m_loading->setVisible(!loaded && !m_state.failedToLoad);
    m_failed->setVisible(m_state.failedToLoad);
    m_loaded->setVisible(loaded && !m_state.failedToLoad);
    if (loaded) {
        const auto& contract = *m_state.contract;
        // Refilled on each pass without blocking signals, because the handlers listen to
        // `activated`, which changes made in code do not emit. With seeds 7, 11 and 42 and 11 in
        // the state, index 1 is selected.
        m_seed->clear();
        for (size_t i = 0; i < contract.seeds.size(); ++i) {
            m_seed->addItem(QString::number(qulonglong(contract.seeds[i])));
            if (contract.seeds[i] == m_state.seed)
                m_seed->setCurrentIndex(int(i));
        }
        m_action->clear();
        for (const auto& [name, action] : contract.actions) {
            m_action->addItem(qt(name));
            // The item just added is the last one, so its index is the count less one.
            if (name == m_state.selectedAction)
                m_action->setCurrentIndex(m_action->count() - 1);
        }
        m_add->setEnabled(m_state.canAdd());
        rebuildFields();
        m_sequence->setVisible(!m_state.sequence.empty());
        rebuildSequence();
        m_count->setVisible(!m_state.sequence.empty());
        m_count->setText(qt(m_state.countText()));
        m_run->setText(EditorSymbols::glyph("play.fill") + " " + m_state.runTitle());
        m_run->setEnabled(m_state.canRun());
        // Runs only once a contract is loaded; a preview published earlier appears with the first
        // refresh after that.
        rebuildResult();
    }
    m_refreshing = false;
}

} // namespace Solvarin
