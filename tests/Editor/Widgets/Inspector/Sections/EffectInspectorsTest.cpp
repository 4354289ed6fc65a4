/*
 * Drives the decal, audio source and reverb zone inspectors through their widgets and compares the
 * outcome with the component the engine holds. A test over the real engine furnishes one entity
 * through the fixture, shows an inspector on its uuid and pumps until the first read has produced
 * the rows. Widget events then send changes out, and the fixture reads the component back on the
 * engine's queue. Tests of appearance alone need no engine: they use a bare row, or an inspector
 * over a model fixture. Tests that need the engine skip themselves where it cannot start.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Inspector/ShownSliderRow.h"
#include "Host/MainQueue.h"
#include "Editor/Widgets/Kit/FileDrops.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Support/Quietly.h"
#include "Editor/Widgets/Kit/WidgetSettle.h"
#include "UI/Inspector/Sections/EffectInspectorModels.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/Sections/EffectInspectors.h"

#include <QApplication>
#include <QDragLeaveEvent>
#include <QImage>
#include <QMimeData>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

/// The effect inspectors over the real engine and bridge, with one entity "Speaker" in a fresh scene.
struct EffectInspectorsFixture {
    // Declared first because members are built in order of declaration: the application has to
    // exist before anything that may need Qt.
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    // Null until start succeeds, so a test has to skip on a false start before it dereferences
    // this.
    std::unique_ptr<EditorState> editor;
    // Belongs to the scene. It is dereferenced only inside performSync, on the engine's queue.
    Entity* speaker = nullptr;
    std::string uuid;

    /// False where the engine cannot start.
    bool start(const std::function<void(Entity&)>& furnish)
    {
        // Both a started engine and a scene are required; on failure nothing has been built and
        // the caller skips.
        if (!session.started || !session.scene)
            return false;
        // The entity is created and furnished in one synchronous block, so no inspector can read
        // it half built, and speaker and uuid are set when the call returns.
        engine.performSync([&] {
            speaker = SceneManager::getInstance().getActiveScene()->createEntity("Speaker");
            furnish(*speaker);
            uuid = speaker->getUUIDString();
        });
        // The same scheduler fills two of the services, so one drain or advance moves both.
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        return true;
    }
    ~EffectInspectorsFixture()
    {
        // Queued work is dropped before the editor goes, so that no leftover answer runs
        // afterwards. A test declares its view after the fixture, so the view is already destroyed
        // here.
        MainQueue::discardPending();
        editor.reset();
    }
    /// Runs both queues and the event loop until `done` holds (engine answers come from its thread).
    bool settleUntil(const std::function<bool()>& done)
    {
        return settleWidgets(scheduler, done);
    }
    void settle()
    {
        // The condition holds from the start, so this waits for no particular state. The repeats
        // give work queued by one round, such as a rebuild after a model change, a later round to
        // run in.
        for (int i = 0; i < 3; ++i)
            settleUntil([] { return true; });
    }
    template<typename T> static T* visible(QWidget& view, const QString& name) { return visibleChild<T>(view, name); }
    // Null both when the row is not showing and when it has no child named "slider", which lets a
    // test poll this until the row appears.
    static QSlider* slider(QWidget& view, const QString& row)
    {
        QWidget* w = visible<QWidget>(view, row);
        return w ? w->findChild<QSlider*>("slider") : nullptr;
    }
    /// Reads the engine's component on its queue.
    template<typename T, typename Read> auto read(Read r)
    {
        // The type follows from what the reader returns for T. The value starts out zero, false or
        // empty, and that is what comes back when the entity has no such component.
        decltype(r(std::declval<T&>())) value {};
        // The call blocks until the lambda has run, which is why capturing the locals by reference
        // works.
        engine.performSync([&] {
            if (T* component = speaker->getComponent<T>())
                value = r(*component);
        });
        return value;
    }
};

TEST(EffectInspectors, TheDecalTakesADroppedMapAndReportsAFileThatDoesNotLoad)
{
    EffectInspectorsFixture f;
    // The starting alpha of 0.25 is far from 1, so the later tint check can tell that the alpha
    // really changed.
    if (!f.start([](Entity& e) { e.addComponent<Decal>()->color = {0.5f, 0.5f, 0.5f, 0.25f}; }))
        GTEST_SKIP() << "the engine cannot start here";
    bool loader = false;
    // The renderer can be null, so it is tested before it is asked for its loader, and both are
    // asked on the engine's queue.
    f.engine.performSync([&] { loader = Engine::getInstance().getRenderer() && Engine::getInstance().getRenderer()->getTextureLoader(); });
    if (!loader)
        GTEST_SKIP() << "no texture loader here";
    DecalInspector view(*f.editor, f.uuid);
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QWidget>(view, "Normal Map") != nullptr; }));

    dropFiles(f.visible<QWidget>(view, "Normal Map"), {kSampleCheckerPNG});
    ASSERT_TRUE(f.settleUntil([&] { return !view.model().pathOf("normal").empty(); }));
    const std::string stored = view.model().pathOf("normal");
    // Only the ending is compared, since the stored path need not be the path that was dropped.
    EXPECT_TRUE(stored.ends_with("Checker.png")) << stored;
    EXPECT_EQ(f.read<Decal>([](Decal& d) { return d.normalPath; }), stored);
    EXPECT_TRUE(f.read<Decal>([](Decal& d) { return bool(d.normalTexture); }));
    // The model has the path before the label need show it, so the widgets get time to follow
    // before the label is looked up.
    f.settle();
    QLabel* shown = f.visible<QWidget>(view, "Normal Map")->findChild<QLabel*>("path");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text().toStdString(), stored);

    // A file that does not decode keeps the map and its path, and says so on standard output.
    const std::string broken = (f.session.folder.path() / "broken.png").string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // file is dropped.
    std::ofstream(broken) << "not a picture";
    // Capturing ends right after the drop, without any pumping, so the message has to be written
    // while the drop itself is handled.
    testing::internal::CaptureStdout();
    dropFiles(f.visible<QWidget>(view, "Normal Map"), {broken});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Engine failed to load decal texture at path: "), std::string::npos) << out;
    EXPECT_NE(out.find("broken.png"), std::string::npos) << out;
    EXPECT_EQ(f.read<Decal>([](Decal& d) { return d.normalPath; }), stored);

    // A picked tint goes out at full alpha; "Clear" empties the map and reads again.
    f.dialogs.colorAnswers.push_back(std::array<float, 4> {0.25f, 0.5f, 0.75f, 0.3f});
    // The answer has to be queued before this click, because the picker is answered from that
    // queue. The picked alpha of 0.3 is not used: the component ends at 1.0.
    f.visible<QPushButton>(view, "Tint")->click();
    const Math::Vector4 color = f.read<Decal>([](Decal& d) { return d.color; });
    EXPECT_FLOAT_EQ(color.x, 0.25f);
    EXPECT_FLOAT_EQ(color.z, 0.75f);
    EXPECT_FLOAT_EQ(color.w, 1.0f);
    f.settle();
    // The row is looked up by name again instead of being kept from earlier, since a read in
    // between may have replaced it.
    f.visible<QWidget>(view, "Normal Map")->findChild<QPushButton*>("Clear")->click();
    ASSERT_TRUE(f.settleUntil([&] { return view.model().pathOf("normal").empty(); }));
    EXPECT_FALSE(f.read<Decal>([](Decal& d) { return bool(d.normalTexture); }));
}

/// How many pixels of `image` are mostly red.
int redPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 0 or 1. White fails on its green and blue, and the accent (69,
            // 158, 250) fails on its red, so neither is counted.
            count += c.red() > 150 && c.green() < 120 && c.blue() < 120;
        }
    return count;
}

// Allows a difference of 2 in each channel for rounding while painting and ignores alpha. Against
// a red of 69, a red of 71 passes and 72 does not.
bool closeTo(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The row is a dark rounded card whose hairline turns accent blue while files hover over it; "Clear" is red.
TEST(EffectInspectors, TheTextureRowIsACardWhoseBorderLightsUpWhileFilesHoverOverIt)
{
    widgetTestApp();
    TextureSlotRow row("Normal Map", "");
    row.resize(320, 64);
    row.show();
    EXPECT_EQ(row.findChild<QLabel*>("path")->text(), "No texture assigned");
    const QImage idle = row.grab().toImage();
    // The sample points follow from the 320 by 64 size: (160, 0) is the middle of the top edge and
    // (0, 32) the middle of the left edge, both clear of the rounded corners, while (3, 32) lies
    // just inside the border.
    const QColor fill(32, 35, 42), accent(69, 158, 250);
    EXPECT_TRUE(closeTo(idle.pixelColor(3, 32), fill)) << idle.pixelColor(3, 32).name().toStdString();
    EXPECT_FALSE(closeTo(idle.pixelColor(160, 0), accent));

    QMimeData files;
    // The test creates no file at this path: hovering has to be accepted on the local URL alone.
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the row's state can be checked without
    // running the event loop.
    QApplication::sendEvent(&row, &enter);
    ASSERT_TRUE(row.isDropping());
    const QImage hovered = row.grab().toImage();
    EXPECT_TRUE(closeTo(hovered.pixelColor(160, 0), accent)) << hovered.pixelColor(160, 0).name().toStdString();
    EXPECT_TRUE(closeTo(hovered.pixelColor(0, 32), accent));
    EXPECT_TRUE(closeTo(hovered.pixelColor(3, 32), fill)) << "the fill stays";
    QDragLeaveEvent leave;
    QApplication::sendEvent(&row, &leave);
    // Comparing whole images shows that leaving restores the entire row, not just the sampled
    // points.
    EXPECT_EQ(row.grab().toImage(), idle);

    // More than a few stray pixels must be red. "Load" is the counter-check: the same measure
    // finds no red in an ordinary button.
    EXPECT_GT(redPixels(row.findChild<QPushButton*>("Clear")->grab().toImage()), 4);
    EXPECT_EQ(redPixels(row.findChild<QPushButton*>("Load")->grab().toImage()), 0);
}

// The decal's maps read "No texture assigned" while they hold no file, as the material's do.
TEST(EffectInspectors, AnEmptyDecalMapSaysNoTextureIsAssigned)
{
    widgetTestApp();
    ModelFixture fixture;
    // The view is never shown, so the rows are searched with findChild and have to exist once the
    // inspector is built.
    DecalInspector view(fixture.make(), "decal-uuid");
    // Walking the model's own slot table means a slot added there is checked too. Each row carries
    // its slot's title as object name.
    for (const auto& slot : DecalInspectorModel::kSlots) {
        SCOPED_TRACE(slot.title);
        auto* row = view.findChild<TextureSlotRow*>(slot.title);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->findChild<QLabel*>("path")->text(), "No texture assigned");
    }
}

// The decal's sliders are the shared slider row, each in its tint; the tint picker's title and the two
// headings wear their own type.
TEST(EffectInspectors, TheDecalSlidersWearTheirTintsAndTheHeadingsTheirType)
{
    widgetTestApp();
    ModelFixture fixture;
    DecalInspector view(fixture.make(), "decal-uuid");
    // Saves a picture only when the variable names a folder; the checks below do not depend on it.
    if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS")) {
        view.resize(320, view.sizeHint().height());
        view.grab().save(QString(folder) + "/decalInspector.png");
    }
    for (const auto& [title, tint] : std::vector<std::pair<QString, InspectorTint>> {{"Opacity", InspectorTint::Teal},
             {"Edge Softness", InspectorTint::Blue}, {"Tiling X", InspectorTint::Blue}, {"Tiling Y", InspectorTint::Blue},
             {"Offset X", InspectorTint::Gray}, {"Offset Y", InspectorTint::Gray}}) {
        SCOPED_TRACE(title.toStdString());
        SliderRow* row = Testing::shownSliderRow(view, title);
        ASSERT_TRUE(row) << "not the shared slider row";
        // The tint is looked for in the slider palette's highlight role.
        EXPECT_EQ(row->slider()->palette().color(QPalette::Highlight), inspectorTintColor(tint));
    }
    // Were these two tints equal, the table above could not tell an offset row from a tiling row.
    EXPECT_NE(inspectorTintColor(InspectorTint::Gray), inspectorTintColor(InspectorTint::Blue));

    auto* tintTitle = view.findChild<QLabel*>("Tint Title");
    ASSERT_TRUE(tintTitle);
    EXPECT_EQ(tintTitle->font().pointSize(), 11);
    EXPECT_EQ(tintTitle->font().weight(), QFont::Medium);
    for (const QString heading : {"UV Controls", "Decal Maps"}) {
        SCOPED_TRACE(heading.toStdString());
        auto* label = view.findChild<QLabel*>(heading);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->font().pointSize(), 11);
        EXPECT_EQ(label->font().weight(), QFont::DemiBold);
        // The palette keeps alpha with limited precision, so 0.9 is compared with a tolerance.
        EXPECT_NEAR(label->palette().color(QPalette::WindowText).alphaF(), 0.9, 0.01);
    }
}

// Starting from 10 and 20, each slider is pushed past the other bound, and the dragged value is
// the one that gives way. Step 9 of the maximum asks for 0.1 + 4.5 = 4.6 and yields 10; step 299
// of the minimum asks for 0.1 + 29.9 = 30 and yields 19.6. The other bound stays where it was.
TEST(EffectInspectors, DistanceDragsKeepTheMinimumAtMostTheMaximum)
{
    EffectInspectorsFixture f;
    if (!f.start([](Entity& e) {
            auto* source = e.addComponent<AudioSource>();
            source->setMinDistance(10);
            source->setMaxDistance(20);
        }))
        GTEST_SKIP() << "the engine cannot start here";
    AudioInspector view(*f.editor, f.uuid);
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.slider(view, "Max Distance") != nullptr; }));
    // Fetches both bounds in one engine call, so the pair belongs to a single moment.
    const auto distances = [&] {
        return f.read<AudioSource>([](AudioSource& s) { return std::pair {s.minDistance, s.maxDistance}; });
    };

    // 0.1 + 9 steps of 0.5: dragged under the minimum, the maximum stops at it.
    f.slider(view, "Max Distance")->setValue(9);
    EXPECT_FLOAT_EQ(view.model().maxDistance, 10.0f);
    EXPECT_EQ(distances(), (std::pair {10.0f, 10.0f}));
    f.slider(view, "Max Distance")->setValue(39); // 19.6
    // 19.6 has no exact float form, so from here on the checks allow 1e-4, where 10 could be
    // compared exactly.
    EXPECT_NEAR(distances().second, 19.6f, 1e-4);
    // 0.1 + 299 steps of 0.1: past the maximum, the minimum stops at it.
    f.slider(view, "Min Distance")->setValue(299);
    EXPECT_NEAR(view.model().minDistance, 19.6f, 1e-4);
    EXPECT_NEAR(distances().first, 19.6f, 1e-4);
    EXPECT_NEAR(distances().second, 19.6f, 1e-4);
}

// The extension alone decides: "Door.WAV" holds just four letters and is still taken, while
// "notes.txt" is refused with a message and the component's path stays empty.
TEST(EffectInspectors, TheClipCardTakesDroppedSoundFilesByExtensionIgnoringCase)
{
    EffectInspectorsFixture f;
    if (!f.start([](Entity& e) { e.addComponent<AudioSource>(); }))
        GTEST_SKIP() << "the engine cannot start here";
    AudioInspector view(*f.editor, f.uuid);
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QWidget>(view, "clipCard") != nullptr; }));
    const auto filePath = [&] { return f.read<AudioSource>([](AudioSource& s) { return s.filePath; }); };

    const std::string notes = (f.session.folder.path() / "notes.txt").string();
    std::ofstream(notes) << "not a sound";
    testing::internal::CaptureStdout();
    dropFiles(f.visible<QWidget>(view, "clipCard"), {notes});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unsupported audio type: notes.txt"), std::string::npos) << out;
    EXPECT_EQ(filePath(), "") << "nothing is sent";

    // Imported into the project and sent; the card shows the stored path at the next read.
    const std::string door = (f.session.folder.path() / "Door.WAV").string();
    std::ofstream(door) << "RIFF";
    dropFiles(f.visible<QWidget>(view, "clipCard"), {door});
    // Read without settling first: the path has to be in the engine by the time the drop returns.
    const std::string stored = filePath();
    EXPECT_TRUE(stored.ends_with("Door.WAV")) << stored;
    // The model takes the stored path, not the dropped one.
    EXPECT_EQ(view.model().audioPath, stored);
    EXPECT_EQ(view.model().sourceType, "File");
}

TEST(EffectInspectors, AStudioEventSourceShowsTheBackEndsDiagnosticAndEmptyInfoRestoresTheDefaults)
{
    EffectInspectorsFixture f;
    // A volume of 0.4 differs from the default of 1, so the last checks can see the default come
    // back.
    if (!f.start([](Entity& e) { e.addComponent<AudioSource>()->setVolume(0.4f); }))
        GTEST_SKIP() << "the engine cannot start here";
    AudioInspector view(*f.editor, f.uuid);
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QComboBox>(view, "Source") != nullptr; }));
    EXPECT_TRUE(f.visible<QWidget>(view, "Bus"));
    QComboBox* source = f.visible<QComboBox>(view, "Source");
    const int event = source->findText("FMOD Studio Event");
    ASSERT_GE(event, 0);
    source->setCurrentIndex(event);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // by hand.
    emit source->activated(event);
    EXPECT_EQ(f.read<AudioSource>([](AudioSource& s) { return s.sourceType; }), AudioSourceType::StudioEvent);
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QLabel>(view, "diagnostic") != nullptr; }));
    // Compared with whatever the audio system reports at this moment, so the test does not depend
    // on the wording.
    EXPECT_EQ(f.visible<QLabel>(view, "diagnostic")->text().toStdString(), AudioSystem::getInstance().getLastError());
    EXPECT_FALSE(f.visible<QWidget>(view, "Bus")) << "a studio event has no bus row";
    EXPECT_FALSE(f.visible<QWidget>(view, "Stream From Disk"));

    // With the back end absent, "Reload Banks" finds no events: the path stays a text field.
    f.visible<QPushButton>(view, "Reload Banks")->click();
    f.settle();
    EXPECT_TRUE(view.model().availableEvents.empty());
    EXPECT_TRUE(f.visible<QWidget>(view, "event:/Door/Open or snapshot:/Room/Hall"));

    // An empty read returns to "Add Audio Source" with every default.
    view.model().bus = "Music";
    // Like the bus above, this is moved off its default so that the checks below pass only if
    // apply puts it back.
    view.model().spatial = false;
    // The answer is applied by hand while the engine still has the component, so the reset comes
    // from the empty info. The event sent along with it must not survive either.
    view.model().apply({{"info", json::object()}, {"events", {"event:/A"}}});
    f.settle();
    EXPECT_TRUE(f.visible<QPushButton>(view, "Add Audio Source"));
    EXPECT_FALSE(view.model().hasAudioSource);
    EXPECT_EQ(view.model().sourceType, "File");
    EXPECT_EQ(view.model().bus, "SFX");
    EXPECT_TRUE(view.model().spatial);
    EXPECT_FLOAT_EQ(view.model().volume, 1.0f);
    EXPECT_TRUE(view.model().availableEvents.empty());
}

TEST(EffectInspectors, ReverbPriorityReadsUnchangedAndTheSliderWritesWholeNumbers)
{
    EffectInspectorsFixture f;
    if (!f.start([](Entity& e) {
            auto* zone = e.addComponent<AudioReverbZone>();
            zone->setPriority(50);
            zone->snapshot = "snapshot:/Hall";
        }))
        GTEST_SKIP() << "the engine cannot start here";
    AudioReverbZoneInspector view(*f.editor, f.uuid);
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.slider(view, "Priority") != nullptr; }));
    EXPECT_FLOAT_EQ(view.model().priority, 50.0f);
    const auto priority = [&] { return f.read<AudioReverbZone>([](AudioReverbZone& z) { return z.priority; }); };
    EXPECT_EQ(priority(), 50) << "reading sends nothing";
    f.slider(view, "Priority")->setValue(13); // -10 + 13 steps of 1
    EXPECT_EQ(priority(), 3);
    f.slider(view, "Priority")->setValue(0);
    EXPECT_EQ(priority(), -10);

    // "Select Snapshot" writes the empty path.
    view.model().snapshotPaths = {"snapshot:/Hall", "snapshot:/Cave"};
    // The paths were put into the model directly, so the view has to be told before it can build
    // the picker from them.
    view.model().onLayoutChanged();
    f.settle();
    QComboBox* picker = f.visible<QComboBox>(view, "picker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), "snapshot:/Hall");
    ASSERT_EQ(picker->itemText(0), "Select Snapshot");
    // Index 0 is the entry ahead of the paths. The signal is emitted by hand, as a user's choice
    // would emit it.
    emit picker->activated(0);
    EXPECT_EQ(f.read<AudioReverbZone>([](AudioReverbZone& z) { return z.snapshot; }), "");

    // The weight poll asks the zone directly, four times a second.
    f.engine.performSync([&] { f.speaker->getComponent<AudioReverbZone>()->weight = 0.5f; });
    // Four times a second is a period of 0.25: after 0.2 the model still holds 0, and the further
    // 0.05 completes the period. 0.5 is exact in binary, so plain equality works.
    f.scheduler.advance(0.2);
    EXPECT_EQ(view.model().weight, 0.0f);
    f.scheduler.advance(0.05);
    EXPECT_EQ(view.model().weight, 0.5f);
    QLabel* percent = f.visible<QWidget>(view, "Live Weight")->findChild<QLabel*>("percent");
    EXPECT_EQ(percent->text(), "50%");
}

} // namespace
