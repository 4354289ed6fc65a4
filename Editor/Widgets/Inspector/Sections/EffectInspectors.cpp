/*
 * Builds the audio source, reverb zone and decal sections of the inspector as Qt widgets over
 * their models. A view owns its model, and its build reads the model's fields into a new set of
 * rows, whose callbacks write back into that model. When the model reports a change of layout, the
 * view queues one rebuild on the event loop, so the callback that caused it can return before its
 * row is replaced. The live reverb weight is the exception and is updated in place. Constructors
 * create the model first, then hook its callbacks, then build, and destructors unhook them before
 * the model goes.
 */
#include "Widgets/Inspector/Sections/EffectInspectors.h"

#include "UI/State/EditorState.h"
#include "UI/Inspector/Sections/EffectInspectorModels.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

const QColor kEffectBlueDark(69, 158, 250);
const QColor kEffectBlueLight(36, 99, 168);
const QColor kEffectWarningDark(250, 189, 107);
const QColor kEffectWarningLight(196, 120, 36);

// Reads the theme flag when called, so a colour already written into a palette or style sheet
// stays as it was until that widget is styled again.
QColor effectBlue()
{
    return EditorTheme::isDark ? kEffectBlueDark : kEffectBlueLight;
}

QLabel* effectLabel(const QString& text, QWidget* parent, bool dimmed = false, bool wrap = false)
{
    // Dimming changes only the WindowText colour of the label's own palette copy, so font and
    // background still come from the parent.
    auto* label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    if (dimmed) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, EditorTheme::secondaryText());
        label->setPalette(palette);
    }
    return label;
}

/// One line of small monospaced text, a long path cut in the middle so its file name stays; the whole
/// text is the tooltip.
class EffectPathLabel final : public QLabel {
public:
    // The size comes from the inherited font, one point smaller but never below 6: a 9 point
    // parent gives 8, and a 6.5 point parent gives 6. A font sized in pixels reports -1 points,
    // and the floor covers that too. The tooltip is set here once, so a later setText would leave
    // it showing the earlier text.
    EffectPathLabel(const QString& text, bool dimmed, QWidget* parent) : QLabel(text, parent)
    {
        QFont mono("monospace");
        mono.setStyleHint(QFont::Monospace);
        mono.setPointSizeF(std::max(6.0, font().pointSizeF() - 1.0));
        setFont(mono);
        setToolTip(text);
        if (dimmed) {
            QPalette palette = this->palette();
            palette.setColor(QPalette::WindowText, EditorTheme::secondaryText());
            setPalette(palette);
        }
    }
    // Asking for a width of only 20 keeps a long path from widening the whole inspector; the
    // layout then stretches the label to the room there is. The height still follows the font.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {20, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Elides afresh on each paint, so the cut follows the current width while text() keeps the
        // whole path. The pen uses the foreground role, which is WindowText by default, so the
        // palette set in the constructor takes effect here. QLabel's own painting is not run, so
        // its alignment and rich text settings have no effect.
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

/// Borderless and only as wide as its text, so a row's title keeps its room.
void effectBorderless(QPushButton* button)
{
    button->setFlat(true);
    // This replaces the button's whole style sheet, so extra rules must be appended after this
    // call, as TextureSlotRow does for its Clear button.
    button->setStyleSheet("QPushButton { padding: 1px 6px; border: none; background: transparent; }");
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}


/// A rounded card with a faint fill and outline; a drop card takes local file URLs, its outline blue while
/// a drag carrying them hovers.
class EffectCard final : public QFrame {
public:
    EffectCard(QWidget* parent, const QString& name, std::function<void(const std::string&)> dropped = {})
        : QFrame(parent), m_dropped(std::move(dropped))
    {
        // The name has to be set before restyle(), which writes it into the style sheet's
        // selector.
        setObjectName(name);
        // Tests the member, since the parameter has been moved from by now. A card without a
        // function refuses drops, so the drag handlers are not reached and dropEvent can call the
        // function without testing it.
        setAcceptDrops(bool(m_dropped));
        restyle();
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Leaving the event unaccepted refuses the drag. Only the presence of URLs is tested here;
        // dropEvent picks out the local files among them.
        if (!event->mimeData()->hasUrls())
            return;
        event->acceptProposedAction();
        m_hover = true;
        restyle();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override
    {
        m_hover = false;
        restyle();
    }
    void dropEvent(QDropEvent* event) override
    {
        m_hover = false;
        restyle();
        event->acceptProposedAction();
        // Copied first: a drop may rebuild the view that owns this card.
        std::vector<std::string> paths;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile().toStdString());
        // The function is copied for the same reason: m_dropped dies with the card, perhaps in the
        // middle of a call. From here on only locals are touched, so the remaining paths still
        // arrive after the card is gone.
        const auto dropped = m_dropped;
        for (const std::string& path : paths)
            dropped(path);
    }

private:
    void restyle()
    {
        const QColor fill = EditorTheme::isDark ? QColor::fromRgbF(0.125f, 0.138f, 0.165f)
                                                : QColor::fromRgbF(0.9f, 0.92f, 0.96f);
        // The outline is written with its alpha, which a plain name() would drop. The sheet
        // selects by object name because QLabel is a QFrame as well: without the name, every label
        // inside the card would get its own fill and border.
        const QColor outline = m_hover ? effectBlue() : EditorTheme::hairline();
        setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 6px; }")
                          .arg(objectName(), fill.name(), outline.name(QColor::HexArgb)));
    }

    std::function<void(const std::string&)> m_dropped;
    bool m_hover = false;
};

