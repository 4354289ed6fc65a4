// The splash timeline, skipping, the front-end wait, errors and the hand-off cover, stepped on a manual
// clock.
#include "Player/RuntimeSplash.h"
#include "Player/RuntimeSplashOverlay.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

struct Step {
    double time;
    std::string what;
};

/// A runtime that loads at once when the bootstrap starts, unless told otherwise.
struct SplashRig {
    // Declared before the splash, which is destroyed first and so is gone before the clock it was
    // built on.
    ManualScheduler clock;
    bool engineReady = false;
    bool running = false;
    bool loading = false;
    bool error = false;
    bool frontendPending = false;
    bool failBootstrap = false;
    // Leaves the project running but still loading after the bootstrap, until a test clears
    // loading.
    bool holdLoading = false;
    int bootstraps = 0;
    double firstBootstrap = -1;
    std::vector<Step> steps;
    std::unique_ptr<RuntimeSplash> splash;

    explicit SplashRig(bool available)
    {
        // The hooks capture this, so a rig has to stay where it was built.
        RuntimeSplash::Hooks hooks;
        hooks.engineReady = [this] { return engineReady; };
        hooks.isRunning = [this] { return running; };
        hooks.isLoading = [this] { return loading; };
        hooks.hasError = [this] { return error; };
        hooks.frontendPending = [this] { return frontendPending; };
        hooks.bootstrapIfNeeded = [this] {
            // Every call is counted but the first alone acts, so a repeated bootstrap shows up in
            // the count without changing the state.
            if (bootstraps++ > 0)
                return;
            firstBootstrap = clock.now();
            if (failBootstrap)
                error = true;
            else if (holdLoading)
                loading = running = true;
            else
                running = true;
        };
        hooks.updateCursor = [] {};
        splash = std::make_unique<RuntimeSplash>(clock, std::move(hooks), available);
        // Records the call with its time in place of animating anything; the duration and the
        // curve are ignored.
        splash->setAnimate([this](RuntimeSplash::Value value, double target, double, RuntimeSplash::Curve) {
            static const char* names[] = {"splash", "game", "cover"};
            steps.push_back({clock.now(), std::string(names[int(value)]) + "->" + std::to_string(int(target))
                    + (value == RuntimeSplash::Value::SplashOpacity ? " phase " + std::to_string(splash->splashPhase())
                                                                     : "")});
        });
        splash->setChanged([this] {
            // The callback can run again after the cover is gone; the check on the last step keeps
            // that from adding a second entry in a row.
            if (!splash->runtimeHandoffVisible() && (steps.empty() || steps.back().what != "cover gone"))
                steps.push_back({clock.now(), "cover gone"});
        });
    }

    void readyEngine()
    {
        engineReady = true;
        // The flag is a plain bool, so the splash has to be told to look at it again.
        splash->updateSplashState();
    }

    /// The times of the steps, rounded to milliseconds, with what happened.
    std::string timeline() const
    {
        std::string out;
        // Rounding absorbs the error of adding up decimal times, so 1.55 s prints as 1550 and not
        // 1549.
        for (const Step& step : steps)
            out += std::to_string(std::lround(step.time * 1000)) + " " + step.what + "\n";
        return out;
    }
};

