/*
 * Plays episodes from reset to their end and checks how they start, advance and finish, and that
 * equal inputs give equal state hashes. A test loads a scene, may apply an impulse, advances by a
 * number of substeps per call and then looks at the feedback or the entity states. The golden test
 * compares whole hash sequences with a stored file, so a change in the simulated result shows up
 * even where no single value is checked. Step result -4 marks an episode that has already ended,
 * and -3 a physics failure that lasts until a reset.
 */
#include "SpatialHost.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace SpatialTest;

namespace {

uint64_t stateHash(SVSpatialSimInstance* sim)
{
    return entities(sim).state_hash;
}

// The index is a position in the states array, not an entity id. The reference points into an
// array the function does not own, so copy the values if they must be compared after a later step
// or reset.
const SVSpatialEntityState& state(SVSpatialSimInstance* sim, uint32_t index)
{
    return entities(sim).states[index];
}

TEST(SpatialEpisode, BuiltInSceneSpawnsWithExactJitterAndTimesOut)
{
    Sim sim;
    ASSERT_TRUE(sim);
    const SVSpatialEntityState& agent = state(sim.get(), 1);
    // Draws 0xE220A8 and 0x6E789E: factors 0.7666216 and -0.1369441 times 0.125.
    EXPECT_FLOAT_EQ(agent.position[0], 0.0958277f);
    EXPECT_FLOAT_EQ(agent.position[1], 1.5f);
    EXPECT_FLOAT_EQ(agent.position[2], -0.0171180f);
    // Flags are 0 for the static floor, 3 for a dynamic box that is awake and 1 for one asleep, as
    // the sleep tests below show. The bit of value 2 is therefore the awake bit.
    EXPECT_EQ(agent.flags, 3u);
    const SVSpatialEntityState& floor = state(sim.get(), 0);
    EXPECT_EQ(floor.flags, 0u);
    EXPECT_FLOAT_EQ(floor.bounds_min[0], -10.0f);
    EXPECT_FLOAT_EQ(floor.bounds_max[1], 0.0f);
    EXPECT_FLOAT_EQ(floor.mass, 0.0f);
    EXPECT_FLOAT_EQ(agent.rotation[3], 1.0f);

    SVSpatialStepFeedback fb = record<SVSpatialStepFeedback>();
    int calls = 0;
    // The episode ends at tick 600, which takes 150 calls of 4 substeps. The bound of 200 calls
    // keeps a broken time limit from looping forever.
    while (fb.done == 0) {
        ASSERT_EQ(api().step(sim.get(), 4, 0, &fb), 0);
        ASSERT_LT(++calls, 200);
    }
    EXPECT_EQ(fb.tick, 600u);
    EXPECT_EQ(fb.reward, -1.0f);
    EXPECT_EQ(fb.success, 0u);
    const SVSpatialEntityState& rest = state(sim.get(), 1);
    EXPECT_NEAR(rest.position[1], 0.25f, 0.01f);
    // Distance in the floor plane from x 2, z 0. The spawn point gives 2 - 0.096 = 1.904, so the
    // fall must leave the agent nearly where it started sideways.
    EXPECT_NEAR(std::hypot(rest.position[0] - 2.0f, rest.position[2]), 1.9f, 0.1f);
}

TEST(SpatialEpisode, SeedsChangeOnlyJitteredBoxes)
{
    Sim a(fixture("jitter_pile.spatial.json"));
    ASSERT_TRUE(a) << api().lastError();
    // Copied into a vector because the reset below may rewrite the array, and the old positions
    // would be lost.
    std::vector<SVSpatialEntityState> first(entities(a.get()).states, entities(a.get()).states + 5);
    ASSERT_EQ(api().reset(a.get(), 99), 0);
    const SVSpatialEntityState* second = entities(a.get()).states;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const bool jittered = i == 1 || i == 2;
        // Comparing the inequality with a bool checks both directions: boxes 1 and 2 must move
        // with the new seed and the other three must not. Height stays the same for all five.
        EXPECT_EQ(first[size_t(i)].position[0] != second[i].position[0], jittered);
        EXPECT_EQ(first[size_t(i)].position[1], second[i].position[1]);
    }
}

