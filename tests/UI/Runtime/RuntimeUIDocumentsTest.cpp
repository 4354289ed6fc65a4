/*
 * Covers what the player reads and picks up: the formatting of paper and terminal text, the choice
 * of page-turn sounds, and the inspection, reader and journal screens. The screen tests attach
 * fake readable and pickup components to a scene and call the implementation with their handles.
 * The UI then asks the C callbacks for descriptions, reports reads and pickups to them, and adds
 * letters to the actor's journal. The callbacks find their state through two global pointers that
 * the fixture sets before the UI starts and clears after it stops.
 */
#include "RuntimeUIProjectFixture.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModuleInteractionFeatures.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/FakeInventoryModule.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace Solvarin;
using namespace SolvarinTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(RuntimeUIDocumentFormat, PaperBodiesSplitEmphasisLinesFromTheBody)
{
    struct Case {
        const char* text;
        const char* body;
        const char* emphasis;
    };
    // Each line is escaped and ends in a break. A line wrapped in both markers moves to the
    // emphasis text, so "Two & three" leaves "One" and "Four" next to each other in the body. The
    // split is at the line feed alone, so a carriage return stays in the text, and a final line
    // feed adds no empty line.
    const Case cases[] = {
        {"", "", ""},
        {"One\n[b]Two & three[/b]\nFour", "One<br />Four<br />", "Two &amp; three<br />"},
        {"[b][/b]", "", "<br />"},
        {"[b]open", "[b]open<br />", ""},
        // Six bytes cannot hold both markers.
        {"[b]/b]", "[b]/b]<br />", ""},
        {"a\n\nb\n", "a<br /><br />b<br />", ""},
        {"cr\r\n<tag>", "cr\r<br />&lt;tag&gt;<br />", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FormattedDocumentBody out = FormatDocumentBody(c.text);
        EXPECT_EQ(out.body, c.body);
        EXPECT_EQ(out.emphasis, c.emphasis);
    }
}

TEST(RuntimeUIDocumentFormat, TerminalBodiesBecomeHeadingsParagraphsAndAlerts)
{
    // These two lengths sit on either side of the heading limit: 42 capitals still make a heading,
    // 43 become a paragraph.
    const std::string upper42(42, 'A'), upper43(43, 'A');
    struct Case {
        std::string text;
        std::string markup;
    };
    // Blank lines separate the blocks. A heading is a single short line in capitals with at least
    // one letter, so "BAY 42" qualifies while "1234" and the two-line "TWO\nLINES" become
    // paragraphs.
    const Case cases[] = {
        {"", ""},
        {"STATUS\n\nLine one\nline two\n\n[alert]Pressure <low>[/alert]",
            "<div class=\"terminal-body-heading\">STATUS</div>"
            "<div class=\"terminal-body-paragraph\">Line one<br />line two</div>"
            "<div class=\"terminal-body-alert\"><span>SERVICE NOTE</span>Pressure &lt;low&gt;</div>"},
        {upper42, "<div class=\"terminal-body-heading\">" + upper42 + "</div>"},
        {upper43, "<div class=\"terminal-body-paragraph\">" + upper43 + "</div>"},
        {"BAY 42", "<div class=\"terminal-body-heading\">BAY 42</div>"},
        {"1234", "<div class=\"terminal-body-paragraph\">1234</div>"},
        {"TWO\nLINES", "<div class=\"terminal-body-paragraph\">TWO<br />LINES</div>"},
        // Fourteen bytes cannot hold both markers; a two-line alert keeps its break.
        {"[alert][/alert", "<div class=\"terminal-body-paragraph\">[alert][/alert</div>"},
        {"[alert]a\nb[/alert]", "<div class=\"terminal-body-alert\"><span>SERVICE NOTE</span>a<br />b</div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument is the label that goes in front of the text of an alert block.
        EXPECT_EQ(FormatSectionedBody(c.text, "SERVICE NOTE"), c.markup);
    }
}

TEST(RuntimeUIDocumentFormat, APageTurnCueNeverRepeatsWithTwoAndAlwaysRepeatsWithOne)
{
    // A fixed seed makes the 200 draws the same in each run, so a failure can be repeated.
    std::mt19937 random(7);
    int32_t last = -1;
    for (int i = 0; i < 200; ++i) {
        // The candidates are cue indexes and may have gaps, as with 0 and 2 here. Leaving out the
        // last one played makes two candidates alternate strictly.
        const int32_t next = RuntimeUISystem::Impl::choosePageTurn({0, 2}, last, random);
        ASSERT_NE(next, last);
        ASSERT_TRUE(next == 0 || next == 2);
        last = next;
    }
    // With a single candidate there is nothing else to play, so the rule against repeats gives
    // way.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(RuntimeUISystem::Impl::choosePageTurn({1}, 1, random), 1);
    // An empty list gives -1, the same value that stands for no previous cue at the start of this
    // test.
    EXPECT_EQ(RuntimeUISystem::Impl::choosePageTurn({}, 1, random), -1);
}

namespace {

constexpr const char* kDocumentsDocument = R"(<rml><body id="root">
<div id="prompt" class="visible"></div>
<div id="inventory"><div id="tab-items"></div><div id="tab-documents"></div>
<div id="items-page"><div id="item-grid"></div></div>
<div id="documents-page"><div id="document-list"></div><div id="journal-preview"><div id="journal-title"></div>
<div id="journal-subtitle"></div><div id="journal-body"></div></div></div><div id="inventory-controls"></div></div>
<div id="inspection"><div id="inspection-kicker"></div><div id="inspection-title"></div>
<div id="inspection-description"></div><div id="inspection-controls"></div></div>
<div id="document-reader"><div id="document-title"></div><div id="document-subtitle"></div>
<div id="document-scroll"><div id="document-body"></div><div id="document-emphasis"></div></div></div>
</body></rml>)";

// The readable module: what its description holds and what its read answers.
struct ReadableModule {
    // The tests use 1 for a paper letter that goes into the journal, 4 for a terminal text that
    // does not, and 16 for a value the UI refuses.
    uint32_t flags = 1;
    std::string id = "letter.1", title = "A <letter>", subtitle = "From B", body = "Dear A,\n[b]Come home[/b]\nB";
    // The body has one emphasised line in the middle, so the reader test can see it leave the body
    // and appear in its own element.
    std::string summary = "Folded twice.";
    // Setting this to 0 makes the module refuse the read, which must keep the reader closed.
    int readAnswer = 1;
    std::vector<uint64_t> readers;
};
// The callbacks use this pointer without a null check, so it has to stay set for as long as the UI
// can reach the component.
ReadableModule* g_readable = nullptr;

int documentsTestDescribe(void*, SVReadableInfo* out)
{
    out->flags = g_readable->flags;
    // strncpy fills the rest of the range with zeros, so text shorter than the field ends up
    // terminated. The limit of size - 1 leaves the last byte of the field untouched.
    std::strncpy(out->id, g_readable->id.c_str(), sizeof out->id - 1);
    std::strncpy(out->title, g_readable->title.c_str(), sizeof out->title - 1);
    std::strncpy(out->subtitle, g_readable->subtitle.c_str(), sizeof out->subtitle - 1);
    std::strncpy(out->body, g_readable->body.c_str(), sizeof out->body - 1);
    // The summary travels in the path field; the inspection screen shows it as its description.
    std::strncpy(out->path, g_readable->summary.c_str(), sizeof out->path - 1);
    return 1;
}
int32_t documentsTestRead(void*, uint64_t actor)
{
    // The actor is recorded before the answer is given, so a refused read is logged as well.
    g_readable->readers.push_back(actor);
    return g_readable->readAnswer;
}
int documentsTestInfo(void*, const SVInteractionContext*, SVInteractionInfo* out)
{
    out->flags = 3;
    return 1;
}
int documentsTestRun(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    out->kind = 0;
    return 1;
}

// A pickup: collected once completed for an actor.
struct PickupModule {
    uint32_t collected = 0;
    std::vector<uint64_t> takers;
};
PickupModule* g_pickup = nullptr;

int32_t documentsTestPickupDescribe(void*, SVCollectibleInfo* out)
{
    // The state is read at each call, so a pickup taken a moment ago describes itself as collected
    // the next time the UI asks.
    out->collected = g_pickup->collected;
    std::strcpy(out->id, "FOUND ITEM");
    std::strcpy(out->title, "Brass <key>");
    std::strcpy(out->text, "Cold to the touch.");
    return 1;
}
int32_t documentsTestPickupComplete(void*, uint64_t actor, SVInteractionResult* out)
{
    g_pickup->takers.push_back(actor);
    // Marking the item as collected here is what stops a later inspection of the same component
    // from opening.
    g_pickup->collected = 1;
    out->kind = 0;
    return 1;
}
uint32_t documentsTestPickupRestore(void*, uint32_t collected)
{
    g_pickup->collected = collected;
    return 1;
}

std::shared_ptr<const GameComponentType> documentsPickupType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.Pickup";
    type->name = "Pickup";
    useIntegerInstances(*type);
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&documentsTestInfo);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&documentsTestRun);
    // The members are filled by position, so the order of describe, complete and restore has to
    // match the capability struct.
    type->collectible = {sizeof(SVCollectibleCapability), 0, nullptr, &documentsTestPickupDescribe,
        &documentsTestPickupComplete, &documentsTestPickupRestore};
    return type;
}