/// Builds labelled rows into a column.
class EffectRows {
public:
    // Needed only while a build runs, as no row callback refers back to it. Widgets get `parent`
    // as their parent and as the context of their connections, so replacing that content widget
    // removes the rows and their callbacks together. Methods with an `into` argument add to the
    // column when it is null.
    EffectRows(QWidget* parent, QVBoxLayout* column) : m_parent(parent), m_column(column) {}

    /// The title, and the trash button (named "remove " and the title) while `removable`.
    void header(const QString& title, const QString& subtitle, bool removable, std::function<void()> remove)
    {
        auto* row = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        auto* label = new QLabel(title, m_parent);
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        titles->addWidget(label);
        if (!subtitle.isEmpty())
            titles->addWidget(effectLabel(subtitle, m_parent, true, true));
        row->addLayout(titles, 1);
        if (removable) {
            auto* trash = new QToolButton(m_parent);
            trash->setObjectName("remove " + title);
            trash->setText(EditorSymbols::glyph("trash"));
            trash->setAutoRaise(true);
            trash->setToolTip("Remove " + title);
            QObject::connect(trash, &QToolButton::clicked, m_parent, std::move(remove));
            row->addWidget(trash);
        }
        m_column->addLayout(row);
    }
    QPushButton* button(const QString& text, std::function<void()> clicked, QBoxLayout* into = nullptr, bool flat = false)
    {
        auto* b = new QPushButton(text, m_parent);
        // The visible text doubles as the object name, so rewording a button also changes the name
        // it is found by.
        b->setObjectName(text);
        if (flat)
            effectBorderless(b);
        QObject::connect(b, &QPushButton::clicked, m_parent, std::move(clicked));
        (into ? into : m_column)->addWidget(b);
        return b;
    }
    void slider(const QString& label, float value, float min, float max, float step, std::function<void(float)> changed,
        QBoxLayout* into = nullptr)
    {
        (into ? into : m_column)->addWidget(
            new SliderRow(label, value, {min, max, step}, EditorTheme::accent(), std::move(changed), m_parent));
    }
    void toggle(const QString& label, bool value, std::function<void(bool)> changed, QBoxLayout* into = nullptr)
    {
        auto* box = new QCheckBox(label, m_parent);
        box->setObjectName(label);
        // Set before the connection is made, because toggled also fires for changes made in code;
        // the other way round, building a checked box would call `changed` as if the user had
        // clicked it.
        box->setChecked(value);
        QObject::connect(box, &QCheckBox::toggled, m_parent, std::move(changed));
        (into ? into : m_column)->addWidget(box);
    }
    /// A caption and a menu of (label, value) rows; a value none of them has selects no row.
    void picker(const QString& caption, const std::vector<std::pair<std::string, std::string>>& rows,
        const std::string& value, std::function<void(const std::string&)> chosen, QBoxLayout* into = nullptr)
    {
        auto* row = new QHBoxLayout;
        if (!caption.isEmpty())
            row->addWidget(new QLabel(caption, m_parent));
        row->addStretch(1);
        auto* box = new QComboBox(m_parent);
        box->setObjectName(caption.isEmpty() ? QString("picker") : caption);
        int selected = -1;
        for (const auto& [label, v] : rows) {
            // The count before adding is the index this row is about to get: with the rows File
            // and StudioEvent, the value StudioEvent is met when the count is 1. If two rows share
            // a value, the later one is selected.
            if (v == value)
                selected = box->count();
            box->addItem(QString::fromStdString(label), QString::fromStdString(v));
        }
        // Needed even for -1, since a combo box selects its first row by itself when items are
        // added; an unknown value would then look like a real choice.
        box->setCurrentIndex(selected);
        // activated fires on a user's choice and not on setCurrentIndex, so building the menu
        // reports nothing. Choosing the row that is already current does report again.
        QObject::connect(box, &QComboBox::activated, m_parent, [box, chosen = std::move(chosen)](int index) {
            chosen(box->itemData(index).toString().toStdString());
        });
        row->addWidget(box);
        (into ? into : m_column)->addLayout(row);
    }
    /// A text field that keeps `field` with every keystroke and runs `submit` on Return.
    void textField(const QString& placeholder, std::string& field, std::function<void()> submit, QBoxLayout* into)
    {
        // The edit holds a reference to `field`, so the string must outlive the widget; the
        // callers pass members of their model. Keystrokes change only that string. Nothing is
        // submitted until Return, and leaving the field does not submit either.
        auto* edit = new QLineEdit(QString::fromStdString(field), m_parent);
        edit->setObjectName(placeholder);
        edit->setPlaceholderText(placeholder);
        QFont mono("monospace");
        mono.setStyleHint(QFont::Monospace);
        edit->setFont(mono);
        QObject::connect(edit, &QLineEdit::textEdited, m_parent, [&field](const QString& v) { field = v.toStdString(); });
        QObject::connect(edit, &QLineEdit::returnPressed, m_parent, std::move(submit));
        into->addWidget(edit);
    }
    QLabel* caption(const QString& text, QBoxLayout* into = nullptr, bool dimmed = true)
    {
        auto* label = effectLabel(text, m_parent, dimmed, true);
        (into ? into : m_column)->addWidget(label);
        return label;
    }
    /// `name` is one word: the card's style names it.
    QVBoxLayout* card(const QString& name, std::function<void(const std::string&)> dropped = {})
    {
        // The name goes into a style sheet selector, where a space would split it. Widgets added
        // to the returned layout become children of the card, although the rows create them with
        // the content widget as parent.
        auto* card = new EffectCard(m_parent, name, std::move(dropped));
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(8, 8, 8, 8);
        inner->setSpacing(6);
        m_column->addWidget(card);
        return inner;
    }
    QWidget* parent() { return m_parent; }
    QVBoxLayout* column() { return m_column; }

private:
    QWidget* m_parent;
    QVBoxLayout* m_column;
};

} // namespace

