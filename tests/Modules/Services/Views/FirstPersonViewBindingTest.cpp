/*
 * Checks how settings supplied by module components reach a FirstPersonController and leave it
 * again. Fake component types carry C callbacks that read their answers from a Provider on the
 * test's stack, so a test changes an answer by writing to that struct and calling
 * FirstPersonViewBinding::refresh. View and locomotion settings have separate owners, recorded on
 * the controller as component instance ids. Attaching a provider already binds it, a refresh asks
 * it again, and removing it restores the controller's earlier values.
 */
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/FirstPersonViewBinding.h"
#include "Modules/Components/GameComponent.h"
#include "Scene/Scene.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Solvarin;

namespace {

// The module instance of a first-person provider: how its settings callbacks answer.
struct Provider {
    // Returned by both callbacks: 1 is accepted and 0 is refused. The tests fill these fields by
    // position, as in {1, false, 1.9f}, so their order matters.
    int answer = 1;
    bool throws = false;
    float eyeHeight = 1.5f;
    float walkSpeed = 3.0f;
};

// The instance is the Provider that the type's create function returned. A throw happens before
// anything is written to out, while an answer of 0 still fills it completely, so that refusal
// rests on the return value alone.
int readView(void* instance, SVFirstPersonViewSettings* out)
{
    const auto& p = *static_cast<const Provider*>(instance);
    if (p.throws)
        throw std::runtime_error("no view");
    out->minPitch = -60;
    out->maxPitch = 60;
    out->eyeHeight = p.eyeHeight;
    out->cameraFov = 60;
    out->armedCameraFov = 60;
    out->cameraFovTransitionSpeed = 5;
    return p.answer;
}

// Works like readView, with walkSpeed as the value that varies. One Provider can therefore serve
// either role, each callback reading its own field.
int readLocomotion(void* instance, SVFirstPersonLocomotionSettings* out)
{
    const auto& p = *static_cast<const Provider*>(instance);
    if (p.throws)
        throw std::runtime_error("no locomotion");
    out->walkSpeed = p.walkSpeed;
    out->sprintMultiplier = 1.5f;
    out->crouchHeight = 1.2f;
    out->crouchEyeHeight = 1.0f;
    out->crouchSpeed = 5;
    out->crouchMovementSpeed = 2;
    out->crouchTransitionDuration = 0.2f;
    return p.answer;
}

// Builds a type with exactly one of the two capabilities. The provider is kept by address, not
// copied, so it must outlive the components made from the type, and later edits to it show in the
// next answer.
std::shared_ptr<GameComponentType> providerType(const std::string& id, Provider& provider, bool view)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = id;
    type->name = id;
    type->descriptor.create = SolvarinTest::createReturning(&provider);
    type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    if (view) {
        type->firstPersonViewEntry
            = {sizeof(SVCapability1), 0, id.c_str(), reinterpret_cast<SVModuleFn>(&readView)};
        type->firstPersonView = true;
    } else {
        type->firstPersonLocomotionEntry = {sizeof(SVCapability1), 0, id.c_str(), &readLocomotion};
        type->firstPersonLocomotion = true;
    }
    return type;
}

} // namespace

// The first view provider and the first locomotion provider own the controller's settings; later
// providers are not asked.
TEST(FirstPersonViewBinding, FirstProvidersOwnTheControllersSettings)
{
    Scene scene("Player");
    Entity* player = scene.createEntity("Player");
    auto* fp = player->addComponent<FirstPersonController>();
    // The later provider's 1.9 differs from the first one's 1.5, so the eye height shows which of
    // them was used. Attachment order decides which is first.
    Provider view, laterView {1, false, 1.9f}, locomotion;
    GameComponent* viewer = SolvarinTest::attachGameComponent(player, providerType("game.view", view, true));
    SolvarinTest::attachGameComponent(player, providerType("game.view2", laterView, true));
    GameComponent* walker
        = SolvarinTest::attachGameComponent(player, providerType("game.walk", locomotion, false));

    FirstPersonViewBinding::refresh(player);
    EXPECT_EQ(fp->viewOwner(), viewer->getInstanceId());
    EXPECT_FLOAT_EQ(fp->eyeHeight, 1.5f);
    EXPECT_FLOAT_EQ(fp->walkSpeed, 3.0f);
    EXPECT_FALSE(viewer->isFaulted());
    EXPECT_FALSE(walker->isFaulted());

    // Asking again re-reads the same owners' answers.
    view.eyeHeight = 1.7f;
    locomotion.walkSpeed = 4.0f;
    FirstPersonViewBinding::refresh(player);
    EXPECT_FLOAT_EQ(fp->eyeHeight, 1.7f);
    EXPECT_FLOAT_EQ(fp->walkSpeed, 4.0f);
}

// A refused answer faults its provider with the host's message. A fault leaves what the provider bound: the
// controller keeps the provider's last settings until the provider goes, which gives the authored ones back.
TEST(FirstPersonViewBinding, RefusedAnswersFaultTheirProvider)
{
    struct Case {
        const char* name;
        Provider provider;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One Provider feeds both callbacks, so the bad number is given twice, once as eyeHeight and
    // once as walkSpeed. "answer 0" and "throws" keep the sound defaults of 1.5 and 3.0 and are
    // refused for the answer itself.
    for (const Case& c : {Case {"answer 0", {0}}, Case {"throws", {1, true}},
             Case {"NaN", {1, false, nan, nan}}, Case {"beyond a million", {1, false, 2e6f, 2e6f}}}) {
        SCOPED_TRACE(c.name);
        Scene scene("Player");
        Entity* player = scene.createEntity("Player");
        auto* fp = player->addComponent<FirstPersonController>();
        // Bound at creation with sound answers; the refresh then meets the refused ones.
        Provider view, locomotion;
        GameComponent* viewer
            = SolvarinTest::attachGameComponent(player, providerType("game.view", view, true));
        GameComponent* walker
            = SolvarinTest::attachGameComponent(player, providerType("game.walk", locomotion, false));
        ASSERT_EQ(fp->viewOwner(), viewer->getInstanceId());
        // Overwriting the structs in place changes what the attached components answer, since they
        // hold the addresses of these two locals. The binding made on attachment stays as it was
        // until the refresh.
        view = c.provider;
        locomotion = c.provider;
        FirstPersonViewBinding::refresh(player);
        EXPECT_EQ(viewer->getFaultMessage(), "Cannot apply first-person view settings");
        EXPECT_EQ(walker->getFaultMessage(), "Cannot apply first-person locomotion settings");
        // A faulted provider still owns its settings. With NaN or 2e6 in the provider, the 1.5 and
        // 3.0 below show that the refused numbers never reached the controller.
        EXPECT_EQ(fp->viewOwner(), viewer->getInstanceId());
        EXPECT_EQ(fp->locomotionOwner(), walker->getInstanceId());
        EXPECT_FLOAT_EQ(fp->eyeHeight, 1.5f);
        EXPECT_FLOAT_EQ(fp->walkSpeed, 3.0f);
        // Removal alone undoes the binding, with no refresh in between: both owner ids return to
        // 0, eyeHeight goes from 1.5 to 1.6 and walkSpeed from 3.0 to 5.0.
        player->removeComponent(viewer);
        player->removeComponent(walker);
        EXPECT_EQ(fp->viewOwner(), 0u);
        EXPECT_EQ(fp->locomotionOwner(), 0u);
        EXPECT_FLOAT_EQ(fp->eyeHeight, 1.6f);
        EXPECT_FLOAT_EQ(fp->walkSpeed, 5.0f);
    }
}
