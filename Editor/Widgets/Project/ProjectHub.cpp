/*
 * Builds the start screen, a sidebar beside a scrolling page, and keeps it in step with the editor
 * state and the project model. The constructor makes both halves first, because refresh and
 * rebuildList write straight into widgets created there. From then on the watched editor values
 * lead to refresh, while a changed project list or search text leads to rebuildList, which makes
 * the rows again from listed. Buttons do not touch the widgets themselves: they set flags on the
 * editor, call it, or ask the model to reload. The cards and their drawn artwork take wording and
 * accent colour from one shared table.
 */
#include "Widgets/Project/ProjectHub.h"

#include "UI/State/EditorState.h"
#include "Widgets/Project/ProjectScreenStyle.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace Solvarin {

using namespace ProjectScreenStyle;
using WidgetHelpers::qt;

namespace {

struct Purpose {
    EditorWorkspace kind;
    const char* title;
    const char* detail;
    const char* tags;
    const char* label;
    QColor accent;
};

// The entries are function statics, so the returned reference stays valid after the call and
// callers may hold it. Any kind other than Spatial gets the Game entry, so there is no failure
// case to handle.
const Purpose& purpose(EditorWorkspace kind)
{
    static const Purpose game {EditorWorkspace::Game, "Game", "Create a playable world", "C++ gameplay \u00B7 Scenes \u00B7 Player",
        "REALTIME WORLDS", rgb(0.92, 0.59, 0.34)};
    static const Purpose spatial {EditorWorkspace::Spatial, "Spatial", "Build and evaluate an agent environment",
        "Tasks \u00B7 Python agents \u00B7 Replays", "SPATIAL ENVIRONMENTS", rgb(0.30, 0.75, 0.94)};
    return kind == EditorWorkspace::Spatial ? spatial : game;
}

// Works on its own copy and replaces the alpha instead of scaling it, so the shared accent in the
// purpose table stays opaque.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

/// A plain button whose children (labels) take no clicks, so the whole rectangle does.
QPushButton* plainButton(QWidget* parent, const QString& background, double radius)
{
    // The labels do not exist yet at this point. hubTemplate and rebuildList add them afterwards
    // and must then mark them transparent for the mouse themselves.
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString("QPushButton{background:%1;border-radius:%2px;border:none;text-align:left;}")
                              .arg(background).arg(radius));
    return button;
}

/// A sidebar action: symbol and text, left-aligned.
QPushButton* sidebarButton(const QString& text, std::string_view icon, QWidget* parent)
{
    // Symbol and text form one string, so whoever changes the text later has to put the glyph in
    // front again, as refresh does for the return button.
    auto* button = new QPushButton(EditorSymbols::glyph(icon) + "  " + text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString("QPushButton{color:%1;text-align:left;padding:8px 12px;border:none;}"
                                  "QPushButton:hover{background:%2;border-radius:6px;}")
                              .arg(css(primary()), css(rgb(1, 1, 1, 0.05))));
    return button;
}

} // namespace

