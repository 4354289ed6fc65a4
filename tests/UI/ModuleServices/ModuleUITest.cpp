/*
 * Exercises the UI services offered to game modules through the tables a module would look up, and
 * checks their effect on the documents of a bound context. The fixture loads a project with a HUD
 * document, binds a scene and a context and makes two owner entities. A typical test opens the
 * HUD, acts through a table or dispatches events on elements, then polls the document's queues or
 * inspects its tree. Others come from the host's side, with key input, gameplay visibility or a
 * forgotten owner. One test runs two fixture modules, and the last ones count the writes into a
 * component made here.
 */
#include "UI/ModuleServices/ModuleUI.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Support/ModuleFixtures.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

// The caller has to name the type that belongs to the service, since the cast checks nothing. It
// throws instead of returning null because the fixture binds the results to references while it is
// being constructed, where an ASSERT cannot be used.
template <class T>
const T& table(const char* name)
{
    const void* found = ModuleHost::queryService(name, 1);
    if (!found)
        throw std::runtime_error(std::string(name) + " is not installed");
    return *static_cast<const T*>(found);
}

// The tests rely on these ids: "score" holds a single text, "list" is an empty container for built
// trees, "icon" is an img and "name" a form control with a data-input name. "label" sits inside
// "menu", so a click on it has to climb to reach the action.
constexpr const char* kHud = R"(<rml><head><title>Hud</title></head>
<body id="hud"><div id="score">Score 0</div><div id="list"/>
<div id="menu" data-action="open" data-value="3"><span id="label">Open</span></div>
<input id="name" type="text" data-input="name" value="x"/><img id="icon"/></body></rml>)";

// A project with a HUD document, a runtime folder of the UI's own, a context of 320x180 bound to the
// module UI, and an owner entity in a bound scene.
class ModuleUITest : public testing::Test {
protected:
    // The order matters: the project is loaded first, then the scene's scope is made again, and
    // only after that are the entities created and their handles taken. The context is bound last,
    // once the folders are in place.
    void SetUp() override
    {
        ModuleUI::install();
        writeFile(project / "UI/Hud.rml", kHud);
        writeFile(project / "UI/icon.png", "png");
        writeFile(runtime / "theme.rcss", "body { }");
        std::string error;
        // The module list is empty; the one test that needs real modules loads the project again.
        ASSERT_TRUE(GameModules::loadProject(project.path().string(), nlohmann::json::array(), error)) << error;
        // The scene was made before the project loaded: its scope is made again for the project.
        ModuleHost::forgetScene(&scene);
        ModuleHost::bindScene(&scene);
        ownerEntity = scene.createEntity("Owner");
        owner = handleFor(ownerEntity);
        otherOwner = handleFor(scene.createEntity("Other"));
        // Only the runtime folder is a permanent root. The project's folder is left out, which the
        // test of linked files checks.
        ModuleUI::fileInterface()->setRoots({runtime.path().string()});
        ModuleUI::bind(&context);
    }
    // The module UI's state is reached through static calls and so outlives the fixture. The UI is
    // shut down while the context and scene still exist; then the roots, which name a temporary
    // folder, are emptied, and the locale returns to the "en" that other tests start from.
    void TearDown() override
    {
        ModuleUI::shutdown();
        ModuleUI::fileInterface()->setRoots({});
        ModuleUI::setLocale("en");
        ModuleHost::forgetScene(&scene);
        GameModules::clear();
    }

