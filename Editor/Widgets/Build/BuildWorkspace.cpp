/*
 * Builds the packaging and baking page once, then keeps it current by copying editor and task
 * runner state into the widgets. The buttons act on the editor or its runner and leave the page
 * alone; what they cause comes back through the watched values, which call the refresh. The filter
 * switch is state of the page itself, so it calls the refresh directly.
 */
#include "Widgets/Build/BuildWorkspace.h"

#include "UI/Build/BuildOutput.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::defaultFont;
using WidgetHelpers::rgb;

namespace {

// Makes a coloured strip. A plain QWidget does not paint its palette's window colour by itself, so
// without the auto fill the strip would stay transparent.
QWidget* band(QWidget* parent, const QColor& background)
{
    auto* widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    widget->setPalette(palette);
    return widget;
}

QFont monoFont(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    return font;
}

// Sets both roles, since labels draw with WindowText and entry fields with Text. The palette is
// copied, changed and set back, so the other colours stay as they were.
void setWindowAndFieldTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

// The watch callback runs the refresh, which dereferences every widget pointer of the class. All
// widgets are therefore created before the first value is registered at the end. The watch is also
// the last member declared, so it is destroyed before the other members.
BuildWorkspace::BuildWorkspace(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_watch(this, [this] { refresh(); })
{
    setObjectName("buildWorkspace");
    const bool dark = EditorTheme::isDark;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget* header = band(this, dark ? rgb(0.115, 0.126, 0.15) : rgb(0.93, 0.95, 0.98));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 24, 24, 24);
    headerRow->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_operation = new QLabel(header);
    m_operation->setObjectName("packagingOperation");
    m_operation->setFont(defaultFont(19, QFont::DemiBold));
    m_status = new QLabel(header);
    m_status->setObjectName("packagingStatus");
    m_status->setFont(defaultFont(11));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWindowAndFieldTextColor(m_status, dark ? rgb(1, 1, 1, 0.56) : rgb(0, 0, 0, 0.55));
    texts->addWidget(m_operation);
    texts->addWidget(m_status);
    headerRow->addLayout(texts);
    headerRow->addStretch(1);

    m_progress = new QProgressBar(header);
    // An empty range makes the bar a busy indicator, as no share of the work is known here.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(48, 6);
    m_progress->setTextVisible(false);
    m_cancel = new QPushButton("Cancel", header);
    m_cancel->setObjectName("cancel");
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_editor.packagingTask().cancel(); });
    m_package = new QToolButton(header);
    m_package->setObjectName("packagePlayer");
    m_package->setText("Package Player");
    // A press opens the menu at once; the button has no action of its own, so a configuration must
    // be picked.
    m_package->setPopupMode(QToolButton::InstantPopup);
    auto* configurations = new QMenu(m_package);
    connect(configurations->addAction("Debug"), &QAction::triggered, this, [this] { m_editor.buildGame("Debug"); });
    connect(configurations->addAction("Release"), &QAction::triggered, this, [this] { m_editor.buildGame("Release"); });
    m_package->setMenu(configurations);
    m_bake = new QPushButton("Bake Lighting", header);
    m_bake->setObjectName("bakeLighting");
    connect(m_bake, &QPushButton::clicked, this, [this] { m_editor.bakeLighting(); });
    // The list type is spelled out because the four pointers have different types and could not be
    // deduced as one.
    for (QWidget* w : std::initializer_list<QWidget*> {m_progress, m_cancel, m_package, m_bake})
        headerRow->addWidget(w);
    column->addWidget(header);
    column->addWidget(band(this, EditorTheme::hairline()));
    // The separator was added without keeping a pointer, so it is fetched back as the column's
    // last item. Nothing may be added to the column between these two lines.
    column->itemAt(column->count() - 1)->widget()->setFixedHeight(1);

    QWidget* bar = band(this, dark ? rgb(0.085, 0.094, 0.112) : rgb(0.95, 0.96, 0.99));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(EditorSymbols::glyph("terminal") + " OUTPUT", bar);
    title->setFont(defaultFont(10, QFont::DemiBold));
    m_exit = new QLabel(bar);
    m_exit->setObjectName("exitStatus");
    m_exit->setFont(monoFont(10));
    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut.
    m_errorsOnly = new QCheckBox("Errors && warnings", bar);
    m_errorsOnly->setObjectName("errorsOnly");
    m_errorsOnly->setFont(defaultFont(11));
    // No watched value changes with this switch, so the output has to be filtered again from here.
    connect(m_errorsOnly, &QCheckBox::toggled, this, [this] { refresh(); });
    auto* copy = new QPushButton("Copy Output", bar);
    copy->setObjectName("copyOutput");
    copy->setFlat(true);
    // The whole output, whatever the filter shows.
    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(QString::fromStdString(m_editor.packagingTask().output()));
    });
    barRow->addWidget(title);
    barRow->addWidget(m_exit);
    barRow->addStretch(1);
    barRow->addWidget(m_errorsOnly);
    barRow->addWidget(copy);
    column->addWidget(bar);

    m_output = new QPlainTextEdit(this);
    m_output->setObjectName("output");
    m_output->setReadOnly(true);
    m_output->setFont(monoFont(11));
    m_output->setFrameShape(QFrame::NoFrame);
    m_output->document()->setDocumentMargin(18);
    QPalette outputPalette = m_output->palette();
    outputPalette.setColor(QPalette::Base, rgb(0, 0, 0, 0.2));
    outputPalette.setColor(QPalette::Text, dark ? rgb(1, 1, 1, 0.9) : rgb(0, 0, 0, 0.85));
    m_output->setPalette(outputPalette);
    // The only stretching row: the output takes the height that the header, bar and footer leave.
    column->addWidget(m_output, 1);

    m_footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(m_footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    QWidget* footerLine = band(m_footer, EditorTheme::hairline());
    footerLine->setFixedHeight(1);
    footerColumn->addWidget(footerLine);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(16, 16, 16, 16);
    m_reload = new QPushButton("Reload Baked Scene", m_footer);
    m_reload->setObjectName("reloadBakedScene");
    connect(m_reload, &QPushButton::clicked, this, [this] { m_editor.reloadBakedScene(); });
    m_reveal = new QPushButton("Reveal Packaged Player", m_footer);
    m_reveal->setObjectName("revealPackagedPlayer");
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // Read at the click, not when the button is made, so the latest build counts. The folder
        // is opened rather than the player: for "/out/Game.app" that is "/out".
        if (const auto& app = m_editor.lastBuiltAppURL())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(app->parent_path().string())));
    });
    auto* note = new QLabel("Bakes and packaging start only when requested.", m_footer);
    note->setFont(defaultFont(10));
    setWindowAndFieldTextColor(note, dark ? rgb(1, 1, 1, 0.56) : rgb(0, 0, 0, 0.55));
    footerRow->addWidget(m_reload);
    footerRow->addWidget(m_reveal);
    footerRow->addStretch(1);
    footerRow->addWidget(note);
    footerColumn->addLayout(footerRow);
    column->addWidget(m_footer);

    EditorTaskRunner& runner = editor.packagingTask();
    // These are the ten values the refresh reads. One that is read there but not registered here
    // would show its old state until another value changed.
    m_watch.watch(editor.packagingOperation).watch(editor.packagingStatus).watch(editor.gameplayEnabled)
        .watch(editor.sceneURL).watch(editor.isPlaying).watch(editor.bakePendingReload).watch(editor.lastBuiltAppURL)
        .watch(runner.output).watch(runner.isRunning).watch(runner.exitStatus);
    // Fills the page for the first time; until here the labels are empty and no visibility has
    // been decided.
    refresh();
}

