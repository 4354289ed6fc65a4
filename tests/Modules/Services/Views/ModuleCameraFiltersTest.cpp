/*
 * Tests the service table through which a module places a filter on a camera, reads it back and
 * clears it. A stored filter gets a revision from a counter shared by the cameras, and only the
 * revision now in the camera clears it. A refused call must leave the camera's slot unchanged byte
 * for byte. Storing and applying are separate: the state keeps filter and revision, while whether
 * it is active is worked out at each read from the filter's enabled flag, the camera, the source
 * component and the optional holder.
 */
#include "Gameplay/Damage/Health.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

// Starts from the module's defaults so that the remaining fields hold accepted values. Enabled and
// fully blended, it counts as active as soon as its source and camera allow it.
SVCameraFilter grayscale()
{
    SVCameraFilter f = ModuleViews::defaultFilter();
    f.enabled = 1;
    f.blendAmount = 1.0f;
    return f;
}

class ModuleCameraFiltersTest : public testing::Test {
protected:
    // The entities already exist through the member initializers; only the components are added
    // here.
    void SetUp() override
    {
        camera = owner.owner->addComponent<Camera>();
        source = sourceEntity->addComponent<Health>();
        holder = holderEntity->addComponent<Health>();
    }

    // Built anew on each call from the entity's handle and the component's instance id. Both
    // halves are needed to name a component.
    SVComponentHandle sourceHandle() { return {handleFor(sourceEntity), source->getInstanceId()}; }
    SVComponentHandle holderHandle() { return {handleFor(holderEntity), holder->getInstanceId()}; }

    // Reads through the service table, as a module would. If the call fails, the test is marked as
    // failed and a zeroed state comes back.
    SVCameraFilterState state(uint64_t cameraHandle)
    {
        SVCameraFilterState s {};
        EXPECT_EQ(filters.getCameraFilterState(cameraHandle, &s), 1);
        return s;
    }

    ModuleHost::ExecutionScope scope;
    // Must be declared before the entities below, whose initializers use owner.scene; members are
    // initialized in declaration order.
    SlotFrame::Owner owner;
    Camera* camera = nullptr;
    Entity* sourceEntity = owner.scene.createEntity("Source");
    Entity* holderEntity = owner.scene.createEntity("Holder");
    Health* source = nullptr;
    Health* holder = nullptr;
    const SVCameraFiltersService& filters
        = SlotFrame::service<SVCameraFiltersService>("Solvarin.CameraFilters", 1);
};

TEST_F(ModuleCameraFiltersTest, EverySlotKeepsTheSlotFrame)
{
    // The outputs are byte buffers of exactly the record's size, handed to the shared check by
    // pointer and cast back to their type inside the calls.
    std::vector<uint8_t> revision(sizeof(uint64_t));
    std::vector<uint8_t> read(sizeof(SVCameraFilterState));
    const SVCameraFilter filter = grayscale();
    const SVComponentHandle from = sourceHandle();
    // The last lambda of the first two cases repeats the call with a null output. The clear writes
    // no output, so it has neither a buffer nor such a lambda.
    const std::vector<SlotFrame::Case> cases = {
        {"setCameraFilter",
            [&](uint64_t o, uint64_t) {
                return filters.setCameraFilter(
                           o, from, {0, 0}, &filter, reinterpret_cast<uint64_t*>(revision.data()))
                    == 1;
            },
            false, false, &revision, true,
            [&](uint64_t o) { return filters.setCameraFilter(o, from, {0, 0}, &filter, nullptr) == 1; }},
        {"getCameraFilterState",
            [&](uint64_t o, uint64_t) {
                return filters.getCameraFilterState(o, reinterpret_cast<SVCameraFilterState*>(read.data()))
                    == 1;
            },
            false, false, &read, true,
            [&](uint64_t o) { return filters.getCameraFilterState(o, nullptr) == 1; }},
        {"clearCameraFilter",
            [&](uint64_t o, uint64_t) {
                // Takes the revision from the camera at the time of the call, so it matches the
                // one put there just before.
                return filters.clearCameraFilter(o, camera->getModuleFilter().revision) == 1;
            },
            false, false, nullptr, true},
    };
    // Each call finds a filter in the camera, so that the clear has one to remove.
    std::vector<SlotFrame::Case> withFilter;
    for (const SlotFrame::Case& c : cases) {
        SlotFrame::Case stored = c;
        // Writes the state straight into the camera instead of going through the service, so the
        // starting point doesn't depend on the function under test. The copy relies on the slot
        // having the layout of SVCameraFilterState. The inner call is captured by value.
        stored.call = [&, call = c.call](uint64_t o, uint64_t second) {
            SVCameraFilterState placed {};
            placed.filter = filter;
            placed.source = from;
            placed.revision = 1u << 30;
            std::memcpy(static_cast<void*>(&camera->getModuleFilter()), &placed, sizeof(placed));
            return call(o, second);
        };
        withFilter.push_back(stored);
    }
    SlotFrame::check(withFilter, owner.world());
}