// Runs a task and returns the hash after the reset and after every step call.
std::vector<uint64_t> hashRun(
    const char* path, uint64_t seed, int calls, int substeps, uint32_t pushEntity = 0, int pushAt = -1)
{
    Sim sim(path);
    EXPECT_TRUE(sim) << api().lastError();
    // The check above only records a failure, so the function has to leave by itself before it
    // uses an instance that did not load.
    if (!sim) {
        return {};
    }
    EXPECT_EQ(api().reset(sim.get(), seed), 0);
    std::vector<uint64_t> out {stateHash(sim.get())};
    // Stops early when the episode ends, because a further step would return -4. The result can
    // thus be shorter than calls + 1.
    for (int i = 0; i < calls && feedback(sim.get()).done == 0; ++i) {
        // The default of -1 never equals i, so no push happens. A push adds a hash of its own
        // before the step: 40 calls with one push give at most 1 + 40 + 1 = 42 hashes.
        if (i == pushAt) {
            const SVSpatialAction push = impulse(pushEntity, 2.5f, 0.5f, -1.0f);
            EXPECT_EQ(api().applyAction(sim.get(), &push), 0);
            out.push_back(stateHash(sim.get()));
        }
        EXPECT_EQ(api().step(sim.get(), substeps, 0, nullptr), 0);
        out.push_back(stateHash(sim.get()));
    }
    return out;
}

// One fixed recipe for hashRun. Its name becomes the first word of its line in the golden file.
struct GoldenTask {
    const char* name;
    std::string path; // empty: the built-in scene
    uint64_t seed;
    int calls;
    int substeps;
    uint32_t pushEntity;
    int pushAt;
};

std::vector<GoldenTask> goldenTasks()
{
    // The golden file is compared line by line in this order. Reordering, renaming or retuning a
    // task makes the comparison fail until the file is rewritten.
    return {
        {"builtin_seed0", "", 0, 40, 4, 2, 10},
        {"builtin_seed12345", "", 12345, 30, 4, 0, -1},
        {"jitter_pile_seed7", fixture("jitter_pile.spatial.json"), 7, 60, 2, 3, 20},
        {"forbidden_seed0", fixture("forbidden.spatial.json"), 0, 80, 4, 2, 0},
        {"static_moves_seed3", fixture("static_moves.spatial.json"), 3, 60, 4, 0, -1},
    };
}

std::string formatRun(const GoldenTask& task, const std::vector<uint64_t>& hashes)
{
    std::ostringstream line;
    line << task.name;
    for (uint64_t h : hashes) {
        // A space, 16 hex digits and the terminator need 18 bytes. Zero padding keeps each hash at
        // the same width, so equal values have equal text.
        char buffer[24];
        std::snprintf(buffer, sizeof(buffer), " %016" PRIx64, h);
        line << buffer;
    }
    return line.str();
}

TEST(SpatialEpisode, HashSequencesRepeatAndMatchTheGoldenFile)
{
    const std::string goldenPath = fixture("golden_hashes.txt");
    std::vector<std::string> lines;
    for (const GoldenTask& task : goldenTasks()) {
        SCOPED_TRACE(task.name);
        // A null path selects the built-in scene. The pointer stays valid for both runs because
        // task owns the string.
        const char* path = task.path.empty() ? nullptr : task.path.c_str();
        const auto run1 = hashRun(path, task.seed, task.calls, task.substeps, task.pushEntity, task.pushAt);
        const auto run2 = hashRun(path, task.seed, task.calls, task.substeps, task.pushEntity, task.pushAt);
        // Two fresh instances are compared before the file is consulted, which separates a run
        // that does not repeat from one that repeats but differs from the stored hashes.
        EXPECT_EQ(run1, run2);
        // Two empty or very short runs would match without proving much.
        EXPECT_GT(run1.size(), 5u);
        lines.push_back(formatRun(task, run1));
    }
    // Being set is enough, whatever the value. The skip further down returns from the test, so a
    // rewritten file is not compared with itself.
    if (std::getenv("SOLVARIN_UPDATE_GOLDEN")) {
        // Written under a temporary name and closed before the rename, so an interrupted write
        // does not leave a half-filled golden file.
        std::ofstream out(goldenPath + ".tmp");
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        out.close();
        std::rename((goldenPath + ".tmp").c_str(), goldenPath.c_str());
        GTEST_SKIP() << "golden file rewritten";
    }
    std::ifstream in(goldenPath);
    ASSERT_TRUE(in) << "missing " << goldenPath;
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            expected.push_back(line);
        }
    }
    // Must be fatal, because the loop below indexes expected by the size of lines.
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]);
    }
}

