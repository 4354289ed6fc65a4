/*
 * Shows the editor's open documents as a row of tabs, with a menu for opening more and the scene
 * name at the right. Clicks only call openDocument() or closeDocument() on the editor; the row
 * follows when the editor's observed properties report a change. Those reports go to
 * scheduleRebuild(), which merges the ones of a single loop turn into one rebuild(). A rebuild
 * discards the whole row and creates it anew, so no tab state is kept between rebuilds.
 */
#include "Widgets/Shell/EditorDocumentBar.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

// Starts an observation and returns the function that ends it. That function refers to the
// property, so the property has to be alive when it is called. The new value is ignored, because
// rebuild() reads the stored state itself.
template <typename T>
std::function<void()> watch(Published<T>& property, const std::function<void()>& changed)
{
    const auto id = property.observe([changed](const T&) { changed(); });
    return [&property, id] { property.stopObserving(id); };
}

} // namespace

EditorDocumentBar::EditorDocumentBar(EditorState& editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    m_row->setContentsMargins(0, 0, 0, 0);
    const auto changed = [this] { scheduleRebuild(); };
    // These are the five editor properties that rebuild() reads. If it comes to read another, that
    // one needs a watch here, or the bar will show stale content.
    m_stopObserving = {watch(editor.openDocuments, changed), watch(editor.activeDocument, changed),
        watch(editor.sceneName, changed), watch(editor.spatialEnabled, changed),
        watch(editor.sourceHasUnsavedChanges, changed)};
    rebuild();
}

// The observers capture `this`, so they have to be removed before the bar is gone; a later change
// would otherwise call into a destroyed object.
EditorDocumentBar::~EditorDocumentBar()
{
    for (auto& stop : m_stopObserving)
        stop();
}

void EditorDocumentBar::scheduleRebuild()
{
    // Observers hear of a change before it is stored: rebuild once the loop turns.
    if (m_rebuildQueued)
        return;
    // If openDocuments and activeDocument both change in one turn, the first report queues the
    // rebuild and the second returns early. The bar as timer context drops the call if it is
    // destroyed before then.
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void EditorDocumentBar::rebuild()
{
    // Cleared before the work starts, so that a change reported from here on queues a new rebuild.
    m_rebuildQueued = false;
    while (QLayoutItem* item = m_row->takeAt(0)) {
        // Deferred deletion keeps a tab's button alive until a click handler of its own, if one is
        // running, has returned.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const bool dark = EditorTheme::isDark;
    const QColor separator = dark ? rgb(1, 1, 1, 0.075) : rgb(0, 0, 0, 0.08);
    QFont tabFont = EditorTheme::fontBodyMedium();
    for (EditorDocument document : m_editor.openDocuments()) {
        const bool active = document == m_editor.activeDocument();
        const QColor text = active ? (dark ? rgb(1, 1, 1, 0.9) : rgb(0, 0, 0, 0.85))
                                   : (dark ? rgb(1, 1, 1, 0.56) : rgb(0, 0, 0, 0.55));
        auto* tab = new QWidget(this);
        tab->setObjectName(qt("tab:") + qt(rawValue(document)));
        tab->setFixedHeight(34);
        // In a style sheet a colon after the name would start a pseudo-state, so "tab:x" is
        // written as "tab_x" here and the tab is renamed to match just below. The # selector keeps
        // the fill and the top border off the buttons inside the tab.
        if (active)
            tab->setStyleSheet(QString("#%1 { background: %2; border-top: 2px solid %3; }")
                                   .arg(tab->objectName().replace(':', '_'))
                                   .arg((dark ? rgb(0.09, 0.10, 0.12) : rgb(0.97, 0.98, 0.99)).name())
                                   .arg(EditorTheme::accent().name()));
        tab->setObjectName(tab->objectName().replace(':', '_'));
        auto* stack = new QHBoxLayout(tab);
        stack->setSpacing(7);
        stack->setContentsMargins(13, 0, 13, 0);
        auto* open = new QToolButton(tab);
        open->setObjectName("open");
        open->setAutoRaise(true);
        QString label = qt(title(document));
        if (document == EditorDocument::Source && m_editor.sourceHasUnsavedChanges())
            label += QString::fromUtf8(" \u25CF");
        open->setText(WidgetHelpers::literalTitle(label));
        open->setFont(tabFont);
        open->setStyleSheet(QString("color: %1;").arg(text.name(QColor::HexArgb)));
        // `document` is captured by value, as the loop variable is gone by the time of the click.
        connect(open, &QToolButton::clicked, this, [this, document] { m_editor.openDocument(document); });
        stack->addWidget(open);
        if (isClosable(document)) {
            auto* close = new QToolButton(tab);
            close->setObjectName("close");
            close->setAutoRaise(true);
            close->setText(QString::fromUtf8("\u2715"));
            close->setToolTip("Close tab");
            QFont small = EditorTheme::fontBody();
            small.setPointSizeF(8);
            small.setWeight(QFont::DemiBold);
            close->setFont(small);
            connect(close, &QToolButton::clicked, this, [this, document] { m_editor.closeDocument(document); });
            stack->addWidget(close);
        }
        m_row->addWidget(tab);
        auto* line = new QFrame(this);
        line->setFixedSize(1, 18);
        line->setStyleSheet(QString("background: %1;").arg(separator.name(QColor::HexArgb)));
        m_row->addWidget(line);
    }

    auto* add = new QToolButton(this);
    add->setObjectName("add");
    add->setText("+");
    add->setAutoRaise(true);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setContentsMargins(10, 0, 10, 0);
    // setMenu() does not take ownership; `add` as parent makes the menu go away with the button at
    // the next rebuild.
    auto* menu = new QMenu(add);
    // Documents that are already open are listed as well. Experiments appears only while
    // spatialEnabled is set, which is one reason that property is watched.
    for (EditorDocument document : kAllEditorDocuments) {
        if (document == EditorDocument::Experiments && !m_editor.spatialEnabled())
            continue;
        QAction* action = menu->addAction(WidgetHelpers::literalTitle(qt(title(document))));
        connect(action, &QAction::triggered, this, [this, document] { m_editor.openDocument(document); });
    }
    add->setMenu(menu);
    m_row->addWidget(add);
    // Keeps the tabs and the add button at the left and pushes the scene name to the right edge.
    m_row->addStretch(1);
    if (m_editor.activeDocument() == EditorDocument::World) {
        auto* name = new QLabel(qt(m_editor.sceneName()), this);
        name->setObjectName("sceneName");
        QFont font = EditorTheme::fontBody();
        font.setPointSizeF(10);
        name->setFont(font);
        name->setContentsMargins(0, 0, 12, 0);
        m_row->addWidget(name);
    }
    update();
}

void EditorDocumentBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = EditorTheme::isDark;
    painter.fillRect(rect(), dark ? rgb(0.085, 0.094, 0.112) : rgb(0.95, 0.96, 0.99));
    // The separator covers the bottom pixel row, so a bar 34 high has it at y = 33. It is drawn
    // after the background, which would otherwise cover it.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), dark ? rgb(1, 1, 1, 0.075) : rgb(0, 0, 0, 0.08));
}

} // namespace Solvarin