std::shared_ptr<const GameComponentType> documentsReadableType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.Letter";
    type->name = "Letter";
    useIntegerInstances(*type);
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&documentsTestInfo);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&documentsTestRun);
    // Just these two members are set; the others keep the values that make_shared gave them.
    type->readable.describe = &documentsTestDescribe;
    type->readable.read = &documentsTestRead;
    return type;
}

class RuntimeUIDocumentsTest : public RuntimeUIProjectFixture {
protected:
    RuntimeUIDocumentsTest()
        : RuntimeUIProjectFixture("Documents")
    {
    }
    void SetUp() override
    {
        // Both pointers are set before the UI starts and before the components are attached, since
        // from then on the callbacks may run.
        g_readable = &readable;
        g_pickup = &pickup;
        startUI("Documents.rml", kDocumentsDocument);
        Entity* actorEntity = scene.createEntity("Player");
        // The actor carries the inventory component because the journal belongs to the actor:
        // letters it reads are added to this fake inventory.
        attachGameComponent(actorEntity, makeInventoryType(inventory, true, true));
        actor = handleFor(actorEntity);
        GameComponent* letter = attachGameComponent(scene.createEntity("Letter"), documentsReadableType());
        // A component is addressed by its entity handle together with its instance id, the pair
        // that the show methods take.
        letterHandle = {handleFor(letter->getEntity()), letter->getInstanceId()};
    }
    void TearDown() override
    {
        // Stopping the UI comes first, so that it can no longer call into a module whose pointer
        // is already null.
        stopUI();
        g_readable = nullptr;
        g_pickup = nullptr;
    }
    bool has(const char* id, const char* cls) { return impl->element(id)->hasClass(cls); }

