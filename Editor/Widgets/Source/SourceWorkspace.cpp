/*
 * Joins the source file list, the text editor, the build controls and the build output around one
 * model. Buttons and typing change m_model; its watched values then lead to refresh(), which
 * writes the state back into the widgets and forwards the unsaved and running flags to
 * EditorState. Save, discard and find requests come from EditorState as numbers that are compared
 * with the last one seen. The file list has a watch of its own and is rebuilt separately.
 */
#include "Widgets/Source/SourceWorkspace.h"

#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Source/NativeSourceText.h"
#include "Widgets/Project/ProjectScreenStyle.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using namespace ProjectScreenStyle;
using WidgetHelpers::qt;

namespace {

QPushButton* sourceHeaderButton(const QString& text, QWidget* parent, const char* name)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The two request numbers start at the editor's present values, so a save or discard asked for
// before this widget existed is not carried out by the first refresh().
SourceWorkspace::SourceWorkspace(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_model(editor), m_saveRequest(editor.sourceSaveRequest()),
      m_discardRequest(editor.sourceDiscardRequest()), m_watch(this, [this] { refresh(); }),
      m_filesWatch(this, [this] { rebuildFiles(); })
{
    setObjectName("sourceWorkspace");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, rgb(0.09, 0.10, 0.12));
    setPalette(palette);
    const QColor bar = rgb(0.115, 0.126, 0.15);
    QWidget* side = nullptr;
    QSplitter* split = sidebarSplit(this, side, 200, 340);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(12, 12, 12, 12);
    sideColumn->setSpacing(12);
    sideColumn->addWidget(label(EditorSymbols::glyph("curlybraces") + "  Source", 13, QFont::DemiBold, primary(), side));
    m_filter = new QLineEdit(side);
    m_filter->setObjectName("fileFilter");
    m_filter->setPlaceholderText(QString::fromUtf8("Find file\u2026"));
    connect(m_filter, &QLineEdit::textChanged, this, [this] { rebuildFiles(); });
    sideColumn->addWidget(m_filter);
    auto* scroll = plainScroll(side);
    auto* list = new QWidget(scroll);
    list->setStyleSheet("background:transparent;");
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    // rebuildFiles() counts on this stretch being the last item: it survives the clearing and
    // keeps the rows at the top.
    m_rows->addStretch(1);
    scroll->setWidget(list);
    sideColumn->addWidget(scroll, 1);
    QPushButton* refreshFiles = sourceHeaderButton("Refresh files", side, "refreshFiles");
    connect(refreshFiles, &QPushButton::clicked, this, [this] { m_model.scan(); });
    sideColumn->addWidget(refreshFiles);

    auto* pane = new QWidget(split);
    pane->setMinimumWidth(420);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(pane);
    fill(header, "sourceHeader", bar);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    m_title = label(QString(), 12, QFont::DemiBold, primary(), header);
    m_title->setObjectName("title");
    headerRow->addWidget(m_title);
    m_dot = label(QString::fromUtf8("\u25CF"), 9, QFont::Normal, EditorTheme::namedColor(EditorTheme::NamedColor::Orange), header);
    m_dot->setObjectName("unsavedDot");
    headerRow->addWidget(m_dot);
    headerRow->addStretch(1);
    m_spinner = label(QString::fromUtf8("\u25CC"), 11, QFont::Normal, secondary(), header);
    m_spinner->setObjectName("progress");
    headerRow->addWidget(m_spinner);
    QPushButton* find = sourceHeaderButton(EditorSymbols::glyph("magnifyingglass"), header, "findInFile");
    find->setToolTip("Find in file");
    connect(find, &QPushButton::clicked, this, [this] {
        // m_findRequest is a plain counter that nothing watches, so refresh() is called by hand to
        // pass it on.
        ++m_findRequest;
        refresh();
    });
    headerRow->addWidget(find);
    m_save = sourceHeaderButton("Save", header, "save");
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.save(); });
    m_revert = sourceHeaderButton("Revert", header, "revert");
    connect(m_revert, &QPushButton::clicked, this, [this] { confirmRevert(); });
    m_openExternally = sourceHeaderButton("Open externally", header, "openExternally");
    connect(m_openExternally, &QPushButton::clicked, this, [this] {
        if (m_model.selected())
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt(m_model.selected()->string())));
    });
    m_build = sourceHeaderButton("Build C++", header, "buildCpp");
    connect(m_build, &QPushButton::clicked, this, [this] { m_model.compile(); });
    m_reload = sourceHeaderButton("Reload project", header, "reloadProject");
    connect(m_reload, &QPushButton::clicked, this, [this] {
        if (m_model.root())
            m_editor.openProject(*m_model.root());
    });
    m_cancel = sourceHeaderButton("Cancel", header, "cancelBuild");
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.build().cancel(); });
    for (QPushButton* b : {m_save, m_revert, m_openExternally, m_build, m_reload, m_cancel})
        headerRow->addWidget(b);
    column->addWidget(header);

    auto* body = new QWidget(pane);
    m_body = new QStackedLayout(body);
    auto* empty = new QWidget(body);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(14);
    emptyColumn->addStretch(1);
    for (QLabel* l : {symbol("curlybraces", 42, accent(), empty), label("Your project owns its code", 17, QFont::DemiBold, primary(), empty),
             label("Open a C++ gameplay file, Python policy, task or CMake file from the source list.", 12, QFont::Normal, secondary(), empty)})
        emptyColumn->addWidget(l, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    // The order in which the two pages are added fixes the numbers refresh() uses: 0 for this
    // hint, 1 for the editor.
    m_body->addWidget(empty);
    m_text = new NativeSourceText(editor.scheduler(), body);
    // Typing sets the model text, which leads to refresh() and so to setText() with the same text;
    // that call returns early, which ends the loop.
    m_text->onTextEdited = [this](const QString& text) { m_model.text.set(text.toStdString()); };
    m_text->onUndoStatus = [this](bool canUndo, bool canRedo) {
        m_editor.sourceCanUndo.setIfChanged(canUndo);
        m_editor.sourceCanRedo.setIfChanged(canRedo);
    };
    m_body->addWidget(m_text);
    column->addWidget(body, 1);

    auto* statusBar = new QWidget(pane);
    fill(statusBar, "sourceStatusBar", bar);
    auto* statusRow = new QHBoxLayout(statusBar);
    statusRow->setContentsMargins(9, 9, 9, 9);
    m_status = label(QString(), EditorTheme::fontCaption().pointSizeF(), QFont::Normal, secondary(), statusBar);
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    statusRow->addWidget(m_status, 1);
    m_unsaved = label("Unsaved", EditorTheme::fontCaption().pointSizeF(), QFont::Normal,
        EditorTheme::namedColor(EditorTheme::NamedColor::Orange), statusBar);
    m_unsaved->setObjectName("unsaved");
    statusRow->addWidget(m_unsaved);
    column->addWidget(statusBar);
    m_output = new QPlainTextEdit(pane);
    m_output->setObjectName("buildOutput");
    m_output->setReadOnly(true);
    m_output->setFixedHeight(150);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    m_output->setFont(mono);
    column->addWidget(m_output);
    split->addWidget(pane);
    split->setStretchFactor(1, 1);
    split->setSizes({245, 900});

    // Added after the widgets are built, as refresh() uses them without null checks.
    m_watch.watch(m_model.selected).watch(m_model.text).watch(m_model.saved).watch(m_model.status)
        .watch(m_model.loading).watch(m_model.build().isRunning).watch(m_model.build().output)
        .watch(editor.sourceSaveRequest).watch(editor.sourceDiscardRequest).watch(editor.sourceFindRequest);
    // Kept apart from m_watch so that typing, which changes the text, does not rebuild the rows.
    m_filesWatch.watch(m_model.files).watch(m_model.selected);
    // A changed project root goes into the model before the scan, the same order as in the
    // start-up calls below.
    m_rootObserver = editor.projectRootURL.observe([this](const EditorState::OptionalPath& root) {
        m_model.root.set(root);
        m_model.scan();
    });
    m_model.root.set(editor.projectRootURL());
    m_model.scan();
    refresh();
    rebuildFiles();
}

