/*
 * Runs the property inspector models against a fake bridge that records calls as text and a
 * scheduler whose queued work runs only when a test drains it. The field tests drive one editor
 * alone: text goes out through a save callback, the test answers it later, and the stored value,
 * draft, error and saving flag are checked in between. The model tests set an inspector answer,
 * refresh, drain, and then compare the exposed lists with the recorded calls. Taking the calls
 * also empties the record, so each test clears the setup reads before it counts what an action
 * caused.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "UI/Inspector/Sections/HLODSectionModel.h"
#include "UI/Inspector/Sections/LightingCaptureModel.h"
#include "UI/Inspector/NativePropertiesModel.h"
#include "UI/Inspector/NativePropertyFieldModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
using Control = NativePropertyFieldModel::Control;
using Message = std::optional<std::string>;

namespace {

/// A field whose saves the test answers.
struct FieldFixture {
    std::vector<std::string> sent;
    // Completions wait here in the order the saves were sent, which lets a test look at the field
    // while a save is still in flight.
    std::vector<NativePropertyFieldModel::Done> pending;
    std::unique_ptr<NativePropertyFieldModel> field;
    NativePropertyFieldModel& make(const std::string& json, const std::string& name = "value")
    {
        // The callback holds a pointer to this fixture, so the fixture must stay in place for as
        // long as the field can save.
        field = std::make_unique<NativePropertyFieldModel>(name, json, [this](const std::string& text, auto done) {
            sent.push_back(text);
            pending.push_back(std::move(done));
        });
        return *field;
    }
    // Answers the oldest waiting save; no message means accepted. At least one save must be
    // pending. The completion is moved out and erased before it runs, so a save started from
    // inside it can append to the list without harm.
    void answer(Message message)
    {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(message));
    }
};

// The value travels as JSON text inside a string, so a number is written "0.1" and comes back from
// the model as that same text.
json fieldRecord(const std::string& component, const std::string& name, const std::string& value)
{
    return {{"component", component}, {"name", name}, {"json", value}, {"minimum", 0}, {"maximum", 1}};
}

// Seven types, of which the camera answer below has only Camera attached. The add menu is
// therefore expected to hold the other six.
const json kAddable = {"Camera", "CameraController", "VisibilityCell", "VisibilityPortal", "AudioAmbienceZone",
    "WaterBody", "RotationAnimation"};

// The fields are deliberately not grouped or sorted, so the tests can tell sorted groups from
// fields kept in answer order. The third component has no type, which exercises the fallback name.
json cameraAnswer()
{
    return {{"fields", {fieldRecord("Entity", "layer", "0"), fieldRecord("Camera", "nearClip", "0.1"),
                           fieldRecord("Camera", "fieldOfViewDegrees", "60.0"), fieldRecord("AudioAmbienceZone", "volume", "1.0"),
                           fieldRecord("CameraController", "moveSpeed", "10.0")}},
        {"components", {{{"type", "Transform"}, {"enabled", true}}, {{"type", "Camera"}, {"enabled", false}}, {{"enabled", true}}}},
        {"addable", kAddable}};
}

// The model is declared after the editor state it refers to, so it is destroyed first.
struct NativeFixture : ModelFixture {
    EditorState& e = make();
    std::unique_ptr<NativePropertiesModel> model;
    NativePropertiesModel& open(json answer = cameraAnswer())
    {
        bridge.inspectorAnswers["nativeProperties"] = std::move(answer);
        model = std::make_unique<NativePropertiesModel>(e, "E1");
        model->refresh();
        scheduler.drain();
        // Drops the calls of the first read, so that a test counts only what it causes itself.
        bridge.takeCalls();
        return *model;
    }
    // Counts the property reads since the last look. It empties the whole call record, writes
    // included, so a test that needs both must take the calls once and count them itself.
    int reads()
    {
        int n = 0;
        for (const std::string& call : bridge.takeCalls())
            n += call == "readInspector E1/nativeProperties";
        return n;
    }
};

// Holds one value of each kind the save check tells apart: integer, float, boolean, number array
// and string. The last two keys, lastBakeHash and bakeManifestPath, are the ones the rows are
// expected to leave out.
json staticLighting()
{
    return {{"info",
        {{"staticLighting", {{"probeCountX", 4}, {"texelsPerUnit", 8.0}, {"denoise", true}, {"probeBoundsMin", {-1.0, 0.0, -1.0}},
                                {"outputDirectory", "Baked"}, {"lastBakeHash", "abc"}, {"bakeManifestPath", "m.json"}}},
            {"fog", {{"density", 0.5}}}}}};
}

} // namespace

TEST(NativePropertyField, ControlFollowsTheStoredKind)
{
    struct Case {
        const char* json;
        Control control;
        const char* placeholder;
        size_t elements;
    };
    // The switch depends on the exact text: " true" is valid JSON but its leading space makes it
    // plain JSON text. Arrays of two to four numbers or booleans get the vector control, while
    // five elements, none, or a mixed array fall back to text. The element count is compared for
    // vector rows only.
    const Case cases[] = {
        {"true", Control::Switch, "Value", 0},
        {"false", Control::Switch, "Value", 0},
        {" true", Control::JsonText, "Value", 0},
        {"\"text\"", Control::TextField, "JSON array", 0},
        {"[1,2,3]", Control::Vector, "JSON array", 3},
        {"[true,false]", Control::Vector, "JSON array", 2},
        {"[1,2,3,4]", Control::Vector, "JSON array", 4},
        {"[1,2,3,4,5]", Control::JsonText, "JSON array", 5},
        {"[]", Control::JsonText, "JSON array", 0},
        {"[1,\"a\"]", Control::JsonText, "JSON array", 0},
        {"{\"a\":1}", Control::JsonText, "JSON array", 0},
        {"null", Control::JsonText, "JSON array", 0},
        {"1.5.2", Control::JsonText, "JSON array", 0},
        {"42", Control::JsonText, "Value", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        FieldFixture f;
        NativePropertyFieldModel& field = f.make(c.json);
        EXPECT_EQ(field.control(), c.control);
        EXPECT_EQ(field.placeholder(), c.placeholder);
        if (c.control == Control::Vector) {
            EXPECT_EQ(field.elementCount(), c.elements);
        }
    }
    // Booleans in a vector are edited as numbers, true as 1 and false as 0.
    FieldFixture f;
    NativePropertyFieldModel& bools = f.make("[true,false]");
    EXPECT_EQ(bools.element(0), 1.0);
    EXPECT_EQ(bools.element(1), 0.0);
}

TEST(NativePropertyField, LabelsFromNames)
{
    // A space goes in before a capital that follows a small letter or a digit, and the other
    // letters of a word become small. In "exposureEV" the E follows an "e" and starts a word, but
    // the V follows a capital, giving "Exposure Ev". An underscore also separates words, and a
    // digit stays with the word before it.
    const std::pair<const char*, const char*> cases[] = {{"reflectionProbeMaxPerCell", "Reflection Probe Max Per Cell"},
        {"probeCountX", "Probe Count X"}, {"exposureEV", "Exposure Ev"}, {"ssrMaxRoughness", "Ssr Max Roughness"},
        {"shadow_resolution", "Shadow Resolution"}, {"lod2Bias", "Lod2 Bias"}, {"", ""},
        // The ends of the letter and digit ranges.
        {"alphaA", "Alpha A"}, {"zone0Z", "Zone0 Z"}, {"x9Y", "X9 Y"}};
    for (const auto& [name, label] : cases)
        EXPECT_EQ(NativePropertyFieldModel::labelFor(name), label) << name;
}

TEST(NativePropertyField, TextFieldStoresTheJsonLiteralOfWhatWasTyped)
{
    FieldFixture f;
    NativePropertyFieldModel& field = f.make("\"Baked\"");
    EXPECT_EQ(field.text(), "Baked");
    // Quotes, a backslash and a two-byte UTF-8 character all need to survive the trip. The slash
    // is there because JSON allows it both escaped and plain.
    const std::string typed = "a/b \"quoted\" \\ \xC3\xA9";
    field.setText(typed);
    // The draft is compared by parsing it rather than by its text, so the choice of escapes is
    // left open. What counts is that it decodes to exactly what was typed.
    EXPECT_EQ(NativePropertyFieldModel::parse(field.draft()).get<std::string>(), typed);
    field.apply();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0], field.draft());
}

TEST(NativePropertyField, ApplyRefusesTextThatIsNotJsonAndSendsTheRawDraftOtherwise)
{
    FieldFixture f;
    NativePropertyFieldModel& field = f.make("1.5");
    // Two decimal points do not parse as JSON, so the field reports the error itself and never
    // enters the saving state.
    field.setDraft("1.2.3");
    field.apply();
    EXPECT_EQ(field.error(), "Enter a valid value.");
    EXPECT_TRUE(f.sent.empty());
    EXPECT_FALSE(field.saving());

    // Unchanged draft: "Apply" is off, but Return still sends; surrounding spaces go as typed.
    field.setDraft("1.5");
    EXPECT_FALSE(field.canApply());
    field.apply();
    field.apply(); // ignored while saving
    EXPECT_EQ(f.sent, std::vector<std::string> {"1.5"});
    EXPECT_TRUE(field.saving());
    EXPECT_FALSE(field.error());
    f.answer("Property unavailable or value outside its type/range.");
    EXPECT_FALSE(field.saving());
    EXPECT_EQ(field.error(), "Property unavailable or value outside its type/range.");
    // Typing does not clear the refusal. The message goes away only when the next apply passes the
    // parse check and sends.
    field.setDraft(" 2 ");
    EXPECT_EQ(field.error(), "Property unavailable or value outside its type/range.") << "kept until the next apply";
    field.apply();
    EXPECT_EQ(f.sent.back(), " 2 ");
    EXPECT_FALSE(field.error());
}

TEST(NativePropertyField, SwitchSendsAtOnceAndARefusalTurnsItBack)
{
    FieldFixture f;
    NativePropertyFieldModel& field = f.make("true", "denoise");
    EXPECT_TRUE(field.switchOn());
    // A switch has no separate apply step: the new value is shown and sent together. The stored
    // text is still "true", which is what the refusal falls back to.
    field.setSwitch(false);
    EXPECT_EQ(f.sent, std::vector<std::string> {"false"});
    EXPECT_FALSE(field.switchOn());
    f.answer("Scene property unavailable.");
    EXPECT_TRUE(field.switchOn());
    EXPECT_EQ(field.error(), "Scene property unavailable.");
    // Another control keeps its refused draft.
    NativePropertyFieldModel& number = f.make("1");
    number.setDraft("7");
    number.apply();
    f.answer("no");
    EXPECT_EQ(number.draft(), "7");
}

TEST(NativePropertyField, ReReadKeepsAnEditUnlessTheDraftWasCleanOrSaving)
{
    FieldFixture f;
    NativePropertyFieldModel& field = f.make("1");
    int changes = 0;
    // Counts notifications, so that setting the same text again can be shown to cause none.
    field.onChange = [&] { ++changes; };
    field.setJson("1");
    field.setDraft("1");
    EXPECT_EQ(changes, 0) << "the same text again is no change";
    // The draft "1" equals the old stored text, so it counts as clean and moves on to "2". Below,
    // the draft "5" differs from the stored "2" and is left alone when "3" arrives.
    field.setJson("2");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(field.draft(), "2") << "clean draft follows";
    field.setDraft("5");
    field.setJson("3");
    EXPECT_EQ(field.draft(), "5") << "edit survives";
    EXPECT_TRUE(field.canApply());
    field.apply();
    // The save of "5" has not been answered yet. During a save the incoming value wins over the
    // draft, even though the two differ.
    field.setJson("4");
    EXPECT_EQ(field.draft(), "4") << "saving follows";
}

TEST(NativePropertyField, VectorElementsEditTheDraftWithinItsLength)
{
    FieldFixture f;
    NativePropertyFieldModel& field = f.make("[1,2]");
    // Elements are written back as floating-point numbers, so the whole draft changes form: [1,2]
    // with 9 at index 0 becomes [9.0,2.0].
    field.setElement(0, 9);
    EXPECT_EQ(field.draft(), "[9.0,2.0]");
    EXPECT_TRUE(f.sent.empty()) << "editing an element sends nothing";
    // A longer stored array arrives while the shorter edit is unsaved.
    field.setJson("[1,2,3]");
    // The count comes from the stored array, which has three elements, and not from the
    // two-element draft.
    ASSERT_EQ(field.elementCount(), 3u);
    EXPECT_EQ(field.element(0), 9);
    EXPECT_EQ(field.element(2), 3) << "past the draft's end the stored element shows";
    // Writing past the draft's end first fills it from the stored array. The edited 9 and the 2
    // are kept and index 2 takes the 7.
    field.setElement(2, 7);
    EXPECT_EQ(field.draft(), "[9.0,2.0,7.0]");
    // A draft that is not a number array edits from the stored one.
    field.setDraft("oops");
    // "oops" gives nothing to edit, so the stored [1,2,3] is the base. The earlier 9 is gone
    // because it lived only in the replaced draft.
    field.setElement(1, -0.5);
    EXPECT_EQ(field.draft(), "[1.0,-0.5,3.0]");
    field.apply();
    EXPECT_EQ(f.sent, std::vector<std::string> {"[1.0,-0.5,3.0]"});
    // A non-finite element, or one past the stored array, changes nothing.
    field.setElement(0, std::nan(""));
    field.setElement(3, 1);
    EXPECT_EQ(field.draft(), "[1.0,-0.5,3.0]");
}

TEST(NativePropertyField, NumbersAreShownAndReadInTheCLocale)
{
    // At most four decimals are shown, rounded and without trailing zeros: 1.23456 becomes 1.2346.
    // A small negative that rounds to zero loses its sign, so -0.00001 shows as "0" and not "-0".
    const std::pair<double, const char*> shown[] = {{0.5, "0.5"}, {1.23456, "1.2346"}, {-2, "-2"}, {1000000, "1000000"}, {-0.00001, "0"}};
    for (const auto& [value, text] : shown)
        EXPECT_EQ(NativePropertyFieldModel::formatNumber(value), text) << value;
    // Outer spaces and a leading plus are accepted, but the whole text must be one finite number.
    // "0,5" and "1.2.3" fail on what is left after the number, and "1e999" is too large for a
    // double.
    const std::pair<const char*, std::optional<double>> read[] = {{"0.5", 0.5}, {" -3 ", -3.0}, {"+2", 2.0}, {"1e2", 100.0},
        {"0,5", std::nullopt}, {"1.2.3", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt}};
    for (const auto& [text, value] : read)
        EXPECT_EQ(NativePropertyFieldModel::parseNumber(text), value) << text;
}

TEST(NativePropertyField, ACompletionAfterTheFieldWentIsIgnored)
{
    FieldFixture f;
    // The completion outlives the field here: it waits in the fixture while the field is
    // destroyed, then runs. Reaching the end without touching the dead field is the whole check.
    f.make("1").apply();
    f.field.reset();
    f.answer(std::nullopt);
    SUCCEED();
}

TEST(NativePropertiesModel, GroupsMenuRemoveButtonsAndInventory)
{
    NativeFixture f;
    NativePropertiesModel& m = f.open();
    // Groups come out in alphabetical order, while the fields inside a group keep the order of the
    // answer, with nearClip before fieldOfViewDegrees.
    EXPECT_EQ(m.groups(), (std::vector<std::string> {"AudioAmbienceZone", "Camera", "CameraController", "Entity"}));
    EXPECT_EQ(m.fieldNames("Camera"), (std::vector<std::string> {"nearClip", "fieldOfViewDegrees"}));
    EXPECT_EQ(m.fieldJson("Camera", "nearClip"), "0.1");
    EXPECT_FALSE(m.fieldJson("Camera", "farClip"));
    // The menu goes by the attached components and not by the fields. Camera is left out even
    // though it is disabled, while CameraController has a field but is not attached, so it is
    // still offered.
    const std::vector<std::string> menu = m.addMenuItems();
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "Camera"), menu.end());
    EXPECT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu.front(), "CameraController");
    // Entity has fields like the other groups but is not among the addable types, so it gets no
    // remove button.
    EXPECT_TRUE(m.removable("Camera"));
    EXPECT_FALSE(m.removable("Entity"));
    ASSERT_EQ(m.inventory().size(), 3u);
    EXPECT_EQ(m.inventory()[1].type, "Camera");
    EXPECT_FALSE(m.inventory()[1].enabled);
    EXPECT_EQ(m.inventory()[2].type, "Unknown");
}

TEST(NativePropertiesModel, MalformedListsBecomeEmpty)
{
    NativeFixture f;
    json answer = cameraAnswer();
    // One entry of the wrong kind empties the whole components list, and the number does the same
    // to the addable list. Fields are treated one by one instead: the orphan without a component
    // is dropped, and the viewport without a value reads as "null".
    answer["components"].push_back("Light");
    answer["addable"].push_back(3);
    answer["fields"].push_back(json {{"name", "orphan"}, {"json", "1"}});
    answer["fields"].push_back(json {{"component", "Camera"}, {"name", "viewport"}});
    NativePropertiesModel& m = f.open(answer);
    EXPECT_TRUE(m.inventory().empty());
    EXPECT_TRUE(m.addMenuItems().empty());
    // Removal depends on the addable list, so Camera loses its button once that list is rejected.
    EXPECT_FALSE(m.removable("Camera"));
    EXPECT_EQ(m.groups().size(), 4u);
    EXPECT_EQ(m.fieldJson("Camera", "viewport"), "null");
}

TEST(NativePropertiesModel, FieldWritesReadAgainOnlyWhenAccepted)
{
    NativeFixture f;
    NativePropertiesModel& m = f.open();
    std::vector<Message> done;
    auto collect = [&](Message message) { done.push_back(std::move(message)); };
    // Only a boolean true counts as accepted, so the number 1 is a refusal. A refusal without a
    // message gets the fallback text.
    const json answers[] = {{{"ok", true}}, {{"ok", false}, {"message", "Property unavailable or value outside its type/range."}},
        {{"ok", false}}, {{"ok", 1}}};
    for (const json& a : answers) {
        f.bridge.nativeProperty = [&](auto&&...) { return a; };
        m.save("Camera", "nearClip", "0.5", collect);
        f.scheduler.drain();
    }
    EXPECT_EQ(done, (std::vector<Message> {std::nullopt, "Property unavailable or value outside its type/range.",
                        "Value rejected", "Value rejected"}));
    const std::vector<std::string> calls = f.bridge.takeCalls();
    EXPECT_EQ(calls.front(), "nativeProperty E1 Camera.nearClip 0.5");
    // Four saves were made and one was accepted, so the properties are read again once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "readInspector E1/nativeProperties"), 1);
}

TEST(NativePropertiesModel, ComponentChangesRefreshTheEntityListOrLogARefusal)
{
    NativeFixture f;
    NativePropertiesModel& m = f.open();
    // Holding the write keeps the operation in flight, which makes the busy flag visible before
    // the answer comes.
    f.bridge.holdWrites = true;
    m.change("WaterBody", "add");
    EXPECT_TRUE(m.changingComponent());
    // Taken before the write is released, so that the comparison below sees only reads that
    // followed the answer.
    const int entityReads = f.bridge.entityReads;
    f.bridge.heldWrites.front()();
    f.bridge.heldWrites.clear();
    f.scheduler.drain();
    EXPECT_FALSE(m.changingComponent());
    EXPECT_GT(f.bridge.entityReads, entityReads);
    std::vector<std::string> calls = f.bridge.takeCalls();
    EXPECT_EQ(calls.front(), "nativeComponent E1 add WaterBody");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "readInspector E1/nativeProperties"), 1);

    f.bridge.holdWrites = false;
    f.bridge.nativeComponent = [](auto&&...) { return json {{"ok", false}}; };
    m.change("Camera", "remove");
    f.scheduler.drain();
    EXPECT_FALSE(m.changingComponent());
    EXPECT_EQ(f.messages().back(), "Native component operation rejected.");
    EXPECT_EQ(f.editor->consoleLogs().back().type, ConsoleLog::LogType::Warning);
    // The calls of the accepted change were already taken, so this counts the refused removal
    // alone.
    EXPECT_EQ(f.reads(), 0);
}

TEST(NativePropertiesModel, ReadsAgainWhenTheInspectorRevisionChanges)
{
    NativeFixture f;
    f.open();
    f.e.inspectorRevision.set(f.e.inspectorRevision());
    f.scheduler.drain();
    EXPECT_EQ(f.reads(), 0) << "an equal assignment is no change";
    f.e.inspectorRevision.set(f.e.inspectorRevision() + 1);
    f.scheduler.drain();
    EXPECT_EQ(f.reads(), 1);
    f.model.reset();
    // The model is gone, so this change must find no observer left that would still refer to it.
    f.e.inspectorRevision.set(f.e.inspectorRevision() + 1);
    EXPECT_EQ(f.reads(), 0) << "a gone inspector stops observing";
}

TEST(LightingCaptureModel, SameTypeKeepsKindIntegralityAndShape)
{
    struct Case {
        json stored;
        json candidate;
        bool same;
    };
    // An integer accepts any number without a fraction, so 3.0 passes, and so does 2.5e300, which
    // is whole but far outside the integer range. A float accepts any number. A boolean is no
    // number on its own, yet it counts as one inside an array. Arrays must be numeric and equally
    // long; objects and null never match, not even themselves.
    const Case cases[] = {
        {4, 3.0, true}, {4, 2.5, false}, {4, -7, true}, {4, true, false}, {4, "4", false}, {4, 2.5e300, true},
        {8.0, 3, true}, {8.0, 0.25, true}, {8.0, false, false},
        {true, false, true}, {true, 1, false},
        {"Baked", "Other", true}, {"Baked", 1, false},
        {json {1.0, 2.0, 3.0}, json {4, 5.5, true}, true}, {json {1.0, 2.0, 3.0}, json {1, 2}, false},
        {json {1.0, 2.0, 3.0}, json {1, 2, "3"}, false}, {json::array(), json::array(), true},
        {json {"a"}, json {"a"}, false}, {json::object(), json::object(), false}, {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump() + " <- " + c.candidate.dump());
        EXPECT_EQ(LightingCaptureModel::sameType(c.stored, c.candidate), c.same);
    }
}

TEST(LightingCaptureModel, RowsLeaveOutGeneratedKeysAndSaveChecksLocallyFirst)
{
    ModelFixture f;
    f.make();
    f.bridge.inspectorAnswers["sceneSettings"] = staticLighting();
    LightingCaptureModel m(f.bridge, f.scheduler, "staticLighting");
    m.refresh();
    f.scheduler.drain();
    std::vector<std::string> keys;
    for (const auto& [key, value] : m.rows())
        keys.push_back(key);
    // The keys come back in alphabetical order, as the JSON object stores them, without the two
    // generated by a bake.
    EXPECT_EQ(keys, (std::vector<std::string> {"denoise", "outputDirectory", "probeBoundsMin", "probeCountX", "texelsPerUnit"}));
    EXPECT_EQ(m.rows()[0].second, "true");
    EXPECT_EQ(m.description().rfind("Cycles bake", 0), 0u);
    f.bridge.takeCalls();

    std::vector<Message> done;
    auto collect = [&](Message message) { done.push_back(std::move(message)); };
    // A fraction for an integer, text that is not JSON, and an unknown key all get the same
    // message, and none reaches the bridge.
    m.save("probeCountX", "2.5", collect);
    m.save("probeCountX", "nope", collect);
    m.save("missingKey", "1", collect);
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    // Passes because 3.0 is whole. It is sent as typed, not rewritten as 3, and the accepted write
    // is followed by one read of the settings.
    m.save("probeCountX", "3.0", collect);
    f.scheduler.drain();
    const std::string kind = "Keep the property\u2019s value type and vector shape.";
    EXPECT_EQ(done, (std::vector<Message> {kind, kind, kind, std::nullopt}));
    EXPECT_EQ(f.bridge.takeCalls(),
        (std::vector<std::string> {"sceneProperty staticLighting.probeCountX 3.0", "readInspector /sceneSettings"}));

    f.bridge.sceneProperty = [](auto&&...) { return json {{"ok", false}, {"message", "Scene property unavailable."}}; };
    m.save("denoise", "false", collect);
    f.scheduler.drain();
    EXPECT_EQ(done.back(), "Scene property unavailable.");
    EXPECT_EQ(f.bridge.takeCalls().size(), 1u) << "a refusal reads nothing";
}

TEST(LightingCaptureModel, OtherGroupsAndMissingAnswers)
{
    ModelFixture f;
    f.make();
    f.bridge.inspectorAnswers["sceneSettings"] = staticLighting();
    LightingCaptureModel fog(f.bridge, f.scheduler, "fog");
    // The answer has no "quality" group, which must give empty rows and not an error.
    LightingCaptureModel missing(f.bridge, f.scheduler, "quality");
    fog.refresh();
    missing.refresh();
    f.scheduler.drain();
    EXPECT_EQ(fog.description(), "Scene authoring properties shared by Game and Spatial.");
    EXPECT_EQ(fog.rows(), (std::vector<std::pair<std::string, std::string>> {{"density", "0.5"}}));
    EXPECT_TRUE(missing.rows().empty());
    // Here "info" is a string where an object is expected. The rows of the earlier good read must
    // be cleared, not kept.
    f.bridge.inspectorAnswers["sceneSettings"] = {{"info", "broken"}};
    fog.refresh();
    f.scheduler.drain();
    EXPECT_TRUE(fog.rows().empty());
}

TEST(HLODSectionModel, KeepsTheLastBuiltProxy)
{
    ModelFixture f;
    // The order is deliberately not alphabetical: the recorded calls show that the selection is
    // passed on as given.
    HLODSectionModel m(f.bridge, {"B", "A"});
    EXPECT_EQ(m.line(), "");
    f.bridge.hlodName = "P1";
    m.build();
    f.bridge.hlodName = "P2";
    m.build();
    EXPECT_EQ(m.line(), "Created HLOD Proxy: P2");
    // An empty name stands for a build that made no proxy. The line keeps P2, the last one that
    // did, although the call was still made.
    f.bridge.hlodName = "";
    m.build();
    EXPECT_EQ(m.line(), "Created HLOD Proxy: P2");
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"hlod B A", "hlod B A", "hlod B A"}));
    HLODSectionModel none(f.bridge, {});
    none.build();
    EXPECT_EQ(none.lastProxyUUID(), "");
}
