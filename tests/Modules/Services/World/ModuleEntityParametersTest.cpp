/*
 * Checks named parameters on entities, which components publish through bind calls and callers
 * read, write and clear through a table of slots that take entity handles. A bound name calls back
 * into its Gauge whenever it is read, while a plain name holds the last float written to it. The
 * fixture's helpers turn entities into handles and return the slot's answer paired with its
 * output, so one comparison covers both. Parameters are kept outside the fixture, so teardown
 * forgets both scenes.
 */
#include "Modules/SlotFrame.h"

#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Component.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Parameters = ModuleEntityParameters;

// A built-in-like component publishing a float and an entity; two kinds may share one entity.
template<int Kind> class Gauge : public Component {
public:
    std::string getTypeName() const override { return "Gauge" + std::to_string(Kind); }
    // Inside the template, Gauge means the current instantiation, so Gauge<0> and Gauge<1> have
    // different type indexes and can sit side by side on one entity.
    std::type_index getTypeIndex() const override { return std::type_index(typeid(Gauge)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<Gauge>(); }

    // The tests rely on this default: a bound read of an untouched gauge is expected to give
    // Pair(1, 0.5f).
    float level = 0.5f;
    Entity* pointed = nullptr;
    // Makes both callbacks throw, to show that a failing reader ends as answer 0 and not as an
    // exception leaving the slot.
    bool throws = false;

    // Passed to bindFloat as a callback. The downcast is unchecked, so it must be bound with a
    // Gauge of the same Kind.
    static float read(const Component* c)
    {
        const auto* gauge = static_cast<const Gauge*>(c);
        if (gauge->throws)
            throw std::runtime_error("gauge");
        return gauge->level;
    }
    // Entity counterpart of read, for bindEntity. Null is a valid result and means that the gauge
    // points at nothing.
    static Entity* point(const Component* c)
    {
        const auto* gauge = static_cast<const Gauge*>(c);
        if (gauge->throws)
            throw std::runtime_error("gauge");
        return gauge->pointed;
    }
};

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

} // namespace

// An owner under a parent, a second entity of the same scene and one of another scene.
class ModuleEntityParametersTest : public testing::Test {
protected:
    void SetUp() override
    {
        parent = scene.createEntity("Parent");
        owner = scene.createEntity("Owner");
        owner->getTransform()->setParent(parent->getTransform(), false);
        second = scene.createEntity("Second");
        foreign = otherScene.createEntity("Foreign");
        gauge = owner->addComponent<Gauge<0>>();
    }
    // Runs before the fixture's members are destroyed, so both scene addresses still belong to
    // live scenes when they are forgotten.
    void TearDown() override
    {
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&otherScene);
    }

    // The slot's answer and value.
    std::pair<int32_t, float> read(Entity* target, const char* name, Entity* by = nullptr)
    {
        // Starts at a value no test expects back, so a refused read that yields 0.0 proves the
        // slot cleared its output.
        float value = -1.0f;
        const int32_t answer
            = table.readParameter(handleFor(by ? by : owner), handleFor(target), name, &value);
        return {answer, value};
    }
    std::pair<int32_t, uint64_t> readEntity(Entity* target, const char* name)
    {
        // As with the float, 99 must not survive: a refusal has to overwrite it with handle 0.
        uint64_t handle = 99;
        const int32_t answer = table.readEntityParameter(handleFor(owner), handleFor(target), name, &handle);
        return {answer, handle};
    }
    // The entity written to is also the one making the call, which is how foreign can be written
    // although owner belongs to another scene.
    int32_t write(Entity* entity, const char* name, float value)
    {
        return table.writeParameter(handleFor(entity), name, value);
    }

    // Declared ahead of the scenes, so it is entered before they are built and left after they are
    // destroyed.
    ModuleHost::ExecutionScope scope;
    Scene scene {"Parameters"};
    Scene otherScene {"Other"};
    Entity* parent = nullptr;
    Entity* owner = nullptr;
    Entity* second = nullptr;
    Entity* foreign = nullptr;
    Gauge<0>* gauge = nullptr;
    const SVEntityParametersServiceV2& table = *Parameters::v2();
};

