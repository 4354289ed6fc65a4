/*
 * Fills the window's menu bar from the command groups the model supplies and routes text commands
 * to the widget that has the focus. The constructor builds the menus once, and a change to a
 * watched value empties and refills them. The six top-level menus are kept for the life of the
 * bar, while their actions and submenus are replaced on each rebuild. Cut, Copy, Paste, Select
 * All, Minimize, Quit and About are added here around the model's own items.
 */
#include "Widgets/Shell/EditorMenuBar.h"

#include "UI/Shell/EditorMenuCommands.h"
#include "UI/State/EditorState.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace Solvarin {

namespace {

// Returns whether the widget is an Edit, not whether the action was known: a matching widget with
// an unlisted action does nothing and still returns true. A null widget fails the cast and returns
// false.
template <typename Edit>
bool apply(QWidget* widget, const std::string& action)
{
    auto* edit = qobject_cast<Edit*>(widget);
    if (!edit)
        return false;
    if (action == "undo:")
        edit->undo();
    else if (action == "redo:")
        edit->redo();
    else if (action == "cut:")
        edit->cut();
    else if (action == "copy:")
        edit->copy();
    else if (action == "paste:")
        edit->paste();
    else if (action == "selectAll:")
        edit->selectAll();
    return true;
}

// Appends the items in order and calls itself for the children of a submenu, so nesting can go to
// any depth.
void addItems(QMenu* menu, const std::vector<EditorMenuItem>& items)
{
    for (const EditorMenuItem& item : items) {
        switch (item.kind) {
        case EditorMenuItem::Kind::Divider:
            menu->addSeparator();
            break;
        case EditorMenuItem::Kind::Submenu:
            addItems(menu->addMenu(QString::fromStdString(item.title)), item.children);
            break;
        case EditorMenuItem::Kind::Item: {
            // A lone "&" would read as a mnemonic marker ("Build & Bake").
            QAction* action = menu->addAction(WidgetHelpers::literalTitle(QString::fromStdString(item.title)));
            // One item may carry several shortcuts separated by "; ". For example, "Ctrl+A;
            // Ctrl+B" gives two key sequences, and an empty string gives none because empty parts
            // are skipped.
            QList<QKeySequence> keys;
            for (const QString& key : QString::fromStdString(item.shortcut).split("; ", Qt::SkipEmptyParts))
                keys.push_back(QKeySequence(key, QKeySequence::PortableText));
            action->setShortcuts(keys);
            action->setEnabled(item.enabled);
            // The callback is copied into the connection because the item list is gone once
            // rebuild() returns. With the action as context, the connection ends when the action
            // is deleted.
            QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
            break;
        }
        }
    }
}

} // namespace

// Finds the real text editor behind the focused widget, then tries the three editor types in turn.
// With no focus, or with a widget that is not a text editor, nothing happens.
void sendTextAction(const std::string& action)
{
    QWidget* focus = QApplication::focusWidget();
    // A spin box edits its text in a line edit it owns, so the action has to go to that child.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        focus = spin->findChild<QLineEdit*>();
    // lineEdit() is null for a combo box that is not editable, and the action is then dropped.
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        focus = combo->lineEdit();
    // The focus may be on a direct child of a text edit, such as its viewport; the commands belong
    // to the text edit itself.
    if (focus && !qobject_cast<QLineEdit*>(focus) && focus->parentWidget()
        && (qobject_cast<QTextEdit*>(focus->parentWidget()) || qobject_cast<QPlainTextEdit*>(focus->parentWidget())))
        focus = focus->parentWidget();
    apply<QLineEdit>(focus, action) || apply<QTextEdit>(focus, action) || apply<QPlainTextEdit>(focus, action);
}

EditorMenuBar::EditorMenuBar(EditorState& editor, QMainWindow& window)
    : QObject(&window), m_editor(editor), m_window(window), m_watch(this, [this] { rebuild(); })
{
    // Each change to one of these rebuilds all menus. A command whose title or enabled state
    // depends on another model value needs that value added here.
    m_watch.watch(editor.activeDocument).watch(editor.undoEditorActionLabel).watch(editor.redoEditorActionLabel)
        .watch(editor.canUndoEditorAction).watch(editor.canRedoEditorAction).watch(editor.sourceCanUndo)
        .watch(editor.sourceCanRedo).watch(editor.hasProject).watch(editor.gameplayEnabled)
        .watch(editor.isBuildingGame).watch(editor.spatialEnabled).watch(editor.isPlaying)
        .watch(editor.primarySelectionUUID).watch(editor.focusedAssetPath).watch(editor.recentListRevision);
    rebuild();
}