    // Opens through the service table on behalf of `owner`. A refused open gives 0.
    uint64_t open(const char* path = "UI/Hud.rml") { return ui.openDocument(owner, path); }
    // The newest document, so at least one has to be open.
    Document* last() { return context.document(context.documentCount() - 1); }
    // Searches the newest document only, which matters in tests that have two open.
    Element* element(const char* id) { return last()->elementById(id); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ModuleHost::ExecutionScope scope;
    // The tables below are looked up when the fixture is made.
    bool installed = (ModuleUI::install(), true);
    TempFolder project;
    TempFolder runtime;
    Scene scene {"UI"};
    Entity* ownerEntity = nullptr;
    uint64_t owner = 0, otherOwner = 0;
    // Dereferences the module UI's file interface during construction, so it has to stay below
    // `installed`. The view test expects this size and ratio.
    DocumentContext context {*ModuleUI::fileInterface(), 320, 180, 1.0f};
    const SVUIService& ui = table<SVUIService>("Solvarin.UI");
    const SVUILayersService& layers = table<SVUILayersService>("Solvarin.UILayers");
    const SVUIViewsService& views = table<SVUIViewsService>("Solvarin.UIViews");
    const SVUIContentService& content = table<SVUIContentService>("Solvarin.UIContent");
    const SVUIElementsService& elements = table<SVUIElementsService>("Solvarin.UIElements");
    const SVUITreeService& trees = table<SVUITreeService>("Solvarin.UITree");
    const SVUIInputService& inputs = table<SVUIInputService>("Solvarin.UIInput");
};

// Builds one record for `buildTree`. `parent` is an index into the same array, with -1 for a node
// placed directly under the target element. The attribute fields stay zero. The strings are kept
// as pointers, so they have to outlive the record.
SVUINode node(const char* tag, int32_t parent = -1, const char* id = nullptr, const char* text = nullptr)
{
    SVUINode n {};
    // `buildTree` refuses a record that states another size, so it must be filled in.
    n.size = sizeof(SVUINode);
    n.parent = parent;
    n.tag = tag;
    n.id = id;
    n.text = text;
    return n;
}

// Each table states its own size in bytes, and a change in a table's layout that alters its size
// shows up here.
TEST_F(ModuleUITest, TablesHaveTheirSizes)
{
    EXPECT_EQ(ui.size, 64u);
    EXPECT_EQ(layers.size, 24u);
    EXPECT_EQ(views.size, 16u);
    EXPECT_EQ(content.size, 48u);
    EXPECT_EQ(elements.size, 56u);
    EXPECT_EQ(trees.size, 32u);
    EXPECT_EQ(inputs.size, 24u);
    EXPECT_EQ(table<SVGameplayVisibilityService>("Solvarin.GameplayVisibility").size, 32u);
}

// What a HUD module does: open, set the score, build a list, show modally, poll, hide and close.
TEST_F(ModuleUITest, HudDocumentLifecycleAndModal)
{
    const uint64_t hud = open();
    ASSERT_NE(hud, 0u);
    const uint64_t again = open();
    EXPECT_GT(again, hud); // a new document per open
    EXPECT_EQ(context.documentCount(), 2u);
    // With the second document closed, `last()` and `element()` mean the first one again.
    EXPECT_EQ(ui.closeDocument(again), 1);
    Document* doc = last();
    EXPECT_TRUE(doc->hasClass("solvarin-locale-en"));
    EXPECT_FALSE(doc->isVisible()); // opening does not show

    EXPECT_EQ(ui.setElementText(hud, "score", "Score 3"), 1);
    EXPECT_EQ(element("score")->textContent(), "Score 3");
    // The three records have parent -1, so they become direct children of "list".
    const SVUINode items[] = {node("div", -1, "item0", "One"), node("div", -1, "item1", "Two"),
        node("div", -1, "item2", "Three")};
    EXPECT_EQ(trees.buildTree(owner, hud, "list", items, 3), 1);
    EXPECT_EQ(element("list")->childCount(), 3u);
    EXPECT_EQ(element("item2")->textContent(), "Three");

    EXPECT_FALSE(ModuleUI::hasModal());
    EXPECT_EQ(ui.showDocument(hud, 1), 1);
    EXPECT_TRUE(doc->isVisible());
    EXPECT_TRUE(ModuleUI::hasModal());
    // The modal state can be asked for in general or for one owner; another owner does not see
    // this document as its own.
    EXPECT_TRUE(ModuleUI::hasModal(owner));
    EXPECT_FALSE(ModuleUI::hasModal(otherOwner));
    EXPECT_EQ(ModuleUI::focusedDocument(), hud);

    SVUIEvent event {};
    EXPECT_EQ(ui.pollEvent(hud, &event), 0);
    // The span has no action itself. The event is reported for "menu", the ancestor that carries
    // data-action, with that element's id, action and data-value.
    element("label")->dispatchEvent("click");
    ASSERT_EQ(ui.pollEvent(hud, &event), 1);
    EXPECT_EQ(event.kind, SV_UI_EVENT_CLICK);
    EXPECT_STREQ(event.action, "open");
    EXPECT_STREQ(event.elementId, "menu");
    EXPECT_STREQ(event.value, "3");
    element("menu")->dispatchEvent("change", {{"value", "7"}});
    ASSERT_EQ(ui.pollEvent(hud, &event), 1);
    EXPECT_EQ(event.kind, SV_UI_EVENT_CHANGE);
    EXPECT_STREQ(event.value, "7"); // the event's value wins over data-value
    element("score")->dispatchEvent("click"); // outside every action element
    EXPECT_EQ(ui.pollEvent(hud, &event), 0);

    EXPECT_EQ(ui.hideDocument(hud), 1);
    EXPECT_FALSE(ModuleUI::hasModal());
    EXPECT_EQ(ModuleUI::focusedDocument(), 0u);
    element("label")->dispatchEvent("click"); // hidden: nothing queued
    EXPECT_EQ(ui.pollEvent(hud, &event), 0);
    EXPECT_EQ(ui.closeDocument(hud), 1);
    EXPECT_EQ(context.documentCount(), 0u);
    // A closed id is refused by each of these slots. The check is for at most 0 because
    // `pollEvent` also uses -1 as a refusal, where the other slots answer 0.
    for (const int32_t answer : {ui.showDocument(hud, 0), ui.hideDocument(hud), ui.closeDocument(hud),
             ui.setElementText(hud, "score", "x"), ui.pollEvent(hud, &event)})
        EXPECT_LE(answer, 0);
}

// Modal documents freeze game time through `hasModal`; a shown document on the gameplay layer shows
// only while its scene's gameplay UI may, and hiding by that rule empties both queues.
TEST_F(ModuleUITest, LayersFollowTheGameplayVisibility)
{
    const uint64_t hud = open();
    ASSERT_NE(hud, 0u);
    // A layer number of 2 is refused, and so is a valid number that comes from another owner.
    EXPECT_EQ(layers.setDocumentLayer(owner, hud, 2), 0);
    EXPECT_EQ(layers.setDocumentLayer(otherOwner, hud, 1), 0);
    EXPECT_EQ(ui.showDocument(hud, 1), 1);
    EXPECT_EQ(layers.setDocumentLayer(owner, hud, 1), 0); // modally shown
    EXPECT_EQ(ui.hideDocument(hud), 1);
    EXPECT_EQ(layers.setDocumentLayer(owner, hud, 1), 0); // hiding keeps the modal flag
    // Showing again with 0 clears the modal flag, and only then is the gameplay layer accepted.
    EXPECT_EQ(ui.showDocument(hud, 0), 1);
    EXPECT_EQ(layers.setDocumentLayer(owner, hud, 1), 1);
    // The refusal changes nothing: the state read next still has the document shown.
    EXPECT_EQ(ui.showDocument(hud, 1), 0); // no modal on the gameplay layer

    SVUILayerState layer {};
    ASSERT_EQ(layers.readLayerState(owner, hud, &layer), 1);
    EXPECT_EQ(layer.layer, 1u);
    // `shown` follows the module's own request, while `visible` also needs the scene's gameplay UI
    // to be on.
    EXPECT_EQ(layer.shown, 1u);
    EXPECT_EQ(layer.visible, 0u); // gameplay UI not reported yet

    Scene other("Other");
    ModuleUI::setGameplayVisibility(&scene, true);
    ASSERT_EQ(layers.readLayerState(owner, hud, &layer), 1);
    EXPECT_EQ(layer.visible, 1u);
    // One action and one input are queued while the document is visible. Both polls at the end
    // find nothing, so the queues must have been emptied when visibility moved to the other scene.
    element("label")->dispatchEvent("click");
    ASSERT_EQ(inputs.setInputMask(owner, hud, SV_UI_INPUT_MOUSE_DOWN), 1);
    element("name")->dispatchEvent("mousedown", {{"button", "1"}});
    // Reporting another scene withdraws visibility from this one without a separate call.
    ModuleUI::setGameplayVisibility(&other, true);
    ASSERT_EQ(layers.readLayerState(owner, hud, &layer), 1);
    EXPECT_EQ(layer.visible, 0u);
    SVUIEvent event {};
    SVUIInputEvent input {};
    EXPECT_EQ(ui.pollEvent(hud, &event), 0);
    EXPECT_EQ(inputs.pollInput(owner, hud, &input), 0);
}

// Contrasts hiding by request with hiding by the gameplay rule of the test above: here the input
// queue is emptied, but the action already queued stays.
TEST_F(ModuleUITest, HideEmptiesInputButKeepsActions)
{
    const uint64_t hud = open();
    ASSERT_EQ(ui.showDocument(hud, 0), 1);
    ASSERT_EQ(inputs.setInputMask(owner, hud, SV_UI_INPUT_KEY_DOWN), 1);
    element("label")->dispatchEvent("click");
    element("name")->dispatchEvent("keydown", {{"key_identifier", "34"}});
    // A key up is outside the mask and never enters the queue, so the second poll gives the shift
    // press instead.
    element("name")->dispatchEvent("keyup", {{"key_identifier", "34"}}); // not in the mask
    element("name")->dispatchEvent("keydown", {{"key_identifier", "139"}, {"shift_key", "1"}}); // right shift
    SVUIInputEvent input {};
    ASSERT_EQ(inputs.pollInput(owner, hud, &input), 1);
    EXPECT_EQ(input.kind, SV_UI_INPUT_KEY_DOWN);
    EXPECT_EQ(input.key, 1u); // W
    // Names the element's data-input value.
    EXPECT_STREQ(input.input, "name");
    // -1 means that no mouse button is involved; 0 is left free to be a button.
    EXPECT_EQ(input.button, -1);
    ASSERT_EQ(inputs.pollInput(owner, hud, &input), 1);
    // Shift has no key number here, so the key is 0 and the press shows only in the modifiers.
    EXPECT_EQ(input.key, 0u);
    EXPECT_EQ(input.modifiers, 2u);
    // Another owner gets -1, which can be told from the 0 of an empty queue.
    EXPECT_EQ(inputs.pollInput(otherOwner, hud, &input), -1);

    // Leaves an input waiting, so the empty queue after hiding has something to prove.
    element("name")->dispatchEvent("keydown", {{"key_identifier", "34"}});
    EXPECT_EQ(ui.hideDocument(hud), 1);
    EXPECT_EQ(inputs.pollInput(owner, hud, &input), 0);
    SVUIEvent event {};
    EXPECT_EQ(ui.pollEvent(hud, &event), 1);
    // A bit that stands for no input kind makes the whole mask refused.
    EXPECT_EQ(inputs.setInputMask(owner, hud, 512), 0);
}

TEST_F(ModuleUITest, OverflowIsReportedOnceWithItsCount)
{
    const uint64_t hud = open();
    ASSERT_EQ(ui.showDocument(hud, 0), 1);
    // The queue holds 256 events, so of 266 clicks 10 are lost.
    for (int i = 0; i < 266; ++i)
        element("label")->dispatchEvent("click");
    SVUIEvent event {};
    // The loss comes first, as an event of its own carrying the count, and takes the place of none
    // of the 256 clicks still delivered.
    ASSERT_EQ(ui.pollEvent(hud, &event), 1);
    EXPECT_EQ(event.kind, SV_UI_EVENT_LOST);
    EXPECT_EQ(event.lost, 10u);
    int delivered = 0;
    while (ui.pollEvent(hud, &event) == 1) {
        EXPECT_EQ(event.kind, SV_UI_EVENT_CLICK);
        ++delivered;
    }
    EXPECT_EQ(delivered, 256);
}

TEST_F(ModuleUITest, TextsAreCutAtTheirLimits)
{
    const uint64_t hud = open();
    ASSERT_EQ(ui.showDocument(hud, 0), 1);
    // 200 characters are cut to 127, and `truncated` tells the module that the action is not
    // complete.
    element("menu")->setAttribute("data-action", std::string(200, 'a'));
    element("label")->dispatchEvent("click");
    SVUIEvent event {};
    ASSERT_EQ(ui.pollEvent(hud, &event), 1);
    EXPECT_EQ(std::strlen(event.action), 127u);
    EXPECT_EQ(event.truncated, 1u);

    ASSERT_EQ(inputs.setInputMask(owner, hud, SV_UI_INPUT_TEXT), 1);
    // 510 single bytes and 30 characters of two bytes make 570 bytes. The 511th byte would be the
    // first half of a character, so the cut moves back to 510.
    std::string text(510, 'x');
    for (int i = 0; i < 30; ++i)
        text += "\xC3\xA9"; // two-byte characters across the cut
    element("name")->dispatchEvent("textinput", {{"text", text}});
    SVUIInputEvent input {};
    ASSERT_EQ(inputs.pollInput(owner, hud, &input), 1);
    EXPECT_EQ(std::strlen(input.text), 510u); // not 511: that would split a character
    EXPECT_EQ(input.truncated, 1u);
}

// Each row fails for one reason of its own, and the context must hold no document afterwards, not
// even a partly loaded one.
TEST_F(ModuleUITest, RefusedOpensChangeNothing)
{
    writeFile(project / "UI/bad.rml", "<rml><body><div></body></rml>");
    std::string deep = "<rml><body>";
    // Properly closed markup, so only the 300 levels of nesting can get it refused.
    for (int i = 0; i < 300; ++i)
        deep += "<div>";
    for (int i = 0; i < 300; ++i)
        deep += "</div>";
    writeFile(project / "UI/deep.rml", deep + "</body></rml>");
    writeFile(runtime / "Runtime.rml", "<rml><body/></rml>");
    {
        // Padding with spaces takes the string one byte past the limit before the closing tags are
        // added, so the file is well formed and too long. The block frees the string before the
        // cases run.
        std::string big = "<rml><body>";
        big.resize(DocumentFileInterface::MaxFileBytes + 1, ' ');
        writeFile(project / "UI/big.rml", big + "</body></rml>");
    }
    // This file exists and is valid, so the rows that point to it are refused for where it lies,
    // not for being missing.
    const std::string outside = (runtime / "Runtime.rml");
    struct Case {
        const char* name;
        uint64_t owner;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"malformed", owner, "UI/bad.rml"},
        {"too deep", owner, "UI/deep.rml"},
        {"over 16 MiB", owner, "UI/big.rml"},
        {"missing", owner, "UI/none.rml"},
        {"leaves the project", owner, "../" + runtime.path().filename().string() + "/Runtime.rml"},
        {"absolute outside", owner, outside},
        {"no owner", 0, "UI/Hud.rml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui.openDocument(c.owner, c.path.c_str()), 0u);
        EXPECT_EQ(context.documentCount(), 0u);
    }
    EXPECT_EQ(ui.openDocument(owner, nullptr), 0u);
    // With no context bound, even the good path and owner are refused.
    ModuleUI::bind(nullptr);
    EXPECT_EQ(ui.openDocument(owner, "UI/Hud.rml"), 0u);
}

// Files a document names are read only from its project and the runtime UI's folder.
TEST_F(ModuleUITest, LinkedFilesStayInsideTheProjectAndTheRuntimeFolder)
{
    writeFile(project / "UI/style.rcss", "div { }");
    // Placed beside the runtime folder, outside both allowed places.
    const std::string secret = (runtime.path().parent_path() / "secret.rcss").string();
    writeFile(secret, "secret");
    // The four links are, in order, a relative path inside the project, a file URL into the
    // runtime folder, an absolute path outside and a relative path that climbs out. From UI/,
    // "../../" leaves the project's own folder.
    const std::string markup = "<rml><head><link type=\"text/rcss\" href=\"style.rcss\"/>"
                               "<link type=\"text/rcss\" href=\"file://"
        + (runtime / "theme.rcss") + "\"/><link type=\"text/rcss\" href=\"" + secret
        + "\"/><link type=\"text/rcss\" href=\"../../" + std::filesystem::path(secret).filename().string()
        + "\"/></head><body/></rml>";
    writeFile(project / "UI/Links.rml", markup);
    ASSERT_NE(ui.openDocument(owner, "UI/Links.rml"), 0u);
    const auto& links = last()->links();
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0].text, "div { }");
    EXPECT_EQ(links[1].text, "body { }");
    // A refused link keeps its entry, with an empty text and an error, and the document still
    // opens.
    EXPECT_TRUE(links[2].text.empty());
    EXPECT_FALSE(links[2].error.empty());
    EXPECT_TRUE(links[3].text.empty());
    // The project is allowed only while the module's document loads.
    EXPECT_EQ(ModuleUI::fileInterface()->roots(), std::vector<std::string> {runtime.path().string()});
    // The file lies outside the temporary folders, so it has to be removed by hand.
    std::filesystem::remove(secret);
}