    FakeInventory inventory;
    ReadableModule readable;
    PickupModule pickup;
    uint64_t actor = 0;
    SVComponentHandle letterHandle {};
};

TEST_F(RuntimeUIDocumentsTest, AFoundLetterIsInspectedReadIntoTheJournalAndReportedClosedOnce)
{
    impl->showDocumentInspection(letterHandle.entity, letterHandle.component, actor);
    ASSERT_EQ(screen(), RuntimeScreen::DocumentInspection);
    EXPECT_EQ(text("inspection-kicker"), "FOUND DOCUMENT");
    EXPECT_EQ(text("inspection-title"), "A &lt;letter&gt;");
    EXPECT_EQ(text("inspection-description"), "Folded twice.");
    EXPECT_TRUE(has("inspection", "visible"));

    // Passing true goes on from the inspection to the reader.
    impl->closeDocumentInspection(true);
    ASSERT_EQ(screen(), RuntimeScreen::DocumentReader);
    EXPECT_FALSE(has("inspection", "visible"));
    // One entry shows that inspecting the letter did not count as reading it; the read was
    // reported when the reader opened.
    EXPECT_EQ(readable.readers, (std::vector<uint64_t> {actor}));
    ASSERT_EQ(inventory.journal.size(), 1u);
    EXPECT_EQ(inventory.journal[0].documentId, "letter.1");
    EXPECT_TRUE(has("document-reader", "visible"));
    EXPECT_FALSE(has("document-reader", "terminal"));
    EXPECT_EQ(text("document-title"), "A &lt;letter&gt;");
    // The formatter writes breaks as "<br />", but the text read back from the document has
    // "<br/>", so these expectations differ from those of the formatting tests.
    EXPECT_EQ(text("document-body"), "Dear A,<br/>B<br/>");
    EXPECT_EQ(text("document-emphasis"), "Come home<br/>");
    EXPECT_TRUE(has("document-emphasis", "visible"));
    EXPECT_TRUE(has("document-scroll", "has-emphasis"));

    // The counter is static and may have moved in earlier tests, so later checks compare against
    // this value and not against a fixed number.
    const uint64_t revision = ModuleReadables::closedRevision();
    impl->closeDocument();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_EQ(ModuleReadables::closedRevision(), revision + 1);
    EXPECT_EQ(ModuleReadables::lastClosedId(), "letter.1");

    // From the journal: the entry, its preview and the paper reader; closing reports nothing.
    impl->openInventory(&scene);
    // Switching to the documents page selects the first journal entry without further input, so
    // the preview below is already filled.
    impl->setInventoryPage(InventoryPage::Documents, false);
    EXPECT_EQ(impl->selectedDocument, 0);
    EXPECT_EQ(text("document-list"), "<div id=\"doc-entry-0\" class=\"document-entry selected\"><span "
                                     "class=\"document-entry-index\">1</span><span class=\"document-entry-title\">A "
                                     "&lt;letter&gt;</span></div>");
    EXPECT_FALSE(has("journal-preview", "empty"));
    // The preview has one element for both parts: the body, one extra break, then the emphasised
    // line at the end.
    EXPECT_EQ(text("journal-body"), "Dear A,<br/>B<br/><br/>Come home<br/>");
    impl->openSelectedJournalDocument();
    EXPECT_EQ(screen(), RuntimeScreen::DocumentReader);
    EXPECT_FALSE(has("inventory", "visible"));
    impl->closeDocument();
    // The letter was reported closed when it was read in the world. Reading it again from the
    // journal must leave the counter where it was, or a module would see a second close.
    EXPECT_EQ(ModuleReadables::closedRevision(), revision + 1);
    // Closing a document opened from the journal returns to the inventory with the same page and
    // selection, whereas one opened in the world closes to no screen.
    EXPECT_EQ(screen(), RuntimeScreen::Inventory);
    EXPECT_EQ(impl->inventoryPage, InventoryPage::Documents);
    EXPECT_EQ(impl->selectedDocument, 0);
}

