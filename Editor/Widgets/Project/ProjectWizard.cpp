/*
 * Lets the user choose a template, a name and a location, and hands them to the editor to create
 * the project. The template, the running operation and the last creation error live in the editor;
 * the dialog itself keeps the parent folder and the name field. Each change, from a widget or from
 * the editor, ends in refresh(), which validates again and redraws everything that varies. While
 * an operation runs, the ordinary ways of closing are refused, and dismissFromModel() is the way
 * past that lock.
 */
#include "Widgets/Project/ProjectWizard.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Project/ProjectHub.h"
#include "Widgets/Project/ProjectScreenStyle.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace Solvarin {

using namespace ProjectScreenStyle;

namespace {

const char* kEnterName = "Enter a project name.";
const char* kBadName = "Use a name of 1\u2013120 characters without path separators.";
const char* kExists = "This folder already exists. Choose a new project name.";

// Counts characters as a reader sees them, not UTF-16 units: an "e" followed by a combining accent
// counts as 1 where size() gives 2. The finder starts at 0 and returns -1 after the last boundary,
// so "ab" goes 1, 2, -1 and counts 2, and an empty text counts 0.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Besides the codes below 32, this catches the Unicode next-line, line-separator and
// paragraph-separator characters, which break a line but lie outside that range.
bool isBreakOrControl(char16_t c)
{
    return c < 32 || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// All that differs between templates on screen. In "files" the path comes first and the icon name
// second, the order in which refresh() passes them to fileLine().
struct TemplateTexts {
    EditorWorkspace kind;
    const char* symbol;
    const char* title;
    const char* description;
    const char* create;
    std::pair<const char*, const char*> files[2];
};

// texts() picks entries by position, so Game must stay first and Spatial second. The cards appear
// in the same order.
const TemplateTexts kTemplates[] = {
    {EditorWorkspace::Game, "gamecontroller", "Game", "Gameplay, worlds and a standalone Player.", "Create Game Project",
        {{"Source/GameLogic/Gameplay/", "curlybraces"}, {"Module.cpp + CMakeLists.txt", "hammer"}}},
    {EditorWorkspace::Spatial, "cube.transparent", "Spatial", "Agent environments, reproducible tasks and evaluation.",
        "Create Spatial Project", {{"Tasks/ReachTarget.spatial.json", "target"}, {"Source/Agents/policy.py", "curlybraces"}}},
};

// Any kind other than Spatial gets the Game entry, so the lookup cannot leave the table.
const TemplateTexts& texts(EditorWorkspace kind) { return kTemplates[kind == EditorWorkspace::Spatial ? 1 : 0]; }

QLabel* caption(const QString& text, QWidget* parent, double tracking = 0)
{
    return label(text, 9, QFont::DemiBold, secondary(), parent, false, tracking);
}

QString fileLine(const char* path, const char* icon) { return EditorSymbols::glyph(icon) + "  " + QString::fromUtf8(path); }

QLabel* fileLabel(QWidget* parent)
{
    QLabel* l = label(QString(), 10, QFont::Normal, secondary(), parent, true);
    return l;
}

} // namespace

// The one trimming rule, used by validation(), targetFolder() and create(). The name that was
// checked is thus the name that is created: "  My Game " is "My Game" in all three.
QString ProjectWizard::trimmedName(const QString& name) { return name.trimmed(); }

// Returns the message to show, or nullopt for a usable name. The cheap text checks come first, and
// the disk is asked only about a name that has passed them.
std::optional<QString> ProjectWizard::validation(const QString& name, const QString& parent)
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty())
        return QString(kEnterName);
    // "." and ".." contain no separator but would point at the parent folder or the one above it,
    // so they need a test of their own.
    if (graphemeCount(trimmed) > kNameLimit || trimmed == "." || trimmed == "..")
        return QString::fromUtf8(kBadName);
    // Both slashes are refused on every platform, which keeps the name a single path component:
    // "a/b" would otherwise create a folder inside another.
    for (QChar c : trimmed)
        if (isBreakOrControl(c.unicode()) || c == '/' || c == '\\')
            return QString::fromUtf8(kBadName);
    // A file of that name blocks it as well as a folder. The answer holds only for this moment,
    // which is why create() validates again.
    if (QFileInfo::exists(QDir(parent).filePath(trimmed)))
        return QString(kExists);
    return std::nullopt;
}