// Takes one of the titles created in rebuild(), such as "File", and returns null for any other.
// The menu stays the same object across rebuilds, but the actions in it do not.
QMenu* EditorMenuBar::menu(const std::string& title) const
{
    const auto it = m_menus.find(title);
    return it == m_menus.end() ? nullptr : it->second;
}

void EditorMenuBar::rebuild()
{
    QMenuBar* bar = m_window.menuBar();
    // Only the first call creates the menus, in the order they appear on the bar.
    if (m_menus.empty()) {
        for (const char* title : {"File", "Edit", "GameObject", "Build", "Window", "Help"}) {
            QMenu* menu = bar->addMenu(title);
            menu->setObjectName(QString("menu") + title);
            m_menus[title] = menu;
        }
    }
    for (auto& [title, menu] : m_menus) {
        menu->clear();
        // clear() removes a submenu's entry but not the submenu, which is a child widget of the
        // menu. Without this step each rebuild would leave another set behind.
        for (QMenu* submenu : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            submenu->deleteLater();
    }
    const std::vector<EditorMenuGroup> groups = editorMenuCommands(m_editor, sendTextAction);
    for (const EditorMenuGroup& group : groups) {
        if (group.name == "Edit additions") {
            // The standard pasteboard group sits between the history and the edit commands.
            QMenu* edit = m_menus["Edit"];
            edit->addSeparator();
            std::vector<EditorMenuItem> pasteboard;
            // The first entry spells out std::tuple so the list's element type can be deduced; the
            // braced entries then convert to it. All four stay enabled, since sendTextAction()
            // does nothing when no text widget has the focus.
            for (auto [title, shortcut, action] : {std::tuple {"Cut", "Ctrl+X", "cut:"}, {"Copy", "Ctrl+C", "copy:"},
                     {"Paste", "Ctrl+V", "paste:"}, {"Select All", "Ctrl+A", "selectAll:"}})
                pasteboard.push_back({EditorMenuItem::Kind::Item, title, shortcut, true,
                    [action = std::string(action)] { sendTextAction(action); }, {}});
            addItems(edit, pasteboard);
        }
        if (group.name == "Window additions") {
            QMenu* window = m_menus["Window"];
            QAction* minimise = window->addAction("Minimize");
            minimise->setShortcut(QKeySequence(QString("Ctrl+M"), QKeySequence::PortableText));
            // The next rebuild deletes this action and its connection with it, so repeated
            // rebuilds do not add up to several calls per click.
            connect(minimise, &QAction::triggered, &m_window, [this] { m_window.showMinimized(); });
        }
        // Groups append to their menu in the order supplied. group.menu has to be one of the six
        // titles made above, because addItems() needs an existing menu.
        addItems(m_menus[group.menu], group.items);
        if (group.name == "File") {
            // Where a Linux desktop keeps it; the window's close path decides, alerts and refusals included.
            QMenu* file = m_menus["File"];
            file->addSeparator();
            QAction* quit = file->addAction("Quit");
            // The desktop's Quit keys; a theme without them (offscreen) gets the common Ctrl+Q.
            QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
            if (keys.isEmpty())
                keys = {QKeySequence(Qt::CTRL | Qt::Key_Q)};
            quit->setShortcuts(keys);
            connect(quit, &QAction::triggered, &m_window, [this] { m_window.close(); });
        }
    }
    // Added after the loop, so About comes below any Help items the groups brought.
    QMenu* help = m_menus["Help"];
    connect(help->addAction("About Solvarin Engine"), &QAction::triggered, this, [this] { showAbout(); });
}

void EditorMenuBar::showAbout()
{
    // The version is joined to the text by the compiler, so SOLVARIN_VERSION has to be a string
    // literal.
    m_editor.dialogs().runAlert({"Solvarin Engine", "Version " SOLVARIN_VERSION, {"OK"}, std::nullopt, true});
}

} // namespace Solvarin