ProjectTemplateArtwork::ProjectTemplateArtwork(EditorWorkspace kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    // Lets clicks on the picture through to the card button it lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProjectTemplateArtwork::setKind(EditorWorkspace kind)
{
    m_kind = kind;
    update();
}

// Paints back to front: background, lattice, blocks, the Spatial path, then the label. Most fills
// are translucent, so changing the order changes the colours as well as what covers what.
void ProjectTemplateArtwork::paintEvent(QPaintEvent*)
{
    const Purpose& p = purpose(m_kind);
    const double w = width();
    const double h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(QPointF(w, 0), QPointF(0, h));
    gradient.setColorAt(0, withAlpha(p.accent, 0.17));
    gradient.setColorAt(1, rgb(0.06, 0.08, 0.11));
    // The gradient starts at the top right with only 17 % accent, so an opaque base has to lie
    // under it. It ends at the bottom left in that same base colour.
    painter.fillRect(rect(), rgb(0.06, 0.08, 0.11));
    painter.fillRect(rect(), gradient);

    const QPointF centre(w * 0.55, h * 0.55);
    painter.setPen(QPen(withAlpha(p.accent, 0.12), 0.7));
    // Seventeen pairs of crossing lines, 28 points apart, run through a horizontal row of points
    // around the centre. Each line reaches a full width to both sides of its point and climbs or
    // falls 0.32 per point, which gives the flat diamond grid.
    for (int i = -8; i <= 8; ++i) {
        const QPointF base = centre + QPointF(i * 28.0, 0);
        painter.drawLine(base + QPointF(-w, 0.32 * w), base + QPointF(w, -0.32 * w));
        painter.drawLine(base + QPointF(-w, -0.32 * w), base + QPointF(w, 0.32 * w));
    }

    const int blocks = m_kind == EditorWorkspace::Game ? 5 : 3;
    // Blocks stand 42 points apart but are 48 wide, so neighbours overlap by 6 and the later one
    // is painted over the earlier. With k - 2, five blocks sit evenly around the centre at -84,
    // -42, 0, 42 and 84; the three Spatial ones take the first three places, which leaves the
    // right side to the path.
    for (int k = 0; k < blocks; ++k) {
        const double x = centre.x() + 42.0 * (k - 2);
        const double base = centre.y() + (k % 2 ? 17.0 : 0.0);
        // The height grows by 16 per block and drops by 48 at every third one: k = 0 to 4 gives
        // 26, 42, 58, 26, 42. It is subtracted because y grows downwards.
        const double top = base - (26.0 + 16.0 * k - 48.0 * std::floor(k / 3.0));
        // Corners of the top face, a rhombus 48 wide and 18 high. Both side faces start from its
        // near corner and share the vertical edge below it; their alphas of 0.18 and 0.32 against
        // 0.55 on top make the shape read as solid.
        const QPointF left(x - 24, top), right(x + 24, top), near(x, top + 9), far(x, top - 9);
        QPainterPath leftFace;
        leftFace.moveTo(left);
        leftFace.lineTo(near);
        leftFace.lineTo(QPointF(x, base + 9));
        leftFace.lineTo(QPointF(x - 24, base));
        leftFace.closeSubpath();
        QPainterPath rightFace;
        rightFace.moveTo(near);
        rightFace.lineTo(right);
        rightFace.lineTo(QPointF(x + 24, base));
        rightFace.lineTo(QPointF(x, base + 9));
        rightFace.closeSubpath();
        painter.fillPath(leftFace, withAlpha(p.accent, 0.18));
        painter.fillPath(rightFace, withAlpha(p.accent, 0.32));
        QPainterPath rhombus;
        rhombus.moveTo(left);
        rhombus.lineTo(far);
        rhombus.lineTo(right);
        rhombus.lineTo(near);
        rhombus.closeSubpath();
        painter.fillPath(rhombus, withAlpha(p.accent, 0.55));
        painter.strokePath(rhombus, QPen(withAlpha(p.accent, 0.8), 0.8));
    }

    if (m_kind == EditorWorkspace::Spatial) {
        QPainterPath curve(QPointF(30, h - 25));
        const QPointF end(w - 45, 35);
        curve.cubicTo(QPointF(0.6 * w, h + 10), QPointF(0.3 * w, 0), end);
        QPen dashed(withAlpha(p.accent, 0.9), 1.5);
        // Dash lengths count in pen widths, so dividing by the 1.5 pen gives dashes of 4 points
        // and gaps of 5. A new pen width needs the same divisor here.
        dashed.setDashPattern({4 / 1.5, 5 / 1.5});
        painter.strokePath(curve, dashed);
        painter.setPen(QPen(withAlpha(p.accent, 0.9), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(end, 8, 8);
    }

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(8);
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    painter.setFont(font);
    painter.setPen(withAlpha(p.accent, 0.8));
    painter.drawText(QRectF(16, 16, w - 32, h - 32), Qt::AlignLeft | Qt::AlignTop, p.label);
}

// The hub keeps a reference to the editor and its button handlers use it, so the editor must
// outlive the hub. Both watches are declared after m_model and are therefore destroyed before the
// model whose list one of them follows.
ProjectHub::ProjectHub(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor),
      m_model(editor.scheduler(), editor.settingsStore(), editor.repositoryRootURL()),
      m_watch(this, [this] { refresh(); }), m_listWatch(this, [this] { rebuildList(); })
{
    setObjectName("projectHub");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, rgb(0.035, 0.039, 0.048));
    palette.setColor(QPalette::WindowText, primary());
    setPalette(palette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeSidebar());
    row->addWidget(divider(this, true));
    row->addWidget(makeContent(), 1);

    // These are the values refresh reads. If refresh comes to depend on another one, add it here
    // too, or the screen will not follow its changes.
    m_watch.watch(editor.hasProject).watch(editor.projectName).watch(editor.activeOperation)
        .watch(editor.projectHubMessage);
    m_listWatch.watch(m_model.projects);
    // The direct calls fill the widgets from the present values. The reload comes last, when the
    // list watch is already set up for the projects it brings in.
    refresh();
    rebuildList();
    m_model.reload();
}

QWidget* ProjectHub::makeSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName("hubSidebar");
    sidebar->setFixedWidth(235);
    sidebar->setAutoFillBackground(true);
    QPalette palette = sidebar->palette();
    palette.setColor(QPalette::Window, rgb(0.085, 0.094, 0.112));
    sidebar->setPalette(palette);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);

    auto* wordmark = new QHBoxLayout;
    wordmark->setSpacing(10);
    wordmark->addWidget(symbol("moon.stars.fill", 30, accent(), sidebar));
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    words->addWidget(label("SOLVARIN", 17, QFont::Bold, primary(), sidebar));
    words->addWidget(label("ENGINE", 10, QFont::Medium, secondary(), sidebar, true, 4));
    wordmark->addLayout(words);
    wordmark->addStretch(1);
    column->addLayout(wordmark);
    column->addSpacing(48);

    column->addWidget(label(EditorSymbols::glyph("square.grid.2x2.fill") + "  PROJECT HUB", 10, QFont::DemiBold, secondary(), sidebar));
    column->addSpacing(16);
    QLabel* section = label(EditorSymbols::glyph("folder.fill") + "  Projects", 13, QFont::Medium, accent(), sidebar);
    section->setContentsMargins(12, 12, 12, 12);
    // setColour replaces the whole style sheet that label has set, so the text colour is passed
    // again together with the tinted background.
    setColour(section, accent(), QString("background:%1;border-radius:6px;").arg(css(accent(0.10))));
    column->addWidget(section);
    column->addSpacing(4);

    auto* newProject = sidebarButton("New project", "plus", sidebar);
    newProject->setObjectName("newProject");
    // Leaves newProjectTemplate as it is; only the purpose cards choose a template.
    connect(newProject, &QPushButton::clicked, this, [this] { m_editor.showProjectWizard.set(true); });
    column->addWidget(newProject);
    auto* open = sidebarButton(QString::fromUtf8("Open project\u2026"), "folder", sidebar);
    open->setObjectName("openProject");
    connect(open, &QPushButton::clicked, this, [this] { m_editor.chooseProject(); });
    column->addWidget(open);
    column->addStretch(1);

    // Made without text, since the project name can change while the hub is open; refresh writes
    // the name and shows the button only with a project open.
    m_return = sidebarButton(QString(), "arrow.left", sidebar);
    m_return->setObjectName("returnToProject");
    connect(m_return, &QPushButton::clicked, this, [this] { m_editor.showProjectHub.set(false); });
    column->addWidget(m_return);
    column->addSpacing(20);
    column->addWidget(divider(sidebar));
    column->addSpacing(16);
    QLabel* motto = label("One engine.\nWorlds, games, agents.", 12, QFont::Normal, secondary(), sidebar);
    motto->setWordWrap(true);
    column->addWidget(motto);
    return sidebar;
}

