/*
 * Builds the settings document: a sidebar of page buttons beside one content widget that is
 * deleted and rebuilt on each page change. Choosing a page runs setPage(), which makes the new
 * page and then calls refresh() to bring titles, button colours and enabled states in line with
 * the editor. Editor changes arrive through a watch that calls the same refresh(), so widget state
 * is derived in one place. The audio page works on its own: it keeps the last back-end answer in
 * m_info, and each redraw, filter change or finished reload draws from that copy. Work that may
 * outlive the audio page holds a weak handle to it and gives up once the page is gone.
 */
#include "Widgets/Project/ProjectSettingsWorkspace.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/Sections/LightingCaptureInspector.h"
#include "Widgets/Project/ProjectScreenStyle.h"
#include "Widgets/Project/SettingsPanel.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace Solvarin {

using namespace ProjectScreenStyle;
using WidgetHelpers::qt;

namespace {

// Status text for an answer whose "available" flag is missing, false or not a boolean. The empty
// object shown before the first answer arrives counts as such.
const char* kDisabledLine = "This editor was built with SVDK_ENABLE_FMOD=0. Audio authoring data remains in the scene; "
                            "playback is unavailable in this build.";

// Reads one field without throwing: a missing key or a value of another JSON type gives the
// fallback. A "bankCount" of 3 reads as 3, but "3" or 3.0 gives the fallback. A type other than
// bool and int64_t takes the string branch, so T must be constructible from std::string there.
template <typename T>
T infoValue(const nlohmann::json& info, const char* key, T fallback)
{
    // find() gives end() for a JSON value that is not an object, so such input also ends in the
    // fallback.
    const auto it = info.find(key);
    if (it == info.end())
        return fallback;
    // The choice has to be made at compile time: each branch returns a different type, and an
    // ordinary if would need all of them to convert to T.
    if constexpr (std::is_same_v<T, bool>)
        return it->is_boolean() ? it->get<bool>() : fallback;
    else if constexpr (std::is_same_v<T, int64_t>)
        return it->is_number_integer() ? it->get<int64_t>() : fallback;
    else
        return it->is_string() ? it->get<std::string>() : fallback;
}

/// The "events" list; anything but a list of strings (one entry of another type included) is the empty list.
std::vector<std::string> eventPaths(const nlohmann::json& info)
{
    const auto it = info.find("events");
    if (it == info.end() || !it->is_array())
        return {};
    std::vector<std::string> paths;
    for (const nlohmann::json& e : *it) {
        // Returns a fresh empty list, not the paths gathered so far: ["event:/A", 7] yields no
        // paths, not one.
        if (!e.is_string())
            return {};
        paths.push_back(e.get<std::string>());
    }
    return paths;
}

/// A titled card whose header collapses the content; starts collapsed.
QWidget* settingsSection(const QString& title, QWidget* content)
{
    auto* group = new SettingsGroup(title, content, nullptr, false);
    group->setObjectName("settingsSection");
    return group;
}

/// The scene-settings editor of one settings group.
QWidget* sceneSection(EditorState& editor, const char* group)
{
    // Made without a parent, so the caller must put it in a layout or group that takes it over.
    return new LightingCaptureInspector(editor, group);
}

} // namespace

