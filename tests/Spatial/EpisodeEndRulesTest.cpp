#include "SpatialHost.h"

#include <string>

// Episode end rules that hinge on order and on a boundary value: the goal is
// checked before the episode limit, and boxes that just touch (depth 0) count
// as a forbidden contact.

using namespace SpatialTest;

namespace {

/// One 0.5 m agent (id 1) without gravity, pushed to 60 m/s along +x by the
/// test: about 1 m per substep at the default step of 1/60 s.
std::string sprintScene(int maxEpisodeSteps, float goalX)
{
    return R"({"version":1,"gravity":[0,0,0],"max_episode_steps":)" + std::to_string(maxEpisodeSteps)
        + R"(,"bodies":[{"id":1,"semantic_class":1,"cell_id":1,"position":[0,0,0],"half_extents":[0.25,0.25,0.25],"mass":1}],
        "goal":{"entity_id":1,"position":[)"
        + std::to_string(goalX) + R"(,0,0],"radius":0.4}})";
}

/// The agent (id 1) at the origin and a static forbidden box (id 2) at `x`,
/// both 0.5 m cubes: at x = 0.5 their faces meet exactly.
std::string touchScene(const std::string& x)
{
    return R"({"version":3,"gravity":[0,0,0],"max_episode_steps":100,
        "bodies":[{"id":1,"semantic_class":1,"cell_id":1,"position":[0,0,0],"half_extents":[0.25,0.25,0.25],"mass":1},
                  {"id":2,"semantic_class":5,"cell_id":1,"position":[)"
        + x + R"(,0,0],"half_extents":[0.25,0.25,0.25],"mass":0}],
        "goal":{"entity_id":1,"position":[-50,0,0],"radius":0.5},
        "forbidden_contacts":[2]})";
}

} // namespace

TEST(SpatialEpisodeEnd, GoalWinsOverTheLimitInTheSameSubstep)
{
    struct Case {
        const char* name;
        int maxEpisodeSteps;
        float goalX;
        float reward;
        uint32_t success;
    };
    const Case cases[] = {
        // The limit alone: the first substep ends the episode as a failure.
        {"limit_only", 1, 5.0f, -1.0f, 0u},
        // The agent reaches the goal in the substep that also hits the limit.
        {"goal_and_limit", 1, 1.0f, 1.0f, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(writeTemp(std::string("sprint_") + c.name + ".spatial.json", sprintScene(c.maxEpisodeSteps, c.goalX)));
        ASSERT_TRUE(sim) << api().lastError();
        const SVSpatialAction push = impulse(1, 60.0f, 0.0f, 0.0f);
        ASSERT_EQ(api().applyAction(sim.get(), &push), 0);
        auto fb = record<SVSpatialStepFeedback>();
        ASSERT_EQ(api().step(sim.get(), 4, 0, &fb), 0);
        EXPECT_EQ(fb.tick, 1u);
        EXPECT_EQ(fb.done, 1u);
        EXPECT_EQ(fb.reward, c.reward);
        EXPECT_EQ(fb.success, c.success);
        EXPECT_EQ(fb.contact_entity, 0u);
    }
}

TEST(SpatialEpisodeEnd, TouchingAForbiddenBoxIsAContact)
{
    struct Case {
        const char* name;
        const char* x;
        bool contact;
    };
    const Case cases[] = {
        {"touching", "0.5", true},
        {"gap", "0.51", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(writeTemp(std::string("touch_") + c.name + ".spatial.json", touchScene(c.x)));
        ASSERT_TRUE(sim) << api().lastError();
        // The overlap check at reset already sees the spawn poses.
        const SVSpatialStepFeedback fb = feedback(sim.get());
        EXPECT_EQ(fb.tick, 0u);
        EXPECT_EQ(fb.done, c.contact ? 1u : 0u);
        EXPECT_EQ(fb.reward, c.contact ? -1.0f : 0.0f);
        EXPECT_EQ(fb.success, 0u);
        EXPECT_EQ(fb.contact_entity, c.contact ? 2u : 0u);
        EXPECT_EQ(api().step(sim.get(), 1, 0, nullptr), c.contact ? -4 : 0);
    }
}