// --- Shared frame ---------------------------------------------------------------------------------------------

EffectInspectorView::EffectInspectorView(QWidget* parent) : QWidget(parent)
{
    // The body layout holds the content widget that rebuild() replaces. The first build is left to
    // the derived constructors, because a virtual call from this constructor could not reach their
    // build().
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
}

void EffectInspectorView::scheduleRebuild()
{
    // Several changes in one pass of the event loop end in a single rebuild: three calls in a row
    // queue one timer, and the other two return here.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // With the view as context, the timer's call is dropped if the view is destroyed first. The
    // delay also lets a row's own callback finish before the content holding that row is replaced.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change reported during build() queues another pass
        // instead of being lost.
        m_rebuildQueued = false;
        rebuild();
    });
}

void EffectInspectorView::rebuild()
{
    // m_content must be the new widget before build() runs, since the rows take it as their
    // parent. It joins the body layout only once it is filled.
    QVBoxLayout* column = InspectorWidgets::freshContent(m_content, this, 8);
    build(m_content, column);
    m_body->addWidget(m_content);
    // At once, not on the layout's queued show: a picture taken in between would miss the section.
    m_content->show();
}

// --- Audio source ---------------------------------------------------------------------------------------------

AudioInspector::AudioInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : EffectInspectorView(parent), m_model(std::make_unique<AudioInspectorModel>(editor, entityUUID))
{
    setObjectName("Audio Source");
    // Hooked before the first build, so a layout change reported while building is queued as well.
    // rebuild() comes last because build() reads m_model; called from this constructor, it reaches
    // this class's build().
    m_model->onLayoutChanged = [this] { scheduleRebuild(); };
    rebuild();
}

AudioInspector::~AudioInspector()
{
    // The callback captures this view, so it is dropped before the model is destroyed; nothing the
    // model does on its way out can reach a view that is half gone.
    m_model->onLayoutChanged = nullptr;
}

void AudioInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refreshed at each show, because the rows were built from what the model held earlier,
    // perhaps long before the section became visible.
    m_model->refresh();
}

void AudioInspector::build(QWidget* content, QVBoxLayout* column)
{
    // Callbacks that capture `m` refer to the model itself, not to this local, so they stay valid
    // after build() returns. The model stays the same across rebuilds while the rows come and go.
    AudioInspectorModel& m = *m_model;
    column->setSpacing(4);
    EffectRows rows(content, column);
    rows.header("Audio Source", QString(), m.hasAudioSource, [&m] { m.remove(); });
    // Without the component the section is just its title and the add button; the trash button is
    // left out by the same flag.
    if (!m.hasAudioSource) {
        rows.button("Add Audio Source", [&m] { m.add(); });
        return;
    }
    const auto push = [&m] { m.push(); };
    rows.picker("Source", {{"Audio File", "File"}, {"FMOD Studio Event", "StudioEvent"}}, m.sourceType,
        [&m](const std::string& v) { m.chooseSourceType(v); });
    // Any source type other than File gets the studio layout, even one the picker has no row for,
    // which then shows no selection.
    const bool file = m.sourceType == "File";
    if (file) {
        // Dropping several files calls applyAudioPath once for each local file, in the order of
        // the drag.
        QVBoxLayout* card = rows.card("clipCard", [&m](const std::string& path) { m.applyAudioPath(path); });
        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel("Clip", content));
        top->addStretch(1);
        rows.button("Load", [&m] { m.loadClip(); }, top, true);
        QPushButton* clear = rows.button("Clear", [&m] { m.clearClip(); }, top, true);
        QPalette red = clear->palette();
        red.setColor(QPalette::ButtonText, QColor(255, 59, 48, 230));
        clear->setPalette(red);
        card->addLayout(top);
        auto* path = new EffectPathLabel(
            m.audioPath.empty() ? QString("No clip assigned") : QString::fromStdString(m.audioPath), m.audioPath.empty(), content);
        path->setObjectName("clip");
        card->addWidget(path);
    } else {
        QVBoxLayout* card = rows.card("eventCard");
        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel("Studio Event / Snapshot", content));
        top->addStretch(1);
        rows.button("Reload Banks", [&m] { m.reloadBanks(); }, top, true);
        card->addLayout(top);
        // Known events are offered as a menu, and without them the path is typed by hand. A stored
        // path that is not among the listed events leaves the menu with no selected row, so the
        // mismatch shows and the path itself is not changed.
        if (!m.availableEvents.empty()) {
            std::vector<std::pair<std::string, std::string>> events {{"Select Event", ""}};
            for (const std::string& event : m.availableEvents)
                events.emplace_back(event, event);
            rows.picker("Event", events, m.eventPath,
                [&m](const std::string& v) {
                    m.eventPath = v;
                    m.push();
                },
                card);
        } else {
            rows.textField("event:/Door/Open or snapshot:/Room/Hall", m.eventPath, push, card);
            rows.caption("Export FMOD banks into Assets/FMOD, then reload banks.", card);
        }
        // Without a studio back end the audio system says so; clip sources keep working.
        if (!m.backendAvailable && !m.backendDiagnostic.empty()) {
            QLabel* diagnostic = rows.caption(QString::fromStdString(m.backendDiagnostic), card, false);
            diagnostic->setObjectName("diagnostic");
            QPalette palette = diagnostic->palette();
            palette.setColor(QPalette::WindowText, EditorTheme::isDark ? kEffectWarningDark : kEffectWarningLight);
            diagnostic->setPalette(palette);
        }
    }
    // The field is stored before push(), which takes no value and so can only work from what the
    // model holds. The other direct rows below keep the same order.
    rows.slider("Volume", m.volume, 0.0f, 2.0f, 0.01f, [&m](float v) {
        m.volume = v;
        m.push();
    });
    rows.slider("Pitch", m.pitch, 0.5f, 2.0f, 0.01f, [&m](float v) {
        m.pitch = v;
        m.push();
    });
    // Two short toggles share a line, so the reverb zone below stays in reach.
    auto* flags = new QHBoxLayout;
    rows.toggle("Loop", m.looping, [&m](bool v) {
        m.looping = v;
        m.push();
    }, flags);
    rows.toggle("Play On Start", m.playOnStart, [&m](bool v) {
        m.playOnStart = v;
        m.push();
    }, flags);
    flags->addStretch(1);
    column->addLayout(flags);
    rows.toggle("3D Spatial", m.spatial, [&m](bool v) {
        m.spatial = v;
        m.push();
        // Unlike the other toggles, this one decides whether the distance and rolloff rows exist,
        // so the model is also told that the layout changed. It comes after the push, when the new
        // value is already stored.
        m.layoutChanged();
    });
    // Bus and streaming are offered for file sources only. Hiding the rows leaves the model's
    // values alone, so they show again when the type goes back to File.
    if (file) {
        rows.picker("Bus", {{"SFX", "SFX"}, {"Vocal", "Vocal"}, {"Music", "Music"}, {"Ambience", "Ambience"}, {"UI", "UI"}},
            m.bus, [&m](const std::string& v) {
                m.bus = v;
                m.push();
            });
        rows.toggle("Stream From Disk", m.stream, [&m](bool v) {
            m.stream = v;
            m.push();
        });
    }
    if (m.spatial) {
        // The two ranges overlap, 0.1 to 50 and 0.1 to 200, so the sliders by themselves put the
        // distances in no order. Both go through the model's setters instead of being written
        // straight into the fields as the rolloff is.
        rows.slider("Min Distance", m.minDistance, 0.1f, 50.0f, 0.1f, [&m](float v) { m.setMinDistance(v); });
        rows.slider("Max Distance", m.maxDistance, 0.1f, 200.0f, 0.5f, [&m](float v) { m.setMaxDistance(v); });
        rows.slider("Rolloff", m.rolloff, 0.0f, 4.0f, 0.05f, [&m](float v) {
            m.rolloff = v;
            m.push();
        });
    }
}

