/*
 * Shows the state of play, scene, build, selection and console in one thin row at the bottom of
 * the workbench. The constructor lays out the widgets once and watches the model; after that
 * refresh() rewrites the texts, colours and visibility from the model's current values, keeping no
 * state of its own between calls. Apart from the console button, which opens the console dock
 * through the model, the bar only displays.
 */
#include "Widgets/Shell/EditorStatusBar.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

namespace Solvarin {

using WidgetHelpers::setWindowAndButtonTextColor;

namespace {

// Partly transparent, so code that turns this colour into text has to keep the alpha value.
const QColor kDefaultText = QColor::fromRgbF(1, 1, 1, 0.56f);
const QColor kPlaying = QColor::fromRgbF(0.32f, 0.86f, 0.55f);
const QColor kReady = QColor::fromRgbF(0.27f, 0.62f, 0.98f);
const QColor kUnsaved = QColor::fromRgbF(1, 0.76f, 0.33f);
const QColor kError = QColor::fromRgbF(1, 0.4f, 0.42f);

// Wraps text in a coloured span for a rich-text label. HexArgb puts the alpha first, so the
// default text colour becomes "#8fffffff"; the plain name() would drop it and give full white. The
// text is escaped, so characters such as "<" show as themselves.
QString coloured(const QString& text, const QColor& color)
{
    return QString("<span style=\"color:%1\">%2</span>").arg(color.name(QColor::HexArgb), text.toHtmlEscaped());
}

} // namespace

EditorStatusBar::EditorStatusBar(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_watch(this, [this] { refresh(); })
{
    setObjectName("statusBar");
    setFixedHeight(22);
    setFont(EditorTheme::fontCaption());
    setWindowAndButtonTextColor(this, kDefaultText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);

    auto* play = new QHBoxLayout;
    play->setSpacing(5);
    m_playDot = new QWidget(this);
    // refresh() gives this square a corner radius of 3, half its side, which makes it a round dot.
    m_playDot->setFixedSize(6, 6);
    m_playLabel = new QLabel(this);
    m_playLabel->setObjectName("playState");
    play->addWidget(m_playDot);
    play->addWidget(m_playLabel);
    row->addLayout(play);

    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 11);
    // A plain QWidget does not paint its palette's window colour unless this is on, and the
    // divider would not be seen.
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, QColor::fromRgbF(1, 1, 1, 0.14f));
    divider->setPalette(line);
    row->addWidget(divider);

    m_scene = new QLabel(this);
    m_scene->setObjectName("sceneName");
    m_unsaved = new QLabel("Unsaved", this);
    m_unsaved->setObjectName("unsavedState");
    setWindowAndButtonTextColor(m_unsaved, kUnsaved);
    m_recovery = new QLabel("Recovery saved", this);
    m_recovery->setObjectName("recoveryState");
    setWindowAndButtonTextColor(m_recovery, kPlaying);
    row->addWidget(m_scene);
    row->addWidget(m_unsaved);
    row->addWidget(m_recovery);
    // Takes up the spare width, so the scene labels stay on the left and the build, selection and
    // console parts on the right.
    row->addStretch(1);

    m_buildIndicator = new QProgressBar(this);
    m_buildIndicator->setObjectName("buildIndicator");
    // An empty range makes Qt show a busy indicator instead of a percentage.
    m_buildIndicator->setRange(0, 0);
    m_buildIndicator->setTextVisible(false);
    m_buildIndicator->setFixedSize(12, 12);
    m_building = new QLabel("Building", this);
    m_building->setObjectName("building");
    row->addWidget(m_buildIndicator);
    row->addWidget(m_building);

    m_selection = new QLabel(this);
    m_selection->setObjectName("selection");
    row->addWidget(m_selection);

    m_console = new QToolButton(this);
    m_console->setObjectName("consoleButton");
    m_console->setAutoRaise(true);
    m_console->setToolTip("Open Console");
    m_console->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A rich-text label inside the button colours each symbol on its own.
    auto* counts = new QLabel(m_console);
    counts->setObjectName("consoleCounts");
    // Without this the label would receive the clicks meant for the button beneath it.
    counts->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inside = new QHBoxLayout(m_console);
    inside->setContentsMargins(2, 0, 2, 0);
    inside->addWidget(counts);
    // All three values are needed. Showing the console does not select its tab when the assets
    // panel is shown too, since the main window's dock sync then leaves the tab alone, and a
    // collapsed dock has to be opened as well.
    connect(m_console, &QToolButton::clicked, this, [this] {
        m_editor.showConsole.set(true);
        m_editor.dockTab.set(DockTab::Console);
        m_editor.dockCollapsed.set(false);
    });
    row->addWidget(m_console);