// Slots that take a document id alone answer only the code of the library that opened it.
TEST_F(ModuleUITest, DocumentSlotsAnswerOnlyTheOpeningLibrary)
{
    // Also where the crash guard is off (sanitized builds): the record still names the calling library.
    Modules::Host::detail::CallRecord* record = Modules::Host::detail::prepare();
    // The test uses only the addresses: two distinct pointers that name two calling libraries.
    static char libraryA, libraryB;
    auto* a = reinterpret_cast<ModuleLibrary*>(&libraryA);
    auto* b = reinterpret_cast<ModuleLibrary*>(&libraryB);
    sigjmp_buf env;
    uint64_t hud = 0;
    {
        // While this object lives, library a counts as the caller, so the document opened in the
        // block belongs to it. A click is queued there for the later polls.
        Modules::Host::detail::Arm arm(record, &env, a, "A.Hud");
        hud = open();
        ASSERT_NE(hud, 0u);
        ASSERT_EQ(ui.showDocument(hud, 0), 1);
        element("label")->dispatchEvent("click");
    }
    SVUIEvent event {};
    // Tries each slot with `library` as the caller and is true only if none gives way. A refused
    // poll answers -1, the other slots 0.
    const auto refusedFrom = [&](ModuleLibrary* library) {
        Modules::Host::detail::Arm arm(record, &env, library, "B.Thief");
        return ui.showDocument(hud, 1) == 0 && ui.hideDocument(hud) == 0 && ui.closeDocument(hud) == 0
            && ui.setElementText(hud, "score", "stolen") == 0 && ui.setElementClass(hud, "score", "x", 1) == 0
            && ui.pollEvent(hud, &event) == -1;
    };
    EXPECT_TRUE(refusedFrom(b));
    EXPECT_TRUE(refusedFrom(nullptr)); // engine code did not open it either
    EXPECT_EQ(element("score")->textContent(), "Score 0");
    EXPECT_FALSE(ModuleUI::hasModal());
    // With the opener as the caller again, the queued click is still there, so the refused polls
    // did not take it.
    Modules::Host::detail::Arm arm(record, &env, a, "A.Hud");
    EXPECT_EQ(ui.pollEvent(hud, &event), 1);
    EXPECT_EQ(ui.setElementText(hud, "score", "Score 3"), 1);
    EXPECT_EQ(ui.closeDocument(hud), 1);
}