TEST(SpatialEpisode, InstancesOnSeparateThreadsDoNotInterfere)
{
    const std::string path = fixture("jitter_pile.spatial.json");
    const auto alone = hashRun(path.c_str(), 7, 60, 2, 3, 20);
    // Each thread writes only its own element, and the array does not move, so no lock is needed.
    // The results are read only after every join.
    std::vector<uint64_t> runs[3];
    std::vector<std::thread> threads;
    for (auto& run : runs) {
        threads.emplace_back([&run, &path] { run = hashRun(path.c_str(), 7, 60, 2, 3, 20); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& run : runs) {
        EXPECT_EQ(run, alone);
    }
}

TEST(SpatialEpisode, GoalReachedMidStepStopsTheLoop)
{
    Sim sim(fixture("goal_fall.spatial.json"));
    ASSERT_TRUE(sim) << api().lastError();
    // 60 N s on 1 kg: about 1 m per substep toward the goal 2 m away.
    const SVSpatialAction push = impulse(1, 60.0f, 0.0f, 0.0f);
    ASSERT_EQ(api().applyAction(sim.get(), &push), 0);
    EXPECT_EQ(feedback(sim.get()).tick, 0u);
    auto fb = record<SVSpatialStepFeedback>();
    // Four substeps are requested but the call returns at tick 2, when the agent arrives. The
    // remaining two are dropped, not run.
    ASSERT_EQ(api().step(sim.get(), 4, 0, &fb), 0);
    EXPECT_EQ(fb.tick, 2u);
    EXPECT_EQ(fb.reward, 1.0f);
    EXPECT_EQ(fb.done, 1u);
    EXPECT_EQ(fb.success, 1u);
    EXPECT_EQ(api().step(sim.get(), 1, 0, &fb), -4);
}

TEST(SpatialEpisode, AgentSpawnedInGoalIsTerminalAtOnce)
{
    // The agent's centre is 0.1 m from a goal of radius 0.5, so the episode is over at load,
    // before any step or tick.
    const std::string text = R"({"version":1,"gravity":[0,0,0],"max_episode_steps":10,
        "bodies":[{"id":1,"semantic_class":1,"cell_id":1,"position":[0,0,0],"half_extents":[0.25,0.25,0.25],"mass":1}],
        "goal":{"entity_id":1,"position":[0.1,0,0],"radius":0.5}})";
    Sim sim(writeTemp("in_goal.spatial.json", text));
    ASSERT_TRUE(sim) << api().lastError();
    const SVSpatialStepFeedback fb = feedback(sim.get());
    EXPECT_EQ(fb.reward, 1.0f);
    EXPECT_EQ(fb.done, 1u);
    EXPECT_EQ(api().step(sim.get(), 1, 0, nullptr), -4);
}

TEST(SpatialEpisode, ForbiddenContactEndsTheEpisode)
{
    Sim sim(fixture("forbidden.spatial.json"));
    ASSERT_TRUE(sim) << api().lastError();
    const SVSpatialAction push = impulse(2, 3.0f, 0.0f, 0.0f);
    ASSERT_EQ(api().applyAction(sim.get(), &push), 0);
    auto fb = record<SVSpatialStepFeedback>();
    int calls = 0;
    // The second condition limits the loop to 100 calls, so a contact that never comes fails the
    // checks below instead of hanging.
    while (fb.done == 0 && calls++ < 100) {
        ASSERT_EQ(api().step(sim.get(), 4, 0, &fb), 0);
    }
    EXPECT_EQ(fb.done, 1u);
    EXPECT_EQ(fb.reward, -1.0f);
    EXPECT_EQ(fb.contact_entity, 3u);
    // 1.5 m gap at 3 m/s: about 30 substeps.
    EXPECT_GT(fb.tick, 25u);
    EXPECT_LT(fb.tick, 40u);
}

