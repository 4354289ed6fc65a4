/*
 * Checks which camera filters ModuleViews accepts and when a stored one counts as active. The
 * first test asks the validator alone, changing one thing at a time in the default filter. The
 * later tests write a raw SVCameraFilterState into a camera's slot, change the scene around it and
 * read the outcome through filterState. They share FilterScene, whose execution scope has to be
 * open on the thread that resolves the handles.
 */
#include "Modules/Services/Views/ModuleViews.h"

#include "Gameplay/Damage/Health.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <thread>

using namespace Solvarin;

namespace {

TEST(ModuleViews, FilterRulesAtTheirBoundaries)
{
    // NaN compares false with every number, so a check that refuses values below the minimum or
    // above the maximum would let it through. The blend case makes sure it is caught.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(SVCameraFilter&)> change;
        bool valid;
    };
    // Several cases sit in pairs on either side of a limit, such as extent 32 accepted and 32.5
    // refused, so that swapping an inclusive for an exclusive comparison fails a case.
    const Case cases[] = {
        {"defaults", [](SVCameraFilter&) {}, true},
        {"size 71", [](SVCameraFilter& f) { f.size = 71; }, false},
        {"enabled 2", [](SVCameraFilter& f) { f.enabled = 2; }, false},
        {"no weights",
            [](SVCameraFilter& f) {
                // All three have to be zero for a refusal: the next case leaves a single weight of
                // 1e-5 and passes.
                f.luminanceWeights[0] = f.luminanceWeights[1] = f.luminanceWeights[2] = 0;
            },
            false},
        {"one tiny weight",
            [](SVCameraFilter& f) {
                f.luminanceWeights[0] = f.luminanceWeights[1] = 0;
                f.luminanceWeights[2] = 1e-5f;
            },
            true},
        {"weight above 4", [](SVCameraFilter& f) { f.luminanceWeights[1] = 4.01f; }, false},
        {"empty range",
            [](SVCameraFilter& f) {
                // Low must be strictly below high. Equal ends are refused, while a gap of 0.0001
                // is enough in the case after this.
                f.rangeLow = 1;
                f.rangeHigh = 1;
            },
            false},
        {"thin range",
            [](SVCameraFilter& f) {
                f.rangeLow = 1;
                f.rangeHigh = 1.0001f;
            },
            true},
        {"bias at the limit",
            [](SVCameraFilter& f) {
                // The limit bounds the size of the bias in both directions and is itself allowed:
                // -0.5 passes against 0.5, and 0.51 does not.
                f.boundLimit = 0.5f;
                f.boundBias = -0.5f;
            },
            true},
        {"bias past the limit",
            [](SVCameraFilter& f) {
                f.boundLimit = 0.5f;
                f.boundBias = 0.51f;
            },
            false},
        {"exponent 0.005", [](SVCameraFilter& f) { f.luminanceExponent = 0.005f; }, false},
        {"extent 32", [](SVCameraFilter& f) { f.boundExtent = 32.0f; }, true},
        {"extent 32.5", [](SVCameraFilter& f) { f.boundExtent = 32.5f; }, false},
        {"offset -20", [](SVCameraFilter& f) { f.colorOffset[2] = -20.0f; }, true},
        {"scale below 0", [](SVCameraFilter& f) { f.colorScale[0] = -0.001f; }, false},
        {"blend not a number", [=](SVCameraFilter& f) { f.blendAmount = nan; }, false},
    };
    EXPECT_FALSE(ModuleViews::validFilter(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case leave the one edit as the only possible cause of a refusal.
        // The first case shows that the defaults themselves pass.
        SVCameraFilter f = ModuleViews::defaultFilter();
        c.change(f);
        EXPECT_EQ(ModuleViews::validFilter(&f), c.valid);
    }
}

/// A scene camera and a component the filter belongs to, on the scene thread.
struct FilterScene {
    // Members are built in this order and destroyed in reverse, so the scope is open before the
    // scene exists and closes after it is gone.
    ModuleHost::ExecutionScope scope;
    Scene scene {"Filters"};
    Entity* cameraEntity = scene.createEntity("Camera");
    Camera* camera = cameraEntity->addComponent<Camera>();
    Entity* sourceEntity = scene.createEntity("Source");
    Health* source = sourceEntity->addComponent<Health>();

