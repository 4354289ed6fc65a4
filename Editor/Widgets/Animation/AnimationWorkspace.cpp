/*
 * Builds the animation document and keeps it in step with the editor state: a rig list on the
 * left, a header and one page on the right. User actions go to the model; its notification, or a
 * change in a watched editor value, then leads to refresh, which rewrites list and header and ends
 * in refreshContent. Two slots share the content holder: m_sequence, which is kept while hidden,
 * and m_content, which is replaced when its key changes. The destructor cuts off the model and the
 * watch first, because both call back into this widget.
 */
#include "Widgets/Animation/AnimationWorkspace.h"

#include "UI/Animation/AnimationWorkspaceModel.h"
#include "UI/State/EditorState.h"
#include "Widgets/Animation/AnimGraphWindow.h"
#include "Widgets/Animation/AnimationSequenceWindow.h"
#include "Widgets/Animation/SkeletonWindow.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

// Item role that carries the rig's uuid. The row text is a label for reading, so a click
// identifies its rig through this role instead.
constexpr int kAwUuidRole = Qt::UserRole + 1;

// Order of the header's page buttons. The constructor adds one button per entry and refresh pairs
// m_pageButtons[i] with kAwPages[i], so the two must stay in the same order.
const AnimationEditorPage kAwPages[] = {AnimationEditorPage::Clips, AnimationEditorPage::Graph, AnimationEditorPage::Skeleton};

// Turns 0..1 channels into a style sheet colour. Red, green and blue are scaled by 255 and
// truncated, alpha goes in as it is: (0.27, 0.62, 0.98, 0.13) becomes rgba(68,158,249,0.13).
QString awColor(double r, double g, double b, double a = 1.0)
{
    return QString("rgba(%1,%2,%3,%4)").arg(int(r * 255)).arg(int(g * 255)).arg(int(b * 255)).arg(a);
}

} // namespace