// The observer captures this, so it has to be removed before the widget goes; the editor must
// therefore outlive the widget.
SourceWorkspace::~SourceWorkspace() { m_editor.projectRootURL.stopObserving(m_rootObserver); }

void SourceWorkspace::rebuildFiles()
{
    clearLayout(m_rows, 1); // the closing stretch stays
    const QString filter = m_filter->text();
    // The slash belongs to the prefix so that the shown path does not begin with one: with root
    // /work/game, /work/game/src/a.cpp appears as src/a.cpp. Without a root the full path is
    // shown.
    const std::string prefix = m_model.root() ? m_model.root()->string() + "/" : std::string();
    int at = 0;
    for (const std::filesystem::path& file : m_model.files()) {
        const QString name = qt(file.filename().string());
        // The filter is matched against the file name alone, ignoring case, so "src" does not find
        // src/a.cpp.
        if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive))
            continue;
        QString shown = qt(file.string());
        if (!prefix.empty())
            shown.replace(qt(prefix), QString());
        // Comparing an empty optional with a path gives false, so without a selection no row is
        // highlighted.
        const bool isSelected = m_model.selected() == file;
        auto* button = new QPushButton(EditorSymbols::icon("doc.text", isSelected ? accent() : primary(), 14), shown);
        button->setObjectName("sourceFile");
        button->setProperty("path", qt(file.string()));
        button->setFlat(true);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(EditorTheme::fontCaption().pointSizeF());
        button->setFont(font);
        button->setStyleSheet(QString("QPushButton{color:%1;text-align:left;border:none;padding:3px;}")
                                  .arg(css(isSelected ? accent() : primary())));
        // The path is copied into the handler, because the loop's reference points into the
        // model's list, which can be replaced before the click.
        connect(button, &QPushButton::clicked, this, [this, file] { m_model.select(file); });
        m_rows->insertWidget(at++, button);
    }
}