    /// Stores `filter` in the camera's slot as the filter services do.
    void store(const SVCameraFilter& filter, uint64_t revision, SVComponentHandle holder = {0, 0})
    {
        // Zeroes what is not set below, including `active`. An active value of 1 read back later
        // was therefore worked out by filterState and not copied from the slot.
        SVCameraFilterState state {};
        state.filter = filter;
        state.source = {handleFor(sourceEntity), source->getInstanceId()};
        // The default {0, 0} stands for no holder, and such a filter can still be active. A pair
        // with only one zero is a different case and makes the filter inactive.
        state.holder = holder;
        state.revision = revision;
        // Overwrites the slot byte by byte, without any check of the filter, so even invalid
        // filters can be stored. The slot must be at least as large as the state.
        std::memcpy(static_cast<void*>(&camera->getModuleFilter()), &state, sizeof(state));
    }
};

// The default filter is valid but switched off, so `enabled` has to be set. The last test looks
// for the 0.75 to know that the stored filter came back.
SVCameraFilter enabledFilter()
{
    SVCameraFilter f = ModuleViews::defaultFilter();
    f.enabled = 1;
    f.blendAmount = 0.75f;
    return f;
}

TEST(ModuleViews, WithoutAFilterTheDefaultsAreReported)
{
    // There are two ways to have no filter: no camera at all, and a camera whose slot nobody has
    // written.
    for (const bool withCamera : {false, true}) {
        SCOPED_TRACE(withCamera);
        FilterScene s;
        const SVCameraFilterState state = ModuleViews::filterState(withCamera ? s.camera : nullptr);
        const SVCameraFilter defaults = ModuleViews::defaultFilter();
        EXPECT_EQ(std::memcmp(&state.filter, &defaults, sizeof(defaults)), 0);
        EXPECT_EQ(state.revision, 0u);
        EXPECT_EQ(state.active, 0u);
        EXPECT_EQ(state.source.entity, 0u);
        // Both sides of the byte comparison come from defaultFilter, so it would still hold if a
        // default changed. This pins one actual number.
        EXPECT_FLOAT_EQ(state.filter.luminanceWeights[1], 0.7152f);
    }
}

TEST(ModuleViews, AFilterAppliesWhileEverythingItBelongsToIsAliveAndOn)
{
    struct Case {
        const char* name;
        std::function<void(FilterScene&)> change;
        bool active;
    };
    const Case cases[] = {
        {"as stored", [](FilterScene&) {}, true},
        {"filter disabled", [](FilterScene& s) { s.store(ModuleViews::defaultFilter(), 3); }, false},
        {"source disabled", [](FilterScene& s) { s.source->setEnabled(false); }, false},
        {"source entity inactive", [](FilterScene& s) { s.sourceEntity->setActive(false); }, false},
        {"source removed", [](FilterScene& s) { s.sourceEntity->removeComponent(s.source); }, false},
        {"camera disabled", [](FilterScene& s) { s.camera->setEnabled(false); }, false},
        {"editor camera", [](FilterScene& s) { s.camera->setEditorCamera(true); }, false},
        {"camera entity editor-only", [](FilterScene& s) { s.cameraEntity->setEditorOnly(true); }, false},
        {"camera entity inactive", [](FilterScene& s) { s.cameraEntity->setActive(false); }, false},
        {"holder alive",
            [](FilterScene& s) {
                Health* holder = s.cameraEntity->addComponent<Health>();
                s.store(enabledFilter(), 3, {handleFor(s.cameraEntity), holder->getInstanceId()});
            },
            true},
        {"holder with one half",
            [](FilterScene& s) {
                // A real entity with instance id 0 is neither a live holder nor the {0, 0} that
                // means none, so the filter must not apply.
                s.store(enabledFilter(), 3, {handleFor(s.cameraEntity), 0});
            },
            false},
        {"source in another scene",
            [](FilterScene& s) {
                Scene other("Other");
                Entity* e = other.createEntity("Elsewhere");
                Health* h = e->addComponent<Health>();
                SVCameraFilterState state {};
                // Reads the stored record first so that the filter and revision 3 survive and only
                // the source changes.
                std::memcpy(&state, &s.camera->getModuleFilter(), sizeof(state));
                state.source = {handleFor(e), h->getInstanceId()};
                std::memcpy(static_cast<void*>(&s.camera->getModuleFilter()), &state, sizeof(state));
                // Has to be checked here, while `other` and its component are alive. After the
                // lambda the source no longer exists, and the filter would be inactive for that
                // reason instead.
                EXPECT_EQ(ModuleViews::filterState(s.camera).active, 0u);
                other.destroyEntity(e);
            },
            false},
        {"stored filter out of range",
            [](FilterScene& s) {
                SVCameraFilter f = enabledFilter();
                // The record gets into the slot unchecked, so filterState has to apply the range
                // rules itself when it reads.
                f.rangeHigh = 0.0f;
                s.store(f, 3);
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, because changes such as removing the source cannot be taken
        // back. The filter is stored before the change so that a case can replace it.
        FilterScene s;
        s.store(enabledFilter(), 3);
        c.change(s);
        const SVCameraFilterState state = ModuleViews::filterState(s.camera);
        EXPECT_EQ(state.active, c.active ? 1u : 0u);
        // The stored record is reported whether it applies or not.
        EXPECT_EQ(state.revision, 3u);
    }
}

// Activity is worked out from the scene at each call. The filter is stored once, and toggling the
// source alone takes `active` from 1 to 0 and back.
TEST(ModuleViews, ASwitchedOffSourceComesBackWithoutANewCall)
{
    FilterScene s;
    s.store(enabledFilter(), 9);
    EXPECT_EQ(ModuleViews::filterState(s.camera).active, 1u);
    s.source->setEnabled(false);
    EXPECT_EQ(ModuleViews::filterState(s.camera).active, 0u);
    s.source->setEnabled(true);
    const SVCameraFilterState state = ModuleViews::filterState(s.camera);
    EXPECT_EQ(state.active, 1u);
    EXPECT_EQ(state.filter.blendAmount, 0.75f);
    // Nothing is active off the scene thread, where handles do not resolve.
    std::thread([&] { EXPECT_EQ(ModuleViews::filterState(s.camera).active, 0u); }).join();
}

} // namespace