QPushButton* ProjectHub::hubTemplate(EditorWorkspace kind, const QString& title, const QString& detail, const QString& tags)
{
    // Made without a parent; makeContent hands the card to the page, which then owns it.
    auto* card = plainButton(nullptr, css(panel()), 9);
    card->setObjectName(QString("purpose:") + qt(rawValue(kind)));
    // The added rule comes after the one from plainButton, so its border wins over border:none
    // there.
    card->setStyleSheet(card->styleSheet() + QString("QPushButton{border:1px solid %1;}").arg(css(hairline())));
    // A push button takes its size hint from its own text and icon, not from a layout inside it,
    // so the room is reserved by hand: 135 for the artwork plus 96 for the text, 231 in all.
    card->setMinimumHeight(135 + 96);
    auto* column = new QVBoxLayout(card);
    // One pixel on each side keeps the artwork from covering the card's border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* art = new ProjectTemplateArtwork(kind, card);
    art->setFixedHeight(135);
    column->addWidget(art);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(20, 20, 20, 20);
    text->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(label(title, 19, QFont::DemiBold, primary(), card));
    titleRow->addStretch(1);
    titleRow->addWidget(symbol("arrow.up.right", 12, secondary(), card));
    text->addLayout(titleRow);
    text->addWidget(label(detail, 12, QFont::Normal, secondary(), card));
    text->addSpacing(4);
    text->addWidget(label(tags, 10, QFont::Normal, accent(), card, true));
    column->addLayout(text);
    // Runs once all labels are in place, because findChildren sees only those that exist. The
    // artwork is no QLabel and sets the attribute in its own constructor.
    for (QLabel* child : card->findChildren<QLabel*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(card, &QPushButton::clicked, this, [this, kind] {
        // The template is set before the flag, so whatever reacts to the wizard flag already finds
        // the chosen kind.
        m_editor.newProjectTemplate.set(kind);
        m_editor.showProjectWizard.set(true);
    });
    return card;
}

QWidget* ProjectHub::makeContent()
{
    auto* scroll = plainScroll(this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(holder);
    // Beyond this width the page stops growing and stays centred: an area 1400 wide leaves 125
    // free on either side.
    content->setMaximumWidth(1150);
    centring->addWidget(content, 1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(28);

    auto* header = new QHBoxLayout;
    auto* headings = new QVBoxLayout;
    headings->setSpacing(8);
    headings->addWidget(label("Build your next world.", 29, QFont::DemiBold, primary(), content));
    headings->addWidget(label("Start with a purpose. Expand the project when you need more.", 12, QFont::Normal, primary(), content));
    header->addLayout(headings);
    header->addStretch(1);
    m_operation = label(QString(), 10, QFont::Normal, secondary(), content);
    m_operation->setObjectName("operation");
    header->addWidget(m_operation, 0, Qt::AlignTop);
    column->addLayout(header);

    m_message = label(QString(), 11, QFont::Normal, rgb(1.0, 0.62, 0.04), content);
    m_message->setObjectName("message");
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(18);
    for (EditorWorkspace kind : {EditorWorkspace::Game, EditorWorkspace::Spatial}) {
        const Purpose& p = purpose(kind);
        QPushButton* card = hubTemplate(kind, p.title, p.detail, p.tags);
        card->setParent(content);
        // Equal stretch gives both cards the same width. At the full 1150, less margins of 80 and
        // the gap of 18, each gets 526.
        cards->addWidget(card, 1);
    }
    column->addLayout(cards);

    auto* section = new QHBoxLayout;
    section->addWidget(label("YOUR PROJECTS", 10, QFont::DemiBold, secondary(), content, false, 1.5));
    section->addStretch(1);
    m_search = new QLineEdit(content);
    m_search->setObjectName("projectSearch");
    m_search->setPlaceholderText("Find a project");
    m_search->setFixedWidth(215);
    m_search->addAction(EditorSymbols::icon("magnifyingglass", secondary(), 12), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QString("QLineEdit{background:%1;border:none;border-radius:5px;padding:8px;color:%2;font-size:11pt;}")
                                .arg(css(panel()), css(primary())));
    // Each edit filters the projects already loaded; only the reload button beside the field and
    // the constructor ask the model for a new scan.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildList(); });
    section->addWidget(m_search);
    auto* reload = new QPushButton(EditorSymbols::glyph("arrow.clockwise"), content);
    reload->setObjectName("refreshProjects");
    reload->setFlat(true);
    reload->setToolTip("Refresh projects");
    reload->setStyleSheet(QString("QPushButton{color:%1;border:none;font-size:13pt;padding:4px;}").arg(css(secondary())));
    connect(reload, &QPushButton::clicked, this, [this] { m_model.reload(); });
    section->addWidget(reload);
    column->addLayout(section);

    // The list and the empty state occupy neighbouring places in the column, and rebuildList shows
    // exactly one of them.
    m_list = new QWidget(content);
    fill(m_list, "projectList", panel(), 8);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_list);

    m_empty = new QWidget(content);
    fill(m_empty, "hubEmptyState", panel(), 8);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(8);
    empty->addWidget(label("A home for your projects", 13, QFont::DemiBold, primary(), m_empty));
    QLabel* hint = label("Create your first project above, or open an existing Project.sproj. Projects you open appear here.",
        12, QFont::Normal, secondary(), m_empty);
    hint->setWordWrap(true);
    empty->addWidget(hint);
    empty->addSpacing(8);
    auto* openExisting = new QPushButton(QString::fromUtf8("Open existing project\u2026"), m_empty);
    openExisting->setObjectName("openExistingProject");
    openExisting->setStyleSheet(QString("QPushButton{background:%1;color:%2;border-radius:5px;padding:5px 12px;}")
                                    .arg(css(rgb(1, 1, 1, 0.1)), css(primary())));
    connect(openExisting, &QPushButton::clicked, this, [this] { m_editor.chooseProject(); });
    empty->addWidget(openExisting, 0, Qt::AlignLeft);
    column->addWidget(m_empty);

    QLabel* note = label("Game and Spatial share the same world authoring tools. You can add Spatial tools to a game project later.",
        11, QFont::Normal, secondary(), content);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addSpacing(16);
    column->addStretch(1);

    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns on the holder's background fill, so the sheet makes it
    // transparent again and the hub's window colour shows through. Children with a style sheet of
    // their own keep their backgrounds.
    holder->setStyleSheet("background:transparent;");
    return scroll;
}

bool ProjectHub::matches(const RecentSolvarinProject& entry, const QString& search)
{
    // A plain substring test on the full path, not on the shortened one a row displays, so a hit
    // may lie in the part the row leaves out.
    return search.isEmpty() || qt(entry.name).contains(search, Qt::CaseInsensitive)
        || qt(entry.path).contains(search, Qt::CaseInsensitive);
}

// Reads the search field at the time of the call and returns copies, so the result does not change
// with later edits or reloads.
std::vector<RecentSolvarinProject> ProjectHub::listed() const
{
    std::vector<RecentSolvarinProject> kept;
    const QString search = m_search->text();
    for (const RecentSolvarinProject& entry : m_model.projects())
        if (matches(entry, search))
            kept.push_back(entry);
    return kept;
}

void ProjectHub::rebuildList()
{
    // Old rows are deleted later, not at once, so a rebuild that starts from a row's own click
    // does not destroy the button while it is still emitting.
    clearLayout(m_rows);
    for (const RecentSolvarinProject& entry : listed()) {
        // Every other kind, an empty one included, is shown as a game.
        const bool spatial = entry.kind == "spatial";
        QPushButton* row = plainButton(m_list, "transparent", 0);
        row->setObjectName("projectRow");
        row->setProperty("path", qt(entry.path));
        // The 36-point icon plus margins of 14 above and below. The button does not work this out
        // from its layout.
        row->setMinimumHeight(64);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 14, 14, 14);
        line->setSpacing(14);
        QLabel* icon = symbol(spatial ? "cube.transparent" : "gamecontroller", 19, accent(), row);
        icon->setObjectName("icon");
        icon->setFixedSize(36, 36);
        icon->setAlignment(Qt::AlignCenter);
        setColour(icon, accent(), QString("background:%1;border-radius:6px;").arg(css(accent(0.08))));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = label(qt(entry.name), 13, QFont::Medium, primary(), row);
        name->setObjectName("name");
        texts->addWidget(name);
        QLabel* path = label(qt(entry.path), 10, QFont::Normal, secondary(), row);
        path->setObjectName("path");
        // Measured in the label's own font, so the label has to exist first. Cutting the middle
        // keeps the start of the path and the project folder readable; the row's path property
        // holds the full text.
        path->setText(path->fontMetrics().elidedText(qt(entry.path), Qt::ElideMiddle, 520));
        texts->addWidget(path);
        line->addLayout(texts, 1);
        QLabel* badge = label(spatial ? "SPATIAL" : "GAME", 9, QFont::Medium, secondary(), row, true);
        badge->setObjectName("badge");
        line->addWidget(badge);
        line->addWidget(symbol("arrow.up.right", 10, rgb(1, 1, 1, 0.3), row));
        for (QLabel* child : row->findChildren<QLabel*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The entry belongs to the temporary vector of this loop, so the click handler captures
        // its own copy of the path.
        const std::filesystem::path folder = entry.path;
        connect(row, &QPushButton::clicked, this, [this, folder] { m_editor.openProject(folder); });
        m_rows->addWidget(row);
        auto* rule = new QWidget(m_list);
        auto* inset = new QHBoxLayout(rule);
        // Margin 14, icon 36 and spacing 14 add up to 64, so the line starts exactly under the
        // project name.
        inset->setContentsMargins(64, 0, 0, 0);
        inset->addWidget(divider(rule));
        m_rows->addWidget(rule);
    }
    // Looks at the model's projects, not at the filtered rows: a search without hits leaves an
    // empty list and does not bring up the hint for first-time users.
    const bool any = !m_model.projects().empty();
    m_list->setVisible(any);
    m_empty->setVisible(!any);
}

// Writes every value anew, whichever one changed, so it can be called at any time once the widgets
// exist. Absent operations and messages both hide their label and clear its text.
void ProjectHub::refresh()
{
    m_return->setVisible(m_editor.hasProject());
    m_return->setText(EditorSymbols::glyph("arrow.left") + "  Return to " + qt(m_editor.projectName()));
    const std::optional<std::string>& operation = m_editor.activeOperation();
    m_operation->setVisible(operation.has_value());
    m_operation->setText(operation ? QString::fromUtf8("\u25CC ") + qt(*operation) : QString());
    const std::optional<std::string>& message = m_editor.projectHubMessage();
    m_message->setVisible(message.has_value());
    m_message->setText(message ? qt(*message) : QString());
}

} // namespace Solvarin
