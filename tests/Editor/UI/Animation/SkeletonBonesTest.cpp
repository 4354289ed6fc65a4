/*
 * Follows a skeleton answer from JSON to rows, and from rows to the bones of a two-bone IK chain.
 * skeletonBonesFromInfo reads the records, flattenBones turns their parent links into a
 * depth-first list, and filterBones narrows it by name. IKInfo looks its role names up in such a
 * list, while detectIKChain picks root, middle and end from it by name. Most cases stand in tables
 * and are compared as short texts.
 */
#include "UI/Animation/SkeletonBones.h"
#include "UI/Animation/TwoBoneIK.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// Writes one dot per level of depth, then the name and the index, so "..A11#5" is bone 5 two
// levels below its root.
std::vector<std::string> skRows(const std::vector<BoneEntry>& rows)
{
    std::vector<std::string> out;
    for (const BoneEntry& r : rows)
        out.push_back(std::string(size_t(r.depth), '.') + r.name + "#" + std::to_string(r.index));
    return out;
}

// Gives each bone its list position as index and depth 0, so the detection cases differ only in
// names and order.
std::vector<BoneEntry> skChain(const std::vector<std::string>& names)
{
    std::vector<BoneEntry> bones;
    for (size_t i = 0; i < names.size(); ++i)
        bones.push_back({int64_t(i), names[i], 0});
    return bones;
}

TEST(SkeletonBones, AnswerElementsKeepDefaults)
{
    // Of five elements three survive. A missing index or the text "1" drops the element, a missing
    // name becomes "Bone", and a missing parent makes the bone a root.
    const auto bones = skeletonBonesFromInfo({{"rootIndex", 0},
        {"bones", {{{"index", 0}, {"name", "Hips"}, {"parent", -1}}, {{"name", "NoIndex"}, {"parent", 0}},
                      {{"index", "1"}, {"name", "TextIndex"}}, {{"index", 2}, {"parent", 0}}, {{"index", 3}, {"name", "Free"}}}}});
    ASSERT_TRUE(bones);
    EXPECT_EQ(skRows(flattenBones(*bones)), (std::vector<std::string> {"Hips#0", ".Bone#2", "Free#3"}));
    EXPECT_FALSE(skeletonBonesFromInfo(json::object()));
    EXPECT_FALSE(skeletonBonesFromInfo({{"bones", 3}}));
    // One element that is no object refuses the whole answer, unlike an object with a bad index,
    // which is merely skipped.
    EXPECT_FALSE(skeletonBonesFromInfo({{"bones", {1}}}));
}