// --- Reverb zone ----------------------------------------------------------------------------------------------

AudioReverbZoneInspector::AudioReverbZoneInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : EffectInspectorView(parent), m_model(std::make_unique<ReverbZoneInspectorModel>(editor, entityUUID))
{
    setObjectName("Audio Reverb Zone");
    m_model->onLayoutChanged = [this] { scheduleRebuild(); };
    // A new weight only moves the bar and its read-out. Rebuilding for it would replace the
    // sliders while the user may be dragging one.
    m_model->onWeightChanged = [this] { showWeight(); };
    rebuild();
}

AudioReverbZoneInspector::~AudioReverbZoneInspector()
{
    m_model->onLayoutChanged = nullptr;
    m_model->onWeightChanged = nullptr;
}

void AudioReverbZoneInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->shown();
}

void AudioReverbZoneInspector::showWeight()
{
    // There is no row while the entity has no zone, and a weight report may still arrive then.
    if (!m_weightRow)
        return;
    const float weight = m_model->weight;
    // The bar counts in thousandths: a weight of 0.4567 sets it to 457 while the label reads 46%.
    // Only the bar is clamped, so a weight of 1.2 fills it at 1000 and the label reads 120%.
    if (auto* bar = m_weightRow->findChild<QProgressBar*>("weight"))
        bar->setValue(int(std::lround(std::clamp(weight, 0.0f, 1.0f) * 1000.0f)));
    if (auto* percent = m_weightRow->findChild<QLabel*>("percent"))
        percent->setText(QString::asprintf("%.0f%%", double(weight) * 100.0));
}

