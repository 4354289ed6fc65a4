/*
 * Checks two building blocks, a piecewise linear curve and a table that switches off collisions
 * between sub-groups of one body group. The curve is tested on plain numbers. The table is
 * attached to a world with overlapping boxes, where pairs that still collide are seen to move
 * apart.
 */
#include "Physics/Backend/BackendWorld.h"
#include "Physics/Backend/Vehicle.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Solvarin::PhysicsBackend;

TEST(BackendCurves, PiecewiseLinearHoldingTheEndValues)
{
    // At 0.03, halfway to 0.06, the value is half of 1.2; at 0.13, halfway between 1.2 and 1.0, it
    // is 1.1.
    const std::vector<CurvePoint> curve {{0.0f, 0.0f}, {0.06f, 1.2f}, {0.2f, 1.0f}};
    struct Case {
        float x;
        float y;
    };
    for (const Case c : {Case {-1.0f, 0.0f}, Case {0.0f, 0.0f}, Case {0.03f, 0.6f}, Case {0.06f, 1.2f},
             Case {0.13f, 1.1f}, Case {0.2f, 1.0f}, Case {5.0f, 1.0f}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(evaluateCurve(curve, c.x), c.y, 1e-5f);
    }
    EXPECT_EQ(evaluateCurve({}, 0.5f), 0.0f);
    EXPECT_EQ(evaluateCurve({{1.0f, 2.0f}, {1.0f, 3.0f}}, 1.0f), 2.0f) << "a vertical step takes its first point";
}

TEST(BackendGroups, PairTableKeepsDisabledSubGroupsOfOneGroupApart)
{
    // Three overlapping boxes of group 40: sub-group 1 may touch neither other, 0 and 2 may.
    WorldSettings settings;
    BackendWorld world(settings);
    auto table = std::make_shared<GroupPairTable>(3);
    // The order of the two numbers doesn't matter: disabled(0, 1) below finds this entry.
    table->disable(1, 0);
    table->disable(2, 1);
    world.setGroupPairTable(40, table);
    std::vector<BodyId> ids;
    for (uint32_t i = 0; i < 3; ++i) {
        BodySettings s;
        s.position = {i == 2 ? 0.6f : 0.0f, i == 1 ? 5.5f : 5.0f, 0};
        s.groupId = 40;
        s.subGroupId = i;
        s.allowSleeping = false;
        ids.push_back(*world.createBody(s, true));
    }
    EXPECT_TRUE(table->disabled(0, 1));
    EXPECT_FALSE(table->disabled(0, 2));
    EXPECT_FALSE(table->disabled(0, 7)) << "outside the table";
    world.setGravity({0, 0, 0});
    for (int i = 0; i < 10; ++i)
        world.update(1.0f / 60.0f);
    // Overlaps are pushed apart: only the enabled pair moved.
    EXPECT_EQ(world.state(ids[1]).position.y, 5.5f);
    EXPECT_GT(world.state(ids[2]).position.x, 0.6f);
    // Passing null detaches the table, so the same overlap now pushes box 1 upwards.
    world.setGroupPairTable(40, nullptr);
    for (int i = 0; i < 10; ++i)
        world.update(1.0f / 60.0f);
    EXPECT_GT(world.state(ids[1]).position.y, 5.5f) << "without the table the pair collides";
}
