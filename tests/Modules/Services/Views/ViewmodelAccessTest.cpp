/*
 * Checks how viewmodels in a scene are hidden and shown again, and how the entity a viewmodel
 * names as its visual is looked up. A component counts as a viewmodel when it offers both the
 * retain and the release action. The fixture attaches such components to entities and gives each
 * one a SessionState, whose invoked list records the action calls in order. The tests drive begin,
 * reset and the destructor of a Suppression and compare those lists, or change the state's text
 * and ask authoringVisual again.
 */
#include "Modules/Services/Views/ViewmodelAccess.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using SolvarinTest::SessionState;

namespace {

const std::string kRetain = "viewmodel.retain_hidden";
const std::string kRelease = "viewmodel.release_hidden";

// The value borrows the string's buffer, so it holds until controlled is next assigned. A test can
// therefore change controlled and have the next read see the new text.
int readVisual(const void* instance, SVValue* value)
{
    value->kind = SVValueText;
    value->text = static_cast<const SessionState*>(instance)->controlled.c_str();
    return 1;
}

class ViewmodelAccessTest : public testing::Test {
protected:
    ~ViewmodelAccessTest() override { ModuleHost::forgetScene(&scene); }

    /// An entity carrying a module component that offers `actions`; its calls land in a state of its own,
    /// whose "controlled" text is the component's "visualEntityUUID" field.
    SessionState& addProvider(
        const std::string& name, std::vector<std::string> actions, Entity* parent = nullptr)
    {
        // A deque keeps references to its elements valid when it grows at the end, so the types
        // and the references handed out earlier survive later addProvider calls.
        SessionState& state = states.emplace_back();
        // The count after the insertion makes the type id unique: the first provider gets vm.t1,
        // the second vm.t2.
        auto type = SolvarinTest::makeSessionType(
            state, std::move(actions), "vm.t" + std::to_string(states.size()));
        GameComponentType::Field visual;
        visual.id = visual.name = "visualEntityUUID";
        visual.kind = SVValueText;
        visual.descriptor.kind = SVValueText;
        visual.descriptor.get = &readVisual;
        type->fields.push_back(visual);
        Entity* entity = scene.createEntity(name);
        if (parent)
            entity->getTransform()->setParent(parent->getTransform(), false);
        SolvarinTest::attachGameComponent(entity, type);
        return state;
    }

    // Members are destroyed in reverse order, so this scope is still open while the scene and its
    // components go away.
    ModuleHost::ExecutionScope scope;
    // The providers' states outlive the scene whose components point at them.
    std::deque<SessionState> states;
    Scene scene {"Viewmodels"};
};

TEST_F(ViewmodelAccessTest, HidesEveryViewmodelInSceneOrderAndReleasesExactlyThoseOnce)
{
    SessionState& first = addProvider("First", {kRetain, kRelease});
    SessionState& halfOnly = addProvider("Retain only", {kRetain});
    // The actions are listed in the opposite order here, yet the hide must still call the retain
    // action.
    SessionState& refusing = addProvider("Refusing", {kRelease, kRetain});
    refusing.actionSucceeds = false;
    Entity* hiddenParent = scene.createEntity("Inactive parent");
    SessionState& inactive = addProvider("Under inactive parent", {kRetain, kRelease}, hiddenParent);
    hiddenParent->setActive(false);
    SessionState& second = addProvider("Second", {kRetain, kRelease});

    ViewmodelAccess::Suppression suppression;
    suppression.begin(scene);
    // Five components were added and two are recorded: one lacks the release action, one refuses
    // the hide and one sits under an inactive parent.
    ASSERT_EQ(suppression.records().size(), 2u);
    EXPECT_EQ(suppression.records()[0].entity, handleFor(scene.findEntityByName("First")));
    EXPECT_EQ(suppression.records()[1].entity, handleFor(scene.findEntityByName("Second")));
    EXPECT_EQ(suppression.records()[1].component,
        scene.findEntityByName("Second")->getComponents().back()->getInstanceId());
    EXPECT_EQ(first.invoked, std::vector<std::string> {kRetain});
    EXPECT_EQ(second.invoked, std::vector<std::string> {kRetain});
    EXPECT_TRUE(halfOnly.invoked.empty()) << "a component with only one of the actions is no viewmodel";
    EXPECT_EQ(refusing.invoked, std::vector<std::string> {kRetain});
    EXPECT_TRUE(inactive.invoked.empty());

    suppression.reset();
    EXPECT_TRUE(suppression.records().empty());
    // With no records left, a second reset must not call release again; the two-entry lists below
    // prove it.
    suppression.reset();
    const std::vector<std::string> hiddenThenReleased {kRetain, kRelease};
    EXPECT_EQ(first.invoked, hiddenThenReleased);
    EXPECT_EQ(second.invoked, hiddenThenReleased);
    EXPECT_EQ(refusing.invoked, std::vector<std::string> {kRetain}) << "a refused hide is never released";
}

TEST_F(ViewmodelAccessTest, BeginAgainReleasesFirstAndTheDestructorReleasesWhatIsHeld)
{
    SessionState& viewmodel = addProvider("Viewmodel", {kRetain, kRelease});
    {
        ViewmodelAccess::Suppression suppression;
        suppression.begin(scene);
        // The second begin gives back the first hold before taking a new one, so the calls read
        // retain, release, retain and one record remains.
        suppression.begin(scene);
        EXPECT_EQ(suppression.records().size(), 1u);
        EXPECT_EQ(viewmodel.invoked, (std::vector<std::string> {kRetain, kRelease, kRetain}));
    }
    EXPECT_EQ(viewmodel.invoked, (std::vector<std::string> {kRetain, kRelease, kRetain, kRelease}));

    // A viewmodel whose entity has gone is skipped on release.
    ViewmodelAccess::Suppression suppression;
    suppression.begin(scene);
    scene.destroyEntity(scene.findEntityByName("Viewmodel"));
    suppression.reset();
    EXPECT_TRUE(suppression.records().empty());
}

TEST_F(ViewmodelAccessTest, AuthoringVisualFollowsTheFirstViewmodelThatNamesAnEntity)
{
    Entity* visual = scene.createEntity("Arms");
    SessionState& empty = addProvider("Viewmodel", {kRetain, kRelease});
    Entity* viewmodel = scene.findEntityByName("Viewmodel");
    EXPECT_EQ(ViewmodelAccess::authoringVisual(viewmodel), nullptr) << "an empty field names nothing";
    EXPECT_EQ(ViewmodelAccess::authoringVisual(nullptr), nullptr);

    struct Case {
        std::string text;
        Entity* expected;
    };
    // The UUID text is accepted with or without a 0x prefix. The third text is well-formed hex
    // that no entity here carries, and the last one does not parse.
    for (const Case& c :
        {Case {visual->getUUIDString(), visual}, Case {"0x" + visual->getUUIDString(), visual},
            Case {"ffffffffffffffff", nullptr}, Case {"not a uuid", nullptr}}) {
        SCOPED_TRACE(c.text);
        empty.controlled = c.text;
        EXPECT_EQ(ViewmodelAccess::authoringVisual(viewmodel), c.expected);
    }

    // A component that is not a viewmodel is not read.
    SessionState& other = addProvider("Other", {kRetain});
    // The text would resolve to a real entity, so the null result can come only from the missing
    // release action.
    other.controlled = visual->getUUIDString();
    EXPECT_EQ(ViewmodelAccess::authoringVisual(scene.findEntityByName("Other")), nullptr);
}

} // namespace
