#pragma once

// The refusals every service slot shares, run over a table of slots.

#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace SlotFrame {

/// One slot under the frame: `call` answers whether it accepted; `out` is an out-record it must zero
/// when refused; `readOnly` slots resolve without the writability tests; `target` slots take a
/// second handle that must lie in the owner's scene; `editorOnlyRefused` slots apply the
/// editor-only rule; `nullOut`, when set, calls the slot with a null out-pointer, which it refuses.
struct Case {
    const char* name;
    std::function<bool(uint64_t owner, uint64_t second)> call;
    bool readOnly = false;
    bool target = false;
    std::vector<uint8_t>* out = nullptr;
    bool editorOnlyRefused = false;
    std::function<bool(uint64_t owner)> nullOut = {};
};

/// The entities the frame works on: `owner` (with the handle `ownerHandle`) is a child of `parent`;
/// `second` lies in the same scene and `foreign` in another.
struct World {
    Solvarin::Scene& scene;
    Solvarin::Entity* owner;
    Solvarin::Entity* parent;
    uint64_t ownerHandle;
    uint64_t second;
    uint64_t foreign;
};

enum class Refusal { None, NullOut, HandleZero, OtherScene, WrongThread, EditorOnly, PendingDestroy };

inline bool zeroed(const std::vector<uint8_t>* out)
{
    return !out || std::all_of(out->begin(), out->end(), [](uint8_t byte) { return byte == 0; });
}

/// Runs every case under every refusal. The parent's destroy request of the last round stays
/// pending until the caller's scene flushes.
inline void check(const std::vector<Case>& cases, const World& world)
{
    // One iteration for all, so the destroy request stays pending.
    Solvarin::Scene::IterationScope iteration(world.scene);
    for (const Refusal refusal : {Refusal::None, Refusal::NullOut, Refusal::HandleZero, Refusal::OtherScene,
             Refusal::WrongThread, Refusal::EditorOnly, Refusal::PendingDestroy}) {
        if (refusal == Refusal::PendingDestroy) {
            ASSERT_TRUE(world.scene.requestDestroyEntity(world.parent));
        }
        world.owner->setEditorOnly(refusal == Refusal::EditorOnly);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " refusal " + std::to_string(static_cast<int>(refusal)));
            if ((refusal == Refusal::OtherScene && !c.target) || (refusal == Refusal::NullOut && !c.nullOut))
                continue;
            if (c.out)
                std::fill(c.out->begin(), c.out->end(), 0xAB);
            const uint64_t owner = refusal == Refusal::HandleZero ? 0 : world.ownerHandle;
            const uint64_t second
                = !c.target ? 0 : refusal == Refusal::OtherScene ? world.foreign : world.second;
            const bool expected = refusal == Refusal::None
                || (refusal == Refusal::PendingDestroy && c.readOnly)
                || (refusal == Refusal::EditorOnly && !c.editorOnlyRefused);
            bool accepted = false;
            if (refusal == Refusal::NullOut)
                accepted = c.nullOut(owner);
            else if (refusal == Refusal::WrongThread)
                std::thread([&] { accepted = c.call(owner, second); }).join();
            else
                accepted = c.call(owner, second);
            EXPECT_EQ(accepted, expected);
            // The null-out call leaves the record alone: it was not given.
            if (!accepted && refusal != Refusal::NullOut) {
                EXPECT_TRUE(zeroed(c.out));
            }
        }
    }
    world.owner->setEditorOnly(false);
}

} // namespace SlotFrame

#include "Modules/Host/ModuleHost.h"
#include "Scene/Transform.h"

namespace SlotFrame {

/// The registry's table of `name` at `version` as its record; the registry must answer the pair.
template <class T>
const T& service(const char* name, uint32_t version = 1)
{
    return *static_cast<const T*>(Solvarin::ModuleHost::queryService(name, version));
}

/// An owner under a parent, and an entity of another scene; the host forgets both scenes at the
/// end. Made inside an execution scope.
struct Owner {
    Owner()
    {
        owner->getTransform()->setParent(parent->getTransform(), false);
    }
    ~Owner()
    {
        Solvarin::ModuleHost::forgetScene(&scene);
        Solvarin::ModuleHost::forgetScene(&otherScene);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    World world() { return {scene, owner, parent, handle, 0, foreign}; }

    Solvarin::Scene scene {"Slots"};
    Solvarin::Scene otherScene {"Other"};
    Solvarin::Entity* parent = scene.createEntity("Parent");
    Solvarin::Entity* owner = scene.createEntity("Owner");
    uint64_t handle = Solvarin::handleFor(owner);
    uint64_t foreign = Solvarin::handleFor(otherScene.createEntity("Foreign"));
};

} // namespace SlotFrame