    // Matches the values read in refresh(); a new reading there needs its value watched here.
    m_watch.watch(editor.isPlaying).watch(editor.isPaused).watch(editor.sceneName).watch(editor.sceneDirty)
        .watch(editor.lastRecoverySaveDate).watch(editor.isBuildingGame).watch(editor.selectedEntityUUIDs)
        .watch(editor.consoleLogs);
    refresh();
}

// Also called at the end of the constructor, because the labels with changing text have none until
// then.
void EditorStatusBar::refresh()
{
    const bool playing = m_editor.isPlaying();
    m_playDot->setStyleSheet(
        QString("background:%1; border-radius:3px;").arg((playing ? kPlaying : kReady).name()));
    // The paused flag counts only while playing; otherwise the text is "Ready" whatever the flag
    // says.
    m_playLabel->setText(playing ? (m_editor.isPaused() ? "Paused" : "Play Mode") : "Ready");

    const bool dirty = m_editor.sceneDirty();
    const std::string& name = m_editor.sceneName();
    // A scene with unsaved changes gets a dot before its name, and a scene without a name shows as
    // "Untitled". An unnamed scene with changes therefore reads as the dot followed by "Untitled".
    m_scene->setText(QString::fromUtf8(dirty ? "\u25CF " : "") + (name.empty() ? QString("Untitled") : QString::fromStdString(name)));
    // Side by side: a recovery copy does not make the scene saved.
    m_unsaved->setVisible(dirty);
    // The date alone is not enough: once the scene is no longer dirty the label goes away, even if
    // the model still holds a recovery date.
    m_recovery->setVisible(dirty && m_editor.lastRecoverySaveDate().has_value());

    const bool building = m_editor.isBuildingGame();
    m_buildIndicator->setVisible(building);
    m_building->setVisible(building);

    const size_t selected = m_editor.selectedEntityUUIDs().size();
    m_selection->setText(selected ? QString::number(selected) + " selected" : QString("No selection"));

    size_t warnings = 0, errors = 0;
    for (const ConsoleLog& log : m_editor.consoleLogs()) {
        // Each comparison adds 0 or 1, and other log types add to neither count. Two warnings, one
        // error and five information lines give 2 and 1. The whole log is walked on every refresh.
        warnings += log.type == ConsoleLog::LogType::Warning;
        errors += log.type == ConsoleLog::LogType::Error;
    }
    auto* label = m_console->findChild<QLabel*>("consoleCounts");
    const QString warning = EditorSymbols::glyph("exclamationmark.triangle.fill");
    const QString error = EditorSymbols::glyph("xmark.circle.fill");
    // Only the symbols change colour, and only when their count is above zero; the numbers keep
    // the default colour. The non-breaking spaces keep the line from wrapping.
    label->setText(coloured(warning, warnings ? kUnsaved : kDefaultText) + "&nbsp;" + coloured(QString::number(warnings), kDefaultText)
        + "&nbsp;&nbsp;" + coloured(error, errors ? kError : kDefaultText) + "&nbsp;" + coloured(QString::number(errors), kDefaultText));
    // The button has no text of its own and does not size itself to the label inside it. The 4 is
    // the layout's left and right margin of 2 each, so a label 60 wide needs a button of 64.
    m_console->setMinimumWidth(label->sizeHint().width() + 4);
    // Gives screen readers the counts in words, for example "2 warnings 1 errors", as the button
    // has no text for them.
    m_console->setAccessibleName(QString("%1 warnings %2 errors").arg(warnings).arg(errors));
}

void EditorStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.115f, 0.126f, 0.15f));
    // A faint line along the top edge. It is partly transparent, so it has to be drawn after the
    // background it blends with.
    painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgbF(1, 1, 1, 0.075f));
}

} // namespace Solvarin