// Starts with a "Projects" folder in the user's home as the parent; the path is only composed
// here, not created. The two make functions fill the members that refresh() uses, so the first
// refresh() has to wait until the whole dialog is built.
ProjectWizard::ProjectWizard(EditorState& editor, QWidget* parent)
    : QDialog(parent), m_editor(editor), m_parent(QDir::home().filePath("Projects")), m_watch(this, [this] { refresh(); })
{
    setObjectName("projectWizard");
    setWindowModality(Qt::WindowModal);
    setWindowTitle("New Project");
    setFixedWidth(850);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, rgb(0.09, 0.10, 0.12));
    palette.setColor(QPalette::WindowText, primary());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(26, 26, 26, 26);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(5);
    headings->addWidget(label("New project", 23, QFont::DemiBold, primary(), this));
    headings->addWidget(label("Choose a starting point. All world authoring tools stay available.", 12, QFont::Normal, secondary(), this));
    header->addLayout(headings);
    header->addStretch(1);
    header->addWidget(symbol("moon.stars.fill", 25, accent(), this));
    column->addLayout(header);
    column->addWidget(divider(this));

    auto* body = new QWidget(this);
    // The body keeps this height whatever the form holds; a long path or error message makes the
    // form scroll instead of resizing the dialog.
    body->setFixedHeight(465);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    bodyRow->addWidget(makeTemplateColumn());
    bodyRow->addWidget(divider(body, true));
    bodyRow->addWidget(makeForm(), 1);
    column->addWidget(body);
    column->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("cancel");
    // Buttons in a QDialog take the Enter key when focused unless this is off. Turned off here and
    // on the other secondary buttons, it leaves Enter to "Create".
    m_cancel->setAutoDefault(false);
    // Goes through the overridden reject(), so Cancel obeys the same lock as the Escape key.
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    m_operation = label(QString(), 10, QFont::Normal, secondary(), this);
    m_operation->setObjectName("operation");
    footer->addWidget(m_operation);
    m_create = new QPushButton(this);
    m_create->setObjectName("create");
    m_create->setDefault(true);
    m_create->setStyleSheet(QString("QPushButton{background:%1;color:white;border-radius:5px;padding:5px 14px;}"
                                    "QPushButton:disabled{background:%2;color:%3;}")
                                .arg(css(accent()), css(rgb(1, 1, 1, 0.1)), css(rgb(1, 1, 1, 0.35))));
    connect(m_create, &QPushButton::clicked, this, [this] { create(); });
    footer->addWidget(m_create);
    column->addLayout(footer);

    m_watch.watch(editor.newProjectTemplate).watch(editor.activeOperation).watch(editor.projectCreationError);
    // The error lives in the editor and would otherwise still show the failure of an earlier
    // attempt when the dialog opens again.
    m_editor.projectCreationError.set(std::nullopt);
    refresh();
    m_name->setFocus();
}