TEST_F(RuntimeUIDocumentsTest, ATerminalGetsSectionsAndBadDescriptionsOpenNothing)
{
    readable.flags = 4;
    readable.body = "STATUS\n\n[alert]Check valve[/alert]";
    // This call opens the reader directly, without the inspection step.
    impl->showWorldDocument(letterHandle.entity, letterHandle.component, actor);
    ASSERT_EQ(screen(), RuntimeScreen::DocumentReader);
    EXPECT_TRUE(has("document-reader", "terminal"));
    EXPECT_TRUE(inventory.journal.empty());
    EXPECT_EQ(text("document-body"), "<div class=\"terminal-body-heading\">STATUS</div><div "
                                     "class=\"terminal-body-alert\"><span>SERVICE NOTE</span>Check valve</div>");
    // The alert text stays within the body for a terminal, so the separate emphasis element is not
    // shown.
    EXPECT_FALSE(has("document-emphasis", "visible"));
    impl->closeDocument();
    // The reader element is shared with paper documents, so the terminal class must go on closing
    // or the next letter would be drawn in that style.
    EXPECT_FALSE(has("document-reader", "terminal"));

    // A refused read opens nothing and adds nothing.
    readable.flags = 1;
    readable.readAnswer = 0;
    impl->showWorldDocument(letterHandle.entity, letterHandle.component, actor);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_TRUE(inventory.journal.empty());
    readable.readAnswer = 1;

    // An empty title, or flags of 16, are not shown; the latter faults the component.
    readable.title.clear();
    impl->showDocumentInspection(letterHandle.entity, letterHandle.component, actor);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    readable.title = "T";
    // This case has to come last: once the component is faulted, it can no longer be used for
    // further checks.
    readable.flags = 16;
    impl->showWorldDocument(letterHandle.entity, letterHandle.component, actor);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    // The description is valid again, yet nothing opens, which shows that the fault stays with the
    // component and is not judged anew at each call.
    readable.flags = 1;
    impl->showWorldDocument(letterHandle.entity, letterHandle.component, actor);
    EXPECT_EQ(screen(), RuntimeScreen::None);
}