namespace {

using Pair = std::pair<int32_t, float>;

} // namespace

// Both versions hold the same function pointers, so what the other tests show through the version
// 2 table also holds for these three slots in version 1.
TEST_F(ModuleEntityParametersTest, VersionsShareTheirSlots)
{
    const auto* v1 = static_cast<const SVEntityParametersService*>(
        ModuleHost::queryService("Solvarin.EntityParameters", 1));
    ASSERT_EQ(v1, Parameters::api());
    EXPECT_EQ(ModuleHost::queryService("Solvarin.EntityParameters", 2), &table);
    EXPECT_EQ(v1->readParameter, table.readParameter);
    EXPECT_EQ(v1->writeParameter, table.writeParameter);
    EXPECT_EQ(v1->clearParameter, table.clearParameter);
}

TEST_F(ModuleEntityParametersTest, SlotsRefuseUnderTheFrame)
{
    // The foreign entity publishes the same names as second, so a refusal for it comes from its
    // scene and not from a missing name.
    for (Entity* target : {second, foreign}) {
        auto* published = target->addComponent<Gauge<1>>();
        ASSERT_TRUE(Parameters::bindFloat(published, "level", &Gauge<1>::read));
        ASSERT_TRUE(Parameters::bindEntity(published, "points", &Gauge<1>::point));
    }
    // Sized to exactly one output value. The frame check gets each buffer together with the call
    // that writes into it.
    std::vector<uint8_t> valueOut(sizeof(float)), handleOut(sizeof(uint64_t));
    const std::vector<SlotFrame::Case> cases = {
        {"readParameter",
            [&](uint64_t e, uint64_t s) {
                return table.readParameter(e, s, "level", reinterpret_cast<float*>(valueOut.data())) == 1;
            },
            false, true, &valueOut, true,
            [&](uint64_t e) { return table.readParameter(e, handleFor(second), "level", nullptr) == 1; }},
        {"writeParameter", [&](uint64_t e, uint64_t) { return table.writeParameter(e, "plain", 1.0f) == 1; },
            false, false, nullptr, true},
        {"clearParameter",
            [&](uint64_t e, uint64_t) {
                // A successful clear removes the name, so it is written again before every call;
                // otherwise a repeated call would answer 0 for lack of a name.
                Parameters::write(owner, "kept", 1.0f);
                return table.clearParameter(e, "kept") == 1;
            },
            false, false, nullptr, true},
        {"readEntityParameter",
            [&](uint64_t e, uint64_t s) {
                return table.readEntityParameter(
                           e, s, "points", reinterpret_cast<uint64_t*>(handleOut.data()))
                    == 1;
            },
            false, true, &handleOut, true,
            [&](uint64_t e) {
                return table.readEntityParameter(e, handleFor(second), "points", nullptr) == 1;
            }},
    };
    SlotFrame::check(cases, {scene, owner, parent, handleFor(owner), handleFor(second), handleFor(foreign)});
}

TEST_F(ModuleEntityParametersTest, NamesOfOneTo96AllowedBytes)
{
    // These two lengths sit on either side of the limit: 96 bytes pass and 97 are refused.
    const std::string longest(96, 'n');
    const std::string tooLong(97, 'n');
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{longest.c_str(), true}, {tooLong.c_str(), false}, {"hitZone.multiplier", true},
        {"audio.zoneWeight", true}, {"a-b_C.9", true}, {"with space", false}, {"with/slash", false},
        {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        // The same name is then bound on owner and plain on second, and the reads give 0.5 and
        // 2.0, so entities do not share names. For a refused name the following read must find
        // nothing.
        EXPECT_EQ(Parameters::bindFloat(gauge, c.name, &Gauge<0>::read), c.valid);
        EXPECT_EQ(read(owner, c.name), c.valid ? Pair(1, 0.5f) : Pair(0, 0.0f));
        EXPECT_EQ(write(second, c.name, 2.0f), c.valid ? 1 : 0);
        EXPECT_EQ(read(second, c.name), c.valid ? Pair(1, 2.0f) : Pair(0, 0.0f));
    }
}