// Works everything out again from the current state, whichever value changed, so it can be called
// at any time and repeatedly with the same result.
void BuildWorkspace::refresh()
{
    EditorTaskRunner& runner = m_editor.packagingTask();
    m_operation->setText(QString::fromStdString(m_editor.packagingOperation()));
    m_status->setText(QString::fromStdString(m_editor.packagingStatus()));
    const bool running = runner.isRunning();
    // A running task swaps the start buttons for the busy bar and the cancel button, so this page
    // offers no second start meanwhile. Packaging also needs gameplay to be enabled and is hidden
    // otherwise.
    m_progress->setVisible(running);
    m_cancel->setVisible(running);
    m_package->setVisible(!running && m_editor.gameplayEnabled());
    m_bake->setVisible(!running);
    // Baking stays visible but greyed out without a scene file or during play.
    m_bake->setEnabled(m_editor.sceneURL().has_value() && !m_editor.isPlaying());

    // The test is for a status being present, not for its number: 0 shows "Exit 0" in green, 2
    // shows "Exit 2" in orange, and no status hides the label.
    if (const auto& status = runner.exitStatus()) {
        m_exit->setVisible(true);
        m_exit->setText(QString::asprintf("Exit %d", *status));
        setWindowAndFieldTextColor(m_exit, *status == 0 ? QColor(Qt::green) : QColor(255, 149, 0));
    } else {
        m_exit->setVisible(false);
    }
    const QString text = QString::fromStdString(BuildOutput::displayText(runner.output(), m_errorsOnly->isChecked()));
    // Setting the text resets the cursor, selection and scroll position, so a refresh caused by
    // some other value must not touch unchanged output.
    if (m_output->toPlainText() != text)
        m_output->setPlainText(text);

    // The footer shows when at least one of its buttons has a use. With a bake waiting and no
    // packaged player, it holds the reload button alone, which stays disabled while a task runs.
    const bool pending = m_editor.bakePendingReload();
    const bool packaged = m_editor.lastBuiltAppURL().has_value();
    m_footer->setVisible(pending || packaged);
    m_reload->setVisible(pending);
    m_reload->setEnabled(!running);
    m_reveal->setVisible(packaged);
}

// Fills the page behind its children. The footer has no fill of its own, so this colour shows
// through there.
void BuildWorkspace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::isDark ? rgb(0.09, 0.10, 0.12) : rgb(0.97, 0.98, 0.99));
}

} // namespace Solvarin