// Builds one card for each template. The cards get their selected look from refresh(), which
// reaches them through m_cards.
QWidget* ProjectWizard::makeTemplateColumn()
{
    auto* side = new QWidget(this);
    side->setFixedWidth(295);
    fill(side, "templateColumn", rgb(0.085, 0.094, 0.112));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(caption("STARTING TEMPLATE", side, 1.5));
    for (const TemplateTexts& t : kTemplates) {
        auto* card = new QPushButton(side);
        card->setObjectName(QString("template:") + QString::fromUtf8(rawValue(t.kind).data()));
        card->setFlat(true);
        card->setAutoDefault(false);
        card->setMinimumHeight(116); // room for the wrapped description
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(12);
        QLabel* icon = symbol(t.symbol, 22, secondary(), card);
        // refresh() finds the two symbols of each card by the names "icon" and "mark" and uses the
        // results unchecked, so both labels must exist under these names.
        icon->setObjectName("icon");
        icon->setFixedWidth(30);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(6);
        words->addWidget(label(t.title, 14, QFont::DemiBold, primary(), card));
        QLabel* description = label(t.description, 11, QFont::Normal, secondary(), card);
        description->setWordWrap(true);
        words->addWidget(description);
        row->addLayout(words, 1);
        QLabel* mark = symbol("circle", 14, secondary(), card);
        mark->setObjectName("mark");
        row->addWidget(mark, 0, Qt::AlignTop);
        // The labels cover most of the button and would swallow its clicks. Made transparent to
        // the mouse, they pass them to the card. This has to come after the last label is added,
        // as it reaches only those that exist.
        for (QLabel* child : card->findChildren<QLabel*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        const EditorWorkspace kind = t.kind;
        // The click changes the editor's value and nothing in the dialog. The watch then runs
        // refresh(), so a template set from elsewhere shows in the same way.
        connect(card, &QPushButton::clicked, this, [this, kind] { m_editor.newProjectTemplate.set(kind); });
        m_cards.emplace_back(kind, card);
        column->addWidget(card);
    }
    column->addStretch(1);
    column->addSpacing(12);
    QLabel* note = label("You can add Spatial tools to a Game project later. No model download is required to start.",
        11, QFont::Normal, secondary(), side);
    note->setWordWrap(true);
    column->addWidget(note);
    return side;
}

// Builds the right-hand side and stores the widgets that change later. The labels start empty and
// get their text from refresh().
QWidget* ProjectWizard::makeForm()
{
    auto* scroll = plainScroll(this);
    auto* form = new QWidget(scroll);
    form->setStyleSheet("background:transparent;");
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    m_artwork = new ProjectTemplateArtwork(m_editor.newProjectTemplate(), form);
    m_artwork->setFixedHeight(110);
    column->addWidget(m_artwork);

    auto* nameSection = new QVBoxLayout;
    nameSection->setSpacing(7);
    nameSection->addWidget(caption("PROJECT NAME", form));
    m_name = new QLineEdit("My Project", form);
    m_name->setObjectName("projectName");
    m_name->setPlaceholderText("Project name");
    m_name->setStyleSheet(QString("QLineEdit{background:%1;border:none;border-radius:5px;padding:11px;color:%2;font-size:14pt;}")
                              .arg(css(rgb(0.125, 0.138, 0.165)), css(primary())));
    // Connected after the default name is in place. An earlier signal would run refresh() while
    // the labels it needs are still null.
    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    nameSection->addWidget(m_name);
    column->addLayout(nameSection);

    auto* locationSection = new QVBoxLayout;
    locationSection->setSpacing(7);
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(caption("LOCATION", form));
    locationRow->addStretch(1);
    m_choose = new QPushButton(QString::fromUtf8("Choose\u2026"), form);
    m_choose->setObjectName("chooseLocation");
    m_choose->setFlat(true);
    m_choose->setAutoDefault(false);
    m_choose->setStyleSheet(QString("QPushButton{color:%1;border:none;font-size:9pt;}").arg(css(accent())));
    connect(m_choose, &QPushButton::clicked, this, [this] {
        OpenPanelRequest request;
        request.canChooseFiles = false;
        request.canChooseDirectories = true;
        // An empty result leaves the location as it was.
        if (const std::optional<std::string> chosen = m_editor.dialogs().runOpenPanel(request))
            setLocation(QString::fromStdString(*chosen));
    });
    locationRow->addWidget(m_choose);
    locationSection->addLayout(locationRow);
    m_location = label(QString(), 10, QFont::Normal, secondary(), form, true);
    m_location->setObjectName("location");
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_location->setWordWrap(true);
    locationSection->addWidget(m_location);
    column->addLayout(locationSection);
    column->addWidget(divider(form));

    auto* files = new QVBoxLayout;
    files->setSpacing(9);
    files->addWidget(caption("CREATED FOR YOU", form, 1));
    // The scene and project files are the same for both templates and are written once. The two
    // lines between them are members because refresh() rewrites them for the chosen template.
    QLabel* scene = fileLabel(form);
    scene->setText(fileLine("Scenes/Main.sscene", "cube.transparent"));
    files->addWidget(scene);
    m_fileA = fileLabel(form);
    m_fileA->setObjectName("templateFileA");
    files->addWidget(m_fileA);
    m_fileB = fileLabel(form);
    m_fileB->setObjectName("templateFileB");
    files->addWidget(m_fileB);
    QLabel* project = fileLabel(form);
    project->setText(fileLine("Project.sproj", "slider.horizontal.3"));
    files->addWidget(project);
    column->addLayout(files);

    // Orange is for a problem with the input, found before anything is created. The red label
    // below is for an error reported by the editor, and both can be visible together.
    m_validation = label(QString(), 10, QFont::Normal, EditorTheme::namedColor(EditorTheme::NamedColor::Orange), form);
    m_validation->setObjectName("validation");
    m_validation->setWordWrap(true);
    column->addWidget(m_validation);
    m_error = label(QString(), 10, QFont::Normal, EditorTheme::namedColor(EditorTheme::NamedColor::Red), form, true);
    m_error->setObjectName("creationError");
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    column->addStretch(1);
    scroll->setWidget(form);
    return scroll;
}

// Refreshing is needed for more than the path label: a name that was free in the old parent may
// already exist in the new one.
void ProjectWizard::setLocation(const QString& parent)
{
    m_parent = parent;
    refresh();
}

// Builds the path as validation() does, so the folder shown, checked and created is the same.
// Parent "/work" and name " Demo " give "/work/Demo".
QString ProjectWizard::targetFolder() const { return QDir(m_parent).filePath(trimmedName(m_name->text())); }

// Redraws the whole dialog from the editor's values, the name field and m_parent. It changes none
// of these, so it can run as often as needed.
void ProjectWizard::refresh()
{
    const EditorWorkspace kind = m_editor.newProjectTemplate();
    const TemplateTexts& t = texts(kind);
    const bool busy = m_editor.activeOperation().has_value();
    // Looks at the disk on each run, so the message about an existing folder appears while the
    // user is still typing.
    const std::optional<QString> problem = validation(m_name->text(), m_parent);
    for (auto& [cardKind, card] : m_cards) {
        const bool selected = cardKind == kind;
        const QColor tint = selected ? accent() : secondary();
        for (const char* name : {"icon", "mark"})
            setColour(card->findChild<QLabel*>(name), tint);
        card->findChild<QLabel*>("mark")->setText(EditorSymbols::glyph(selected ? "checkmark.circle.fill" : "circle"));
        card->setProperty("selected", selected);
        card->setStyleSheet(QString("QPushButton{background:%1;border:1px solid %2;border-radius:7px;text-align:left;}")
                                .arg(css(selected ? accent(0.08) : rgb(0.125, 0.138, 0.165)),
                                    css(selected ? accent(0.65) : hairline())));
    }
    m_artwork->setKind(kind);
    m_fileA->setText(fileLine(t.files[0].first, t.files[0].second));
    m_fileB->setText(fileLine(t.files[1].first, t.files[1].second));
    m_create->setText(t.create);
    m_location->setText(targetFolder());
    m_validation->setVisible(problem.has_value());
    m_validation->setText(problem.value_or(QString()));
    const std::optional<std::string>& error = m_editor.projectCreationError();
    m_error->setVisible(error.has_value());
    m_error->setText(error ? QString::fromStdString(*error) : QString());
    m_operation->setVisible(busy);
    // The operation's text is read only when busy is true, since the optional is empty otherwise.
    m_operation->setText(busy ? QString::fromUtf8("\u25CC ") + QString::fromStdString(*m_editor.activeOperation()) : QString());
    // Creating needs a valid name and no running operation. Cancel depends on the operation alone,
    // so an invalid name never traps the user in the dialog.
    m_create->setEnabled(!problem && !busy);
    m_cancel->setEnabled(!busy);
}

// Starts the creation and leaves the dialog open. What the user sees next comes from the watched
// operation and error values, not from a result here.
void ProjectWizard::create()
{
    // Checked again although the button is disabled in these cases: the folder may have appeared
    // on disk since the last refresh().
    if (validation(m_name->text(), m_parent) || m_editor.activeOperation())
        return;
    const QString name = trimmedName(m_name->text());
    m_editor.createProject(std::filesystem::path(targetFolder().toStdString()), name.toStdString(),
        m_editor.newProjectTemplate());
}

// Closes the dialog on the program's behalf, even during an operation. The flag must be set before
// done(), because it is what lets reject() and closeEvent() through if closing reaches them.
void ProjectWizard::dismissFromModel()
{
    m_closingFromModel = true;
    done(QDialog::Rejected);
}

// Cancel and the Escape key both end here. During an operation the call does nothing, so the
// dialog stays to show the progress or an error.
void ProjectWizard::reject()
{
    if (m_editor.activeOperation() && !m_closingFromModel)
        return;
    QDialog::reject();
}

// Closing the window by its frame sends a close event instead of starting in reject(), so the same
// condition is tested here. Ignoring the event keeps the window open.
void ProjectWizard::closeEvent(QCloseEvent* event)
{
    if (m_editor.activeOperation() && !m_closingFromModel) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace Solvarin