// m_self is a liveness token: this object holds the one lasting strong reference, and callbacks
// keep weak ones that expire when the page is destroyed. The watch redraws from the stored answer
// and does not ask the back end again, which is enough because play mode and the project root are
// read from the editor at draw time.
AudioProjectSettings::AudioProjectSettings(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_readback(editor.bridge(), editor.scheduler()),
      m_self(std::make_shared<AudioProjectSettings*>(this)), m_watch(this, [this] { show(m_info); })
{
    setObjectName("audioProjectSettings");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    QLabel* headerSymbol = symbol("waveform", 28, accent(), this);
    headerSymbol->setObjectName("headerSymbol");
    header->addWidget(headerSymbol);
    auto* words = new QVBoxLayout;
    words->setSpacing(5);
    m_title = label(QString(), 13, QFont::DemiBold, primary(), this);
    m_title->setObjectName("status");
    words->addWidget(m_title);
    m_line = label(QString(), 12, QFont::Normal, secondary(), this);
    m_line->setObjectName("statusLine");
    m_line->setWordWrap(true);
    words->addWidget(m_line);
    header->addLayout(words, 1);
    auto* refreshButton = new QPushButton("Refresh", this);
    refreshButton->setObjectName("refresh");
    connect(refreshButton, &QPushButton::clicked, this, [this] { refresh(); });
    header->addWidget(refreshButton);
    column->addLayout(header);
    QLabel* note = label(QString::fromUtf8("Configure per-entity sources and reverb in World \u2192 Inspector. FMOD Studio events are "
                                           "discovered from the project\u2019s banks; module-declared banks use the same runtime catalog."),
        12, QFont::Normal, secondary(), this);
    note->setWordWrap(true);
    column->addWidget(note);
    m_diagnostic = label(QString(), 11, QFont::Normal, primary(), this, true);
    m_diagnostic->setObjectName("diagnostic");
    m_diagnostic->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_diagnostic);
    auto* actions = new QHBoxLayout;
    m_reload = new QPushButton(this);
    m_reload->setObjectName("reloadBanks");
    connect(m_reload, &QPushButton::clicked, this, [this] {
        // The flag goes up and the button is redrawn as disabled before the job is posted, so a
        // second click cannot queue another reload while this one runs.
        m_reloading = true;
        show(m_info);
        std::weak_ptr<AudioProjectSettings*> self = m_self;
        // The job gets the editor by reference and not the page, because the page can be deleted
        // while the job is waiting or running. The editor outlives both.
        EditorState& e = m_editor;
        // Runs off the main thread, so it touches the bridge and the scheduler but no widget. The
        // result travels back as a plain bool through postMain().
        e.scheduler().postBackground(QueuePriority::UserInitiated, [&e, self] {
            const bool ok = e.bridge().reloadFMODStudioBanks();
            e.scheduler().postMain([self, ok] {
                const auto view = self.lock();
                // Widgets are destroyed on the main thread too, so once the lock succeeds here the
                // page stays alive for the rest of this callback. If it fails, the result is
                // dropped without a log line.
                if (!view)
                    return;
                (*view)->m_reloading = false;
                // Success and failure differ in the log line alone. Both then request a new read,
                // since a failed reload may have changed the diagnostics, and redraw from the old
                // m_info so the button leaves its "Reloading" state without depending on that
                // answer.
                if (ok)
                    (*view)->m_editor.addLog(ConsoleLog::LogType::Info, "FMOD banks reloaded.");
                else
                    (*view)->m_editor.addLog(ConsoleLog::LogType::Warning, "FMOD bank reload failed; inspect bank diagnostics.");
                (*view)->refresh();
                (*view)->show((*view)->m_info);
            });
        });
    });
    actions->addWidget(m_reload);
    m_reveal = new QPushButton("Reveal Audio Assets", this);
    m_reveal->setObjectName("revealAudioAssets");
    // The root is looked up at click time, so the folder belongs to the project open at that
    // moment. With no project open the click does nothing.
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_editor.projectRootURL())
            QDesktopServices::openUrl(QUrl::fromLocalFile(qt((*m_editor.projectRootURL() / "Assets").string())));
    });
    actions->addWidget(m_reveal);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addWidget(divider(this));
    column->addWidget(label("STUDIO EVENTS & SNAPSHOTS", 10, QFont::DemiBold, secondary(), this, false, 1));
    m_filter = new QLineEdit(this);
    m_filter->setObjectName("eventFilter");
    m_filter->setPlaceholderText("Filter event paths");
    // Typing filters the stored answer again and sends no request to the back end.
    connect(m_filter, &QLineEdit::textChanged, this, [this] { rebuildEvents(); });
    column->addWidget(m_filter);
    m_noEvents = label("No events available in the current bank catalog.", 12, QFont::Normal, secondary(), this);
    m_noEvents->setObjectName("noEvents");
    column->addWidget(m_noEvents);
    m_events = new QVBoxLayout;
    m_events->setSpacing(4);
    column->addLayout(m_events);
    // These are the two editor values that show() reads: play mode decides whether a reload is
    // allowed, the root whether the asset button is visible.
    m_watch.watch(editor.isPlaying).watch(editor.projectRootURL);
    // Must follow the creation of all the widgets above, because show() and the rebuildEvents() it
    // calls use them unchecked. It fills the labels from the empty object, and refresh() then asks
    // for the real state.
    show(m_info);
    refresh();
}