TEST_F(ModuleCameraFiltersTest, RevisionsRiseAcrossCamerasAndOnlyTheCurrentOneClears)
{
    Entity* second = owner.scene.createEntity("Second camera");
    second->addComponent<Camera>();
    const SVCameraFilter filter = grayscale();
    uint64_t first = 0, next = 0, newest = 0;
    ASSERT_EQ(filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, &filter, &first), 1);
    ASSERT_NE(first, 0u);
    SVComponentHandle other {handleFor(second), 0};
    // The source must lie in the camera's scene: the second camera has one of its own.
    Health* secondSource = second->addComponent<Health>();
    other.component = secondSource->getInstanceId();
    ASSERT_EQ(filters.setCameraFilter(handleFor(second), other, {0, 0}, &filter, &next), 1);
    // The revision rises by exactly one although the other camera was set, which shows that the
    // counter isn't kept per camera.
    EXPECT_EQ(next, first + 1);
    ASSERT_EQ(filters.setCameraFilter(owner.handle, sourceHandle(), holderHandle(), &filter, &newest), 1);
    EXPECT_EQ(newest, next + 1);

    // The replaced filter's revision no longer clears; the newer filter stays.
    EXPECT_EQ(filters.clearCameraFilter(owner.handle, first), 0);
    SVCameraFilterState s = state(owner.handle);
    EXPECT_EQ(s.revision, newest);
    EXPECT_EQ(s.holder.component, holder->getInstanceId());
    EXPECT_EQ(s.active, 1u);
    // The clear has three answers: 1 for removed, 0 for a revision that isn't the current one, and
    // -1 for a call that can't name a filter, such as revision 0 or an entity without a camera.
    EXPECT_EQ(filters.clearCameraFilter(owner.handle, 0), -1);
    EXPECT_EQ(filters.clearCameraFilter(handleFor(sourceEntity), newest), -1) << "no camera there";
    EXPECT_EQ(filters.clearCameraFilter(owner.handle, newest), 1);
    EXPECT_EQ(filters.clearCameraFilter(owner.handle, newest), 0) << "already gone";

    // Cleared: the defaults, no revision, not active.
    s = state(owner.handle);
    // Compared byte for byte, so any field left over from the cleared filter would show.
    const SVCameraFilter defaults = ModuleViews::defaultFilter();
    EXPECT_EQ(std::memcmp(&s.filter, &defaults, sizeof(defaults)), 0);
    EXPECT_EQ(s.revision, 0u);
    EXPECT_EQ(s.active, 0u);
    EXPECT_EQ(s.source.entity, 0u);
    // Clearing one camera leaves the other's filter in place.
    EXPECT_EQ(state(handleFor(second)).revision, next);
}