TEST_F(RuntimeUIDocumentsTest, APickupIsInspectedUntilTakenAndACollectedOneOpensNothing)
{
    GameComponent* key = attachGameComponent(scene.createEntity("Key"), documentsPickupType());
    const SVComponentHandle handle {handleFor(key->getEntity()), key->getInstanceId()};
    impl->showInspection(handle.entity, handle.component, actor);
    ASSERT_EQ(screen(), RuntimeScreen::PickupInspection);
    EXPECT_EQ(text("inspection-kicker"), "FOUND ITEM");
    EXPECT_EQ(text("inspection-title"), "Brass &lt;key&gt;");
    EXPECT_EQ(text("inspection-description"), "Cold to the touch.");
    EXPECT_NE(text("inspection-controls").find("TAKE"), std::string::npos);
    // Passing false puts the item back: the module's complete callback is not called, so the same
    // item can be inspected again.
    impl->closePickupInspection(false);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_TRUE(pickup.takers.empty());
    impl->showInspection(handle.entity, handle.component, actor);
    // Passing true takes the item, which calls the complete callback once with the actor and sets
    // collected to 1.
    impl->closePickupInspection(true);
    EXPECT_EQ(pickup.takers, (std::vector<uint64_t> {actor}));
    EXPECT_FALSE(has("inspection", "visible"));
    // The component still exists and resolves, but its description now reports it as collected, so
    // no screen opens.
    impl->showInspection(handle.entity, handle.component, actor);
    EXPECT_EQ(screen(), RuntimeScreen::None);
}

TEST_F(RuntimeUIDocumentsTest, AnInspectedDocumentWhoseEntityGoesClosesOnTheNextFrame)
{
    impl->showDocumentInspection(letterHandle.entity, letterHandle.component, actor);
    ASSERT_EQ(screen(), RuntimeScreen::DocumentInspection);
    // A first check with the entity still alive shows that the check itself does not close a valid
    // inspection.
    impl->checkDocumentInspection();
    EXPECT_EQ(screen(), RuntimeScreen::DocumentInspection);
    // The inspection goes by handles and not by a pointer, so after the entity is destroyed the
    // next check can notice that they no longer resolve.
    scene.destroyEntity(ModuleHost::resolve(letterHandle.entity));
    impl->checkDocumentInspection();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(has("inspection", "visible"));
    // Closing this way must also end the item preview, not just hide the panel.
    EXPECT_FALSE(impl->previewActive());
}

} // namespace
