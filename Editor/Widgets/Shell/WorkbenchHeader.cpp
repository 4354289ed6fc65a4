/*
 * Lays out the bar at the top of the workbench and keeps it in step with the editor model. User
 * actions flow from buttons and menu entries into EditorState; what is shown flows back when a
 * watched value changes and m_watch calls refresh(). The two menus are rebuilt from the model both
 * by refresh() and just before they open. The constructor creates the widgets first and adds the
 * watches last, because refresh() uses the members it fills in.
 */
#include "Widgets/Shell/WorkbenchHeader.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::defaultFont;
using WidgetHelpers::setWindowAndButtonTextColor;

namespace {

QColor secondaryText() { return EditorTheme::isDark ? QColor::fromRgbF(1, 1, 1, 0.56f) : QColor::fromRgbF(0, 0, 0, 0.55f); }

} // namespace

// The callback given to m_watch uses labels and menus that are still null at this point, so
// nothing is watched until they exist.
WorkbenchHeader::WorkbenchHeader(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_watch(this, [this] { refresh(); })
{
    setObjectName("workbenchHeader");
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(14);

    auto* hub = new QToolButton(this);
    hub->setObjectName("hubButton");
    hub->setAutoRaise(true);
    hub->setText(EditorSymbols::glyph("moon.stars.fill"));
    hub->setFont(defaultFont(19, QFont::Medium));
    hub->setToolTip("Project Hub");
    setWindowAndButtonTextColor(hub, EditorTheme::accent());
    connect(hub, &QToolButton::clicked, this, [this] { m_editor.showProjectHub.set(true); });
    row->addWidget(hub);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_projectName = new QLabel(this);
    m_projectName->setObjectName("projectName");
    m_projectName->setFont(defaultFont(12, QFont::DemiBold));
    titles->addWidget(m_projectName);
    auto* second = new QHBoxLayout;
    second->setSpacing(5);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(8);
    mono.setWeight(QFont::Medium);
    auto* engine = new QLabel("SOLVARIN ENGINE", this);
    engine->setFont(mono);
    setWindowAndButtonTextColor(engine, secondaryText());
    m_spatial = new QLabel(QString::fromUtf8("\u00B7 SPATIAL"), this);
    m_spatial->setObjectName("spatialMark");
    m_spatial->setFont(mono);
    setWindowAndButtonTextColor(m_spatial, secondaryText());
    second->addWidget(engine);
    second->addWidget(m_spatial);
    second->addStretch(1);
    titles->addLayout(second);
    row->addLayout(titles);

    auto* separator = new QWidget(this);
    separator->setFixedSize(1, 22);
    // A plain QWidget paints no background of its own; auto-fill makes it draw the Window colour
    // set below, which forms the line.
    separator->setAutoFillBackground(true);
    QPalette hairline = separator->palette();
    hairline.setColor(QPalette::Window, EditorTheme::hairline());
    separator->setPalette(hairline);
    row->addWidget(separator);

    auto* tools = new QToolButton(this);
    tools->setObjectName("toolsMenu");
    tools->setAutoRaise(true);
    tools->setText(EditorSymbols::glyph("square.grid.2x2") + " Tools");
    tools->setPopupMode(QToolButton::InstantPopup);
    m_tools = new QMenu(tools);
    // Filling on aboutToShow gives entries and icon colours that match the model and palette at
    // the moment of opening.
    connect(m_tools, &QMenu::aboutToShow, this, [this] { fillToolsMenu(); });
    tools->setMenu(m_tools);
    row->addWidget(tools);

    row->addStretch(1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName("activityIndicator");
    // A minimum and maximum of 0 put the bar in Qt's busy mode, since the model value read here
    // gives a text but no percentage.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(48, 6);
    m_progress->setTextVisible(false);
    m_operation = new QLabel(this);
    m_operation->setObjectName("activeOperation");
    row->addWidget(m_progress);
    row->addWidget(m_operation);

    auto* search = new QPushButton(this);
    search->setObjectName("commandSearch");
    search->setFlat(true);
    search->setText(EditorSymbols::glyph("magnifyingglass") + QString::fromUtf8("   Search commands   Ctrl+Shift+P"));
    search->setFont(defaultFont(11, QFont::Normal));
    // HexArgb keeps the alpha of the text colour: the dark theme's white at 0.56 becomes
    // #8fffffff, where plain name() would give an opaque #ffffff. The backgrounds are opaque, so
    // name() is enough for them.
    search->setStyleSheet(QString("QPushButton { padding: 6px 10px; border-radius: 5px; background: %1; color: %2; }")
                              .arg(EditorTheme::isDark ? QColor::fromRgbF(0.125f, 0.138f, 0.165f).name()
                                                       : QColor::fromRgbF(0.90f, 0.92f, 0.96f).name(),
                                  secondaryText().name(QColor::HexArgb)));
    connect(search, &QPushButton::clicked, this, [this] { m_editor.commandPaletteRequested.set(true); });
    row->addWidget(search);

    auto* project = new QToolButton(this);
    project->setObjectName("projectMenu");
    project->setAutoRaise(true);
    project->setText(EditorSymbols::glyph("folder.badge.gearshape"));
    project->setPopupMode(QToolButton::InstantPopup);
    m_project = new QMenu(project);
    connect(m_project, &QMenu::aboutToShow, this, [this] { fillProjectMenu(); });
    project->setMenu(m_project);
    row->addWidget(project);

    // These are the values that refresh() and the two menu fillers read. A further model value
    // shown in the bar must be added here, or its changes go unnoticed.
    m_watch.watch(editor.projectName).watch(editor.spatialEnabled).watch(editor.activeOperation).watch(editor.projectRootURL);
    fillToolsMenu();
    fillProjectMenu();
    refresh();
}

void WorkbenchHeader::refresh()
{
    const std::string& name = m_editor.projectName();
    m_projectName->setText(name.empty() ? QString("SOLVARIN") : QString::fromStdString(name));
    m_spatial->setVisible(m_editor.spatialEnabled());
    const bool busy = m_editor.activeOperation().has_value();
    m_progress->setVisible(busy);
    m_operation->setVisible(busy);
    // The optional is dereferenced only when busy is true; otherwise the old text is cleared.
    m_operation->setText(busy ? QString::fromStdString(*m_editor.activeOperation()) : QString());
    fillToolsMenu();
    fillProjectMenu();
}

// Starts from an empty menu because it runs again on refresh() and on opening. QMenu::clear()
// deletes the actions the menu owns, and their connections go with them, so entries and handlers
// do not pile up. A pointer to one of these actions must not be kept across a call.
void WorkbenchHeader::fillToolsMenu()
{
    m_tools->clear();
    for (EditorDocument document : kAllEditorDocuments) {
        // Experiments is listed only while spatial support is on; with it off, the entry added
        // after the loop leads to Settings instead.
        if (document == EditorDocument::Experiments && !m_editor.spatialEnabled())
            continue;
        QAction* action = m_tools->addAction(EditorSymbols::icon(symbol(document), palette().color(QPalette::WindowText)),
            WidgetHelpers::literalTitle(WidgetHelpers::qt(title(document))));
        // The document is captured by value, since the loop variable is gone when the entry is
        // chosen.
        connect(action, &QAction::triggered, this, [this, document] { m_editor.openDocument(document); });
    }
    if (!m_editor.spatialEnabled()) {
        m_tools->addSeparator();
        QAction* add = m_tools->addAction(EditorSymbols::icon("flask", palette().color(QPalette::WindowText)),
            QString::fromUtf8("Add Spatial Tools\u2026"));
        // Opens Settings and switches nothing on itself; Experiments appears once spatialEnabled
        // is true and the menu is filled again.
        connect(add, &QAction::triggered, this, [this] { m_editor.openDocument(EditorDocument::Settings); });
    }
}

void WorkbenchHeader::fillProjectMenu()
{
    m_project->clear();
    connect(m_project->addAction("Project Hub"), &QAction::triggered, this, [this] { m_editor.showProjectHub.set(true); });
    connect(m_project->addAction(QString::fromUtf8("New Project\u2026")), &QAction::triggered, this,
        [this] { m_editor.showProjectWizard.set(true); });
    connect(m_project->addAction(QString::fromUtf8("Open Project\u2026")), &QAction::triggered, this,
        [this] { m_editor.chooseProject(); });
    if (const auto& root = m_editor.projectRootURL()) {
        m_project->addSeparator();
        // The path is copied into the handler as text, so the entry opens the folder that was
        // current when the menu was filled, without reading the model again.
        const QString folder = QString::fromStdString(root->string());
        connect(m_project->addAction("Reveal in Finder"), &QAction::triggered, this,
            [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    }
}

// Fills the whole widget as a background; the child widgets paint afterwards, on top of it.
void WorkbenchHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::isDark ? QColor::fromRgbF(0.085f, 0.094f, 0.112f)
                                                 : QColor::fromRgbF(0.95f, 0.96f, 0.99f));
}

} // namespace Solvarin