TEST_F(ModuleUITest, ElementIdsAreBoundedAndConfinedToTheDocument)
{
    // The limit is 1024 bytes. Both elements exist in the document, so the longer id is refused
    // for its length and not because nothing was found.
    const std::string longest(1024, 'i'), tooLong(1025, 'i');
    writeFile(project / "UI/Ids.rml",
        "<rml><body><div id=\"" + longest + "\"/><div id=\"" + tooLong + "\"/></body></rml>");
    const uint64_t ids = ui.openDocument(owner, "UI/Ids.rml");
    // Opened so that "score" does exist, though in the other document.
    const uint64_t hud = open();
    ASSERT_NE(ids, 0u);
    EXPECT_EQ(ui.setElementText(ids, longest.c_str(), "ok"), 1);
    EXPECT_EQ(ui.setElementText(ids, tooLong.c_str(), "no"), 0);
    EXPECT_EQ(ui.setElementClass(ids, tooLong.c_str(), "x", 1), 0);
    EXPECT_EQ(content.setInnerRml(owner, ids, tooLong.c_str(), "x"), 0);
    EXPECT_EQ(ui.setElementText(ids, "score", "x"), 0); // an element of another document
    EXPECT_EQ(ui.setElementText(hud, "", "x"), 0);
    EXPECT_EQ(ui.setElementText(hud, nullptr, "x"), 0);
    EXPECT_EQ(ui.setElementText(hud, "score", nullptr), 0);
}

TEST_F(ModuleUITest, ElementTextShowsMarkupAsTextAndSkipsUnchangedText)
{
    const uint64_t hud = open();
    Element* score = element("score");
    // The address of the text node is kept, since replacing the text with an equal one must leave
    // this very node in place.
    Element* text = score->child(0);
    EXPECT_EQ(ui.setElementText(hud, "score", "Score 0"), 1);
    EXPECT_EQ(score->child(0), text); // untouched
    EXPECT_EQ(ui.setElementText(hud, "score", "<b>bold</b>"), 1);
    EXPECT_EQ(score->textContent(), "<b>bold</b>");
    // The same string that was shown literally as text is parsed here and gives a b element.
    EXPECT_EQ(content.setInnerRml(owner, hud, "score", "<b>bold</b>"), 1);
    EXPECT_EQ(score->child(0)->tag(), "b");
    // The b is never closed. The content is parsed before it replaces anything, so the earlier
    // element survives.
    EXPECT_EQ(content.setInnerRml(owner, hud, "score", "<b>open"), 0); // malformed: unchanged
    EXPECT_EQ(score->child(0)->tag(), "b");
    EXPECT_EQ(content.setInnerRml(otherOwner, hud, "score", "x"), 0);
    EXPECT_EQ(ui.setElementClass(hud, "score", "big", 1), 1);
    EXPECT_TRUE(score->hasClass("big"));
    EXPECT_EQ(ui.setElementClass(hud, "score", "", 1), 0);
}