TEST(SpatialEpisode, StaticMoveOntoAgentIsAContactInThatTick)
{
    Sim sim(fixture("forbidden_move.spatial.json"));
    ASSERT_TRUE(sim) << api().lastError();
    auto fb = record<SVSpatialStepFeedback>();
    ASSERT_EQ(api().step(sim.get(), 4, 0, &fb), 0);
    // Tick 3 lies inside a call of 4 substeps, so contacts are checked after each substep and not
    // just at the end of the call.
    EXPECT_EQ(fb.tick, 3u);
    EXPECT_EQ(fb.done, 1u);
    EXPECT_EQ(fb.reward, -1.0f);
    EXPECT_EQ(fb.contact_entity, 9u);
    EXPECT_FLOAT_EQ(state(sim.get(), 1).position[0], 0.1f);
}

TEST(SpatialEpisode, StaticMovesApplyAtTheirTickAndWakeSleepers)
{
    Sim sim(fixture("static_moves.spatial.json"));
    ASSERT_TRUE(sim) << api().lastError();
    ASSERT_EQ(api().step(sim.get(), 4, 0, nullptr), 0);
    EXPECT_FLOAT_EQ(state(sim.get(), 2).position[1], 5.0f);
    // After four ticks the box is still at y 5, and the fifth tick brings it to -5: a move is
    // visible once its own tick has completed.
    ASSERT_EQ(api().step(sim.get(), 1, 0, nullptr), 0);
    EXPECT_EQ(feedback(sim.get()).tick, 5u);
    EXPECT_FLOAT_EQ(state(sim.get(), 2).position[1], -5.0f);

    // The agent rests without gravity and falls asleep before tick 199.
    while (feedback(sim.get()).tick < 199) {
        // Single substeps are needed to stop exactly at 199. Calls of 4 starting from tick 5 would
        // go from 197 to 201 and skip past the move.
        ASSERT_EQ(api().step(sim.get(), 1, 0, nullptr), 0);
    }
    EXPECT_EQ(state(sim.get(), 0).flags, 1u);
    const uint64_t hashAsleep = stateHash(sim.get());
    ASSERT_EQ(api().step(sim.get(), 1, 0, nullptr), 0);
    // Box 3 now sits 0.01 m from the agent, which wakes.
    EXPECT_FLOAT_EQ(state(sim.get(), 1).position[0], 0.51f);
    EXPECT_EQ(state(sim.get(), 0).flags, 3u);
    EXPECT_NE(stateHash(sim.get()), hashAsleep);
}

TEST(SpatialEpisode, ImpulseWakesWithoutTime)
{
    Sim sim(fixture("static_moves.spatial.json"));
    ASSERT_TRUE(sim);
    // 45 calls of 4 land exactly on tick 180, which the later tick checks rely on.
    while (feedback(sim.get()).tick < 180) {
        ASSERT_EQ(api().step(sim.get(), 4, 0, nullptr), 0);
    }
    ASSERT_EQ(state(sim.get(), 0).flags, 1u);
    const uint64_t before = stateHash(sim.get());
    const SVSpatialAction push = impulse(2, 0.0f, 0.0f, 2.0f);
    // The impulse changes velocity and wakes the box at once, with no step in between. The hash is
    // renewed too, although it still belongs to tick 180.
    ASSERT_EQ(api().applyAction(sim.get(), &push), 0);
    EXPECT_EQ(state(sim.get(), 0).flags, 3u);
    EXPECT_FLOAT_EQ(state(sim.get(), 0).linear_velocity[2], 2.0f);
    EXPECT_EQ(feedback(sim.get()).tick, 180u);
    EXPECT_NE(stateHash(sim.get()), before);
    EXPECT_EQ(telemetry(sim.get()).hashed_tick, 180u);
}