// Asks for the "audioBackend" section and returns; the answer is drawn by the callback. The
// callback holds the weak handle because the user can leave the page, and so delete it, before the
// answer comes.
void AudioProjectSettings::refresh()
{
    std::weak_ptr<AudioProjectSettings*> self = m_self;
    m_readback.read("", "audioBackend", [self](const nlohmann::json& answer) {
        const auto view = self.lock();
        if (!view)
            return;
        // An answer without an "info" object is replaced by an empty object. m_info therefore
        // stays an object, and a bad answer looks like a disabled back end instead of leaving old
        // values on screen.
        const auto info = answer.find("info");
        (*view)->show(info != answer.end() && info->is_object() ? *info : nlohmann::json::object());
    });
}

// Stores the answer and redraws all that depends on it. Callers may pass m_info itself: the JSON
// type's assignment takes its operand by value, so assigning the member to itself leaves it
// intact.
void AudioProjectSettings::show(const nlohmann::json& info)
{
    m_info = info;
    const bool available = infoValue(info, "available", false);
    if (available) {
        // A "bankCount" of 2 with "initialized" true reads "2 banks · Initialized". Missing fields
        // read as 0 and "Not initialized".
        m_title->setText("FMOD Backend");
        m_line->setText(QString::number(infoValue<int64_t>(info, "bankCount", 0)) + QString::fromUtf8(" banks \u00B7 ")
            + (infoValue(info, "initialized", false) ? "Initialized" : "Not initialized"));
    } else {
        m_title->setText("Audio Backend Disabled");
        m_line->setText(kDisabledLine);
    }
    const std::string diagnostic = infoValue<std::string>(info, "diagnostic", "");
    m_diagnostic->setVisible(!diagnostic.empty());
    m_diagnostic->setText(qt(diagnostic));
    m_reload->setText(m_reloading ? QString::fromUtf8("Reloading\u2026") : QString("Reload Studio Banks"));
    // A reload needs a working back end, no reload in progress and play mode off. The text and
    // this state both come from m_reloading, so code that changes the flag must call show()
    // afterwards.
    m_reload->setEnabled(!m_reloading && available && !m_editor.isPlaying());
    m_reveal->setVisible(m_editor.projectRootURL().has_value());
    rebuildEvents();
}

// Replaces all event rows from m_info and the filter text. It runs on each key typed in the filter
// as well as on each new answer, and keeps nothing from the previous list.
void AudioProjectSettings::rebuildEvents()
{
    clearLayout(m_events);
    const std::vector<std::string> paths = eventPaths(m_info);
    // The message tells of an empty catalog, not of an empty filter result: with three events and
    // a filter that matches none, both the list and the message stay away.
    m_noEvents->setVisible(paths.empty());
    const QString query = m_filter->text();
    for (const std::string& path : paths) {
        const QString text = qt(path);
        // An empty filter lets all paths through. Otherwise it is a substring test that ignores
        // case, so "foot" keeps "event:/Player/Footsteps".
        if (!query.isEmpty() && !text.contains(query, Qt::CaseInsensitive))
            continue;
        // The path's prefix picks the icon: "snapshot:/Pause" gets the slider symbol and other
        // paths get the waveform.
        QLabel* row = label(EditorSymbols::glyph(text.startsWith("snapshot:") ? "slider.horizontal.3" : "waveform")
                + "  " + text,
            11, QFont::Normal, primary(), this, true);
        row->setObjectName("event");
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_events->addWidget(row);
    }
}

// Unknown ids give nullopt, and matching is exact and case-sensitive. The titles here must be
// spelled as in pages() and makePage(), since pages are identified by title: a misspelt one would
// select no sidebar button and build the Project Tools page.
std::optional<QString> ProjectSettingsWorkspace::pageForId(const std::string& id)
{
    static const std::map<std::string, QString> ids = {{"project", "Project"}, {"environment", "Environment"},
        {"rendering", "Rendering"}, {"lighting", "Lighting & Captures"}, {"audio", "Audio & FMOD"}, {"tools", "Project Tools"}};
    const auto it = ids.find(id);
    return it == ids.end() ? std::nullopt : std::optional<QString>(it->second);
}

// The order here is the order of the sidebar buttons. The list is a function-local static, so the
// returned reference stays valid after the call.
const QStringList& ProjectSettingsWorkspace::pages()
{
    static const QStringList list = {"Project", "Environment", "Rendering", "Lighting & Captures", "Audio & FMOD", "Project Tools"};
    return list;
}