// The answer is an index into the button list: 0 is Cancel and 1 is Revert, and an answer other
// than 1 leaves the text alone.
void SourceWorkspace::confirmRevert()
{
    const size_t answer = m_editor.dialogs().runAlert({"Discard source changes and reload the file?", "", {"Cancel", "Revert"}, std::nullopt});
    if (answer == 1)
        m_model.revert();
}

// Runs again after watched values change, so repeating it must do no harm. Requests are handled
// first, because saving or discarding can change the flags read below.
void SourceWorkspace::refresh()
{
    // The new number is stored before save(), so a nested refresh() set off by the save does not
    // start another. Numbers are tested for difference alone: going from 4 to 6 between two calls
    // leads to one save.
    if (m_editor.sourceSaveRequest() != m_saveRequest) {
        m_saveRequest = m_editor.sourceSaveRequest();
        m_model.save();
    }
    if (m_editor.sourceDiscardRequest() != m_discardRequest) {
        m_discardRequest = m_editor.sourceDiscardRequest();
        // Puts the saved text back into the buffer without asking, unlike the Revert button, which
        // goes through confirmRevert().
        m_model.text.set(m_model.saved());
    }
    const bool unsaved = m_model.unsaved();
    const bool selected = m_model.selected().has_value();
    const bool running = m_model.build().isRunning();
    // Forwards the flag only when it changed. The last value is stored before set(), so a call
    // back into refresh() finds nothing new.
    if (unsaved != m_lastUnsaved) {
        m_lastUnsaved = unsaved;
        m_editor.sourceHasUnsavedChanges.set(unsaved);
    }
    if (running != m_lastRunning) {
        m_lastRunning = running;
        m_editor.sourceBuildRunning.set(running);
    }
    m_title->setText(selected ? qt(m_model.selected()->filename().string()) : QString("Gameplay & agent source"));
    m_dot->setVisible(unsaved);
    m_unsaved->setVisible(unsaved);
    m_spinner->setVisible(m_model.loading() || running);
    m_save->setEnabled(unsaved && selected && !m_model.loading());
    m_revert->setEnabled(unsaved && selected && !m_model.loading());
    m_openExternally->setEnabled(selected);
    // Unsaved text disables both buttons, as does a running build, so the buffer has been saved or
    // reverted before a build or reload can be started here.
    const bool canRun = m_model.root().has_value() && !running && !unsaved;
    m_build->setEnabled(canRun);
    m_reload->setEnabled(canRun);
    m_cancel->setVisible(running);
    m_status->setText(qt(m_model.status()));
    m_output->setVisible(!m_model.build().output().empty());
    // setPlainText() resets the scroll position and selection, so it is skipped while the output
    // is the same, for instance on a refresh caused by typing.
    if (m_output->toPlainText().toStdString() != m_model.build().output())
        m_output->setPlainText(qt(m_model.build().output()));
    m_body->setCurrentIndex(selected ? 1 : 0);
    if (selected) {
        // For policy.py, extension() gives ".py" and substr(1) leaves the "py" that the
        // highlighter tests for. A name such as Makefile has no extension, and substr(1) on an
        // empty string would throw, hence the check.
        const std::string& extension = m_model.selected()->extension().string();
        m_text->setLanguage(extension.empty() ? QString() : qt(extension.substr(1)));
        // Comes after setLanguage(), because setText() starts a colouring pass with the language
        // held at that moment.
        m_text->setText(qt(m_model.text()));
        m_text->setEditable(!m_model.loading());
        // Adding the two counters lets either one open the find bar: 2 + 3 = 5 becomes 6 whether
        // the button here or the editor's request goes up by one. A request made with no file
        // selected is passed on once there is one.
        m_text->setFindRequest(m_findRequest + m_editor.sourceFindRequest());
    }
}

} // namespace Solvarin