TEST_F(ModuleCameraFiltersTest, RefusedFiltersStoreNothing)
{
    const SVCameraFilter valid = grayscale();
    uint64_t kept = 0;
    ASSERT_EQ(filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, &valid, &kept), 1);
    // A copy of the whole slot, against which each refused call is checked.
    const Camera::ModuleFilterSlot before = camera->getModuleFilter();

    struct Case {
        std::string name;
        std::function<int32_t(SVCameraFilter&, uint64_t*)> call;
    };
    std::vector<Case> cases = {
        {"null filter",
            [&](SVCameraFilter&, uint64_t* r) {
                return filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, nullptr, r);
            }},
        {"no source",
            [&](SVCameraFilter& f, uint64_t* r) {
                return filters.setCameraFilter(owner.handle, {0, 0}, {0, 0}, &f, r);
            }},
        {"source id 0",
            [&](SVCameraFilter& f, uint64_t* r) {
                return filters.setCameraFilter(owner.handle, {handleFor(sourceEntity), 0}, {0, 0}, &f, r);
            }},
        {"source of another scene",
            [&](SVCameraFilter& f, uint64_t* r) {
                // The foreign component is new and named by a full handle, so the scene is what is
                // wrong with it.
                Health* foreign = ModuleHost::resolve(owner.foreign)->addComponent<Health>();
                return filters.setCameraFilter(
                    owner.handle, {owner.foreign, foreign->getInstanceId()}, {0, 0}, &f, r);
            }},
        {"source disabled",
            [&](SVCameraFilter& f, uint64_t* r) {
                // The result is kept until the source is enabled again; otherwise the cases after
                // this one would be refused for the wrong reason.
                source->setEnabled(false);
                const int32_t result = filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, &f, r);
                source->setEnabled(true);
                return result;
            }},
        {"holder half set",
            [&](SVCameraFilter& f, uint64_t* r) {
                // A holder of {0, 0} means none and is accepted above. Half a handle is refused
                // rather than read as no holder.
                return filters.setCameraFilter(
                    owner.handle, sourceHandle(), {handleFor(holderEntity), 0}, &f, r);
            }},
        {"holder id only",
            [&](SVCameraFilter& f, uint64_t* r) {
                return filters.setCameraFilter(
                    owner.handle, sourceHandle(), {0, holder->getInstanceId()}, &f, r);
            }},
        {"holder disabled",
            [&](SVCameraFilter& f, uint64_t* r) {
                holder->setEnabled(false);
                const int32_t result
                    = filters.setCameraFilter(owner.handle, sourceHandle(), holderHandle(), &f, r);
                holder->setEnabled(true);
                return result;
            }},
        {"editor camera",
            [&](SVCameraFilter& f, uint64_t* r) {
                // The flag is set only for this call, since the same camera serves the remaining
                // cases.
                camera->setEditorCamera(true);
                const int32_t result = filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, &f, r);
                camera->setEditorCamera(false);
                return result;
            }},
    };
    // Every float of the record, in turn not a number.
    for (size_t offset = offsetof(SVCameraFilter, luminanceWeights); offset < sizeof(SVCameraFilter);
         offset += 4) {
        // The offset is captured by value because the loop variable is gone when the case runs.
        // Stepping by 4 requires that everything from luminanceWeights to the end of the record is
        // a 4-byte float.
        cases.push_back({"NaN at " + std::to_string(offset), [&, offset](SVCameraFilter& f, uint64_t* r) {
                             std::memcpy(reinterpret_cast<uint8_t*>(&f) + offset, &kNaN, 4);
                             return filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, &f, r);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVCameraFilter f = grayscale();
        // Differs from the stored blend of 1.0, so a filter that was stored despite the refusal
        // would change the slot's bytes.
        f.blendAmount = 0.5f;
        // A nonzero start shows that a refusal writes 0 to the output and doesn't merely leave it
        // alone.
        uint64_t revision = 99;
        EXPECT_EQ(c.call(f, &revision), 0);
        EXPECT_EQ(revision, 0u);
        EXPECT_EQ(std::memcmp(&camera->getModuleFilter(), &before, sizeof(before)), 0);
    }
    SVCameraFilter f = grayscale();
    EXPECT_EQ(filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, &f, nullptr), 0)
        << "no revision out";
    // The call without an output must not have stored anything either: the revision is still that
    // of the first filter.
    EXPECT_EQ(state(owner.handle).revision, kept);
}

TEST_F(ModuleCameraFiltersTest, WhetherAFilterAppliesIsDecidedOnEveryRead)
{
    SVCameraFilter off = grayscale();
    // A disabled filter is still valid: it is stored and gets a revision, but doesn't count as
    // active.
    off.enabled = 0;
    uint64_t revision = 0;
    ASSERT_EQ(filters.setCameraFilter(owner.handle, sourceHandle(), {0, 0}, &off, &revision), 1);
    EXPECT_NE(revision, 0u);
    EXPECT_EQ(ModuleViews::filterState(camera).active, 0u) << "stored, never applied";
    EXPECT_EQ(ModuleViews::filterState(camera).revision, revision);

    const SVCameraFilter on = grayscale();
    ASSERT_EQ(filters.setCameraFilter(owner.handle, sourceHandle(), holderHandle(), &on, &revision), 1);
    struct Step {
        const char* name;
        std::function<void()> change;
        uint32_t active;
    };
    // The steps build on one another. Each switch is undone before the next is tried, so a 0 comes
    // from one condition at a time. Removing the holder can't be undone and therefore comes last;
    // the holder pointer must not be used after it.
    const Step steps[] = {
        {"as stored", [] {}, 1},
        {"source disabled", [&] { source->setEnabled(false); }, 0},
        {"source enabled again", [&] { source->setEnabled(true); }, 1},
        {"holder entity inactive", [&] { holderEntity->setActive(false); }, 0},
        {"holder entity active again", [&] { holderEntity->setActive(true); }, 1},
        {"camera disabled", [&] { camera->setEnabled(false); }, 0},
        {"camera enabled again", [&] { camera->setEnabled(true); }, 1},
        {"holder removed", [&] { holderEntity->removeComponent(holder); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // No filter is set between the steps, so a change in active can only come from working it
        // out again at the read.
        const SVCameraFilterState s = state(owner.handle);
        EXPECT_EQ(s.active, step.active);
        EXPECT_EQ(s.revision, revision) << "nothing is forgotten";
        EXPECT_EQ(std::memcmp(&s.filter, &on, sizeof(on)), 0);
    }
}

} // namespace