// Builds the fixed frame once: sidebar, heading, play banner and the column that will hold the
// page. The page itself comes from setPage() at the end.
ProjectSettingsWorkspace::ProjectSettingsWorkspace(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_model(std::make_unique<ProjectSettingsViewModel>(editor)),
      m_watch(this, [this] { refresh(); })
{
    setObjectName("projectSettingsWorkspace");
    QWidget* side = nullptr;
    QSplitter* split = sidebarSplit(this, side, 200, 300);
    fill(side, "settingsPages", rgb(0.085, 0.094, 0.112));
    auto* list = new QVBoxLayout(side);
    list->setContentsMargins(22, 22, 22, 22);
    list->setSpacing(5);
    list->addWidget(label("PROJECT SETTINGS", 9, QFont::DemiBold, secondary(), side, false, 1.5));
    list->addSpacing(18);
    for (const QString& title : pages()) {
        auto* button = new QPushButton(WidgetHelpers::literalTitle(title), side);
        button->setObjectName("page:" + title);
        // refresh() finds the selected button by this property and not by its text, because the
        // text has passed through literalTitle() and may differ from the title.
        button->setProperty("page", title);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, title] { setPage(title); });
        m_pageButtons.push_back(button);
        list->addWidget(button);
    }
    list->addStretch(1);
    QLabel* note = label("Project configuration and authored scene settings. Generated lighting data is managed by the bake tools.",
        10, QFont::Normal, secondary(), side);
    note->setWordWrap(true);
    list->addWidget(note);

    auto* scroll = plainScroll(split);
    auto* holder = new QWidget(scroll);
    fill(holder, "settingsHolder", rgb(0.09, 0.10, 0.12));
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QWidget(holder);
    stack->setMaximumWidth(900);
    outer->addWidget(stack, 1, Qt::AlignLeft | Qt::AlignTop);
    m_contentColumn = new QVBoxLayout(stack);
    m_contentColumn->setContentsMargins(30, 30, 30, 30);
    m_contentColumn->setSpacing(24);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(7);
    m_title = label(m_page, 25, QFont::DemiBold, primary(), stack);
    m_title->setObjectName("pageTitle");
    heading->addWidget(m_title);
    m_location = label(QString(), 11, QFont::Normal, secondary(), stack);
    m_location->setObjectName("location");
    heading->addWidget(m_location);
    m_contentColumn->addLayout(heading);
    m_contentColumn->addWidget(divider(stack));
    // The banner belongs to the outer stack, not to the page content. refresh() disables the
    // content during play, and "Stop Play" has to stay clickable then.
    m_banner = new QWidget(stack);
    m_banner->setObjectName("playBanner");
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->addWidget(label("Stop Play mode to edit project and scene settings.", EditorTheme::fontCaption().pointSizeF(),
        QFont::Normal, EditorTheme::namedColor(EditorTheme::NamedColor::Orange), m_banner));
    banner->addStretch(1);
    auto* stop = new QPushButton("Stop Play", m_banner);
    stop->setObjectName("stopPlay");
    // togglePlay() works as a stop here because the banner is visible only while the editor is
    // playing.
    connect(stop, &QPushButton::clicked, this, [this] { m_editor.togglePlay(); });
    banner->addWidget(stop);
    m_contentColumn->addWidget(m_banner);
    scroll->setWidget(holder);
    split->addWidget(scroll);
    split->setStretchFactor(1, 1);
    split->setSizes({230, 900});

    // These are the editor values refresh() reads: the names go into the location line, and the
    // rest decide locks, the banner and the tool cards. A new value used there must be added here,
    // or the page will not follow its changes.
    m_watch.watch(editor.isPlaying).watch(editor.activeOperation).watch(editor.projectName).watch(editor.sceneName)
        .watch(editor.sceneURL).watch(editor.gameplayEnabled).watch(editor.spatialEnabled);
    // Every change of the project folder reads the settings again (the model read once when made).
    m_rootObserver = editor.projectRootURL.observe([this](const EditorState::OptionalPath&) {
        // Queued, so the model reads after the root's observers have been notified and not in the
        // middle of it. With this object as context, Qt drops the call if the workspace is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this] { m_model->refresh(); }, Qt::QueuedConnection);
    });
    // Must come last. m_content is null until setPage() has run, and refresh() uses it without a
    // check.
    setPage(m_page);
}

// The root observer captures this object, so it is removed first. The page is deleted by hand
// because the QWidget base would delete its children only after m_model has been destroyed, and
// the panel would then outlive the model it observes.
ProjectSettingsWorkspace::~ProjectSettingsWorkspace()
{
    m_editor.projectRootURL.stopObserving(m_rootObserver);
    delete m_content; // the panel observes the model: it goes first
    m_content = nullptr;
}