TEST_F(ModuleEntityParametersTest, SixtyFourNamesPerEntity)
{
    // 63 plain names plus the bound one below make 64, so any further name is refused, whether it
    // is written or bound.
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(write(owner, ("n" + std::to_string(i)).c_str(), float(i)), 1);
    ASSERT_TRUE(Parameters::bindFloat(gauge, "bound", &Gauge<0>::read));
    auto* other = owner->addComponent<Gauge<1>>();
    EXPECT_EQ(write(owner, "extra", 1.0f), 0);
    EXPECT_FALSE(Parameters::bindFloat(gauge, "extra", &Gauge<0>::read));
    EXPECT_FALSE(Parameters::bindNamed(other, "extra", &Gauge<1>::read, nullptr));
    EXPECT_FALSE(Parameters::bindEntity(gauge, "extra", &Gauge<0>::point));
    // The 64 names already there still take new values and bindings.
    EXPECT_EQ(write(owner, "n5", 50.0f), 1);
    EXPECT_EQ(read(owner, "n5"), Pair(1, 50.0f));
    EXPECT_TRUE(Parameters::bindFloat(gauge, "bound", &Gauge<0>::read));
    // Binding over the plain value n6 reuses its place, so the count stays at 64. Clearing n7 then
    // brings it to 63, which leaves room for one new name.
    EXPECT_TRUE(Parameters::bindFloat(other, "n6", &Gauge<1>::read));
    EXPECT_EQ(table.clearParameter(handleFor(owner), "n7"), 1);
    EXPECT_EQ(write(owner, "extra", 1.0f), 1) << "a cleared name frees its place";
}

TEST_F(ModuleEntityParametersTest, BindingsBelongToTheirLiveComponent)
{
    ASSERT_TRUE(Parameters::bindFloat(gauge, "level", &Gauge<0>::read));
    auto* other = owner->addComponent<Gauge<1>>();
    EXPECT_FALSE(Parameters::bindFloat(other, "level", &Gauge<1>::read)) << "held by a live component";
    EXPECT_TRUE(Parameters::bindFloat(gauge, "level", &Gauge<0>::read)) << "its own component rebinds";
    // While the gauge is live, its binding can be neither overwritten nor cleared through the
    // slots, and the read after it still reaches the gauge.
    EXPECT_EQ(write(owner, "level", 3.0f), 0);
    EXPECT_EQ(table.clearParameter(handleFor(owner), "level"), 0);
    EXPECT_EQ(read(owner, "level"), Pair(1, 0.5f));

    // Under the iteration scope a requested removal stays pending, so gauge and other can still be
    // passed to the calls below.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(owner, gauge));
    EXPECT_EQ(read(owner, "level"), Pair(0, 0.0f)) << "not the last value of a component being removed";
    EXPECT_TRUE(Parameters::bindFloat(other, "level", &Gauge<1>::read))
        << "a leaving component's name is free";
    EXPECT_EQ(read(owner, "level"), Pair(1, 0.5f));
    ASSERT_TRUE(scene.requestRemoveComponent(owner, other));
    EXPECT_EQ(write(owner, "level", 3.0f), 1) << "a plain value replaces the binding";
    EXPECT_EQ(read(owner, "level"), Pair(1, 3.0f));
    EXPECT_FALSE(Parameters::bindFloat(gauge, "any", &Gauge<0>::read)) << "removal pending";
}