void AudioReverbZoneInspector::build(QWidget* content, QVBoxLayout* column)
{
    ReverbZoneInspectorModel& m = *m_model;
    column->setSpacing(4);
    // Forgotten before anything else, since the earlier row belongs to the content being replaced.
    // The early return below then leaves it null, which is what showWeight() tests for.
    m_weightRow = nullptr;
    EffectRows rows(content, column);
    rows.header("Audio Reverb Zone", "FMOD snapshot volume with soft room boundary blending", m.hasZone,
        [&m] { m.remove(); });
    if (!m.hasZone) {
        rows.button("Add Reverb Zone", [&m] { m.add(); });
        return;
    }
    const auto push = [&m] { m.push(); };
    QVBoxLayout* card = rows.card("snapshotCard");
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Snapshot", content));
    top->addStretch(1);
    rows.button("Reload Banks", [&m] { m.reloadBanks(); }, top, true);
    card->addLayout(top);
    if (!m.snapshotPaths.empty()) {
        std::vector<std::pair<std::string, std::string>> snapshots {{"Select Snapshot", ""}};
        for (const std::string& path : m.snapshotPaths)
            snapshots.emplace_back(path, path);
        rows.picker(QString(), snapshots, m.snapshotPath, [&m](const std::string& v) { m.chooseSnapshot(v); }, card);
    } else {
        rows.textField("snapshot:/Mansion/Main Hall", m.snapshotPath, push, card);
    }

    // Makes the callback for one component: axis(m.size, 1) stores the slider's value in m.size[1]
    // and then pushes. The array is held by reference, so the callback writes to the model's own
    // array, while the index is copied because the parameter is gone by the time the slider moves.
    const auto axis = [&m](std::array<float, 3>& list, size_t i) {
        return [&m, &list, i](float v) {
            list[i] = v;
            m.push();
        };
    };
    rows.caption("Inner Box Size");
    rows.slider("Size X", m.size[0], 0.1f, 100.0f, 0.1f, axis(m.size, 0));
    rows.slider("Size Y", m.size[1], 0.1f, 30.0f, 0.1f, axis(m.size, 1));
    rows.slider("Size Z", m.size[2], 0.1f, 100.0f, 0.1f, axis(m.size, 2));
    rows.caption("Local Center Offset");
    rows.slider("Center X", m.center[0], -25.0f, 25.0f, 0.1f, axis(m.center, 0));
    rows.slider("Center Y", m.center[1], -25.0f, 25.0f, 0.1f, axis(m.center, 1));
    rows.slider("Center Z", m.center[2], -25.0f, 25.0f, 0.1f, axis(m.center, 2));
    // The same for a single number: the reference leads to the model's field, which outlives the
    // row.
    const auto field = [&m](float& f) {
        return [&m, &f](float v) {
            f = v;
            m.push();
        };
    };
    rows.slider("Blend Distance", m.blendDistance, 0.0f, 15.0f, 0.05f, field(m.blendDistance));
    rows.slider("Fade Time", m.fadeTime, 0.05f, 5.0f, 0.05f, field(m.fadeTime));
    // The field is a float, but a step of 1 makes the slider move in whole numbers.
    rows.slider("Priority", m.priority, -10.0f, 10.0f, 1.0f, field(m.priority));

    m_weightRow = new QWidget(content);
    m_weightRow->setObjectName("Live Weight");
    auto* weightRow = new QHBoxLayout(m_weightRow);
    weightRow->setContentsMargins(0, 0, 0, 0);
    weightRow->addWidget(new QLabel("Live Weight", m_weightRow));
    auto* bar = new QProgressBar(m_weightRow);
    // showWeight() finds the bar and the read-out by these two object names, so they must change
    // together with the lookups there.
    bar->setObjectName("weight");
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    weightRow->addWidget(bar, 1);
    auto* percent = new QLabel(m_weightRow);
    percent->setObjectName("percent");
    // A fixed width keeps the bar from changing length as the text goes from one digit to three.
    percent->setFixedWidth(38);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    weightRow->addWidget(percent);
    column->addWidget(m_weightRow);
    // Fills the new row from the model's current weight; otherwise it would stay blank until the
    // next weight report.
    showWeight();
    rows.caption("Select the entity to see the cyan inner volume and purple blend boundary. Rotate the entity for "
                 "angled rooms.");
}

// --- The "Audio" section --------------------------------------------------------------------------------------

AudioSectionBody::AudioSectionBody(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The two inspectors have separate models for the same entity, so either one can rebuild
    // without touching the other's rows.
    m_source = new AudioInspector(editor, entityUUID, this);
    column->addWidget(m_source);
    column->addWidget(InspectorWidgets::divider(this));
    m_reverb = new AudioReverbZoneInspector(editor, entityUUID, this);
    column->addWidget(m_reverb);
}

// --- Decal ----------------------------------------------------------------------------------------------------