// Replaces the page even when the title is unchanged, which refresh() uses to rebuild the tool
// cards. Input left in the old page's widgets is lost with them.
void ProjectSettingsWorkspace::setPage(const QString& page)
{
    m_page = page;
    // At once, not later: a page's panel observes the model, which goes with the workspace.
    delete m_content;
    // makePage() returns a widget without a parent. Reparenting leaves a widget hidden, hence the
    // explicit show() after it joins the column. The closing refresh() gives the new page its
    // locks at once, so one opened during play starts disabled.
    m_content = makePage(page);
    m_content->setParent(m_contentColumn->parentWidget());
    m_contentColumn->addWidget(m_content);
    m_content->show();
    refresh();
}

// Builds the page for a title and leaves parenting and enabled states to setPage() and refresh().
// Titles are compared as text, and one that matches no branch ends in the last, Project Tools.
QWidget* ProjectSettingsWorkspace::makePage(const QString& page)
{
    auto* content = new QWidget;
    content->setObjectName("pageContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    if (page == "Project") {
        column->addWidget(new ProjectSettingsPanel(
            *m_model, m_editor, {QString(ProjectSettingsViewModel::kPlatformBuildTarget)}, content));
    } else if (page == "Environment") {
        // Each pair is a visible title and the group key handed to the inspector. The literals
        // decay to const char*, so pairs with texts of different lengths still share one type in
        // the list.
        for (const auto& [title, group] : {std::pair {"Sky & Environment", "environment"}, std::pair {"Fog & Volumetrics", "fog"},
                 std::pair {"Ambient Dust", "ambientDust"}})
            column->addWidget(settingsSection(title, sceneSection(m_editor, group)));
    } else if (page == "Rendering") {
        for (const auto& [title, group] : {std::pair {"Render Quality", "quality"}, std::pair {"Post Processing", "postProcess"}})
            column->addWidget(settingsSection(title, sceneSection(m_editor, group)));
    } else if (page == "Lighting & Captures") {
        // Placed directly in the column without a settingsSection() around it, so unlike the
        // sections of the two pages before it has no collapsing header.
        column->addWidget(sceneSection(m_editor, "staticLighting"));
        auto* bake = new QHBoxLayout;
        auto* button = new QPushButton("Bake Static Lighting", content);
        // refresh() looks the button up by this name to enable or disable it, so both places must
        // change together.
        button->setObjectName("bakeStaticLighting");
        connect(button, &QPushButton::clicked, this, [this] { m_editor.bakeLighting(); });
        bake->addWidget(button);
        bake->addWidget(label("Runs only when requested.", EditorTheme::fontCaption().pointSizeF(), QFont::Normal, secondary(), content));
        bake->addStretch(1);
        column->addLayout(bake);
    } else if (page == "Audio & FMOD") {
        column->addWidget(new AudioProjectSettings(m_editor, content));
    } else {
        column->addWidget(makeProjectTools());
    }
    column->addStretch(1);
    return content;
}