TEST(SkeletonBones, TreeOrderWithEachIndexVisitedOnce)
{
    // In these cases a parent of -1 starts a tree, and a bone that cannot be reached from such a
    // root is left out, which is why the self parent gives no rows. Each branch is finished before
    // the next: A, A1, A11, A2, then B. When an index repeats, the first bone visited takes it, so
    // Arm hides Twin and the second -5 is dropped.
    const struct {
        const char* name;
        std::vector<BoneInfo> bones;
        std::vector<std::string> rows;
    } cases[] = {
        {"two roots, first tree first",
            {{0, "A", -1}, {1, "B", -1}, {2, "A1", 0}, {3, "B1", 1}, {4, "A2", 0}, {5, "A11", 2}},
            {"A#0", ".A1#2", "..A11#5", ".A2#4", "B#1", ".B1#3"}},
        {"orphan and its descendants left out", {{0, "Root", -1}, {1, "Orphan", 9}, {2, "Below", 1}}, {"Root#0"}},
        {"a parent loop has no root", {{0, "Root", -1}, {1, "L1", 2}, {2, "L2", 1}}, {"Root#0"}},
        {"a self parent", {{0, "Self", 0}}, {}},
        {"a repeated index is listed once",
            {{0, "Root", -1}, {1, "Arm", 0}, {1, "Twin", 0}, {2, "Hand", 1}},
            {"Root#0", ".Arm#1", "..Hand#2"}},
        {"a repeated index closing a loop",
            {{0, "Root", -1}, {1, "Mid", 0}, {0, "Again", 1}},
            {"Root#0", ".Mid#1"}},
        // Sparse and negative indices take the hashed path.
        {"sparse indices", {{900000, "Root", -1}, {-5, "Neg", 900000}, {7, "Child", 900000}, {-5, "Twin", 7}},
            {"Root#900000", ".Neg#-5", ".Child#7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skRows(flattenBones(c.bones)), c.rows);
    }
    // A long chain does not exhaust the stack.
    std::vector<BoneInfo> chain;
    // Bone 0 gets parent -1 and becomes the root. Each later bone hangs from the one before it, so
    // its depth equals its index and the last one is at 199999.
    for (int64_t i = 0; i < 200000; ++i)
        chain.push_back({i, "b", i - 1});
    const auto rows = flattenBones(chain);
    ASSERT_EQ(rows.size(), chain.size());
    EXPECT_EQ(rows.back().depth, 199999);
}

TEST(SkeletonBones, FilterTrimsAndIgnoresCase)
{
    const std::vector<BoneEntry> bones {{0, "Hips", 0}, {1, "UpperArm_L", 1}, {2, "lowerarm_r", 2}, {3, "ARMATURE", 0}};
    // Matches keep the depth and index they had in the full tree, even though their parent Hips is
    // filtered out.
    EXPECT_EQ(skRows(filterBones(bones, "  arm \n")), (std::vector<std::string> {".UpperArm_L#1", "..lowerarm_r#2", "ARMATURE#3"}));
    EXPECT_EQ(filterBones(bones, "   ").size(), 4u);
    EXPECT_TRUE(filterBones(bones, "leg").empty());
}

TEST(TwoBoneIKInfo, InfoReadIndicesAndBadges)
{
    // Index 0 holds a bone that is really named "-", the same text that stands for an unset role.
    const std::vector<BoneEntry> bones {{0, "-", 0}, {4, "Shoulder", 1}, {5, "Elbow", 2}, {6, "Shoulder", 1}};
    // The number given for "mid" falls back to "-", a target of two numbers is refused as a whole,
    // and an offset of four keeps its first three.
    const IKInfo ik = IKInfo::fromInfo({{"root", "Shoulder"}, {"mid", 3}, {"end", "-"}, {"target", {1, 2}},
                                           {"targetOffset", {0.5, 1, 2, 9}}, {"weight", 1.5}, {"world", false},
                                           {"targetEntityUUID", "u"}, {"rightRoot", "X"}},
        bones);
    EXPECT_EQ(ik.rootIndex, 4); // the first of two equal names
    EXPECT_EQ(ik.midName, "-");
    // The placeholder is looked up like any other name, so here an unset role finds bone 0.
    EXPECT_EQ(ik.midIndex, 0);
    EXPECT_EQ(ik.endIndex, 0);
    EXPECT_EQ(ik.badge(0), "Mid"); // "-" is every "-" role's bone; the first badge shows
    EXPECT_EQ(ik.badge(4), "Root");
    EXPECT_EQ(ik.badge(6), "");
    EXPECT_EQ(ik.target, (std::array<float, 3> {0, 0, 0}));
    EXPECT_EQ(ik.targetOffset, (std::array<float, 3> {0.5f, 1, 2}));
    // Only the End role changes. The rest is written from the values as read, so the refused
    // target goes out as zeros and the unknown "rightRoot" is gone.
    EXPECT_EQ(ik.recordWithBone(IKRole::End, "Hand"),
        (json {{"root", "Shoulder"}, {"mid", "-"}, {"end", "Hand"}, {"target", {0.0, 0.0, 0.0}},
            {"targetEntityUUID", "u"}, {"targetOffset", {0.5, 1.0, 2.0}}, {"world", false}, {"weight", 1.5}}));

    const IKInfo none = IKInfo::fromInfo(json::object(), bones);
    EXPECT_EQ(none.rootName, "-");
    EXPECT_EQ(none.rootIndex, 0);
    // With no bones to search, an unset role keeps index -1. Asking for the badge of -1 then
    // matches the root role first, while bone 0 matches nothing.
    EXPECT_EQ(IKInfo::fromInfo(json::object(), {}).badge(-1), "Root");
    EXPECT_EQ(IKInfo::fromInfo(json::object(), {}).badge(0), "");
    EXPECT_EQ(none.recordWithBone(IKRole::Mid, "Elbow")["root"], "-");
    EXPECT_EQ(none.recordWithBone(IKRole::Mid, "Elbow")["weight"], 1.0);
    EXPECT_TRUE(none.recordWithBone(IKRole::Mid, "Elbow")["world"].get<bool>());
}

TEST(TwoBoneIKInfo, AutoDetectByNames)
{
    const auto arms = skChain({"Hips", "Spine", "Shoulder_L", "UpperArm_L", "LowerArm_L", "Hand_L", "Shoulder_R",
        "UpperArm_R", "LowerArm_R", "Hand_R"});
    const auto legs = skChain({"Thigh_L", "Calf_L", "Foot_L", "Thigh_R", "Calf_R", "Foot_R"});
    using Chain = std::array<std::string, 3>;
    // A role takes a bone by name pattern and side marker, and one role without a match gives no
    // chain at all. On the right arm "shoulder_l" contains "r_" and stands before Shoulder_R, so
    // it becomes the root. Names without markers are still found, as Arm, Forearm and Wrist show.
    const struct {
        const char* name;
        std::vector<BoneEntry> bones;
        IKSide side;
        IKChain chain;
        std::optional<Chain> expected;
    } cases[] = {
        {"left arm", arms, IKSide::Left, IKChain::Arm, Chain {"Shoulder_L", "LowerArm_L", "Hand_L"}},
        // shoulder_l holds the right marker "r_".
        {"right arm", arms, IKSide::Right, IKChain::Arm, Chain {"Shoulder_L", "LowerArm_R", "Hand_R"}},
        {"left leg", legs, IKSide::Left, IKChain::Leg, Chain {"Thigh_L", "Calf_L", "Foot_L"}},
        {"right leg", legs, IKSide::Right, IKChain::Leg, Chain {"Thigh_R", "Calf_R", "Foot_R"}},
        {"no middle bone", skChain({"LeftUpLeg", "LeftLeg", "LeftFoot"}), IKSide::Left, IKChain::Leg, std::nullopt},
        {"no markers", skChain({"Arm", "Forearm", "Wrist"}), IKSide::Right, IKChain::Arm, Chain {"Arm", "Forearm", "Wrist"}},
        {"empty", {}, IKSide::Left, IKChain::Arm, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectIKChain(c.bones, c.side, c.chain), c.expected);
    }
    // The list order decides, not the pattern order.
    EXPECT_EQ(findMatch({"Shoulder", "UpperArm"}, ikRootPatterns(IKChain::Arm)), "Shoulder");
}

} // namespace