TEST(SpatialEpisode, FrictionCombinesAsGeometricMean)
{
    // A box of friction 0.04 sliding on a floor of friction 1: the mean is 0.2, so a
    // 4 m/s slide stops after v^2 / (2 mu g) = 4.08 m (product rule: 0.04, 20 m).
    const std::string text = R"({"version":1,"gravity":[0,-10,0],"max_episode_steps":1000,
        "bodies":[{"id":1,"semantic_class":1,"cell_id":1,"position":[0,-0.5,0],"half_extents":[50,0.5,50],"mass":0,"friction":1},
                  {"id":2,"semantic_class":1,"cell_id":1,"position":[0,0.25,0],"half_extents":[0.25,0.25,0.25],"mass":1,"friction":0.04}],
        "goal":{"entity_id":2,"position":[0,30,0],"radius":0.5}})";
    Sim sim(writeTemp("friction.spatial.json", text));
    ASSERT_TRUE(sim) << api().lastError();
    // The box starts with its underside exactly on the floor at y 0. These substeps let the
    // contact settle before the slide begins.
    ASSERT_EQ(api().step(sim.get(), 4, 0, nullptr), 0);
    const SVSpatialAction push = impulse(2, 4.0f, 0.0f, 0.0f);
    ASSERT_EQ(api().applyAction(sim.get(), &push), 0);
    // 400 substeps are far more than the slide needs, which is about 4 / (0.2 * 10) = 2 s, and
    // with the first 4 they stay below the limit of 1000. The goal at y 30 is out of reach, so the
    // episode cannot end early.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(api().step(sim.get(), 4, 0, nullptr), 0);
    }
    EXPECT_NEAR(state(sim.get(), 1).position[0], 4.08f, 0.5f);
}

TEST(SpatialEpisode, FailedPhysicsUpdateNeedsAReset)
{
    // 256 boxes piled on one point: far more touching pairs than contact capacity.
    Sim sim(writeTemp("pile.spatial.json", pileScene(256, 0.0f)));
    ASSERT_TRUE(sim) << api().lastError();
    const uint64_t initial = stateHash(sim.get());
    auto fb = record<SVSpatialStepFeedback>();
    EXPECT_EQ(api().step(sim.get(), 2, 0, &fb), -3);
    EXPECT_STREQ(api().lastError(), "Jolt update capacity exceeded; reset required");
    EXPECT_EQ(fb.tick, 0u); // not written on failure
    // The stored feedback and the hash still describe the state before the failed call, so no
    // partly advanced tick becomes visible.
    const SVSpatialStepFeedback stored = feedback(sim.get());
    EXPECT_EQ(stored.tick, 0u);
    EXPECT_EQ(stored.done, 0u);
    EXPECT_EQ(stateHash(sim.get()), initial);

    // The world is out of step with the states: steps and actions keep failing.
    const SVSpatialAction push = impulse(5, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(api().step(sim.get(), 1, 0, nullptr), -3);
    EXPECT_STREQ(api().lastError(), "Jolt update capacity exceeded; reset required");
    EXPECT_EQ(api().applyAction(sim.get(), &push), -3);
    EXPECT_EQ(feedback(sim.get()).tick, 0u);
    EXPECT_EQ(stateHash(sim.get()), initial);

    // Reset is the way out of the failed state: it restores the initial hash, and the same push
    // that was refused above is accepted.
    ASSERT_EQ(api().reset(sim.get(), 0), 0);
    EXPECT_EQ(stateHash(sim.get()), initial);
    EXPECT_EQ(api().applyAction(sim.get(), &push), 0);
}

TEST(SpatialEpisode, SpreadPileStepsNormally)
{
    // The counterpart of the failing pile: the box count is again 256 and only the second argument
    // differs, so the number of boxes alone does not exceed the capacity.
    Sim sim(writeTemp("spread.spatial.json", pileScene(256, 1.0f)));
    ASSERT_TRUE(sim) << api().lastError();
    EXPECT_EQ(api().step(sim.get(), 4, 0, nullptr), 0) << api().lastError();
    EXPECT_EQ(entities(sim.get()).count, 256u);
}

} // namespace