AnimationWorkspace::AnimationWorkspace(EditorState& editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_model(std::make_unique<AnimationWorkspaceModel>(editor))
{
    setObjectName("animationWorkspace");
    const bool dark = EditorTheme::isDark;
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, dark ? WidgetHelpers::rgb(0.09, 0.10, 0.12) : WidgetHelpers::rgb(0.97, 0.98, 0.99));
    setPalette(palette);
    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    auto* sidebar = new QFrame(this);
    sidebar->setObjectName("rigSidebar");
    sidebar->setMinimumWidth(190);
    sidebar->setMaximumWidth(300);
    // The object name in the selector keeps the background on this frame. A bare QFrame rule would
    // match the labels inside as well, since QLabel derives from QFrame.
    sidebar->setStyleSheet(QString("QFrame#rigSidebar { background: %1; }")
                               .arg(dark ? awColor(0.085, 0.094, 0.112) : awColor(0.95, 0.96, 0.99)));
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 16, 16, 16);
    side->setSpacing(14);
    auto* head = new QHBoxLayout;
    auto* heading = new QLabel("Animated Entities", sidebar);
    heading->setFont(WidgetHelpers::defaultFont(12, QFont::DemiBold));
    WidgetHelpers::setWindowAndButtonTextColor(heading, EditorTheme::primaryText());
    head->addWidget(heading);
    head->addStretch(1);
    auto* reload = new QPushButton("Refresh", sidebar);
    reload->setObjectName("refreshRigs");
    reload->setFlat(true);
    WidgetHelpers::setWindowAndButtonTextColor(reload, EditorTheme::secondaryText());
    connect(reload, &QPushButton::clicked, this, [this] { m_model->refresh(); });
    head->addWidget(reload);
    side->addLayout(head);
    m_filter = new QLineEdit(sidebar);
    m_filter->setObjectName("rigFilter");
    m_filter->setPlaceholderText("Find an entity");
    // textEdited fires for the user's typing, not for setText. The direct refresh narrows the list
    // at once.
    connect(m_filter, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->query = text.toStdString();
        refresh();
    });
    side->addWidget(m_filter);
    m_items = new QStandardItemModel(this);
    m_list = new QListView(sidebar);
    m_list->setObjectName("rigList");
    m_list->setModel(m_items);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QString("QListView { background: transparent; color: %1; font-size: 11pt; }"
                                  "QListView::item { padding: 10px; border-radius: 5px; }"
                                  "QListView::item:selected { background: %2; }")
                              .arg(dark ? "rgba(255,255,255,230)" : "rgba(0,0,0,217)",
                                  dark ? awColor(0.27, 0.62, 0.98, 0.13) : awColor(0.14, 0.39, 0.66, 0.13)));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The uuid is copied out before anything else happens, because refresh clears the items
        // that the index points into.
        const std::string uuid = index.data(kAwUuidRole).toString().toStdString();
        // Clicking the current target does not choose it again. The refresh below still runs, so
        // the highlight ends up on the editor's target whatever the click selected.
        if (!uuid.empty() && m_editor.animationTargetUUID() != uuid)
            m_model->chooseRig(uuid);
        refresh();
    });
    side->addWidget(m_list, 1);
    auto* note = new QLabel(
        "Clips, state transitions and skeleton constraints belong to the selected entity. Changes are saved with the scene.",
        sidebar);
    note->setWordWrap(true);
    note->setFont(WidgetHelpers::defaultFont(10));
    WidgetHelpers::setWindowAndButtonTextColor(note, EditorTheme::secondaryText());
    side->addWidget(note);
    auto* back = new QPushButton("Return to World", sidebar);
    back->setObjectName("Return to World");
    connect(back, &QPushButton::clicked, this, [this] { m_model->returnToWorld(); });
    side->addWidget(back, 0, Qt::AlignLeft);
    split->addWidget(sidebar);

    auto* detail = new QWidget(this);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* bar = new QFrame(detail);
    bar->setObjectName("animationHeader");
    bar->setStyleSheet(QString("QFrame#animationHeader { background: %1; }")
                           .arg(dark ? awColor(0.115, 0.126, 0.15) : awColor(0.93, 0.95, 0.98)));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 14, 14, 14);
    barRow->setSpacing(18);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = new QLabel(bar);
    m_title->setObjectName("animationTitle");
    m_title->setFont(WidgetHelpers::defaultFont(13, QFont::DemiBold));
    WidgetHelpers::setWindowAndButtonTextColor(m_title, EditorTheme::primaryText());
    m_subtitle = new QLabel(bar);
    m_subtitle->setObjectName("animationSubtitle");
    QFont mono = WidgetHelpers::defaultFont(9);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("monospace");
    m_subtitle->setFont(mono);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    barRow->addLayout(titles);
    barRow->addStretch(1);
    m_stopPlay = new QPushButton("Stop Play", bar);
    m_stopPlay->setObjectName("Stop Play");
    connect(m_stopPlay, &QPushButton::clicked, this, [this] { m_model->stopPlay(); });
    barRow->addWidget(m_stopPlay);
    for (AnimationEditorPage page : kAwPages) {
        // "&" would be taken for a shortcut mark.
        auto* button = new QPushButton(WidgetHelpers::literalTitle(qt(rawValue(page))), bar);
        button->setObjectName(qt(rawValue(page)));
        button->setFlat(true);
        button->setFont(WidgetHelpers::defaultFont(11, QFont::Medium));
        WidgetHelpers::setWindowAndButtonTextColor(button, EditorTheme::primaryText());
        connect(button, &QPushButton::clicked, this, [this, page] { m_model->choosePage(page); });
        barRow->addWidget(button);
        m_pageButtons.push_back(button);
    }
    detailColumn->addWidget(bar);
    auto* line = new QFrame(detail);
    line->setFrameShape(QFrame::HLine);
    detailColumn->addWidget(line);
    m_contentHolder = new QWidget(detail);
    auto* holderColumn = new QVBoxLayout(m_contentHolder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->addWidget(m_contentHolder, 1);
    split->addWidget(detail, 1);

    // The lambda looks m_watch up when it is called, so it can be installed before the watch is
    // created on the next line.
    m_model->onChanged = [this] { m_watch->schedule(); };
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    // These are the editor values that refresh and refreshContent read. A further value used there
    // has to be added here too, or its changes would not redraw the page by themselves.
    m_watch->watch(editor.animationTargetUUID)
        .watch(editor.animationPage)
        .watch(editor.animationHasUnsavedChanges)
        .watch(editor.isPlaying)
        .watch(editor.activeDocument);
    refresh();
}

// The callback goes before the watch it uses; otherwise a late model notification would call
// schedule on a watch that no longer exists. Both are gone before QWidget deletes the child
// widgets that refresh writes to.
AnimationWorkspace::~AnimationWorkspace()
{
    m_model->onChanged = nullptr;
    m_watch.reset();
}

// Loads the rigs on the first show only. Hiding and showing again keeps the list, and the Refresh
// button asks for a new load.
void AnimationWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_model->refresh();
}

