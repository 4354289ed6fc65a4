/*
 * Builds the dock's header once, then keeps it and the panel below it in step with the editor
 * state. A click on a tab or on the collapse button writes dockTab or dockCollapsed and leaves the
 * widgets alone; refresh(), registered with a ModelWatch over those fields, reads them back and
 * restyles the header. The content panel exists while a tab is wanted and the dock is open, and
 * refresh() replaces it when the wanted tab changes. The header must be in the column before the
 * first refresh(), which inserts content below it.
 */
#include "Widgets/World/DockPanel.h"

#include "UI/State/EditorState.h"
#include "UI/World/WorldDocumentModel.h"
#include "Widgets/Assets/AssetBrowserPanel.h"
#include "Widgets/World/ConsolePanel.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Solvarin {

using PanelParts::qt;

namespace {

// The button is checkable so that its checked state can mirror the selected tab; styleDockTab()
// sets that state and the colours together.
QToolButton* dockTab(QWidget* parent, const char* name, const QString& title, const char* symbol)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(EditorSymbols::glyph(symbol) + "  " + title);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(EditorTheme::fontBodyMedium());
    return button;
}

// Both sheets keep a 2px bottom border, transparent when unselected, so a tab does not change
// height when the selection moves.
void styleDockTab(QToolButton* tab, bool selected)
{
    tab->setChecked(selected);
    tab->setStyleSheet(selected
            ? "QToolButton { color: rgba(255,255,255,230); background: rgb(40,44,53); padding: 7px 12px;"
              " border: none; border-bottom: 2px solid rgb(69,158,250); }"
            : "QToolButton { color: rgba(255,255,255,143); background: transparent; padding: 7px 12px;"
              " border: none; border-bottom: 2px solid transparent; }");
}

} // namespace

DockPanel::DockPanel(EditorState& editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName("dockPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName("dockHeader");
    // A plain QWidget needs this attribute for the sheet's background and border to be painted.
    m_header->setAttribute(Qt::WA_StyledBackground);
    m_header->setStyleSheet("#dockHeader { background: rgb(29,32,38); border-bottom: 1px solid rgba(255,255,255,19); }");
    m_header->setFixedHeight(34);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    m_assetsTab = dockTab(m_header, "dockTab:assets", "Explorer", "folder.fill");
    m_consoleTab = dockTab(m_header, "dockTab:console", "Console", "terminal.fill");
    row->addWidget(m_assetsTab);
    row->addWidget(m_consoleTab);
    row->addStretch(1);
    m_toolChip = new QToolButton(m_header);
    m_toolChip->setObjectName("dockToolChip");
    m_toolChip->setFont(EditorTheme::fontCaption());
    m_toolChip->setStyleSheet("QToolButton { color: rgba(255,255,255,143); background: rgb(32,35,42);"
                              " border: 1px solid rgba(255,255,255,19); border-radius: 8px; padding: 6px 10px; }");
    row->addWidget(m_toolChip);
    m_logCount = PanelParts::label("", EditorTheme::fontCaption(), EditorTheme::secondaryText(), m_header);
    m_logCount->setObjectName("dockLogCount");
    row->addWidget(m_logCount);
    m_collapse = PanelParts::headerButton(m_header, "dockCollapse", "");
    row->addWidget(m_collapse);
    // The header takes index 0 without stretch, and AlignTop keeps it at the top edge when no
    // panel follows it.
    column->addWidget(m_header, 0, Qt::AlignTop);

    connect(m_assetsTab, &QToolButton::clicked, this, [this] { m_editor.dockTab.set(DockTab::Assets); });
    connect(m_consoleTab, &QToolButton::clicked, this, [this] { m_editor.dockTab.set(DockTab::Console); });
    connect(m_collapse, &QToolButton::clicked, this, [this] { m_editor.dockCollapsed.set(!m_editor.dockCollapsed()); });
    connect(m_toolChip, &QToolButton::clicked, this, [this] {
        if (!m_editor.hasProject())
            m_editor.pickAssetRoot();
    });
    // Created after the widgets because its callback, refresh(), dereferences them.
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    m_watch->watch(editor.showAssets).watch(editor.showConsole).watch(editor.dockTab).watch(editor.dockCollapsed)
        .watch(editor.hasProject).watch(editor.projectName).watch(editor.assetRootName).watch(editor.consoleLogs);
    refresh();
}

// Defined here, where ModelWatch is a complete type, as the unique_ptr member needs for its
// deletion.
DockPanel::~DockPanel() = default;

void DockPanel::refresh()
{
    const DockTab tab = m_editor.dockTab();
    m_assetsTab->setVisible(m_editor.showAssets());
    m_consoleTab->setVisible(m_editor.showConsole());
    styleDockTab(m_assetsTab, tab == DockTab::Assets);
    styleDockTab(m_consoleTab, tab == DockTab::Console);

    const bool assets = tab == DockTab::Assets;
    m_toolChip->setVisible(assets);
    m_logCount->setVisible(!assets);
    if (assets) {
        const bool project = m_editor.hasProject();
        // An open project with an empty name shows as "Project"; without a project the chip shows
        // the asset root's name.
        const std::string name = project ? (m_editor.projectName().empty() ? "Project" : m_editor.projectName())
                                         : m_editor.assetRootName();
        m_toolChip->setText(EditorSymbols::glyph("folder.fill") + "  " + qt(name));
        m_toolChip->setToolTip(project ? QString() : QString("Select Asset Root"));
        // With a project open the chip is a plain label: it has no tooltip and lets clicks fall
        // through to the header.
        m_toolChip->setAttribute(Qt::WA_TransparentForMouseEvents, project);
    } else {
        m_logCount->setText(EditorSymbols::glyph("waveform.path.ecg") + "  "
            + QString("%1 logs").arg(m_editor.consoleLogs().size()));
    }
    const bool collapsed = m_editor.dockCollapsed();
    PanelParts::setSymbol(m_collapse, collapsed ? "chevron.up" : "chevron.down", EditorTheme::secondaryText());

    // A collapsed dock wants no panel whatever the tab; otherwise dockContent() decides from the
    // two visibility flags and the tab.
    const std::optional<DockTab> wanted
        = collapsed ? std::nullopt : WorldDocumentModel::dockContent(m_editor.showAssets(), m_editor.showConsole(), tab);
    // Keeps the live panel when nothing about it changed. A new log line, for example, updates the
    // count above, then finds Console wanted and Console shown and returns, so the panel keeps its
    // scroll position and filter.
    if (wanted == m_contentTab && (m_content != nullptr) == wanted.has_value())
        return;
    if (m_content) {
        m_content->hide();
        // hide() takes the old panel out of view at once, while its deletion waits for the event
        // loop, so code still running inside it can finish.
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_contentTab = wanted;
    if (!wanted)
        return;
    if (*wanted == DockTab::Console)
        m_content = new ConsolePanel(m_editor, this);
    else
        m_content = new AssetBrowserPanel(m_editor, this);
    // The cast holds because the constructor installs a QVBoxLayout and nothing here replaces it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The old panel can still be in the layout until it is deleted; index 1 puts the new one
    // directly below the header, and stretch 1 gives it the remaining height.
    column->insertWidget(1, m_content, 1);
    m_content->show();
}

} // namespace Solvarin
