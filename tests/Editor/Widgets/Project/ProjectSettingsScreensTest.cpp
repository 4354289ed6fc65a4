/*
 * Drives the project settings workspace over a fake bridge and checks the traffic in both
 * directions. A picked, dragged or typed value must arrive at the bridge as a projectSettings
 * call, and an answer placed in inspectorAnswers must arrive in the controls without being sent
 * back. The helpers take the calls out of the bridge's log, so each look counts what happened
 * since the last one, and a test has to look after each step it wants to tell apart. Delayed text
 * writes run on the scheduler's clock, which the tests advance by hand.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/ScreenTestSupport.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Project/ProjectSettingsWorkspace.h"
#include "Widgets/Project/SettingsPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

/// The settings the fake bridge was sent since the last call, as objects.
std::vector<json> sent(FakeEditorBridge& bridge)
{
    std::vector<json> out;
    // Cuts off the 16 characters of "projectSettings " and parses the rest. Calls of other kinds
    // are left out of the result but are gone from the log as well.
    for (const std::string& call : bridge.takeCalls())
        if (call.rfind("projectSettings ", 0) == 0)
            out.push_back(json::parse(call.substr(16)));
    return out;
}

// Takes a list rather than the bridge, so the caller decides when the log is emptied. The whole
// call must match, so reads of other inspector paths don't count.
int reads(const std::vector<std::string>& calls)
{
    return int(std::count(calls.begin(), calls.end(), "readInspector /projectSettings"));
}

// Picks an entry by its text. The assertion leaves just this helper, so after a missing entry the
// test goes on, with the failure recorded.
void choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so it is
    // sent by hand.
    emit combo->activated(index);
}

// A shown and settled workspace over the fake bridge. The member order matters: the application
// must exist before any widget, and the workspace is declared after the state it refers to, so it
// is destroyed first.
struct WorkspaceFixture : ModelFixture {
    QApplication& application = widgetTestApp();
    EditorState& e = make();
    std::unique_ptr<ProjectSettingsWorkspace> workspace;
    WorkspaceFixture()
    {
        e.projectName.set("Demo");
        e.sceneName.set("Level");
        workspace = std::make_unique<ProjectSettingsWorkspace>(e);
        workspace->resize(1200, 900);
        workspace->show();
        settleScreens(*this);
    }
    // The part of the page that Play and running operations disable; the page buttons lie outside
    // it.
    QWidget* content() { return workspace->findChild<QWidget*>("pageContent"); }
};

} // namespace

TEST(ProjectSettingsWorkspace, PagesLocationReadsAndLocks)
{
    WorkspaceFixture f;
    // Building, showing and settling the workspace together cost one read. This also empties the
    // log for the count after the page loop.
    EXPECT_EQ(reads(f.bridge.takeCalls()), 1);
    EXPECT_EQ(shownText(f.workspace.get(), "pageTitle"), "Project");
    // Pages whose settings belong to the scene name the scene, the others say "Project". The loop
    // ends on "Project" so that this page is also reached by a click and not just as the one shown
    // first.
    for (auto [page, location] : {std::pair {"Environment", "Demo  /  Level"}, {"Rendering", "Demo  /  Level"},
             {"Lighting & Captures", "Demo  /  Level"}, {"Audio & FMOD", "Demo  /  Project"},
             {"Project Tools", "Demo  /  Project"}, {"Project", "Demo  /  Project"}}) {
        SCOPED_TRACE(page);
        f.workspace->findChild<QPushButton*>(QString("page:") + page)->click();
        settleScreens(f);
        EXPECT_EQ(shownText(f.workspace.get(), "pageTitle"), page);
        EXPECT_EQ(shownText(f.workspace.get(), "location"), location);
    }
    EXPECT_EQ(reads(f.bridge.takeCalls()), 0); // no read per page switch
    // Another project root means other settings, so this change does cause a read.
    f.e.projectRootURL.set(std::filesystem::path("/p/Other"));
    settleScreens(f);
    EXPECT_EQ(reads(f.bridge.takeCalls()), 1);

    // Play shows the banner and locks the page; an operation locks it without the banner.
    f.e.isPlaying.set(true);
    settleScreens(f);
    EXPECT_TRUE(f.workspace->findChild<QWidget*>("playBanner")->isVisibleTo(f.workspace.get()));
    EXPECT_FALSE(f.content()->isEnabled());
    // Pages can still be switched during Play; just their content is locked.
    EXPECT_TRUE(f.workspace->findChild<QPushButton*>("page:Rendering")->isEnabled());
    f.e.isPlaying.set(false);
    // Set in the same turn that ends Play, so the lock seen next is due to the operation alone.
    f.e.activeOperation.set(std::string("Adding gameplay source"));
    settleScreens(f);
    EXPECT_FALSE(f.workspace->findChild<QWidget*>("playBanner")->isVisibleTo(f.workspace.get()));
    EXPECT_FALSE(f.content()->isEnabled());
    f.e.activeOperation.set(std::nullopt);
    settleScreens(f);
    EXPECT_TRUE(f.content()->isEnabled());

    f.workspace->setPage("Lighting & Captures");
    settleScreens(f);
    EXPECT_FALSE(f.workspace->findChild<QPushButton*>("bakeStaticLighting")->isEnabled()); // no scene file
    f.e.sceneURL.set(std::filesystem::path("/p/Other/Scenes/Level.sscene"));
    settleScreens(f);
    EXPECT_TRUE(f.workspace->findChild<QPushButton*>("bakeStaticLighting")->isEnabled());

    f.e.gameplayEnabled.set(false);
    f.workspace->setPage("Project Tools");
    settleScreens(f);
    EXPECT_TRUE(f.workspace->findChild<QPushButton*>("Add Gameplay Tools"));
    EXPECT_TRUE(f.workspace->findChild<QPushButton*>("Add Spatial Tools"));
    f.e.gameplayEnabled.set(true);
    settleScreens(f);
    EXPECT_TRUE(f.workspace->findChild<QPushButton*>("Open Source"));
}

TEST(ProjectSettingsPanel, ControlsWriteAtOnceTextAfterAPauseAndLoadedValuesAreNotWrittenBack)
{
    WorkspaceFixture f;
    EXPECT_TRUE(sent(f.bridge).empty()); // the first read wrote nothing back
    QWidget* w = f.workspace.get();

    // A picker in a profile card stores the chosen value and writes once.
    auto* card = w->findChildren<QWidget*>("profileCard").at(2);
    card->findChild<QToolButton*>("chevron")->click();
    // The text of a picker and its stored value differ: "16x" is stored as the number 16 and
    // "Ultra" as 3. Index 2 in the written list is the card picked above.
    for (auto [name, text, key, value] : {std::tuple {"shadowResolution", "4096", "shadowResolution", 4096},
             {"anisotropy", "16x", "anisotropy", 16}, {"textureQuality", "Ultra", "textureQuality", 3}}) {
        SCOPED_TRACE(name);
        choose(card->findChild<QComboBox*>(name), text);
        const auto writes = sent(f.bridge);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0]["renderProfiles"][2]["quality"][key], value);
    }
    choose(card->findChild<QComboBox*>("anisotropy"), "16x"); // already chosen: nothing
    EXPECT_TRUE(sent(f.bridge).empty());

    // A slider moves the profile's field on every drag step and writes once, when let go.
    QSlider* scale = card->findChild<QWidget*>("renderScale")->findChild<QSlider*>();
    // Stands for pressing the handle. Until it is let go, value changes count as one drag.
    scale->setSliderDown(true);
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        // A slider step is a thousandth, so 100 steps add 0.1 and five rounds go from 1.0 to 1.5.
        scale->setValue(scale->value() + 100);
        EXPECT_DOUBLE_EQ(f.workspace->model().renderProfiles()[2].quality.renderScale, 1.0 + step * 0.1);
    }
    // The model followed each step, but the bridge has heard nothing yet.
    EXPECT_TRUE(sent(f.bridge).empty());
    EXPECT_EQ(shownText(card->findChild<QWidget*>("renderScale"), "readout"), "1.50");
    scale->setSliderDown(false); // the release
    auto writes = sent(f.bridge);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_DOUBLE_EQ(writes[0]["renderProfiles"][2]["quality"]["renderScale"].get<double>(), 1.5);

    // Typing writes once, after the pause; Return writes a held edit at once.
    auto* product = w->findChild<QLineEdit*>("productName");
    QTest::keyClicks(product, "abc");
    EXPECT_TRUE(sent(f.bridge).empty());
    // Three key presses end in one write because the delay has run out just once, after the last
    // of them.
    f.scheduler.advance(ProjectSettingsViewModel::kTextApplyDelay);
    writes = sent(f.bridge);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["productName"], "abc");
    QTest::keyClicks(product, "d");
    QTest::keyClick(product, Qt::Key_Return);
    // The clock has not moved since the "d", so this write comes from Return and not from the
    // pause.
    ASSERT_EQ(sent(f.bridge).size(), 1u);

    // Renaming the default profile keeps it the default.
    settleScreens(f);
    // The third profile is called "High", so typing "er" gives "Higher".
    auto* high = w->findChildren<QWidget*>("profileCard").at(2);
    auto* name = high->findChild<QLineEdit*>("name");
    name->setFocus();
    QTest::keyClicks(name, "er");
    settleScreens(f);
    // The default is stored as a name, so a rename has to change it along with the profile. The
    // model does that before anything is written, and the single write then carries the new name.
    EXPECT_EQ(f.workspace->model().defaultRenderProfile(), "Higher");
    EXPECT_TRUE(high->findChild<QLabel*>("defaultBadge")->isVisibleTo(high));
    f.scheduler.advance(1.0);
    writes = sent(f.bridge);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["defaultRenderProfile"], "Higher");

    // "None" stores the empty key.
    auto* binding = w->findChildren<QWidget*>("bindingRow").at(0);
    choose(binding->findChild<QComboBox*>("key"), "None");
    writes = sent(f.bridge);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["inputBindings"][0]["key"], "");
    // A checkbox writes within the click, so the clock is not advanced here.
    binding->findChild<QCheckBox*>("invert")->click();
    EXPECT_EQ(sent(f.bridge).at(0)["inputBindings"][0]["invert"], true);

    // A refresh loads values without writing them back.
    f.bridge.inspectorAnswers["projectSettings"] = {{"info", {{"productName", "Loaded"}, {"buildTarget", "iOS"}}}};
    f.workspace->model().refresh();
    settleScreens(f);
    EXPECT_EQ(w->findChild<QLineEdit*>("productName")->text(), "Loaded");
    EXPECT_EQ(w->findChild<QComboBox*>("buildTarget")->currentText(), "iOS");
    // Gives a delayed write the time to appear; without this the empty log would prove little.
    f.scheduler.advance(1.0);
    EXPECT_TRUE(sent(f.bridge).empty());
}

// Unlike the render scale of a profile, which waits for the release, this slider writes as it
// moves. Letting go must then add nothing, or the last value would be sent twice.
TEST(ProjectSettingsPanel, TheBindingScaleWritesOnEveryDragStepAndNothingMoreOnRelease)
{
    WorkspaceFixture f;
    auto* binding = f.workspace->findChildren<QWidget*>("bindingRow").at(0);
    QSlider* scale = binding->findChild<QSlider*>("scale");
    ASSERT_TRUE(scale);
    scale->setSliderDown(true);
    const int start = scale->value();
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        scale->setValue(start + step);
        const auto writes = sent(f.bridge);
        ASSERT_EQ(writes.size(), 1u);
        // One slider step is 0.05, so a slider value of 20 is written as 1.00.
        EXPECT_DOUBLE_EQ(writes[0]["inputBindings"][0]["scale"].get<double>(), (start + step) * 0.05);
    }
    EXPECT_EQ(shownText(binding, "readout"), QString::asprintf("%.2f", (start + 4) * 0.05));
    scale->setSliderDown(false); // the release
    EXPECT_TRUE(sent(f.bridge).empty());
}

TEST(ProjectSettingsPanel, TheBuildTargetOffersLinuxAndShowsAStoredMacOSAsLinuxWithoutRewritingIt)
{
    WorkspaceFixture f;
    QWidget* w = f.workspace.get();
    auto* target = w->findChild<QComboBox*>("buildTarget");
    auto items = [&] {
        QStringList out;
        for (int i = 0; i < target->count(); ++i)
            out << target->itemText(i);
        return out;
    };
    struct Case {
        const char* stored;
        QStringList items;
        QString shown;
    };
    // "iOS" is offered just while it is the stored target. It comes last so that the list holds
    // two entries when Linux is picked below, and the list can be seen to shrink to one.
    const Case cases[] = {{"macOS", {"Linux"}, "Linux"}, {"Linux", {"Linux"}, "Linux"}, {"iOS", {"Linux", "iOS"}, "iOS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        f.bridge.inspectorAnswers["projectSettings"] = {{"info", {{"buildTarget", c.stored}}}};
        f.workspace->model().refresh();
        settleScreens(f);
        EXPECT_EQ(items(), c.items);
        EXPECT_EQ(target->currentText(), c.shown);
        // The combo shows Linux for a stored "macOS", but the model keeps the stored text, so
        // opening the settings does not change the project.
        EXPECT_EQ(f.workspace->model().buildTarget(), c.stored);
        f.scheduler.advance(1.0);
        EXPECT_TRUE(sent(f.bridge).empty());
    }
    // Picking Linux writes it.
    choose(target, "Linux");
    const auto writes = sent(f.bridge);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["buildTarget"], "Linux");
    settleScreens(f);
    EXPECT_EQ(items(), QStringList {"Linux"});
}

TEST(AudioProjectSettings, DisabledBackendFilterAndReloadState)
{
    WorkspaceFixture f;
    // Placed before the page is opened. The answer has no "available" entry, which counts as a
    // disabled backend, yet its events are still listed.
    f.bridge.inspectorAnswers["audioBackend"] = {{"info", {{"diagnostic", ""}, {"events", {"event:/Music/Theme", "snapshot:/Pause"}}}}};
    f.workspace->setPage("Audio & FMOD");
    settleScreens(f);
    auto* audio = f.workspace->findChild<AudioProjectSettings*>();
    EXPECT_EQ(shownText(audio, "status"), "Audio Backend Disabled");
    EXPECT_TRUE(shownText(audio, "statusLine").startsWith("This editor was built with SVDK_ENABLE_FMOD=0."));
    EXPECT_EQ(shownText(audio, "diagnostic"), "");
    auto* reload = audio->findChild<QPushButton*>("reloadBanks");
    EXPECT_FALSE(reload->isEnabled());
    // Collects hidden labels too, so a filtered row must be gone and not merely hidden. Callers
    // settle first, which also carries out deferred deletes.
    auto events = [&] {
        QStringList rows;
        for (QLabel* l : audio->findChildren<QLabel*>("event"))
            rows << l->text();
        return rows;
    };
    // The header and an event row carry the waveform symbol, a snapshot row the sliders.
    const QString waveform = EditorSymbols::glyph("waveform"),
                  sliders = EditorSymbols::glyph("slider.horizontal.3");
    EXPECT_EQ(shownText(audio, "headerSymbol"), waveform);
    auto* filter = audio->findChild<QLineEdit*>("eventFilter");
    // The filter ignores case. "nothing" matches no row, but the "noEvents" text stays hidden
    // because the catalog itself is not empty.
    for (auto [query, rows] :
        {std::pair {"", QStringList {waveform + "  event:/Music/Theme", sliders + "  snapshot:/Pause"}},
            {"MUSIC", {waveform + "  event:/Music/Theme"}}, {"pause", {sliders + "  snapshot:/Pause"}},
            {"nothing", {}}}) {
        SCOPED_TRACE(query);
        filter->setText(query);
        settleScreens(f);
        EXPECT_EQ(events(), rows);
        EXPECT_EQ(shownText(audio, "noEvents"), "");
    }

    // "events" of another type is the empty catalog, whatever else the list holds.
    filter->clear();
    // One wrong entry voids the whole list: the string beside 42 is not kept. A bare string and an
    // object holding a path are not taken as a list of one either.
    for (const json& mistyped : {json::array({"event:/Music/Theme", 42}), json::array({42}),
             json("event:/Music/Theme"), json::object({{"path", "event:/Music/Theme"}})}) {
        SCOPED_TRACE(mistyped.dump());
        f.bridge.inspectorAnswers["audioBackend"] = {{"info", {{"events", mistyped}}}};
        audio->findChild<QPushButton*>("refresh")->click();
        settleScreens(f);
        EXPECT_TRUE(events().isEmpty());
        EXPECT_EQ(shownText(audio, "noEvents"), "No events available in the current bank catalog.");
    }

    // An available backend without an "events" entry: the status changes and reload is enabled,
    // while the "noEvents" text still shows.
    f.bridge.inspectorAnswers["audioBackend"] = {{"info", {{"available", true}, {"bankCount", 3}, {"initialized", true}}}};
    audio->findChild<QPushButton*>("refresh")->click();
    settleScreens(f);
    EXPECT_EQ(shownText(audio, "status"), "FMOD Backend");
    EXPECT_EQ(shownText(audio, "statusLine"), QString::fromUtf8("3 banks \u00B7 Initialized"));
    EXPECT_FALSE(shownText(audio, "noEvents").isEmpty());
    EXPECT_TRUE(reload->isEnabled());
    // Reload needs an available backend and a stopped game, so Play alone is enough to disable it.
    f.e.isPlaying.set(true);
    settleScreens(f);
    EXPECT_FALSE(reload->isEnabled());
    f.e.isPlaying.set(false);
    settleScreens(f);
    reload->click();
    // Read before settling: the text and the lock change within the click, which keeps a second
    // reload from starting while the first is pending.
    EXPECT_EQ(reload->text(), QString::fromUtf8("Reloading\u2026"));
    EXPECT_FALSE(reload->isEnabled());
    settleScreens(f);
    // The fake bridge's reload ends in failure, and the button still returns to its normal text,
    // so a failed reload can be tried again.
    EXPECT_EQ(f.messages().back(), "FMOD bank reload failed; inspect bank diagnostics.");
    EXPECT_EQ(reload->text(), "Reload Studio Banks");
}