// Refills the list from the model's filtered rigs, then updates title, subtitle, Stop Play, the
// page buttons and the content. Nothing is kept from the former rows, so the selection has to be
// found again from the target's uuid.
void AnimationWorkspace::refresh()
{
    const std::optional<std::string>& target = m_editor.animationTargetUUID();
    m_items->clear();
    int selectedRow = -1;
    for (const AnimationRig& rig : m_model->visibleRigs()) {
        auto* item = new QStandardItem(qt(AnimationWorkspaceModel::rowLabel(rig)));
        item->setData(qt(*rig.uuid), kAwUuidRole);
        // The row count is read before the append, so it equals the index this item is about to
        // get: with two rows present, the third becomes row 2.
        if (target && rig.uuid == *target)
            selectedRow = m_items->rowCount();
        m_items->appendRow(item);
    }
    // With no target, or one the filter hides, selectedRow is still -1 and no row is highlighted.
    // The target itself is left as it is.
    if (selectedRow >= 0)
        m_list->setCurrentIndex(m_items->index(selectedRow, 0));
    else
        m_list->clearSelection();

    m_title->setText(qt(m_model->title()));
    const bool unapplied = m_editor.animationHasUnsavedChanges();
    m_subtitle->setText(qt(m_model->subtitle()));
    WidgetHelpers::setWindowAndButtonTextColor(
        m_subtitle, unapplied ? EditorTheme::namedColor(EditorTheme::NamedColor::Orange) : EditorTheme::secondaryText());
    m_stopPlay->setVisible(m_editor.isPlaying());
    const bool dark = EditorTheme::isDark;
    for (size_t i = 0; i < m_pageButtons.size(); ++i) {
        const bool current = kAwPages[i] == m_editor.animationPage();
        m_pageButtons[i]->setStyleSheet(current
                ? QString("QPushButton { background: %1; border-radius: 5px; padding: 7px 11px; }")
                      .arg(dark ? awColor(0.155, 0.173, 0.207) : awColor(0.95, 0.96, 0.99))
                : QString("QPushButton { background: transparent; padding: 7px 11px; }"));
    }
    refreshContent();
}

// Brings the content holder in line with the content kind, page and target. The Clips page is
// dealt with first and on each call; the other slot is rebuilt only when its key differs from the
// one last built.
void AnimationWorkspace::refreshContent()
{
    const AnimationWorkspaceModel::Content content = m_model->content();
    const AnimationEditorPage page = m_editor.animationPage();
    const bool pages = content == AnimationWorkspaceModel::Content::Pages;
    const std::string target = m_editor.animationTargetUUID().value_or("");

    // The Clips page lives as long as its target has pages, shown or not, so its clip selection and preview
    // state survive visits to the other pages.
    if (m_sequence && (!pages || m_sequenceTarget != target)) {
        // deleteLater takes effect once control is back in the event loop, so the old page is
        // hidden now to keep it from showing beside its successor. The pointer is cleared so that
        // the next test can build a new page.
        m_sequence->hide();
        m_sequence->deleteLater();
        m_sequence = nullptr;
    }
    if (pages && !m_sequence) {
        // Created as not visible; the calls below then give it the real state, the same way as for
        // a page that already existed.
        m_sequence = new AnimationSequenceWindow(m_editor, false, m_contentHolder);
        m_sequenceTarget = target;
        m_contentHolder->layout()->addWidget(m_sequence);
    }
    if (m_sequence) {
        m_sequence->setVisible(page == AnimationEditorPage::Clips);
        // Being the chosen page is not enough: while another document is active, the Clips widget
        // stays shown inside the holder but is told that its page is not visible.
        m_sequence->setPageVisible(
            page == AnimationEditorPage::Clips && m_editor.activeDocument() == EditorDocument::Animation);
    }

    std::string key = std::to_string(int(content));
    if (pages)
        key += ":" + target + ":" + std::string(rawValue(page));
    // An unchanged key leaves the Graph or Skeleton page standing, so a refresh caused by the play
    // state or unsaved changes does not throw its widgets away. The return must come after the
    // Clips part, since the active document affects that page but is not in the key.
    if (key == m_contentKey)
        return;
    m_contentKey = key;
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!pages) {
        const auto [title, message] = AnimationWorkspaceModel::placeholder(content);
        m_content = new WorkbenchEmptyState("figure.walk", qt(title), qt(message), m_contentHolder);
    } else if (page == AnimationEditorPage::Graph) {
        m_content = new AnimGraphWindow(m_editor, m_contentHolder);
    } else if (page == AnimationEditorPage::Skeleton) {
        m_content = new SkeletonWindow(m_editor, m_contentHolder);
    }
    // On the Clips page none of the branches above creates a widget, so m_content stays null and
    // m_sequence alone fills the holder.
    if (m_content)
        m_contentHolder->layout()->addWidget(m_content);
}

} // namespace Solvarin