TEST_F(ModuleEntityParametersTest, OnlyFiniteValuesCross)
{
    ASSERT_TRUE(Parameters::bindFloat(gauge, "level", &Gauge<0>::read));
    // The level is used twice, as the gauge's bound value and as the argument of a plain write. In
    // the last row the level is finite and only the callback throws, so the read is refused but
    // the write succeeds.
    const struct {
        const char* label;
        float level;
        bool throws;
        Pair expected;
        int32_t written;
    } cases[] = {
        {"finite", 0.25f, false, {1, 0.25f}, 1},
        {"NaN", kNaN, false, {0, 0.0f}, 0},
        {"infinite", -kInf, false, {0, 0.0f}, 0},
        {"throws", 0.25f, true, {0, 0.0f}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        gauge->level = c.level;
        gauge->throws = c.throws;
        EXPECT_EQ(read(owner, "level"), c.expected);
        EXPECT_EQ(write(second, "written", c.level), c.written);
    }
    EXPECT_EQ(read(second, "written"), Pair(1, 0.25f)) << "refused writes leave the value";
}

TEST_F(ModuleEntityParametersTest, EntityParametersNameEntitiesOfTheScene)
{
    ASSERT_TRUE(Parameters::bindEntity(gauge, "points", &Gauge<0>::point));
    ASSERT_TRUE(Parameters::bindFloat(gauge, "level", &Gauge<0>::read));
    Entity* hidden = scene.createEntity("Hidden");
    hidden->setEditorOnly(true);
    // Answer 1 with handle 0 means a parameter that points at nothing, while 0 with 0 is a
    // refusal, so callers have to look at the answer and not just the handle.
    const struct {
        const char* label;
        Entity* pointed;
        std::pair<int32_t, uint64_t> expected;
    } cases[] = {
        {"none", nullptr, {1, 0}},
        {"same scene", second, {1, handleFor(second)}},
        {"other scene", foreign, {0, 0}},
        {"editor-only", hidden, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        gauge->pointed = c.pointed;
        EXPECT_EQ(readEntity(owner, "points"), c.expected);
    }
    // A name has one kind, and the slot for the other kind refuses it with a zeroed output.
    EXPECT_EQ(read(owner, "points"), Pair(0, 0.0f)) << "not a float parameter";
    EXPECT_EQ(readEntity(owner, "level"), std::make_pair(0, uint64_t(0))) << "not an entity parameter";
    gauge->throws = true;
    EXPECT_EQ(readEntity(owner, "points"), std::make_pair(0, uint64_t(0)));
}

TEST_F(ModuleEntityParametersTest, ClearingTheLastNameDropsTheRecord)
{
    EXPECT_EQ(table.clearParameter(handleFor(owner), "missing"), 0);
    ASSERT_EQ(write(owner, "only", 1.0f), 1);
    EXPECT_EQ(table.clearParameter(handleFor(owner), "only"), 1);
    EXPECT_EQ(read(owner, "only"), Pair(0, 0.0f));
    EXPECT_EQ(table.clearParameter(handleFor(owner), "only"), 0);
    // The next write starts a record in the owner's scene, which a forget of that scene drops.
    ASSERT_EQ(write(owner, "again", 2.0f), 1);
    // Forgetting another scene must leave this record alone, so the value 2.0 is still read.
    Parameters::forgetScene(&otherScene);
    EXPECT_EQ(read(owner, "again"), Pair(1, 2.0f));
    // A null scene has to be tolerated; the call after it is the one that drops the record.
    Parameters::forgetScene(nullptr);
    Parameters::forgetScene(&scene);
    EXPECT_EQ(read(owner, "again"), Pair(0, 0.0f));
}

TEST_F(ModuleEntityParametersTest, ForgettingASceneOrAnOwnerDropsItsParameters)
{
    ASSERT_EQ(write(owner, "kept", 1.0f), 1);
    ASSERT_EQ(write(foreign, "there", 1.0f), 1);
    // Drops the values by handle while the entity itself stays alive, so the following read fails
    // for lack of the name.
    Parameters::forgetOwner(handleFor(owner));
    EXPECT_EQ(read(owner, "kept"), Pair(0, 0.0f));
    ModuleHost::forgetScene(&otherScene);
    float value = -1.0f;
    // This call takes the entity itself, not a handle, and on failure it too replaces the -1 with
    // 0.
    EXPECT_FALSE(Parameters::read(foreign, "there", value));
    EXPECT_EQ(value, 0.0f);
}

TEST_F(ModuleEntityParametersTest, AmbienceZonePublishesItsWeight)
{
    auto* zone = second->addComponent<AudioAmbienceZone>();
    // Set after the zone was added, yet the read sees 0.75: the zone binds the name itself and its
    // weight is fetched at read time.
    zone->weight = 0.75f;
    EXPECT_EQ(read(second, "audio.zoneWeight"), Pair(1, 0.75f));
    EXPECT_EQ(write(second, "audio.zoneWeight", 0.0f), 0) << "bound by the live zone";
}