TextureSlotRow::TextureSlotRow(const QString& title, const QString& path, QWidget* parent) : QWidget(parent)
{
    // The load, clear and drop functions are assigned by the owner after construction, so the row
    // accepts drops from the start and looks the functions up only when they are needed.
    setObjectName(title);
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    m_top = top;
    auto* name = new QLabel(title, this);
    name->setObjectName("title");
    QFont titleFont = name->font();
    titleFont.setPointSizeF(11);
    titleFont.setWeight(QFont::Medium);
    name->setFont(titleFont);
    top->addWidget(name);
    top->addStretch(1);
    for (const char* label : {"Load", "Clear"}) {
        auto* button = new QPushButton(label, this);
        button->setObjectName(label);
        effectBorderless(button);
        // Compared as a std::string so that the characters are compared, not the two pointers.
        const bool load = std::string(label) == "Load";
        if (!load) {
            const QColor red = EditorTheme::namedColor(EditorTheme::NamedColor::Red);
            // Appended to the sheet from effectBorderless, since setting the colour alone would
            // throw away the padding and the missing border.
            button->setStyleSheet(button->styleSheet()
                + QString(" QPushButton { color: rgba(%1, %2, %3, 0.9); }").arg(red.red()).arg(red.green()).arg(red.blue()));
        }
        connect(button, &QPushButton::clicked, this, [this, load] {
            // Copied out of the member first: the action may lead to a rebuild that destroys this
            // row and the function with it.
            const auto action = load ? onLoad : onClear;
            if (action)
                action();
        });
        top->addWidget(button);
    }
    column->addLayout(top);
    auto* shown = new EffectPathLabel(path.isEmpty() ? QString("No texture assigned") : path, path.isEmpty(), this);
    shown->setObjectName("path");
    // Overrides the size and colours that EffectPathLabel derived from its parent, so that the
    // slot keeps 10 point text and its own contrast for empty and filled paths.
    QFont mono = shown->font();
    mono.setPointSizeF(10);
    shown->setFont(mono);
    const bool dark = EditorTheme::isDark;
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, path.isEmpty()
            ? (dark ? QColor::fromRgbF(1, 1, 1, 0.56f) : QColor::fromRgbF(0, 0, 0, 0.55f))
            : (dark ? QColor::fromRgbF(1, 1, 1, 0.9f) : QColor::fromRgbF(0, 0, 0, 0.85f)));
    shown->setPalette(palette);
    column->addWidget(shown);
}

void TextureSlotRow::paintEvent(QPaintEvent*)
{
    const bool dark = EditorTheme::isDark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = dark ? QColor::fromRgbF(0.125f, 0.138f, 0.165f) : QColor::fromRgbF(0.90f, 0.92f, 0.96f);
    QColor border = m_dropping ? (dark ? QColor::fromRgbF(0.27f, 0.62f, 0.98f) : QColor::fromRgbF(0.14f, 0.39f, 0.66f))
                               : (dark ? QColor::fromRgbF(1, 1, 1, 0.075f) : QColor::fromRgbF(0, 0, 0, 0.08f));
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // A one pixel pen is centred on the path, so the half pixel inset puts it squarely on the
    // outermost pixels: in a row 200 wide the outline runs from 0.5 to 199.5. Without it the
    // stroke would be blurred over two pixels and cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void TextureSlotRow::markMissing()
{
    // The label is its own marker, so calling this again adds no second one.
    if (findChild<QLabel*>("missing"))
        return;
    auto* missing = new QLabel("Missing", this);
    missing->setObjectName("missing");
    QPalette palette = missing->palette();
    palette.setColor(QPalette::WindowText, EditorTheme::isDark ? kEffectWarningDark : kEffectWarningLight);
    missing->setPalette(palette);
    missing->setToolTip("The file is gone; the render shows the missing-texture pattern.");
    // Index 1 lies between the title at 0 and the stretch, which keeps the word next to the title
    // and the buttons at the right edge.
    m_top->insertWidget(1, missing);
}

void TextureSlotRow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    m_dropping = true;
    update();
}

void TextureSlotRow::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropping = false;
    update();
}

void TextureSlotRow::dropEvent(QDropEvent* event)
{
    m_dropping = false;
    update();
    event->acceptProposedAction();
    // Copied first: a load reads the decal again, which rebuilds the view that owns this row.
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    // The copy is tested as well, because this row accepts drops even when no function has been
    // assigned.
    const auto dropped = onDrop;
    if (dropped)
        for (const std::string& path : paths)
            dropped(path);
}

DecalInspector::DecalInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : EffectInspectorView(parent), m_model(std::make_unique<DecalInspectorModel>(editor, entityUUID))
{
    setObjectName("Decal");
    // There is no update in place here: a change the model reports goes through the queued
    // rebuild, which reads all the rows again.
    m_model->onChanged = [this] { scheduleRebuild(); };
    rebuild();
}

DecalInspector::~DecalInspector()
{
    m_model->onChanged = nullptr;
}

void DecalInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->refresh();
}