TEST(RuntimeSplash, CardsPlayOutThenTheGameFadesInAndTheCoverLifts)
{
    SplashRig rig(true);
    EXPECT_TRUE(rig.splash->splashVisible());
    EXPECT_EQ(rig.splash->gamePresentationOpacity(), 0.0);
    rig.splash->startSplashIfNeeded();
    rig.clock.advance(0.1);
    rig.readyEngine();
    EXPECT_EQ(rig.bootstraps, 0) << "the engine being ready does not start the project under the splash";
    rig.clock.advance(10);

    // A change of card takes 320 ms from fade-out to fade-in (1550 to 1870, 3720 to 4040). The
    // last fade-out at 5690 starts the ending: the game appears 470 ms later, the cover lifts 180
    // ms after that and is gone after another 340 ms, at 6680.
    EXPECT_EQ(rig.timeline(),
        "1550 splash->0 phase 0\n"
        "1870 splash->1 phase 1\n"
        "3720 splash->0 phase 1\n"
        "4040 splash->1 phase 2\n"
        "5690 splash->0 phase 2\n"
        "6160 game->1\n"
        "6340 cover->0\n"
        "6680 cover gone\n");
    EXPECT_NEAR(rig.firstBootstrap, 5.69, 1e-9) << "the project loads once the finish is requested";
    EXPECT_FALSE(rig.splash->splashVisible());
    EXPECT_FALSE(rig.splash->runtimeHandoffVisible());
}