// An unknown, empty, null or overlong name and a null value are refused alike with 0.
TEST_F(ModuleUITest, PropertiesAndFormControls)
{
    const uint64_t hud = open();
    struct Case {
        const char* name;
        const char* value;
        int32_t answer;
    };
    const std::string longName(129, 'a');
    const std::vector<Case> cases = {
        {"color", "red", 1},
        {"margin", "1px", 1}, // a shorthand
        {"colour", "red", 0},
        {"", "red", 0},
        {nullptr, "red", 0},
        {longName.c_str(), "red", 0},
        {"color", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(elements.setElementProperty(owner, hud, "score", c.name, c.value), c.answer);
    }
    EXPECT_EQ(elements.removeElementProperty(owner, hud, "score", "colour"), 0);
    EXPECT_EQ(elements.removeElementProperty(owner, hud, "score", "color"), 1);
    EXPECT_EQ(element("score")->property("color"), nullptr);

    // Starts at 9 so that the reset to 0 on a refusal can be seen.
    uint64_t length = 9;
    EXPECT_EQ(elements.readFormValue(owner, hud, "score", nullptr, 0, &length), -1); // not a form control
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(elements.setFormValue(owner, hud, "name", "abc"), 1);
    // A null buffer with no capacity asks for the size needed: "abc" is three bytes and its
    // terminator makes 4.
    EXPECT_EQ(elements.readFormValue(owner, hud, "name", nullptr, 0, &length), 1);
    EXPECT_EQ(length, 4u);
    char buffer[4];
    // One byte short answers 0, which differs from the -1 given for an element that is not a form
    // control.
    EXPECT_EQ(elements.readFormValue(owner, hud, "name", buffer, 3, &length), 0);
    EXPECT_EQ(elements.readFormValue(owner, hud, "name", buffer, 4, &length), 1);
    EXPECT_STREQ(buffer, "abc");
    // The flag has to be 0 or 1; other numbers are refused rather than read as true.
    EXPECT_EQ(elements.setFormDisabled(owner, hud, "name", 2), 0);
    EXPECT_EQ(elements.setFormDisabled(owner, hud, "name", 1), 1);
    // The document has not been shown and the field was just disabled, so the focus is refused.
    EXPECT_EQ(elements.focusElement(owner, hud, "name"), 0);
}

TEST_F(ModuleUITest, TreesAreBuiltWholeOrNotAtAll)
{
    const uint64_t hud = open();
    // An empty tree is accepted, even with a null array.
    ASSERT_EQ(trees.buildTree(owner, hud, "list", nullptr, 0), 1);
    // Marks the content that has to survive the refused builds below.
    const SVUINode keep[] = {node("span", -1, "kept", "old")};
    ASSERT_EQ(trees.buildTree(owner, hud, "list", keep, 1), 1);

    const SVUITextPair typeText[] = {{"type", "text"}}, typeBad[] = {{"type", "file"}},
                       onclick[] = {{"onclick", "x"}};
    // Takes the node by value and returns the changed copy. The attribute array is only pointed
    // to, so it has to stay alive until the build.
    auto with = [](SVUINode n, const SVUITextPair* attributes, uint64_t count) {
        n.attributes = attributes;
        n.attributeCount = count;
        return n;
    };
    SVUINode small = node("div");
    small.size = 60;
    std::vector<SVUINode> deep;
    // Each node names the one before it as its parent, and the first gets -1, so 65 nodes form a
    // single chain 65 levels deep.
    for (int i = 0; i < 65; ++i)
        deep.push_back(node("div", i - 1));
    struct Case {
        const char* name;
        std::vector<SVUINode> nodes;
    };
    // A build is refused for one bad record, wherever it stands. Ids are checked against the
    // document, where "score" is taken, and against the earlier nodes of the same array.
    const std::vector<Case> cases = {
        {"record size 60", {small}},
        {"parent is itself", {node("div", 0)}},
        {"body tag", {node("body")}},
        {"unknown tag", {node("script")}},
        {"id with #", {node("div", -1, "#a")}},
        {"id with a space", {node("div", -1, "a b")}},
        {"id used in the document", {node("div", -1, "score")}},
        {"id used by an earlier node", {node("div", -1, "x"), node("div", -1, "x")}},
        {"text on img", {node("img", -1, nullptr, "t")}},
        {"select holding a div", {node("select"), node("div", 0)}},
        {"depth 65", deep},
        {"attribute outside the list", {with(node("div"), onclick, 1)}},
        {"type on a div", {with(node("div"), typeText, 1)}},
        {"type value outside the list", {with(node("input"), typeBad, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trees.buildTree(owner, hud, "list", c.nodes.data(), c.nodes.size()), 0);
        // Has to stop the test on failure, because the next line reads the first child.
        ASSERT_EQ(element("list")->childCount(), 1u);
        EXPECT_EQ(element("list")->child(0)->id(), "kept");
    }
    // One node less gives 64 levels, which is accepted. This build replaces the "kept" span, so
    // its id is free again for the img case below.
    deep.pop_back();
    EXPECT_EQ(trees.buildTree(owner, hud, "list", deep.data(), deep.size()), 1); // depth 64
    // The br nodes are valid on their own, so it is their number that gets the build refused.
    std::vector<SVUINode> many(2049, node("br"));
    EXPECT_EQ(trees.buildTree(owner, hud, "list", many.data(), many.size()), 0);
    EXPECT_EQ(trees.buildTree(owner, hud, "icon", keep, 1), 0); // an img holds no tree
    const SVUINode input = with(node("input", -1, "field"), typeText, 1);
    EXPECT_EQ(trees.buildTree(owner, hud, "list", &input, 1), 1);
    EXPECT_EQ(element("field")->attributeOr("type"), "text");
}

TEST_F(ModuleUITest, DataAttributesImagesAndTextPairs)
{
    const uint64_t hud = open();
    // The capital letter makes the name invalid.
    EXPECT_EQ(trees.setDataAttribute(owner, hud, "score", "Bad", "1"), 0);
    // k0 to k15 fill the 16 places an element has. The 17th name is then refused, while writing to
    // k3 again is accepted, since it needs no new place.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(trees.setDataAttribute(owner, hud, "score", ("k" + std::to_string(i)).c_str(), "1"), 1);
    EXPECT_EQ(trees.setDataAttribute(owner, hud, "score", "k16", "1"), 0);
    EXPECT_EQ(trees.setDataAttribute(owner, hud, "score", "k3", "2"), 1);
    // Null removes the attribute, whose full name has "data-" in front of the given one.
    EXPECT_EQ(trees.setDataAttribute(owner, hud, "score", "k3", nullptr), 1);
    EXPECT_FALSE(element("score")->hasAttribute("data-k3"));

    EXPECT_EQ(trees.setImageSource(owner, hud, "icon", "UI/icon.png"), 1);
    // Only the file name is compared, because the folder is a temporary one.
    EXPECT_EQ(std::filesystem::path(element("icon")->attributeOr("src")).filename(), "icon.png");
    EXPECT_EQ(trees.setImageSource(owner, hud, "icon", "UI/missing.png"), 0);
    EXPECT_EQ(trees.setImageSource(owner, hud, "icon", "../../etc/passwd"), 0);
    EXPECT_EQ(trees.setImageSource(owner, hud, "score", "UI/icon.png"), 0); // not an img
    EXPECT_EQ(trees.setImageSource(owner, hud, "icon", ""), 1);
    // An empty path empties the attribute but does not remove it; with no attribute the fallback
    // "none" would come back.
    EXPECT_EQ(element("icon")->attributeOr("src", "none"), "");

    // Matching ignores the spaces around the text, but the replacement keeps them. For a key
    // listed twice the first pair wins, so the result is "Hello" and not "Later".
    ASSERT_EQ(ui.setElementText(hud, "score", "  greeting "), 1);
    const SVUITextPair pairs[] = {{"greeting", "Hello"}, {"greeting", "Later"}};
    EXPECT_EQ(content.replaceTextPairs(owner, hud, pairs, 2), 1);
    EXPECT_EQ(element("score")->textContent(), "  Hello ");
    const SVUITextPair empty[] = {{"", "x"}};
    EXPECT_EQ(content.replaceTextPairs(owner, hud, empty, 1), 0);
    // The array has just two pairs, so the count has to be refused before the pairs are read.
    EXPECT_EQ(content.replaceTextPairs(owner, hud, pairs, 4097), 0);
    EXPECT_EQ(content.replaceTextPairs(owner, hud, nullptr, 0), 1);
}

TEST_F(ModuleUITest, LocaleScrollAndView)
{
    const uint64_t hud = open();
    // Filled with question marks so that the terminator written on refusal can be seen.
    char code[3] = {'?', '?', '?'};
    // "en" needs three bytes with its terminator. Two are too few, and the buffer is left as an
    // empty string.
    EXPECT_EQ(content.readLocaleCode(owner, hud, code, 2), 0);
    EXPECT_EQ(code[0], '\0');
    EXPECT_EQ(content.readLocaleCode(owner, hud, code, 3), 1);
    EXPECT_STREQ(code, "en");
    ModuleUI::setLocale("tr");
    // A null locale is ignored, so "tr" stays in force.
    ModuleUI::setLocale(nullptr);
    // The open document is updated too: the new class replaces the old one.
    EXPECT_TRUE(last()->hasClass("solvarin-locale-tr"));
    EXPECT_FALSE(last()->hasClass("solvarin-locale-en"));
    EXPECT_EQ(content.readLocaleCode(owner, hud, code, 3), 1);
    EXPECT_STREQ(code, "tr");

    // A scroll offset has to be finite and not negative.
    EXPECT_EQ(content.setScrollTop(owner, hud, "list", -1.0f), 0);
    EXPECT_EQ(content.setScrollTop(owner, hud, "list", INFINITY), 0);
    EXPECT_EQ(content.setScrollTop(owner, hud, "list", 0.0f), 1);

    SVUIView view {};
    ASSERT_EQ(views.readView(owner, hud, &view), 1);
    EXPECT_EQ(view.width, 320);
    EXPECT_EQ(view.height, 180);
    EXPECT_EQ(view.pixelRatio, 1.0f);
    EXPECT_EQ(view.camera, 0u); // no main camera
    // With a width of 0 there is no view to report. The record is cleared as well: the height
    // reads 0 although the context is still 180 high.
    context.setDimensions(0, 180);
    EXPECT_EQ(views.readView(owner, hud, &view), 0);
    EXPECT_EQ(view.height, 0);
}

// Host keys reach the focused module document only while a modal document is open, once a frame.
TEST_F(ModuleUITest, HostInputReachesTheFocusedModalDocument)
{
    const uint64_t hud = open();
    ModuleUI::keyInput(KeyCode::W, true);
    EXPECT_EQ(ModuleUI::pendingInputCount(), 0u); // nothing modal
    ASSERT_EQ(ui.showDocument(hud, 1), 1);
    ASSERT_EQ(inputs.setInputMask(owner, hud, SV_UI_INPUT_KEY_DOWN | SV_UI_INPUT_TEXT), 1);
    ASSERT_TRUE(element("name")->focus());
    // Of the calls from here to the end of the thread only this key and "hi" are kept. The invalid
    // key and the null text are dropped, and so is input from a thread that is not an owner
    // thread.
    ModuleUI::keyInput(KeyCode::W, true);
    ModuleUI::keyInput(KeyCode::Invalid, true);
    ModuleUI::textInput("hi");
    ModuleUI::textInput(nullptr);
    std::thread([] {
        // A recycled thread id may match an owner registered by another test.
        if (ModuleHost::onOwnerThread())
            return;
        ModuleUI::keyInput(KeyCode::A, true);
        ModuleUI::textInput("x");
    }).join();
    EXPECT_EQ(ModuleUI::pendingInputCount(), 2u);
    // Hands the pending input to the focused element, where it passes the document's mask and can
    // be polled in the order it came.
    ModuleUI::processInput(InputManager::getInstance());
    EXPECT_EQ(ModuleUI::pendingInputCount(), 0u);
    SVUIInputEvent input {};
    ASSERT_EQ(inputs.pollInput(owner, hud, &input), 1);
    EXPECT_EQ(input.key, 1u);
    EXPECT_STREQ(input.elementId, "name");
    ASSERT_EQ(inputs.pollInput(owner, hud, &input), 1);
    EXPECT_STREQ(input.text, "hi");

    // Queued while the document is modal but handled after it was hidden, so it must be thrown
    // away rather than delivered late.
    ModuleUI::keyInput(KeyCode::W, true);
    ASSERT_EQ(ui.hideDocument(hud), 1);
    ModuleUI::processInput(InputManager::getInstance()); // nothing modal: dropped
    EXPECT_EQ(ModuleUI::pendingInputCount(), 0u);
    EXPECT_EQ(inputs.pollInput(owner, hud, &input), 0);
}

// Host input beyond 256 pending entries is counted on the document, as lost events and, for kinds in its
// mask, as lost inputs.
TEST_F(ModuleUITest, PendingHostInputOverflowIsCounted)
{
    const uint64_t hud = open();
    ASSERT_EQ(ui.showDocument(hud, 1), 1);
    ASSERT_EQ(inputs.setInputMask(owner, hud, SV_UI_INPUT_KEY_DOWN), 1);
    ASSERT_TRUE(element("name")->focus());
    // Fills the 256 pending places, so the three inputs that follow are lost.
    for (int i = 0; i < 256; ++i)
        ModuleUI::textInput("a");
    ModuleUI::keyInput(KeyCode::W, true);
    ModuleUI::keyInput(KeyCode::W, false); // a key up is outside the mask
    ModuleUI::textInput("b");
    EXPECT_EQ(ModuleUI::pendingInputCount(), 256u);
    SVUIEvent event {};
    // `processInput` has not run, so the loss is counted as soon as the input is refused. Three
    // inputs were lost as events.
    ASSERT_EQ(ui.pollEvent(hud, &event), 1);
    EXPECT_EQ(event.kind, SV_UI_EVENT_LOST);
    EXPECT_EQ(event.lost, 3u);
    SVUIInputEvent input {};
    ASSERT_EQ(inputs.pollInput(owner, hud, &input), 1);
    EXPECT_EQ(input.kind, SV_UI_INPUT_LOST);
    // Only the key down is in the mask, so the input queue counts one of the three.
    EXPECT_EQ(input.lost, 1u);
    EXPECT_EQ(input.button, -1);
}

TEST_F(ModuleUITest, ForgettingAnOwnerClosesItsDocuments)
{
    // Shown modally below, so that forgetting its owner also has to end the modal state.
    const uint64_t mine = open();
    writeFile(project / "UI/Other.rml", "<rml><body/></rml>");
    const uint64_t theirs = ui.openDocument(otherOwner, "UI/Other.rml");
    ASSERT_NE(theirs, 0u);
    ASSERT_EQ(ui.showDocument(mine, 1), 1);
    forgetOwnerRecords(owner); // what the host runs when it forgets an entity
    EXPECT_FALSE(ModuleUI::hasModal());
    EXPECT_EQ(ui.hideDocument(mine), 0);
    EXPECT_EQ(ui.hideDocument(theirs), 1);
    EXPECT_EQ(context.documentCount(), 1u);
    // A fault closes the entity's documents in the same way, which takes away the last one.
    ModuleHost::runComponentFaults(otherOwner); // and when a component of the entity faults
    EXPECT_EQ(context.documentCount(), 0u);
}

TEST_F(ModuleUITest, ShutdownClosesEverythingAndIdsKeepRising)
{
    const uint64_t first = open();
    // Binding closes the open documents even when the context is the one already bound.
    ModuleUI::bind(&context);
    EXPECT_EQ(context.documentCount(), 0u);
    EXPECT_EQ(ui.hideDocument(first), 0);
    const uint64_t second = open();
    // The numbering does not start again after a bind, so an old id cannot come to mean a new
    // document.
    EXPECT_GT(second, first);
    ModuleUI::shutdown();
    EXPECT_EQ(ui.hideDocument(second), 0);
    EXPECT_EQ(open(), 0u);
}

// Through the real module trampoline: a second module's code cannot rewrite, drain, hide or close a
// document it did not open, whatever ids it tries.
TEST_F(ModuleUITest, AnotherModuleCannotReachADocumentById)
{
    // The fixture loaded the project without modules; it is loaded again with the two built here.
    GameModules::clear();
    const nlohmann::json modules = nlohmann::json::array({
        SolvarinTest::fixtureModuleEntry(project.path(), "UiOwner", "UiOwner"),
        SolvarinTest::fixtureModuleEntry(project.path(), "UiIntruder", "UiIntruder"),
    });
    std::string error;
    ASSERT_TRUE(GameModules::loadProject(project.path().string(), modules, error)) << error;
    // The scene's scope belongs to the project loaded before and is made again, as in `SetUp`.
    ModuleHost::forgetScene(&scene);
    ModuleHost::bindScene(&scene);
    const auto hudType = GameModules::findComponentType("UiOwner.Hud");
    const auto thiefType = GameModules::findComponentType("UiIntruder.Thief");
    ASSERT_TRUE(hudType && thiefType);
    GameComponent* hud = SolvarinTest::attachGameComponent(scene.createEntity("HudOwner"), hudType);
    GameComponent* thief = SolvarinTest::attachGameComponent(scene.createEntity("Thief"), thiefType);
    // Runs the first module's own code, which opens its HUD modally and sets the score to 3. The
    // second module's update must leave the three of them as they are.
    hud->OnUpdate(0.016f);
    ASSERT_EQ(context.documentCount(), 1u);
    ASSERT_TRUE(ModuleUI::hasModal());
    thief->OnUpdate(0.016f);
    EXPECT_EQ(context.documentCount(), 1u);
    EXPECT_TRUE(ModuleUI::hasModal());
    EXPECT_EQ(element("score")->textContent(), "Score 3");
    // What `SolvarinDemo render --ui-dump` prints.
    const std::string dump = ModuleUI::describeDocuments();
    const std::string first = dump.substr(0, dump.find('\n'));
    // `rfind` from position 0 can match only at the start, so this checks that the line begins
    // with "document ".
    EXPECT_EQ(first.rfind("document ", 0), 0u) << dump;
    EXPECT_NE(first.find(" owner UiOwner.Hud shown 1 modal 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n#score Score 3\n"), std::string::npos) << dump;
    ModuleUI::shutdown();
}

// ---- Gameplay visibility inputs ----

struct VisibilityModule {
    // Shared by the components of a type made with `visibilityType`, so it counts their writes
    // together.
    int writes = 0;
    // -1 until the first write; a pass writes 0 or 1.
    int64_t last = -1;
    /// Runs inside each write, as module code reached from the pass would.
    std::function<void()> duringWrite;
};
// The field's setter has to be a plain function pointer and cannot capture, so it finds its module
// here. Only one module can be in use at a time.
VisibilityModule* s_module = nullptr;

// Makes a component type with two bool fields that differ in their flags. It also redirects
// `s_module`, so `module` has to outlive the writes made through the type.
std::shared_ptr<GameComponentType> visibilityType(VisibilityModule& module)
{
    s_module = &module;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = "test.Visibility";
    type->moduleId = "test";
    type->descriptor.create = SolvarinTest::createReturning(&module);
    SVFieldDescriptor transient {sizeof(SVFieldDescriptor), SV_KIND_BOOL, 0, 0, "visible", "visible",
        [](const void*, SVValue* v) { return v->kind = SV_KIND_BOOL, 1; },
        [](void*, const SVValue* v) {
            ++s_module->writes;
            s_module->last = v->integer;
            // Runs after the counters are updated, so a callback sees the write it belongs to.
            if (s_module->duringWrite)
                s_module->duringWrite();
            return 1;
        }};
    SVFieldDescriptor saved = transient;
    saved.id = saved.name = "saved";
    // This flag is the field's only difference besides its names, and it is what gets "saved"
    // refused as a visibility input.
    saved.flags = 1;
    type->fields.push_back({"visible", SV_KIND_BOOL, "visible", transient, nullptr});
    type->fields.push_back({"saved", SV_KIND_BOOL, "saved", saved, nullptr});
    return type;
}

TEST_F(ModuleUITest, VisibilityInputsAreWrittenEachPass)
{
    const auto& visibility = table<SVGameplayVisibilityService>("Solvarin.GameplayVisibility");
    VisibilityModule module;
    GameComponent* component = SolvarinTest::attachGameComponent(ownerEntity, visibilityType(module));
    ASSERT_NE(component, nullptr);
    component->markStarted();
    // A component is named by its entity and its instance together; the refused rows get one of
    // the two wrong.
    const SVComponentHandle handle {owner, component->getInstanceId()};
    const std::string longest(128, 'v'), tooLong(129, 'v');
    struct Case {
        const char* name;
        SVComponentHandle component;
        const char* field;
    };
    const std::vector<Case> refused = {
        {"not transient", handle, "saved"},
        {"not declared", handle, "missing"},
        {"empty", handle, ""},
        {"129 bytes", handle, tooLong.c_str()},
        {"another entity's handle", {otherOwner, component->getInstanceId()}, "visible"},
        {"no component", {owner, 0}, "visible"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visibility.bindVisibilityInput(owner, c.component, c.field), 0);
    }
    EXPECT_EQ(visibility.bindVisibilityInput(owner, handle, longest.c_str()), 0); // well-formed, undeclared
    ASSERT_EQ(visibility.bindVisibilityInput(owner, handle, "visible"), 1);
    EXPECT_EQ(module.writes, 0); // registration writes nothing

    // Each call is one pass over the registered inputs: 1 is written for the scene named, and 0
    // once another scene is.
    ModuleUI::setGameplayVisibility(&scene, true);
    EXPECT_EQ(module.writes, 1);
    EXPECT_EQ(module.last, 1);
    Scene other("Other");
    ModuleUI::setGameplayVisibility(&other, true);
    EXPECT_EQ(module.writes, 2);
    EXPECT_EQ(module.last, 0);
    // Starts at 7, so a call that answers without filling in the value would show.
    int32_t visible = 7;
    ASSERT_EQ(visibility.readGameplayVisibility(owner, &visible), 1);
    EXPECT_EQ(visible, 0);

    component->setEnabled(false);
    ModuleUI::setGameplayVisibility(&scene, true);
    EXPECT_EQ(module.writes, 2); // disabled: not written
    component->setEnabled(true);
    // The same report as before, yet it writes again: the input is written in each pass, not only
    // when the value changes.
    ModuleUI::setGameplayVisibility(&scene, true);
    EXPECT_EQ(module.writes, 3);
    ASSERT_EQ(visibility.readGameplayVisibility(owner, &visible), 1);
    EXPECT_EQ(visible, 1);

    EXPECT_EQ(visibility.unbindVisibilityInput(owner, handle), 1);
    // The registration is already gone, so the second call has nothing to undo.
    EXPECT_EQ(visibility.unbindVisibilityInput(owner, handle), 0);
    ASSERT_EQ(visibility.bindVisibilityInput(owner, handle, "visible"), 1);
    // Forgetting the owner drops the registration made just above, so the next pass writes
    // nothing.
    ModuleUI::forgetOwner(owner);
    ModuleUI::setGameplayVisibility(&scene, true);
    EXPECT_EQ(module.writes, 3);
}

// A registration made while a pass writes, and a pass asked for from inside one, wait for the next pass.
TEST_F(ModuleUITest, VisibilityInputsBoundDuringAPassAreWrittenNextPass)
{
    const auto& visibility = table<SVGameplayVisibilityService>("Solvarin.GameplayVisibility");
    VisibilityModule module;
    const auto type = visibilityType(module);
    GameComponent* first = SolvarinTest::attachGameComponent(ownerEntity, type);
    Entity* secondEntity = scene.createEntity("Second");
    const uint64_t second = handleFor(secondEntity);
    GameComponent* late = SolvarinTest::attachGameComponent(secondEntity, type);
    first->markStarted();
    late->markStarted();
    ASSERT_EQ(visibility.bindVisibilityInput(owner, {owner, first->getInstanceId()}, "visible"), 1);
    bool once = true;
    module.duringWrite = [&] {
        // The callback runs for each write, so this lets it act only on the first one, also in the
        // second pass.
        if (!std::exchange(once, false))
            return;
        ModuleUI::setGameplayVisibility(&scene, true); // re-entered: returns at once
        EXPECT_EQ(visibility.bindVisibilityInput(second, {second, late->getInstanceId()}, "visible"), 1);
    };
    ModuleUI::setGameplayVisibility(&scene, true);
    EXPECT_EQ(module.writes, 1); // the late key sorts after the first but is not written yet
    // This pass writes both inputs, which takes the count from 1 to 3.
    ModuleUI::setGameplayVisibility(&scene, true);
    EXPECT_EQ(module.writes, 3);
    // The registrations are dropped while `module` and the variables its callback captured still
    // exist.
    ModuleUI::forgetOwner(owner);
    ModuleUI::forgetOwner(second);
}

// The 257th key is refused while 256 registrations live, and taken once a registered component went.
TEST_F(ModuleUITest, VisibilityInputsPruneBeforeTheLimit)
{
    const auto& visibility = table<SVGameplayVisibilityService>("Solvarin.GameplayVisibility");
    VisibilityModule module;
    const auto type = visibilityType(module);
    struct Bound {
        Entity* entity;
        uint64_t handle;
        GameComponent* component;
    };
    std::vector<Bound> owners;
    // One more than the limit of 256, so that the last can be refused first and accepted later.
    for (int i = 0; i < 257; ++i) {
        Entity* entity = scene.createEntity("Input" + std::to_string(i));
        owners.push_back({entity, handleFor(entity), SolvarinTest::attachGameComponent(entity, type)});
    }
    auto bind = [&](const Bound& b) {
        return visibility.bindVisibilityInput(b.handle, {b.handle, b.component->getInstanceId()}, "visible");
    };
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(bind(owners[size_t(i)]), 1) << i;
    // A replacement needs no new place, so it works even with the table full.
    EXPECT_EQ(bind(owners[0]), 1); // a key already registered is replaced
    EXPECT_EQ(bind(owners[256]), 0);
    // Removing the component does not touch the registration itself. The next bind finds it dead
    // and reuses its place.
    ASSERT_TRUE(scene.requestRemoveComponent(owners[3].entity, owners[3].component));
    EXPECT_EQ(bind(owners[256]), 1);
    for (const Bound& b : owners)
        ModuleUI::forgetOwner(b.handle);
}

} // namespace