void DecalInspector::build(QWidget* content, QVBoxLayout* column)
{
    DecalInspectorModel& m = *m_model;
    column->setSpacing(12);
    // The shared slider row, so each slider wears its tint.
    const auto slider = [content](const QString& title, float value, SliderSteps steps, InspectorTint tint,
                            std::function<void(float)> changed, QBoxLayout* into) {
        auto* row = new SliderRow(title, value, steps, inspectorTintColor(tint), content);
        row->onChange = std::move(changed);
        into->addWidget(row);
    };

    // A missing channel counts as 1, and the clamp applies only to the swatch, not to the stored
    // tint. A list of 1.4 and 0.5 is shown as 1, 0.5 and 1.
    const auto channel = [&m](size_t i) { return i < m.tint.size() ? m.tint[i] : 1.0f; };
    const QColor tint = QColor::fromRgbF(std::clamp(channel(0), 0.0f, 1.0f), std::clamp(channel(1), 0.0f, 1.0f),
        std::clamp(channel(2), 0.0f, 1.0f));
    auto* tintRow = new QHBoxLayout;
    auto* tintTitle = new QLabel("Tint", content);
    // Named apart from the button, which is called Tint, so a lookup by that name does not find
    // the label.
    tintTitle->setObjectName("Tint Title");
    QFont titleFont = tintTitle->font();
    titleFont.setPointSize(11);
    titleFont.setWeight(QFont::Medium);
    tintTitle->setFont(titleFont);
    tintRow->addWidget(tintTitle);
    tintRow->addStretch(1);
    auto* well = new QPushButton(content);
    well->setObjectName("Tint");
    well->setFixedSize(44, 20);
    well->setStyleSheet(QString("QPushButton#Tint { background: %1; border: 1px solid %2; border-radius: 4px; }")
                            .arg(tint.name(), EditorTheme::hairline().name(QColor::HexArgb)));
    QObject::connect(well, &QPushButton::clicked, content, [&m] { m.pickTint(); });
    tintRow->addWidget(well);
    column->addLayout(tintRow);

    slider("Opacity", m.opacity, {0.0f, 1.0f, 0.01f}, InspectorTint::Teal, [&m](float v) { m.setOpacity(v); }, column);
    slider("Edge Softness", m.softness, {0.0f, 0.4f, 0.01f}, InspectorTint::Blue, [&m](float v) { m.setSoftness(v); },
        column);
    column->addWidget(InspectorWidgets::divider(content));

    auto* uv = new QVBoxLayout;
    uv->setSpacing(8);
    uv->addWidget(InspectorWidgets::header("UV Controls", content));
    // Short lists fall back to values that leave the texture coordinates unchanged, 1 for tiling
    // and 0 for offset. The fallback is only shown; nothing is written until a slider moves, and
    // then the setter gets the axis index, 0 for X and 1 for Y.
    const auto element = [](const std::vector<float>& list, size_t i, float fallback) {
        return i < list.size() ? list[i] : fallback;
    };
    slider("Tiling X", element(m.tiling, 0, 1.0f), {0.1f, 10.0f, 0.1f}, InspectorTint::Blue,
        [&m](float v) { m.setTiling(0, v); }, uv);
    slider("Tiling Y", element(m.tiling, 1, 1.0f), {0.1f, 10.0f, 0.1f}, InspectorTint::Blue,
        [&m](float v) { m.setTiling(1, v); }, uv);
    slider("Offset X", element(m.offset, 0, 0.0f), {-5.0f, 5.0f, 0.05f}, InspectorTint::Gray,
        [&m](float v) { m.setOffset(0, v); }, uv);
    slider("Offset Y", element(m.offset, 1, 0.0f), {-5.0f, 5.0f, 0.05f}, InspectorTint::Gray,
        [&m](float v) { m.setOffset(1, v); }, uv);
    column->addLayout(uv);
    column->addWidget(InspectorWidgets::divider(content));

    auto* maps = new QVBoxLayout;
    maps->setSpacing(8);
    maps->addWidget(InspectorWidgets::header("Decal Maps", content));
    for (const DecalInspectorModel::Slot& slot : DecalInspectorModel::kSlots) {
        // Copied into a string that each callback captures by value, because the callbacks run
        // long after this pass of the loop has ended. The same key ties the row's path, load, drop
        // and clear to one slot.
        const std::string raw = slot.raw;
        auto* row = new TextureSlotRow(slot.title, QString::fromStdString(m.pathOf(raw)), content);
        row->onLoad = [&m, raw] { m.loadSlot(raw); };
        row->onDrop = [&m, raw](const std::string& path) { m.applyTexturePath(path, raw); };
        row->onClear = [&m, raw] { m.clearSlot(raw); };
        maps->addWidget(row);
    }
    column->addLayout(maps);
}

} // namespace Solvarin
