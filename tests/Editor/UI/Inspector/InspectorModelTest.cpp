/*
 * Drives the inspector's models without a window: JSON answers go in, and the resulting snapshots,
 * section lists, slider positions, bridge calls and panel states are compared with tables of
 * expected values. An "info" object becomes an InspectorEntitySnapshot, from which the chips,
 * sections, badges and quick-add choices are derived. The transform and panel models instead read
 * through a FakeEditorBridge, which records calls as text and can hold answers back. Time moves
 * only by hand there: advance lets poll timers come due and drain delivers what is queued, so a
 * check placed before the drain sees the older state. Taking the calls also empties the record, so
 * each take covers just what happened since the one before.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "UI/Inspector/InspectorFieldFormat.h"
#include "UI/Inspector/InspectorOverviewModel.h"
#include "UI/Inspector/InspectorPanelModel.h"
#include "UI/Inspector/InspectorQuickAddAction.h"
#include "UI/Inspector/InspectorSectionRegistry.h"
#include "UI/Inspector/InspectorTransformModel.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
using Calls = std::vector<std::string>;
using Ids = std::vector<std::string>;

namespace {

// Takes the inner object that an answer carries under "info", not the whole answer. The uuid is
// fixed, so two snapshots made here differ only through info and count, which the equality checks
// below rely on.
InspectorEntitySnapshot snapshotOf(json info, int64_t count = 1)
{
    EntityInfo entity;
    entity.uuid = "e1";
    return InspectorEntitySnapshot::make(entity, count, info);
}

Ids chipIds(const InspectorEntitySnapshot& s)
{
    Ids out;
    for (const InspectorComponentChip& chip : s.componentChips())
        out.push_back(chip.id);
    return out;
}

/// "id" or "id*" for a section that starts expanded, with "[badge]" when it has one.
Ids sectionsOf(const InspectorEntitySnapshot& s, size_t selected)
{
    Ids out;
    // The star goes before the badge, so a physics section that starts open and has a badge reads
    // "physics*[Configured]".
    for (const InspectorSectionEntry& e : InspectorSectionRegistry::makeSections(s, selected))
        out.push_back(e.id + (e.startsExpanded ? "*" : "") + (e.badge ? "[" + *e.badge + "]" : ""));
    return out;
}

// Keeps the text after the six characters of "delta ", for example "a,b, position 0 2": the uuids,
// the kind, the axis and the amount. Calls of other kinds made since the last take are discarded
// with it, so take them first if a test needs both.
Calls deltas(FakeEditorBridge& bridge)
{
    Calls out;
    for (const std::string& call : bridge.takeCalls())
        if (call.rfind("delta ", 0) == 0)
            out.push_back(call.substr(6));
    return out;
}

/// The inspector reads among the calls since the last take (the editor state polls on its own too).
Calls reads(FakeEditorBridge& bridge)
{
    Calls out;
    for (const std::string& call : bridge.takeCalls())
        if (call.rfind("readInspector ", 0) == 0)
            out.push_back(call.substr(14));
    return out;
}

// "position" carries 9, 9, 9 as a decoy beside "localPosition". A model that read the wrong key
// would show nines, and the position checks would fail.
json transformAnswer(std::vector<float> position, std::vector<float> rotation, std::vector<float> scale)
{
    return {{"info", {{"position", {9, 9, 9}}, {"localPosition", position}, {"rotation", rotation}, {"scale", scale}}}};
}

} // namespace

TEST(InspectorReadback, EmptyKeysPassUnchangedAndTwoSectionsOfOneReaderApplyOnlyTheNewest)
{
    // Completions are stored instead of being run, so the test decides when each answer arrives.
    // The size of this list tells how many requests have really started.
    std::vector<std::pair<std::string, InspectorReadback::Completion>> reads;
    InspectorReadback reader([&](const std::string& uuid, const std::string& section, InspectorReadback::Completion done) {
        reads.emplace_back("[" + uuid + "][" + section + "]", std::move(done));
    });
    Ids applied;
    reader.read("", "", [&](const json&) { applied.push_back("empty"); });
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].first, "[][]");
    reads[0].second(json::object());
    EXPECT_EQ(applied, (Ids {"empty"}));
    // One reader alternating two sections: the older section's answer is dropped.
    reader.read("e", "flags", [&](const json&) { applied.push_back("flags"); });
    // This request waits, because the one for "flags" is still unanswered. Answering reads[1]
    // drops the "flags" result and starts the waiting request as reads[2], which is why the count
    // is three only after that answer.
    reader.read("e", "transform", [&](const json&) { applied.push_back("transform"); });
    reads[1].second(json::object());
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].first, "[e][transform]");
    reads[2].second(json::object());
    EXPECT_EQ(applied, (Ids {"empty", "transform"}));
    // The waiting request is in flight before the answer it waited behind is applied.
    size_t startedAtApply = 0;
    // Both requests name the same section, so the first answer is still applied although a newer
    // request waits behind it. Four reads have started by then and the waiting one makes five, so
    // the callback sees 5. Applying before starting the next read would show 4.
    reader.read("e", "transform", [&](const json&) { startedAtApply = reads.size(); });
    reader.read("e", "transform", [&](const json&) {});
    reads[3].second(json::object());
    EXPECT_EQ(startedAtApply, 5u);
}

// Covers how an info object turns into flags, and flags into chips. The material chip gives way to
// a light, a volume effect, a visibility cell or a decal, and a light also removes the physics
// chip. The installed count is not the number of chips.
TEST(InspectorEntitySnapshot, FlagsChipsAndCount)
{
    struct Case {
        const char* label;
        json info;
        int64_t count;
        Ids chips;
        int installed;
    };
    // The last column shows how the count differs from the chips. An empty answer lists four chips
    // but counts 2, since physics and audio are offered while inactive. Two selected entities add
    // an hlod chip and still count 2. A light with a rigid body shows no physics chip, yet counts
    // 3.
    const Case cases[] = {
        {"empty answer", json::object(), 1, {"transform", "material", "physics", "audio"}, 2},
        {"light with rigid body", {{"light", 1}, {"rigidbody", 1}}, 1, {"transform", "audio", "light"}, 3},
        {"volume effect alone", {{"volumeEffect", 1}}, 1, {"transform", "volume", "physics", "audio"}, 2},
        {"cell and portal", {{"visibilityCell", 1}, {"visibilityPortal", true}}, 1,
            {"transform", "physics", "audio", "visibility"}, 2},
        {"two selected", json::object(), 2, {"transform", "material", "physics", "audio", "hlod"}, 2},
        {"everything else", {{"animation", 1}, {"ikConstraint", 1}, {"decal", 1}, {"audioReverbZone", 1}}, 1,
            {"transform", "physics", "audio", "animation", "handIK", "decal"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const InspectorEntitySnapshot s = snapshotOf(c.info, c.count);
        EXPECT_EQ(chipIds(s), c.chips);
        EXPECT_EQ(s.installedComponentCount(), c.installed);
    }
    const auto chips = snapshotOf(json::object()).componentChips();
    EXPECT_FALSE(chips[2].isActive); // physics
    EXPECT_FALSE(chips[3].isActive); // audio
    // A cell and a portal share one chip at index 3, after transform, physics and audio. When both
    // flags are set, the cell decides the title.
    EXPECT_EQ(snapshotOf({{"visibilityCell", 1}, {"visibilityPortal", 1}}).componentChips()[3].title, "Visibility Cell");
    EXPECT_EQ(snapshotOf({{"visibilityPortal", 1}}).componentChips()[3].title, "Visibility Portal");
    // Index 3 is the audio chip here. A zero under "reverb" must not hide the zone reported under
    // "audioReverbZone".
    EXPECT_TRUE(snapshotOf({{"reverb", 0}, {"audioReverbZone", 1}}).componentChips()[3].isActive);

    // Any non-zero number (the bridge's true among them) sets a flag; text, null, objects and zero do not.
    const std::pair<json, bool> values[] = {{1, true}, {2.5, true}, {-1, true}, {true, true}, {0, false}, {0.0, false}, {false, false},
        {"true", false}, {nullptr, false}, {json::object(), false}, {json::array({1}), false}};
    for (const auto& [value, set] : values) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(snapshotOf({{"collider", value}}).hasCollider, set);
    }
    // Each key reaches its own flag.
    const std::pair<const char*, bool InspectorEntitySnapshot::*> keys[] = {{"light", &InspectorEntitySnapshot::hasLight},
        {"door", &InspectorEntitySnapshot::hasDoor}, {"inventory", &InspectorEntitySnapshot::hasInventory},
        {"health", &InspectorEntitySnapshot::hasHealth},
        {"interactionController", &InspectorEntitySnapshot::hasInteractionController},
        {"characterController", &InspectorEntitySnapshot::hasCharacterController},
        {"firstPersonController", &InspectorEntitySnapshot::hasFirstPersonController},
        {"thirdPersonController", &InspectorEntitySnapshot::hasThirdPersonController},
        {"boneAttachment", &InspectorEntitySnapshot::hasBoneAttachment},
        {"audioSource", &InspectorEntitySnapshot::hasAudioSource}};
    // The member pointer ties each key to one flag, so two swapped keys fail under the name of the
    // key. The equality checks matter beyond this test: the panel model publishes nothing when an
    // equal answer arrives, so a flag left out of the comparison could change without the view
    // hearing of it.
    for (const auto& [key, member] : keys) {
        SCOPED_TRACE(key);
        const InspectorEntitySnapshot s = snapshotOf({{key, 1}});
        EXPECT_TRUE(s.*member);
        EXPECT_EQ(s, snapshotOf({{key, 1}}));
        EXPECT_NE(s, snapshotOf(json::object()));
    }
    // The selection count takes part in equality, so a second selected entity makes a different
    // snapshot even when the flags stay the same.
    EXPECT_NE(snapshotOf(json::object(), 1), snapshotOf(json::object(), 2));
}

TEST(InspectorSectionRegistry, RowsOrderGatingAndStartingState)
{
    // This is the full order of sections. The lists made for a selection below are subsets of it
    // in the same order.
    EXPECT_EQ(InspectorSectionRegistry::allSectionIds(),
        (Ids {"transform", "volume", "hlod", "material", "projectShader", "physics", "audio", "animation", "handIK",
            "decal", "light", "nativeProperties"}));
    struct Case {
        const char* label;
        json info;
        size_t selected;
        Ids sections;
    };
    // Two rules meet in these rows: which sections exist and which start open. A light removes
    // material, projectShader and physics even when a rigid body is present, while a decal removes
    // only the first two. Material, physics and audio open by themselves only with exactly one
    // entity selected: with two, a configured physics section stays closed, whereas a volume
    // section still opens.
    const Case cases[] = {
        {"plain entity", json::object(), 1,
            {"transform*", "material*", "projectShader", "physics[Available]", "audio[Empty]", "nativeProperties"}},
        {"with rigid body", {{"rigidbody", 1}}, 1,
            {"transform*", "material*", "projectShader", "physics*[Configured]", "audio[Empty]", "nativeProperties"}},
        {"with light", {{"light", 1}, {"rigidbody", 1}, {"audioSource", 1}}, 1,
            {"transform*", "audio*[Mounted]", "light*", "nativeProperties"}},
        {"decal without light", {{"decal", 1}}, 1,
            {"transform*", "physics[Available]", "audio[Empty]", "decal*", "nativeProperties"}},
        {"two selected", {{"rigidbody", 1}, {"audioSource", 1}}, 2,
            {"transform*", "hlod", "material", "projectShader", "physics[Configured]", "audio[Mounted]",
                "nativeProperties"}},
        {"two selected with volume", {{"volumeEffect", 1}}, 2,
            {"transform*", "volume*", "hlod", "physics[Available]", "audio[Empty]", "nativeProperties"}},
        {"hand IK without animation", {{"ikConstraint", 1}}, 1,
            {"transform*", "material*", "projectShader", "physics[Available]", "audio[Empty]", "handIK*[Configured]",
                "nativeProperties"}},
        {"nothing selected", {{"animation", 1}}, 0,
            {"transform*", "material", "projectShader", "physics[Available]", "audio[Empty]", "animation*",
                "nativeProperties"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The snapshot is always made with a count of 1, so the hlod section and the closed
        // sections in the rows for two entities come from the selected argument alone.
        EXPECT_EQ(sectionsOf(snapshotOf(c.info, 1), c.selected), c.sections);
    }
    const auto entries = InspectorSectionRegistry::makeSections(snapshotOf(json::object()), 1);
    EXPECT_EQ(entries[0], (InspectorSectionEntry {"transform", "Transform", "move.3d", "Local position, rotation and scale",
                              InspectorTint::AccentBlue, std::nullopt, true}));
    EXPECT_EQ(entries.back().title, "Native Components");
}

TEST(InspectorFieldFormat, ReadOutsParsingAndSliderSteps)
{
    using namespace InspectorFieldFormat;
    EXPECT_EQ(sliderText(0.006f), "0.01");
    // Rounding to two decimals keeps the sign, so a small negative value reads as minus zero.
    EXPECT_EQ(sliderText(-0.004f), "-0.00");
    EXPECT_EQ(sliderText(150.0f), "150.00");
    EXPECT_EQ(axisText(1.0f), "1.000");
    EXPECT_EQ(axisText(-2.5f), "-2.500");
    // The whole text has to be one finite number. A leading plus and an exponent are accepted;
    // spaces at either end, a decimal comma, nan, inf and a value too large for a float such as
    // 1e99 give no value.
    const std::pair<const char*, std::optional<float>> texts[] = {{"2.5", 2.5f}, {"-3", -3.0f}, {"+4", 4.0f},
        {"1e2", 100.0f}, {"abc", std::nullopt}, {" 2", std::nullopt}, {"2 ", std::nullopt}, {"", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt}, {"1e99", std::nullopt},
        {"2,5", std::nullopt}};
    for (const auto& [text, value] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseAxisText(text), value);
    }
    // Range 0..2, step 0.5: only multiples of the step, clamped to the ends.
    const SliderSteps steps {0.0f, 2.0f, 0.5f};
    EXPECT_EQ(steps.lastIndex(), 4);
    std::vector<float> written;
    // Starts at index 2, since 1.0 is two steps of 0.5 above 0, and deliberately runs one past the
    // last index. Index 5 would be 2.5 and is clamped to 2.0, hence the repeated last value.
    for (int i = steps.indexOf(1.0f); i <= steps.lastIndex() + 1; ++i)
        written.push_back(steps.valueAt(i));
    EXPECT_EQ(written, (std::vector<float> {1.0f, 1.5f, 2.0f, 2.0f}));
    EXPECT_EQ(steps.indexOf(150.0f), 4);
    // 0.74 lies 1.48 steps above the lower end and lands on index 1. The values before and after
    // it are outside the range and land on its ends.
    EXPECT_EQ(steps.indexOf(0.74f), 1);
    EXPECT_EQ(steps.indexOf(-3.0f), 0);
    EXPECT_EQ((SliderSteps {-100.0f, 100.0f, 0.01f}).lastIndex(), 20000);
}

// A float step of 0.05 or 0.1 holds a little more than its decimal: every row still reaches the top of its range.
TEST(InspectorFieldFormat, EverySliderRowReachesTheTopOfItsRange)
{
    // The first row shows the problem: 5.5 divided by the float nearest 0.05 comes out just below
    // 110, so plain truncation would give 109 and the slider would stop at 5.95. The allowance
    // grows with the number of steps, about a millionth for each. Over two steps, a shortfall of
    // half a millionth therefore still counts as 2, while three millionths gives 1.
    const struct {
        const char* row;
        SliderSteps steps;
        int last;
        float top;
        float beforeTop;
    } rows[] = {
        {"Use Distance, Nearby Search", {0.5f, 6.0f, 0.05f}, 110, 6.0f, 5.95f},
        {"reverb Size X and Z", {0.1f, 100.0f, 0.1f}, 999, 100.0f, 99.9f},
        {"reverb Size Y", {0.1f, 30.0f, 0.1f}, 299, 30.0f, 29.9f},
        {"reverb Center", {-25.0f, 25.0f, 0.1f}, 500, 25.0f, 24.9f},
        {"reverb Blend Distance", {0.0f, 15.0f, 0.05f}, 300, 15.0f, 14.95f},
        {"reverb Fade Time", {0.05f, 5.0f, 0.05f}, 99, 5.0f, 4.95f},
        {"reverb Priority", {-10.0f, 10.0f, 1.0f}, 20, 10.0f, 9.0f},
        {"Mass", {0.1f, 200.0f, 0.1f}, 1999, 200.0f, 199.9f},
        {"collider Height", {0.1f, 20.0f, 0.05f}, 398, 20.0f, 19.95f},
        {"collider Radius", {0.01f, 10.0f, 0.01f}, 999, 10.0f, 9.99f},
        {"Friction", {0.0f, 2.0f, 0.01f}, 200, 2.0f, 1.99f},
        {"bone attachment stability", {0.0f, 1.0f, 0.05f}, 20, 1.0f, 0.95f},
        {"IK Weight", {0.0f, 1.0f, 0.01f}, 100, 1.0f, 0.99f},
        {"Max Health", {1.0f, 500.0f, 1.0f}, 499, 500.0f, 499.0f},
        // Not a whole number of steps: the last position is the last whole step below the top.
        {"a range a part of a step past the last", {0.0f, 1.04f, 0.1f}, 10, 1.0f, 0.9f},
        {"half a step past the last", {0.0f, 0.95f, 0.1f}, 9, 0.9f, 0.8f},
        {"a ten-thousandth of a step short of the top", {0.0f, 0.99999f, 0.1f}, 9, 0.9f, 0.8f},
        // Short of two steps by a millionth of each or less: the rounding of the decimals; by more: a part.
        {"half a millionth of two steps short", {0.0f, 1.9999995f, 1.0f}, 2, 1.9999995f, 1.0f},
        {"three millionths of two steps short", {0.0f, 1.999997f, 1.0f}, 1, 1.0f, 0.0f},
        {"Current Health under a fractional maximum", {0.0f, 137.3f, 1.0f}, 137, 137.0f, 136.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(r.steps.lastIndex(), r.last);
        // The lower end is compared exactly, because index 0 and anything below it must return the
        // bound itself. The other positions are products of a float step and are compared with a
        // small tolerance.
        EXPECT_EQ(r.steps.valueAt(0), r.steps.lower);
        EXPECT_EQ(r.steps.valueAt(-1), r.steps.lower);
        EXPECT_FLOAT_EQ(r.steps.valueAt(r.last), r.top);
        EXPECT_FLOAT_EQ(r.steps.valueAt(r.last + 1), r.top);
        EXPECT_FLOAT_EQ(r.steps.valueAt(r.last - 1), r.beforeTop);
        // An exact upper bound in spite of the tolerance above: a step slightly larger than its
        // decimal must not push the last position past the range.
        EXPECT_LE(r.steps.valueAt(r.last), r.steps.upper);
        // The upper end maps to the last index even when it is not a whole step. With a range of 0
        // to 0.95 and a step of 0.1 it lies 9.5 steps up, and the answer must still be 9, not a
        // tenth position that does not exist.
        EXPECT_EQ(r.steps.indexOf(r.steps.upper), r.last);
        EXPECT_EQ(r.steps.indexOf(r.top), r.last);
        // Turning a value back into its index has to undo valueAt, otherwise a slider would move
        // by a step just from being shown again. The quotient may land slightly under the whole
        // number, so it cannot simply be cut off.
        EXPECT_EQ(r.steps.indexOf(r.beforeTop), r.last - 1);
        EXPECT_EQ(InspectorFieldFormat::sliderText(r.steps.valueAt(r.last)),
            InspectorFieldFormat::sliderText(r.top));
    }
    // Ranges no slider can hold and steps that are not positive give one position.
    EXPECT_EQ((SliderSteps {-1e30f, 1e30f, 1e-30f}).lastIndex(), 1000000000);
    // With a zero step, or an upper end below the lower one, index 0 is the only position.
    EXPECT_EQ((SliderSteps {0.0f, 1.0f, 0.0f}).lastIndex(), 0);
    EXPECT_EQ((SliderSteps {2.0f, 1.0f, 0.1f}).lastIndex(), 0);
}

// Runs each case through both entry points: editVectorComponent, which also updates the list it is
// given, and sendTransformDelta, which reports whether anything was sent. A refused edit must
// leave no call in the bridge's record.
TEST(VectorField, DeltasGoToEverySelectedEntityOnlyAboveTheThreshold)
{
    FakeEditorBridge bridge;
    const std::set<std::string> two {"b", "a"};
    struct Case {
        const char* label;
        std::vector<float> values;
        int index;
        float typed;
        std::set<std::string> selected;
        InspectorTransformKind kind;
        Calls sent;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The amount sent is the typed value minus the old one, so 1 to 3 sends 2 to both entities and
    // keeps the distance between them. The set sorts its uuids, which is why "b", "a" is sent as
    // a,b. The threshold lies between the two small cases: a difference of about 0.000001 is
    // dropped and 0.00002 is sent. Lists without three components are refused even when the edited
    // axis exists.
    const Case cases[] = {
        {"both move by the same delta", {1, 0, 0}, 0, 3.0f, two, InspectorTransformKind::Position, {"a,b, position 0 2"}},
        {"rotation axis 1", {0, 0, 0}, 1, 90.0f, {"a"}, InspectorTransformKind::Rotation, {"a, rotation 1 90"}},
        {"scale axis 2", {1, 1, 1}, 2, 0.5f, {"a"}, InspectorTransformKind::Scale, {"a, scale 2 -0.5"}},
        {"same value", {1, 0, 0}, 0, 1.0f, two, InspectorTransformKind::Position, {}},
        {"below the threshold", {1, 0, 0}, 0, 1.000001f, two, InspectorTransformKind::Position, {}},
        {"just above the threshold", {0, 0, 0}, 0, 0.00002f, two, InspectorTransformKind::Position,
            {"a,b, position 0 2e-05"}},
        {"not finite", {1, 0, 0}, 0, nan, two, InspectorTransformKind::Position, {}},
        {"no selection", {1, 0, 0}, 0, 5.0f, {}, InspectorTransformKind::Position, {}},
        {"two components", {1, 0}, 0, 5.0f, two, InspectorTransformKind::Position, {}},
        {"empty list", {}, 0, 5.0f, two, InspectorTransformKind::Position, {}},
        {"axis out of range", {1, 0, 0}, 3, 5.0f, two, InspectorTransformKind::Position, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Works on a copy, because the edit writes the typed number into the list while the old
        // number is needed again for the second call.
        std::vector<float> values = c.values;
        editVectorComponent(bridge, values, c.index, c.typed, c.selected, c.kind);
        EXPECT_EQ(deltas(bridge), c.sent);
        // Sent again from the edited values, the delta says whether it went.
        const bool present = c.index >= 0 && size_t(c.index) < c.values.size();
        // Here the list already holds the new number and the old one is passed separately. In the
        // first case that is 3 against 1, giving the same delta of 2 as before. When the axis does
        // not exist there is no old number to look up, so zero stands in and the call must still
        // refuse.
        EXPECT_EQ(sendTransformDelta(bridge, values, c.index, present ? c.values[size_t(c.index)] : 0.0f, c.selected,
                      c.kind),
            !c.sent.empty());
        EXPECT_EQ(deltas(bridge), c.sent);
    }
    // The typed component stays in the view although nothing was sent.
    std::vector<float> values {1, 0, 0};
    editVectorComponent(bridge, values, 0, 1.000001f, two, InspectorTransformKind::Position);
    EXPECT_FLOAT_EQ(values[0], 1.000001f);
}

// Follows one model through its life: defaults before any read, polling while shown, partial and
// malformed answers, an edit, and hiding with a read in flight. The steps build on each other, so
// the values expected late in the test come from earlier answers.
TEST(InspectorTransformModel, ShowsDefaultsPollsWhileShownAndUnwrapsAngles)
{
    ModelFixture f;
    f.make();
    auto& answers = f.bridge.inspectorAnswers;
    // Counted after make, since the editor state may own timers of its own. The model must add
    // exactly one while shown and give it back when hidden.
    const size_t timers = f.scheduler.timerCount();
    InspectorTransformModel model(f.bridge, f.scheduler, {"b", "a"}, std::nullopt);
    EXPECT_EQ(model.values(InspectorTransformKind::Position), (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(model.values(InspectorTransformKind::Rotation), (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(model.values(InspectorTransformKind::Scale), (std::vector<float> {1, 1, 1}));
    // Constructing the model reads nothing; the first read comes with setShown.
    EXPECT_TRUE(reads(f.bridge).empty());

    answers["transform"] = transformAnswer({1, 2, 3}, {10, 179, -90}, {2, 2, 2});
    int changes = 0;
    model.onChanged = [&] { ++changes; };
    model.setShown(true);
    // Shown again while shown: still one timer and one read.
    model.setShown(true);
    EXPECT_EQ(f.scheduler.timerCount(), timers + 1);
    f.scheduler.drain();
    // Without a primary uuid the first selected one in string order is read.
    EXPECT_EQ(reads(f.bridge), (Calls {"a/transform"}));
    EXPECT_EQ(model.values(InspectorTransformKind::Position), (std::vector<float> {1, 2, 3}));
    EXPECT_EQ(model.values(InspectorTransformKind::Scale), (std::vector<float> {2, 2, 2}));
    EXPECT_EQ(changes, 1);

    // Ten reads a second while shown; an unchanged answer changes nothing.
    for (int tick = 0; tick < 10; ++tick) {
        // Each tick is drained before the next, so the answer has arrived by the time another read
        // is due. Ten ticks of 0.1 s then give ten separate reads.
        f.scheduler.advance(0.1);
        f.scheduler.drain();
    }
    EXPECT_EQ(reads(f.bridge), Calls(10, "a/transform"));
    EXPECT_EQ(changes, 1);

    // Each angle is moved by whole turns to the value nearest the one shown. 370 next to 10
    // becomes 10, -179 next to 179 becomes 181, and 200 next to -90 becomes -160. Without this an
    // angle would jump by a full turn while an entity rotates smoothly.
    answers["transform"] = transformAnswer({1, 2, 3}, {370, -179, 200}, {2, 2, 2});
    model.refresh();
    f.scheduler.drain();
    EXPECT_EQ(model.values(InspectorTransformKind::Rotation), (std::vector<float> {10, 181, -160}));

    // Short, missing and mistyped lists leave their rows; answers keep the rest.
    answers["transform"] = {{"info", {{"localPosition", {5, 5}}, {"rotation", {"x", 1, 2}}, {"scale", {4, 4, 4}}}}};
    // Each list is judged by itself: the two-number position and the rotation containing text are
    // ignored, while the valid scale from the same answer is applied.
    model.refresh();
    f.scheduler.drain();
    EXPECT_EQ(model.values(InspectorTransformKind::Position), (std::vector<float> {1, 2, 3}));
    EXPECT_EQ(model.values(InspectorTransformKind::Rotation), (std::vector<float> {10, 181, -160}));
    EXPECT_EQ(model.values(InspectorTransformKind::Scale), (std::vector<float> {4, 4, 4}));
    answers["transform"] = {{"info", "wrong kind"}};
    model.refresh();
    f.scheduler.drain();
    EXPECT_EQ(model.values(InspectorTransformKind::Scale), (std::vector<float> {4, 4, 4}));

    // Edits go to both selected entities, sorted.
    f.bridge.takeCalls();
    model.edit(InspectorTransformKind::Position, 0, 2.0f);
    EXPECT_EQ(deltas(f.bridge), (Calls {"a,b, position 0 1"}));

    // Hidden: no more reads, and an answer in flight is not applied.
    f.bridge.holdReads = true;
    model.refresh();
    model.setShown(false);
    answers["transform"] = transformAnswer({7, 7, 7}, {0, 0, 0}, {1, 1, 1});
    // Discards the read made by the refresh above, so the emptiness check below concerns only the
    // time after hiding. The second that follows is ten poll intervals long.
    f.bridge.takeCalls();
    f.scheduler.advance(1.0);
    f.scheduler.drain();
    EXPECT_TRUE(reads(f.bridge).empty());
    for (auto& held : f.bridge.heldReads)
        held();
    f.scheduler.drain();
    // The middle component is still the 2 from the first answer; a 7 would mean that the held
    // answer had reached the hidden model.
    EXPECT_EQ(model.values(InspectorTransformKind::Position)[1], 2.0f);
    EXPECT_EQ(f.scheduler.timerCount(), timers);
}

TEST(InspectorTransformModel, PrimaryTargetAndNoTarget)
{
    ModelFixture f;
    f.make();
    // The primary uuid wins although it is not among the selected ones. The second model has
    // neither a primary nor a selection, so its refresh reaches no bridge call, and a single read
    // remains for both.
    InspectorTransformModel primary(f.bridge, f.scheduler, {"a"}, std::string("z"));
    EXPECT_EQ(primary.target(), std::string("z"));
    primary.refresh();
    InspectorTransformModel none(f.bridge, f.scheduler, {}, std::nullopt);
    none.refresh();
    f.scheduler.drain();
    EXPECT_EQ(reads(f.bridge), (Calls {"z/transform"}));
}

// One rotation can be written as two triples: adding 180 to both outer angles and replacing the
// middle one, b, by 180 - b gives the same orientation. The model shows the triple the user typed
// and remembers the one the engine holds. The checks form a single sequence, since each read is
// matched against the angles shown before it.
TEST(InspectorTransformModel, AnglesReadAsTypedWhileTheyTurnAsTheEngineDoes)
{
    ModelFixture f;
    f.make();
    auto& answers = f.bridge.inspectorAnswers;
    InspectorTransformModel model(f.bridge, f.scheduler, {"a"}, std::nullopt);
    answers["transform"] = transformAnswer({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    model.setShown(true);
    f.scheduler.drain();
    f.bridge.takeCalls();
    // Plays one engine answer through refresh and drain and returns the angles then shown. Its
    // result depends on the previous state, so calls to it cannot be reordered.
    auto read = [&](std::vector<float> engine) {
        answers["transform"] = transformAnswer({0, 0, 0}, engine, {1, 1, 1});
        model.refresh();
        f.scheduler.drain();
        return model.values(InspectorTransformKind::Rotation);
    };

    // A typed yaw of 90 comes back as the engine's own triple for the same rotation.
    model.edit(InspectorTransformKind::Rotation, 1, 90.0f);
    EXPECT_EQ(deltas(f.bridge), (Calls {"a, rotation 1 90"}));
    EXPECT_EQ(read({180, 90, 180}), (std::vector<float> {0, 90, 0}));
    // The match allows for rounding: 89.99999 and a -180 in place of 180 still count as the typed
    // 0, 90, 0.
    EXPECT_EQ(read({-180, 89.99999f, 180}), (std::vector<float> {0, 90, 0}));
    // A rotation that differs, even by a tenth of a degree, is shown as read.
    EXPECT_EQ(read({180, 89.9f, 180}), (std::vector<float> {180, 89.9f, 180}));

    // Where the engine holds the other triple, a change of the middle angle is sent the other way round,
    // so the rotation turns as typed; the outer angles go as they are.
    EXPECT_EQ(read({0, 0, 0}), (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(read({10, 160, -170}), (std::vector<float> {10, 160, -170}));
    // From the shown 10, 160, -170 the other triple is 190, 20, 10, and 190 is the same angle as
    // -170. The engine's answer is therefore the same rotation and the shown numbers stay.
    EXPECT_EQ(read({-170, 20, 10}), (std::vector<float> {10, 160, -170}));
    f.bridge.takeCalls();
    // The shown middle angle falls by 10, from 160 to 150. The engine holds 20 for it and must
    // reach 180 - 150 = 30, so the delta sent is +10.
    model.edit(InspectorTransformKind::Rotation, 1, 150.0f);
    EXPECT_EQ(deltas(f.bridge), (Calls {"a, rotation 1 10"}));
    EXPECT_EQ(read({-170, 30, 10}), (std::vector<float> {10, 150, -170}));
    model.edit(InspectorTransformKind::Rotation, 0, 15.0f);
    EXPECT_EQ(deltas(f.bridge), (Calls {"a, rotation 0 5"}));
    // A change of the last angle goes as typed and is kept in the engine's triple, so the next change of the
    // middle angle, before any read, is still sent the other way round.
    model.edit(InspectorTransformKind::Rotation, 2, -160.0f);
    EXPECT_EQ(deltas(f.bridge), (Calls {"a, rotation 2 10"}));
    // The shown angle goes from 150 to 140 and the engine's from 30 to 40, so +10 is sent again.
    // Had the edits of the outer angles made the model forget the engine's triple, this would go
    // out as -10 and turn the entity the wrong way.
    model.edit(InspectorTransformKind::Rotation, 1, 140.0f);
    EXPECT_EQ(deltas(f.bridge), (Calls {"a, rotation 1 10"}));

    // An angle read exactly half a turn past a wrap of the shown one comes half a turn above it.
    EXPECT_EQ(read({0, 0, 0}), (std::vector<float> {0, 0, 0}));
    // 540 can be shown as 180 or as -180, both equally far from the shown 0. The tie goes upwards.
    EXPECT_EQ(read({540, 0, 0}), (std::vector<float> {180, 0, 0}));
    // Turns by one angle about two axes differ although their quaternions share w.
    EXPECT_EQ(read({10, 0, 0}), (std::vector<float> {10, 0, 0}));
    // Both turns have the cosine of 5 degrees as w. Comparing w alone would call them the same
    // rotation and leave 10, 0, 0 on screen.
    EXPECT_EQ(read({0, 10, 0}), (std::vector<float> {0, 10, 0}));
}

TEST(InspectorOverviewModel, RenameTrimmingBadgesAndSelectionLine)
{
    using namespace InspectorOverviewModel;
    struct Case {
        const char* draft;
        const char* draftAfter;
        std::optional<std::string> rename;
    };
    // The trimmed draft is compared with the current name, so "Crate " causes no rename. The field
    // keeps what was typed, spaces included, except for a blank draft, which falls back to the
    // current name.
    const Case cases[] = {
        {" \n\t ", "Crate", std::nullopt},
        {"Crate ", "Crate ", std::nullopt},
        {" Box", " Box", "Box"},
        {"Box\n", "Box\n", "Box"},
        {"Crate", "Crate", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draft);
        const RenameOutcome outcome = commitRename(c.draft, "Crate");
        EXPECT_EQ(outcome.draft, c.draftAfter);
        EXPECT_EQ(outcome.rename, c.rename);
    }
    EXPECT_EQ(selectionLine(3), "3 objects selected");
    EXPECT_EQ(tileIcon(1), "cube.fill");
    EXPECT_EQ(tileIcon(0), "cube.fill");
    EXPECT_EQ(tileIcon(2), "square.stack.3d.up.fill");

    InspectorPanelContext context;
    context.entity.uuid = "00ab12cd-34ef-5678";
    auto titles = [](const std::vector<InspectorMetaBadge>& badges) {
        Ids out;
        for (const InspectorMetaBadge& b : badges)
            out.push_back(b.title + "=" + b.value);
        return out;
    };
    // The uuid is cut to its first eight characters and put in upper case. The sections badge
    // reads 2 before any answer, the same number as the installed count of an empty answer.
    EXPECT_EQ(titles(badges(context, 1)), (Ids {"Entity=00AB12CD", "Sections=2"}));
    // An empty selection is shown like a single one; the selection badge replaces the entity badge
    // once several are selected.
    EXPECT_EQ(titles(badges(context, 0)), (Ids {"Entity=00AB12CD", "Sections=2"}));
    EXPECT_EQ(titles(badges(context, 3)), (Ids {"Selection=3", "Sections=2"}));
    context.snapshot = snapshotOf({{"audioReverbZone", 1}});
    EXPECT_EQ(titles(badges(context, 1)), (Ids {"Entity=00AB12CD", "Sections=3", "Sound=Ready"}));
    context.snapshot = snapshotOf({{"health", 1}});
    EXPECT_EQ(titles(badges(context, 1)), (Ids {"Entity=00AB12CD", "Sections=3", "Gameplay=Physics"}));
}

TEST(InspectorQuickAddAction, CatalogueMenuAndInstall)
{
    using namespace InspectorQuickAdd;
    Ids ids;
    // Turns every action into its id and back, so an action missing from either direction fails
    // here. The lookup is exact: the capitalised id and the empty text below match nothing.
    for (InspectorQuickAddAction a : allActions()) {
        ids.push_back(std::string(id(a)));
        EXPECT_EQ(fromId(id(a)), a);
    }
    EXPECT_EQ(ids, (Ids {"rigidbody", "collider", "health", "door", "inventory", "interactionController",
                       "characterController", "firstPersonController", "thirdPersonController", "boneAttachment",
                       "audioSource", "volumeEffect"}));
    EXPECT_EQ(fromId("Rigidbody"), std::nullopt);
    EXPECT_EQ(fromId(""), std::nullopt);
    EXPECT_EQ(title(InspectorQuickAddAction::InteractionController), "Interaction Controller");
    EXPECT_EQ(icon(InspectorQuickAddAction::Door), "door.left.hand.open");

    EXPECT_EQ(supportedActions(snapshotOf({{"light", 1}})),
        (std::vector<InspectorQuickAddAction> {InspectorQuickAddAction::AudioSource, InspectorQuickAddAction::VolumeEffect}));
    // Being installed does not take an action off the menu: all twelve remain when the rigid body
    // is already there. isInstalled is a separate question, answered for each component, so a
    // rigid body does not count as a collider.
    EXPECT_EQ(supportedActions(snapshotOf({{"rigidbody", 1}})).size(), 12u);
    EXPECT_TRUE(isInstalled(InspectorQuickAddAction::Rigidbody, snapshotOf({{"rigidbody", 1}})));
    EXPECT_FALSE(isInstalled(InspectorQuickAddAction::Collider, snapshotOf({{"rigidbody", 1}})));

    // Each action reaches its own operation; onApplied follows only a true answer, after the call.
    FakeEditorBridge bridge;
    for (InspectorQuickAddAction a : allActions()) {
        SCOPED_TRACE(std::string(id(a)));
        // Runs each action once with success and once with failure, since a refused add must still
        // have reached the bridge but must not trigger the callback.
        for (bool result : {true, false}) {
            bridge.addResult = result;
            Calls seenAtApply;
            int applied = 0;
            // The callback takes the recorded calls itself, which proves that the add came before
            // it. On success the record is therefore empty afterwards and the expectation uses
            // what the callback saw; on failure the calls are still in the bridge.
            choose(a, "e1", bridge, [&] {
                ++applied;
                seenAtApply = bridge.takeCalls();
            });
            EXPECT_EQ(applied, result ? 1 : 0);
            std::string method(id(a));
            // The expected bridge call is built from the id with its first letter raised, so
            // "rigidbody" expects "addRigidbody e1". The cast is needed because toupper is
            // undefined for negative char values.
            method[0] = char(std::toupper(static_cast<unsigned char>(method[0])));
            const Calls expected {"add" + method + " e1"};
            EXPECT_EQ(result ? seenAtApply : bridge.takeCalls(), expected);
        }
    }
}

namespace {

struct PanelModelFixture : ModelFixture {
    // Runs after the base fixture is constructed and before the constructor body, so the editor
    // state exists by the time the body refreshes the list.
    EditorState& e = make();
    PanelModelFixture()
    {
        bridge.entities = json::array({row("a", "A"), row("b", "B")});
        e.refreshEntityList();
        scheduler.drain();
        // Drops the calls made during setup, so a test starts with an empty record and two listed
        // entities, "a" and "b".
        bridge.takeCalls();
    }
};

} // namespace

TEST(InspectorPanelModel, FollowsThePrimarySelectionPollsAndDropsStaleAnswers)
{
    PanelModelFixture f;
    InspectorPanelModel model(f.e);
    int changes = 0;
    model.onChanged = [&] { ++changes; };
    model.start();
    EXPECT_EQ(model.content(), InspectorPanelModel::Content::Empty);
    EXPECT_TRUE(reads(f.bridge).empty()); // nothing selected: no read

    f.bridge.inspectorAnswers["flags"] = {{"info", {{"rigidbody", 1}}}};
    // Holding the answer keeps the model in the loading state long enough to check it; otherwise
    // the first drain would go straight on to Inspecting.
    f.bridge.holdReads = true;
    f.e.selectEntity("a", false);
    EXPECT_EQ(model.content(), InspectorPanelModel::Content::Loading);
    f.bridge.holdReads = false;
    for (auto& held : f.bridge.heldReads)
        held();
    // The released answers are removed, so a later pass over the list cannot deliver them twice.
    f.bridge.heldReads.clear();
    f.scheduler.drain();
    EXPECT_EQ(model.content(), InspectorPanelModel::Content::Inspecting);
    ASSERT_TRUE(model.makeInspectorContext());
    EXPECT_TRUE(model.makeInspectorContext()->snapshot.hasRigidbody);
    EXPECT_EQ(model.makeInspectorContext()->entity.name, "A");
    EXPECT_EQ(model.appliedAnswers(), 1u);
    const int afterFirst = changes;

    // Every 2 s one read; an equal answer publishes nothing.
    f.bridge.takeCalls();
    // Stops just short of the interval to show that no read comes early; the remaining 0.1 s makes
    // it due.
    f.scheduler.advance(1.9);
    f.scheduler.drain();
    EXPECT_TRUE(reads(f.bridge).empty());
    f.scheduler.advance(0.1);
    f.scheduler.drain();
    EXPECT_EQ(reads(f.bridge), (Calls {"a/flags"}));
    EXPECT_EQ(changes, afterFirst);

    // The second selected entity changes the identity at once, the snapshot's count on the next tick.
    f.e.selectEntity("b", true);
    f.e.selectEntity("a", true);
    f.e.selectEntity("a", true);
    // The identity joins the inspected entity, the section and the sorted selection, so it changes
    // whenever the set of selected entities does, even if the inspected one stays the same.
    EXPECT_EQ(model.sectionIdentity("a", "hlod"), "a:hlod:a,b");
    f.scheduler.drain();
    EXPECT_EQ(model.cachedSnapshot()->selectionCount, 2);

    // Wrong-kind "info" yields an all-false snapshot of the same entity.
    f.bridge.inspectorAnswers["flags"] = {{"info", "yes"}};
    model.refreshInspectorSnapshot();
    f.scheduler.drain();
    ASSERT_TRUE(model.cachedSnapshot());
    // Comparing with a snapshot made from an empty object shows that the earlier rigid body flag
    // is gone while the entity and the count of 2 remain.
    EXPECT_EQ(*model.cachedSnapshot(), InspectorEntitySnapshot::make(f.e.entityList()[0], 2, json::object()));
}

TEST(InspectorPanelModel, AnAnswerForAnEntityNoLongerSelectedIsIgnored)
{
    PanelModelFixture f;
    std::vector<std::pair<std::string, InspectorReadback::Completion>> reads;
    // Injects a reader that only stores its completions, so answers can be given after the
    // selection has moved on. The local list hides the helper function of the same name within
    // this test.
    InspectorPanelModel model(f.e, [&](const std::string& uuid, const std::string&, InspectorReadback::Completion done) {
        reads.emplace_back(uuid, std::move(done));
    });
    model.start();
    f.e.selectEntity("b", false);
    f.e.selectEntity("a", false);
    // Selecting "a" starts no second read while the one for "b" is unanswered. The answer for "b"
    // is then dropped and releases the waiting read, so the light it reports must never show up on
    // "a".
    ASSERT_EQ(reads.size(), 1u);
    reads[0].second({{"info", {{"light", 1}}}});
    EXPECT_FALSE(model.cachedSnapshot());
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].first, "a");
    reads[1].second({{"info", {{"decal", 1}}}});
    ASSERT_TRUE(model.cachedSnapshot());
    EXPECT_EQ(model.cachedSnapshot()->entityUUID, "a");
    EXPECT_FALSE(model.cachedSnapshot()->hasLight);
    EXPECT_TRUE(model.cachedSnapshot()->hasDecal);
    // Deselected while a read is in flight: its answer is dropped, "No Selection" stays.
    model.refreshInspectorSnapshot();
    f.e.clearSelection();
    reads[2].second({{"info", {{"light", 1}}}});
    EXPECT_EQ(model.content(), InspectorPanelModel::Content::Empty);
    EXPECT_FALSE(model.cachedSnapshot());
}

TEST(InspectorPanelModel, CollapsingStopsReadsAndDropsTheAnswerInFlight)
{
    PanelModelFixture f;
    InspectorPanelModel model(f.e);
    model.start();
    f.e.selectEntity("a", false);
    f.scheduler.drain();
    ASSERT_EQ(model.content(), InspectorPanelModel::Content::Inspecting);

    f.bridge.holdReads = true;
    model.refreshInspectorSnapshot();
    // Collapsing drops the cached snapshot at once, without waiting for a tick, so the content is
    // Loading although "a" is still selected.
    f.e.inspectorCollapsed.set(true);
    EXPECT_EQ(model.content(), InspectorPanelModel::Content::Loading);
    for (auto& held : f.bridge.heldReads)
        held();
    f.bridge.heldReads.clear();
    f.bridge.holdReads = false;
    f.scheduler.drain();
    EXPECT_FALSE(model.cachedSnapshot());
    f.bridge.takeCalls();
    // Six seconds are three poll intervals, so a timer that kept reading while collapsed would
    // show up here.
    f.scheduler.advance(6.0);
    f.scheduler.drain();
    EXPECT_TRUE(reads(f.bridge).empty());

    // Expanded again, the next tick brings the sections back.
    f.e.inspectorCollapsed.set(false);
    f.scheduler.advance(2.0);
    f.scheduler.drain();
    EXPECT_EQ(model.content(), InspectorPanelModel::Content::Inspecting);

    // A primary selection missing from the list reads nothing.
    f.e.entityList.set({});
    f.bridge.takeCalls();
    f.scheduler.advance(2.0);
    f.scheduler.drain();
    EXPECT_TRUE(reads(f.bridge).empty());
    // Something is still selected, so the panel reports Loading and not Empty, even though there
    // is no listed entity to read.
    EXPECT_EQ(model.content(), InspectorPanelModel::Content::Loading);
}

TEST(InspectorPanelModel, RenameAndRefreshAfterAddReloadTheList)
{
    PanelModelFixture f;
    InspectorPanelModel model(f.e);
    model.start();
    f.e.selectEntity("a", false);
    f.scheduler.drain();
    f.bridge.takeCalls();
    model.rename("Box");
    // The new name reaches the list only through the work delivered here: the rename goes to the
    // bridge, and the entities are read again.
    f.scheduler.drain();
    const Calls calls = f.bridge.takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "name a = Box"), 1);
    EXPECT_EQ(f.e.entityList()[0].name, "Box");
    const int reads = f.bridge.entityReads;
    model.refreshAfterAdd();
    f.scheduler.drain();
    EXPECT_GT(f.bridge.entityReads, reads);
    const Calls after = f.bridge.takeCalls();
    // Reloading the list after an add is not enough, since the new component shows only in the
    // flags. The number of list reads is left open, but the flags must be read exactly once.
    EXPECT_EQ(std::count(after.begin(), after.end(), "readInspector a/flags"), 1);
}