TEST(RuntimeSplash, AKeyEndsTheSplashOnItsCurrentCard)
{
    struct Case {
        double keyAt;
        const char* timeline;
    };
    // Both cases end with the same delays counted from the key: 500 + 470 = 970 for the game, +
    // 180 = 1150 for the cover and + 340 = 1490 for its removal; a key at 1700 gives 2170, 2350
    // and 2690.
    const Case cases[] = {
        // On the studio card: it stays at full opacity until the game can show.
        {0.5, "500 splash->0 phase 0\n970 game->1\n1150 cover->0\n1490 cover gone\n"},
        // During the first fade-out: the fade completes, the engine logo never shows.
        {1.7, "1550 splash->0 phase 0\n1700 splash->0 phase 0\n2170 game->1\n2350 cover->0\n2690 cover gone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyAt);
        SplashRig rig(true);
        rig.splash->startSplashIfNeeded();
        rig.readyEngine();
        rig.clock.advance(c.keyAt);
        rig.splash->requestFinish();
        // A second request must not add a step or restart the delays.
        rig.splash->requestFinish();
        rig.clock.advance(10);
        EXPECT_EQ(rig.timeline(), c.timeline);
        EXPECT_EQ(rig.splash->splashPhase(), 0);
    }
}

TEST(RuntimeSplash, FinishingWaitsForTheEngineTheLoadAndTheFrontEndFrame)
{
    SplashRig rig(true);
    // Engine, load and front end each hold the finish back here, and the test releases them in
    // that order.
    rig.holdLoading = true;
    rig.frontendPending = true;
    rig.splash->startSplashIfNeeded();
    rig.clock.advance(0.5);
    rig.splash->requestFinish();
    rig.clock.advance(1.0);
    EXPECT_EQ(rig.bootstraps, 0) << "no bootstrap before the engine is ready";
    rig.readyEngine();
    rig.clock.advance(0.05);
    EXPECT_GT(rig.firstBootstrap, 1.5) << "the first re-check after the engine is ready starts the project";
    // running stays true from the bootstrap, so from here the front end alone holds the splash.
    rig.loading = false;
    rig.clock.advance(2.0);
    EXPECT_TRUE(rig.splash->splashVisible()) << "a project in its front end waits for the front end's frame";
    EXPECT_EQ(rig.splash->splashOpacity(), 1.0);
    rig.frontendPending = false;
    // A little over one 0.04 s interval, so at least one re-check falls inside it.
    rig.clock.advance(0.041);
    EXPECT_EQ(rig.splash->splashOpacity(), 0.0) << "re-checked every 0.04 s";
}

TEST(RuntimeSplash, ABootstrapErrorEndsTheSplashAndKeepsTheCover)
{
    SplashRig rig(true);
    rig.failBootstrap = true;
    rig.splash->startSplashIfNeeded();
    rig.readyEngine();
    rig.clock.advance(0.5);
    rig.splash->requestFinish();
    rig.clock.advance(10);
    // The failure comes from the bootstrap the finish starts; the next re-check finds it.
    EXPECT_EQ(rig.timeline(), "540 splash->0 phase 0\n1010 game->1\n");
    EXPECT_FALSE(rig.splash->splashVisible());
    EXPECT_TRUE(rig.splash->runtimeHandoffVisible());

    // An error before any finish was requested requests it at the next update.
    SplashRig early(true);
    early.splash->startSplashIfNeeded();
    early.clock.advance(0.3);
    early.error = true;
    early.splash->updateSplashState();
    EXPECT_TRUE(early.splash->splashFinishScheduled());
    early.clock.advance(10);
    EXPECT_FALSE(early.splash->splashVisible());
}

TEST(RuntimeSplash, WithoutASplashTheCoverAloneHidesTheFirstFrame)
{
    SplashRig rig(false);
    EXPECT_FALSE(rig.splash->splashVisible());
    EXPECT_EQ(rig.splash->gamePresentationOpacity(), 1.0);
    rig.splash->startSplashIfNeeded();
    // Asked for while the engine is not ready, the bootstrap is held back and starts from
    // readyEngine() below.
    rig.splash->bootstrapGate();
    EXPECT_EQ(rig.bootstraps, 0);
    rig.clock.advance(0.2);
    rig.readyEngine();
    EXPECT_EQ(rig.bootstraps, 1) << "the gate opens as soon as the engine is ready";
    // The engine was ready at 0.200 and the cover lifts 180 ms later, so the checks bracket 0.380
    // at 0.379 and 0.381, and the removal at 0.720 at 0.719 and 0.721.
    rig.clock.advance(0.179);
    EXPECT_EQ(rig.splash->runtimeHandoffOpacity(), 1.0);
    rig.clock.advance(0.002);
    EXPECT_EQ(rig.splash->runtimeHandoffOpacity(), 0.0);
    rig.clock.advance(0.338);
    EXPECT_TRUE(rig.splash->runtimeHandoffVisible());
    rig.clock.advance(0.002);
    EXPECT_FALSE(rig.splash->runtimeHandoffVisible());
    rig.splash->scheduleRuntimeHandoffIfReady();
    rig.clock.advance(5);
    EXPECT_EQ(rig.timeline(), "380 cover->0\n720 cover gone\n") << "the cover lifts once and never returns";
}

TEST(RuntimeSplash, ShownAgainItDoesNotRestartAndLateStepsOutliveItHarmlessly)
{
    SplashRig rig(true);
    rig.splash->startSplashIfNeeded();
    rig.clock.advance(1.0);
    rig.splash->startSplashIfNeeded();
    rig.clock.advance(0.6);
    EXPECT_EQ(rig.timeline(), "1550 splash->0 phase 0\n") << "one sequence, not two";
    // The next card change is still queued on the clock; running past its time must neither record
    // a step nor touch the destroyed splash.
    rig.splash.reset();
    rig.clock.advance(10);
    EXPECT_EQ(rig.steps.size(), 1u);
}

TEST(RuntimeSplashOverlay, ImagesComeFromTheFirstCandidateThatLoads)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "solvarin_splash_images";
    // Clears what an interrupted run may have left, since the first check expects no image.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Runtime" / "Resources");
    // The width marks which file was loaded. ASSERT_TRUE returns from the lambda alone, not from
    // the test.
    const auto write = [](const std::filesystem::path& path, int width) {
        QImage image(width, 4, QImage::Format_ARGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
    };

    EXPECT_FALSE(RuntimeSplashOverlay::loadImage(folder.string(), "card", "png")) << "no file, no image";
    write(folder / "Runtime" / "Resources" / "card.png", 8);
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before loadImage opens the file.
    std::ofstream(folder / "card.png") << "not a picture";
    auto image = RuntimeSplashOverlay::loadImage(folder.string(), "card", "png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 8) << "a file that does not load does not stop the search";
    write(folder / "card.png", 16);
    image = RuntimeSplashOverlay::loadImage(folder.string(), "card", "png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 16) << "the resource folder comes before its Runtime/Resources";
    std::filesystem::remove_all(folder);
}

} // namespace