// The cards are a snapshot: texts, buttons and actions are chosen from the two flags as they are
// now. They do not update themselves; refresh() has the page rebuilt when a flag no longer
// matches.
QWidget* ProjectSettingsWorkspace::makeProjectTools()
{
    auto* tools = new QWidget;
    auto* column = new QVBoxLayout(tools);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(label(EditorSymbols::glyph("cube.transparent") + "  World Authoring", 13, QFont::DemiBold, primary(), tools));
    QLabel* text = label("Materials, HDRI, lights, local captures, physics, animation, audio, terrain and volume tools are shared by every project.",
        12, QFont::Normal, secondary(), tools);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(divider(tools));
    // One card in both of its states. The fields "on", openTitle and open apply when the tool is
    // enabled; "off", addTitle, add and the optional note apply when it is not.
    struct Card {
        const char* symbol;
        const char* title;
        bool enabled;
        const char* on;
        const char* off;
        const char* openTitle;
        const char* addTitle;
        std::function<void()> open;
        std::function<void()> add;
        const char* note;
    };
    const Card cards[] = {
        {"curlybraces", "Gameplay Tools", m_editor.gameplayEnabled(),
            "C++ gameplay modules and Player packaging are enabled. Gameplay source stays in the project.",
            "Add a C++ module and Player build tools to this Spatial project. Existing environments, tasks and Python policies are preserved.",
            "Open Source", "Add Gameplay Tools", [this] { m_editor.openDocument(EditorDocument::Source); },
            [this] { m_editor.enableGameplayTools(); }, nullptr},
        {"flask", "Spatial Tools", m_editor.spatialEnabled(),
            "Enabled for this project. Open Experiments to configure a task, run an agent and inspect a replay.",
            "Add a task template, an editable Python policy and the Experiments workspace. Existing scenes and game code are preserved. No model is downloaded.",
            "Open Experiments", "Add Spatial Tools", [this] { m_editor.openDocument(EditorDocument::Experiments); },
            [this] { m_editor.enableSpatialTools(); }, "Adds Tasks/ReachTarget.spatial.json and Source/Agents/policy.py"},
    };
    for (const Card& c : cards) {
        auto* card = new QWidget(tools);
        fill(card, "toolCard", panel(), 8);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(20, 20, 20, 20);
        line->setSpacing(16);
        line->addWidget(symbol(c.symbol, 28, accent(), card), 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(9);
        words->addWidget(label(c.title, 13, QFont::DemiBold, primary(), card));
        QLabel* description = label(c.enabled ? c.on : c.off, 12, QFont::Normal, secondary(), card);
        description->setWordWrap(true);
        words->addWidget(description);
        auto* action = new QPushButton(c.enabled ? c.openTitle : c.addTitle, card);
        // The title doubles as the object name, and refresh() reads the card's state from it: a
        // button named "Open Source" means the card was built with gameplay enabled. Changing a
        // title means changing it there too.
        action->setObjectName(c.enabled ? c.openTitle : c.addTitle);
        action->setProperty("adds", !c.enabled);
        // connect() keeps its own copy of the chosen function, so the click still works after the
        // local card table is gone.
        connect(action, &QPushButton::clicked, this, c.enabled ? c.open : c.add);
        words->addWidget(action, 0, Qt::AlignLeft);
        if (!c.enabled && c.note)
            words->addWidget(label(c.note, 10, QFont::Normal, secondary(), card, true));
        line->addLayout(words, 1);
        column->addWidget(card);
    }
    return tools;
}

// Derives the state of the frame and the current page from the editor. It can be called at any
// time once a page exists, and may itself replace the page at the end.
void ProjectSettingsWorkspace::refresh()
{
    // Decides the second half of the location line. With project "Demo" and scene "Main", the
    // Audio page shows "Demo  /  Project" and the Rendering page "Demo  /  Main".
    const bool projectLevel = m_page == "Project" || m_page == "Project Tools" || m_page == "Audio & FMOD";
    m_title->setText(m_page);
    m_location->setText(qt(m_editor.projectName()) + "  /  " + (projectLevel ? QString("Project") : qt(m_editor.sceneName())));
    for (QPushButton* button : m_pageButtons) {
        const bool selected = button->property("page").toString() == m_page;
        button->setStyleSheet(QString("QPushButton{background:%1;color:%2;text-align:left;padding:11px;border-radius:5px;border:none;font-size:12pt;}")
                                  .arg(selected ? css(accent(0.1)) : QString("transparent"), css(primary())));
    }
    m_banner->setVisible(m_editor.isPlaying());
    // Locks the whole page during play or a running operation. In Qt a child of a disabled widget
    // stays disabled whatever its own flag says, so the button rules below can narrow this lock
    // but not lift it.
    m_content->setEnabled(!m_editor.isPlaying() && !m_editor.activeOperation());
    // The button exists on the lighting page alone; elsewhere the lookup gives null and the step
    // is skipped. Baking also needs the scene to have a URL.
    if (auto* bake = m_content->findChild<QPushButton*>("bakeStaticLighting"))
        bake->setEnabled(!m_editor.isPlaying() && m_editor.sceneURL().has_value());
    for (const char* adding : {"Add Gameplay Tools", "Add Spatial Tools"})
        if (auto* button = m_content->findChild<QPushButton*>(adding))
            button->setEnabled(!m_editor.activeOperation());
    // Tool cards follow the flags.
    if (m_page == "Project Tools") {
        // Compares what the cards show with the flags. If gameplay has just been enabled, "Open
        // Source" is not found, false differs from true, and the page is rebuilt. setPage() calls
        // back into refresh(), but the new cards match the flags, so the nesting ends there.
        const bool gameplay = m_content->findChild<QPushButton*>("Open Source") != nullptr;
        const bool spatial = m_content->findChild<QPushButton*>("Open Experiments") != nullptr;
        if (gameplay != m_editor.gameplayEnabled() || spatial != m_editor.spatialEnabled())
            setPage(m_page);
    }
}

} // namespace Solvarin
