/*
 * Drives the inventory screen against a small document, a fake inventory component and scripted
 * policy callbacks, and checks the resulting markup, classes and modes. The fixture writes a
 * project into a temporary folder, starts the UI on a no-op device and attaches the inventory to a
 * player entity. Tests then fill the slots and records, call the UI implementation directly or
 * through clicks and keys, and read the elements back. The policy callbacks are plain functions,
 * so they find the running test's settings through two global pointers that SetUp sets and
 * TearDown clears. The icon test needs no fixture, because the icon writer is static.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/FakeInventoryModule.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

namespace fs = std::filesystem;

// The header of a PNG: signature and IHDR, enough for the size query.
void writePngHeader(const fs::path& path, uint32_t width, uint32_t height)
{
    fs::create_directories(path.parent_path());
    // Width and height are stored with the most significant byte first: a width of 280 becomes 0,
    // 0, 1, 24, since 256 + 24 = 280. No pixel data follows, so these files serve for reading a
    // size and not for decoding.
    const unsigned char bytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
        static_cast<unsigned char>(width >> 24), static_cast<unsigned char>(width >> 16),
        static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
        static_cast<unsigned char>(height >> 24), static_cast<unsigned char>(height >> 16),
        static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height), 8, 6, 0, 0, 0, 0, 0, 0, 0};
    // Binary mode keeps the line-end bytes of the signature unchanged on platforms that translate
    // them. The temporary stream closes at the end of the statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The three glyphs are compared byte for byte with the icon writer's output, so a change to its
// elements, classes or their order has to be repeated here.
constexpr const char* kHand = "<div class=\"slot-icon-hand-palm\"></div>"
                              "<div class=\"slot-icon-hand-finger hand-finger-1\"></div>"
                              "<div class=\"slot-icon-hand-finger hand-finger-2\"></div>"
                              "<div class=\"slot-icon-hand-finger hand-finger-3\"></div>"
                              "<div class=\"slot-icon-hand-finger hand-finger-4\"></div>"
                              "<div class=\"slot-icon-hand-thumb\"></div>";
constexpr const char* kKey = "<div class=\"slot-icon-ring\"></div><div class=\"slot-icon-shaft\"></div>"
                             "<div class=\"slot-icon-tooth\"></div>";
constexpr const char* kGeneric = "<div class=\"slot-icon-generic\"></div>";

} // namespace

// The box is 140 by 92 at offset (10, 7). An image is scaled by the smaller of the two side ratios
// and centred. The 280 by 92 image takes min(0.5, 1) = 0.5 and becomes 140 by 46, with top = 7 +
// (92 - 46) / 2 = 30.
TEST(RuntimeUIItemIcon, ImagesFitTheBoxAndEverythingElseTakesAGlyph)
{
    TempFolder dir;
    const fs::path assets = dir / "Assets";
    writePngHeader(assets / "Icons/wide.png", 280, 92);
    // Scale 92 / 400 = 0.23 leaves a width of 0.23, which is raised to 1. Centred, left is 10 +
    // 139 / 2 = 79.5, rounded to 80.
    writePngHeader(assets / "Icons/tall.png", 1, 400);
    // The same the other way round: scale 140 / 400 = 0.35 gives a height of 0.35, raised to 1,
    // and top is 7 + 91 / 2 = 52.5, rounded to 53.
    writePngHeader(assets / "Icons/strip.png", 400, 1);
    writePngHeader(dir / "outside.png", 280, 92);
    fs::create_directories(assets / "Icons");
    std::ofstream(assets / "Icons/text.png") << "not an image";
    // The link's own path lies inside the assets folder but its target does not. The expected
    // glyph shows that the target counts, so comparing the path text alone would not be enough.
    fs::create_symlink(dir / "outside.png", assets / "Icons/link.png");
    // The markup carries the normalised absolute path, so the expected strings are built the same
    // way.
    const std::string wide = (assets / "Icons/wide.png").lexically_normal().string();
    const std::string tall = (assets / "Icons/tall.png").lexically_normal().string();
    const std::string text = (assets / "Icons/text.png").lexically_normal().string();
    const std::string strip = (assets / "Icons/strip.png").lexically_normal().string();

    struct Case {
        const char* what;
        std::string id, name, icon;
        // When false, a null record is passed, and the name and icon of the case never reach the
        // icon writer.
        bool record;
        std::string expected;
    };
    // Where no image is usable, words in the id or display name choose the glyph. "hand.key" holds
    // both words and takes the hand, so hand is tested before key. "KEY.1" still gives the key, so
    // letter case does not matter; its "Hand" and its icon are ignored because that case has no
    // record.
    const Case cases[] = {
        {"wide icon", "key", "", "Icons/wide.png", true,
            "<img class=\"slot-image\" src=\"" + wide
                + "\" width=\"140\" height=\"46\" style=\"left: 10dp; top: 30dp; width: 140dp; height: 46dp;\" />"},
        {"leading Assets component", "key", "", "Assets/Icons/wide.png", true,
            "<img class=\"slot-image\" src=\"" + wide
                + "\" width=\"140\" height=\"46\" style=\"left: 10dp; top: 30dp; width: 140dp; height: 46dp;\" />"},
        {"tall icon, width raised to 1", "x", "", "Icons/tall.png", true,
            "<img class=\"slot-image\" src=\"" + tall
                + "\" width=\"1\" height=\"92\" style=\"left: 80dp; top: 7dp; width: 1dp; height: 92dp;\" />"},
        {"strip, height raised to 1", "x", "", "Icons/strip.png", true,
            "<img class=\"slot-image\" src=\"" + strip
                + "\" width=\"140\" height=\"1\" style=\"left: 10dp; top: 53dp; width: 140dp; height: 1dp;\" />"},
        {"unreadable header at box size", "x", "", "Icons/text.png", true,
            "<img class=\"slot-image\" src=\"" + text
                + "\" width=\"140\" height=\"92\" style=\"left: 10dp; top: 7dp; width: 140dp; height: 92dp;\" />"},
        {"missing file", "x", "", "Icons/none.png", true, kGeneric},
        {"absolute path outside", "x", "", dir / "outside.png", true, kGeneric},
        {"dot-dot outside", "x", "", "../outside.png", true, kGeneric},
        {"link out of the folder", "x", "", "Icons/link.png", true, kGeneric},
        {"hand before key", "hand.key", "", "", true, kHand},
        {"key in the display name", "item.7", "Brass Key", "", true, kKey},
        {"no record: the id alone", "KEY.1", "Hand", "Icons/wide.png", false, kKey},
        {"generic", "gear", "Gear", "", true, kGeneric},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDK::InventoryRecord record;
        record.id = c.id;
        record.displayName = c.name;
        record.iconPath = c.icon;
        std::ostringstream out;
        RuntimeUISystem::Impl::appendItemIcon(
            out, assets.string(), c.id, c.record ? &record : nullptr, "slot-image", 140.0f, 92.0f, 10, 7);
        EXPECT_EQ(out.str(), c.expected);
    }
}

namespace {

// Holds the elements that the UI looks up by id. The prompt starts visible so that a test can see
// it hidden when the inventory opens. "scratch" belongs to the tests: parsed() uses it to
// normalise expected markup.
constexpr const char* kInventoryDocument = R"(<rml><body id="root">
<div id="prompt" class="visible"></div>
<div id="inventory"><div id="tab-items"></div><div id="tab-documents"></div><div id="tab-map"></div>
<div id="items-page"><div id="item-grid"></div><div id="item-detail"><div id="item-category"></div>
<div id="item-name"></div><div id="item-quantity"></div><div id="item-description"></div><div id="item-status"></div>
<div id="item-actions"><button id="item-use"></button><button id="item-examine"></button>
<button id="item-move"></button><button id="item-discard"></button></div></div></div>
<div id="documents-page"><div id="document-list"></div><div id="journal-preview"><div id="journal-title"></div>
<div id="journal-subtitle"></div><div id="journal-body"></div></div></div>
<div id="map-page"></div><div id="inventory-controls"></div></div>
<div id="scratch"></div>
<div id="inspection"><div id="inspection-kicker"></div><div id="inspection-title"></div>
<div id="inspection-description"></div><div id="inspection-controls"></div></div>
<div id="document-reader"><div id="document-title"></div><div id="document-subtitle"></div>
<div id="document-scroll"><div id="document-body"></div><div id="document-emphasis"></div></div></div>
</body></rml>)";

// The item-use policy's answer and what it saw.
struct UsePolicy {
    // In these tests status 1 means used and 2 means that no healing was needed. With status 1,
    // message mode 0 shows a message, 1 refreshes silently and 2 has no effect on the screen.
    uint32_t status = 1, messageMode = 0;
    // 0 is a refusal: the status and message mode are then ignored.
    int32_t answer = 1;
    bool raise = false;
    // Runs inside the callback, before the result is written, so a test can change the inventory
    // or destroy its entity in the middle of a use.
    std::function<void()> during;
    std::vector<std::string> used;
    // Start values that differ from the 50 and 1 the tests expect, so a callback that did not run,
    // or a request field that was not filled, shows up.
    float healing = -1.0f;
    uint32_t consume = 9;
};
// Points at the fixture's own UsePolicy object. Tests may assign a new value to that object, but
// the pointer holds only between SetUp and TearDown.
UsePolicy* g_usePolicy = nullptr;

// Records the request first, then runs the hook, then throws or answers. The id is therefore
// recorded even when the use fails, and after a throw the result stays as the caller prepared it.
int32_t inventoryTestUse(const SVHostAPI*, uint64_t, const SVItemUseRequest* request, SVItemUseResult* result)
{
    g_usePolicy->used.push_back(request->itemId);
    g_usePolicy->healing = request->healingAmount;
    g_usePolicy->consume = request->consumeOnUse;
    if (g_usePolicy->during)
        g_usePolicy->during();
    if (g_usePolicy->raise)
        throw std::runtime_error("use failed");
    result->status = g_usePolicy->status;
    result->messageMode = g_usePolicy->messageMode;
    return g_usePolicy->answer;
}

const SVItemUsePolicy kInventoryTestPolicy {{sizeof(SVItemUsePolicy), 1}, &inventoryTestUse};

// The attachment policy's answers and the attaches it saw.
struct AttachPolicy {
    // The default is "no", so switching the policy on does not by itself make items attachable.
    int32_t canAttach = 0;
    bool raise = false;
    std::vector<std::string> attached;
};
AttachPolicy* g_attachPolicy = nullptr;

// Ignores which item is asked about: a test gives one answer for the whole inventory.
int32_t inventoryTestCanAttach(const SVHostAPI*, uint64_t, uint64_t, uint64_t, const char*)
{
    if (g_attachPolicy->raise)
        throw std::runtime_error("can-attach failed");
    return g_attachPolicy->canAttach;
}
// Accepts every attach and records its id, so tests can check both the item and the number of
// calls.
int32_t inventoryTestAttach(const SVHostAPI*, uint64_t, uint64_t, uint64_t, const char* id)
{
    g_attachPolicy->attached.push_back(id);
    return 1;
}

const SVItemAttachmentPolicy kInventoryTestAttachment {
    {sizeof(SVItemAttachmentPolicy), 2}, nullptr, &inventoryTestCanAttach, &inventoryTestAttach};

// The UI with the project's item-use and attachment policies standing in for a module's.
struct InventoryTestUI : RuntimeUISystem::Impl {
    // Off means that the UI is handed a null policy, which disables the use button even for a
    // usable item.
    bool policy = true;
    bool attachment = false;
    const void* inventoryAttachmentPolicy() override { return attachment ? &kInventoryTestAttachment : nullptr; }
    /// When set, the discard query's answer.
    std::optional<bool> discardable;
    const void* itemUsePolicy() override { return policy ? &kInventoryTestPolicy : nullptr; }
    bool itemDiscardable(const std::string& id) override
    {
        // Unset falls through to the real query, so the usual tests exercise the real rule for
        // obsolete items; setting it forces an answer that the record would not give.
        return discardable ? *discardable : Impl::itemDiscardable(id);
    }
};

// The UI is the real system wrapped around InventoryTestUI, so tests reach the public calls
// through ui and the internal state through impl.
class RuntimeUIInventoryTest : public ::testing::Test {
protected:
    // Order matters: the document has to be on disk and the project source set before initialize,
    // which loads the document through them. The inventory is attached last, and tests fill it
    // before they open the screen.
    void SetUp() override
    {
        g_usePolicy = &use;
        g_attachPolicy = &attach;
        project->projectFilePath = dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Inventory.rml";
        writeFile(dir / "UI/Inventory.rml", kInventoryDocument);
        // An empty table, so the Turkish words that the tests expect do not come from this file.
        writeFile(dir / "UI/tr.json", "{}");
        // The lambda captures the fixture and is stored statically, so it would outlive the test
        // if TearDown did not remove it.
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        // Keeps the start-up output out of the test log. The check below is an EXPECT because an
        // ASSERT would return with the capture still open, and googletest allows one capture at a
        // time.
        CaptureStdout();
        EXPECT_TRUE(ui.initialize(device.get()));
        GetCapturedStdout();
        // The cast holds because ui is constructed below with an InventoryTestUI.
        impl = static_cast<InventoryTestUI*>(ui.getImplementation());
        owner = scene.createEntity("Player");
        component = attachGameComponent(owner, makeInventoryType(inventory, true, true));
    }
    // The UI shuts down first, while the project source, the scene and the policies it may still
    // use exist. The globals are cleared last.
    void TearDown() override
    {
        ui.shutdown();
        RuntimeUISystem::setProjectSource(nullptr);
        ModuleHost::forgetScene(&scene);
        g_usePolicy = nullptr;
        g_attachPolicy = nullptr;
    }
    // Creates or renames the record for an id and returns it for further edits. It puts nothing
    // into a slot; stock() does that, and a stocked id without a record is a case of its own.
    SDK::InventoryRecord& item(const std::string& id, const std::string& name)
    {
        SDK::InventoryRecord& record = inventory.records[id];
        record.id = id;
        record.displayName = name;
        return record;
    }
    // Replaces all slots and pads them to at least four: one item gives slot 0 filled and slots 1
    // to 3 empty. An empty id with count 0 leaves a gap at that position. An open screen shows the
    // change after its next refresh.
    void stock(std::vector<std::pair<std::string, int>> items)
    {
        inventory.slots.assign(std::max<size_t>(items.size(), 4), {});
        for (size_t i = 0; i < items.size(); ++i)
            inventory.slots[i] = {items[i].first, items[i].second};
    }
    // Returns the markup as the parsed document writes it, so expected text that contains elements
    // should go through parsed() before it is compared.
    std::string text(const char* id) { return impl->element(id)->innerMarkup(); }
    /// Markup as the document keeps it once parsed.
    std::string parsed(const std::string& markup)
    {
        // Sends the expected markup through the same parser and writer as the real elements.
        // Differences in quoting or spacing that the parser introduces then appear on both sides
        // and cancel out.
        Element* scratch = impl->document->elementById("scratch");
        (void)scratch->setInnerMarkup(markup);
        return scratch->innerMarkup();
    }
    bool has(const char* id, const char* cls) { return impl->element(id)->hasClass(cls); }
    RuntimeScreen screen() const { return static_cast<RuntimeScreen>(impl->currentScreen); }
    using Mode = InventoryItemMode;

    // Removes both variables from the environment while the test runs, so that settings on the
    // machine cannot change the result. As the first member it takes effect before the UI is
    // constructed.
    ScopedUnsetEnv switches {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_CURSOR_FREE"};
    TempFolder dir;
    ModuleHost::ExecutionScope execution;
    std::shared_ptr<Project> project = std::make_shared<Project>();
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    RuntimeUISystem ui {std::make_unique<InventoryTestUI>()};
    InventoryTestUI* impl = nullptr;
    Scene scene {"Inventory"};
    FakeInventory inventory;
    UsePolicy use;
    AttachPolicy attach;
    Entity* owner = nullptr;
    GameComponent* component = nullptr;
};

TEST_F(RuntimeUIInventoryTest, TheGridWritesEachSlotInOrderWithItsMarks)
{
    // The angle brackets have to come out escaped in the grid; otherwise the name would be parsed
    // as an element.
    item("key.1", "Brass <Key>");
    item("old", "Old").obsolete = true;
    // Covers four kinds of slot: a normal item, a gap, an obsolete item with its mark, and
    // "loose", which has no record and is shown by its id.
    stock({{"key.1", 1}, {"", 0}, {"old", 2}, {"loose", 3}});
    impl->openInventory(&scene);
    ASSERT_EQ(screen(), RuntimeScreen::Inventory);
    EXPECT_TRUE(has("inventory", "visible"));
    EXPECT_FALSE(has("prompt", "visible"));
    EXPECT_TRUE(has("tab-items", "active"));
    EXPECT_TRUE(has("items-page", "visible"));
    // Nothing was selected yet, so opening picks the first slot that holds an item.
    EXPECT_EQ(impl->selectedSlot, 0);
    EXPECT_EQ(text("item-grid"),
        parsed(std::string("<div id=\"item-slot-0\" class=\"item-slot selected\"><div class=\"slot-icon\">") + kKey
            + "</div><div class=\"slot-name\">Brass &lt;Key&gt;</div><div class=\"slot-count\">x1</div></div>"
              "<div id=\"item-slot-1\" class=\"item-slot empty-slot\"><div class=\"empty-slot-mark\"></div></div>"
              "<div id=\"item-slot-2\" class=\"item-slot\"><div class=\"slot-icon\">"
            + kGeneric
            + "</div><div class=\"slot-name\">Old</div><div class=\"slot-count\">x2</div>"
              "<div class=\"slot-obsolete-mark\">USED</div></div>"
              "<div id=\"item-slot-3\" class=\"item-slot\"><div class=\"slot-icon\">"
            + kGeneric + "</div><div class=\"slot-name\">loose</div><div class=\"slot-count\">x3</div></div>"));

    // The carried item's slot is marked; an empty selected slot keeps its own class order.
    impl->movingItemId = "old";
    impl->selectedSlot = 1;
    // With false the grid is drawn for the selection as it stands, here the empty slot 1. With
    // true the selection would be worked out again, as the next test shows.
    impl->refreshItemGrid(false);
    EXPECT_NE(text("item-grid").find("id=\"item-slot-1\" class=\"item-slot empty-slot selected\""), std::string::npos);
    EXPECT_NE(text("item-grid").find("id=\"item-slot-2\" class=\"item-slot move-origin\""), std::string::npos);
}

TEST_F(RuntimeUIInventoryTest, TheSelectionFollowsItsItemStaysWhileMovingAndFallsBackToTheFirstFilledSlot)
{
    stock({{"a", 1}, {"b", 1}, {"c", 1}});
    impl->openInventory(&scene);
    // Selects "c" in slot 2, so the refresh below has an item to follow.
    impl->selectItem(2, false);
    ASSERT_EQ(impl->selectedSlot, 2);
    // "c" moved to slot 0.
    inventory.slots[0] = {"c", 1};
    inventory.slots[2] = {"a", 1};
    impl->refreshItemGrid(true);
    EXPECT_EQ(impl->selectedSlot, 0);
    // While moving the cursor keeps its index, clamped to the last slot.
    impl->itemMode = Mode::Moving;
    impl->selectedSlot = 3;
    // Index 3 no longer exists in two slots and becomes 1. While an item is carried the cursor
    // marks a destination, so it must not jump back to an item.
    inventory.slots.resize(2);
    impl->refreshItemGrid(true);
    EXPECT_EQ(impl->selectedSlot, 1);
    // The selected item gone: the first slot that holds an item.
    impl->itemMode = Mode::Browse;
    // Slot 2 is the only one filled, so the fallback has to skip two empty slots.
    inventory.slots = {{"", 0}, {"", 0}, {"b", 1}};
    impl->selectedSlot = 0;
    impl->refreshItemGrid(true);
    EXPECT_EQ(impl->selectedSlot, 2);
    inventory.slots = {{"", 0}, {"", 0}};
    impl->refreshItemGrid(true);
    // Slots exist but hold nothing, and the selection becomes -1. Code that uses selectedSlot as
    // an index has to allow for this.
    EXPECT_EQ(impl->selectedSlot, -1);
    // Selecting clamps into the slots.
    impl->selectItem(7, false);
    EXPECT_EQ(impl->selectedSlot, 1);
    impl->selectItem(-4, false);
    EXPECT_EQ(impl->selectedSlot, 0);
}

TEST_F(RuntimeUIInventoryTest, TheDetailPanelShowsTheRecordAndTheButtonStates)
{
    SDK::InventoryRecord& medkit = item("medkit", "Medkit");
    medkit.category = "Medical";
    medkit.description = "Heals <fast>.";
    medkit.usable = true;
    item("old", "Old").obsolete = true;
    // The three items cover a full record, no record and an obsolete record; the padded fourth
    // slot stays empty.
    stock({{"medkit", 2}, {"unknown", 1}, {"old", 1}});
    impl->openInventory(&scene);
    EXPECT_FALSE(has("item-detail", "empty"));
    EXPECT_EQ(text("item-category"), "Medical");
    EXPECT_EQ(text("item-name"), "Medkit");
    EXPECT_EQ(text("item-quantity"), "2  IN INVENTORY");
    EXPECT_EQ(text("item-description"), "Heals &lt;fast&gt;.");
    // The status line is empty for an item that is not obsolete.
    EXPECT_EQ(text("item-status"), "");
    EXPECT_FALSE(has("item-use", "disabled"));
    EXPECT_EQ(text("item-use"), "USE");
    // No source entity: nothing to examine; not obsolete: nothing to discard.
    EXPECT_TRUE(has("item-examine", "disabled"));
    EXPECT_FALSE(has("item-move", "disabled"));
    EXPECT_TRUE(has("item-discard", "disabled"));
    // The record is still usable, but without a policy nothing could carry out the use.
    // updateItemDetails works the button states out again on each call, so the change shows at
    // once.
    impl->policy = false;
    impl->updateItemDetails();
    EXPECT_TRUE(has("item-use", "disabled"));

    // A slot without a record shows its id as name with the defaults.
    impl->selectItem(1, false);
    EXPECT_EQ(text("item-category"), "Key Item");
    EXPECT_EQ(text("item-name"), "unknown");
    EXPECT_EQ(text("item-description"), "No description available.");
    EXPECT_TRUE(has("item-use", "disabled"));

    // An obsolete item that allows discarding.
    impl->selectItem(2, false);
    EXPECT_EQ(text("item-status"), "This item is no longer useful.");
    EXPECT_FALSE(has("item-discard", "disabled"));

    // No slots at all: the panel is empty and the hints offer only close and tab change.
    inventory.slots.clear();
    // The grid goes first, because it sets the selection to -1, and the panel and hints are then
    // written for no selection.
    impl->refreshItemGrid(true);
    impl->updateItemDetails();
    EXPECT_EQ(impl->selectedSlot, -1);
    EXPECT_TRUE(has("item-detail", "empty"));
    EXPECT_EQ(text("item-name"), "");
    EXPECT_EQ(text("inventory-controls"),
        parsed("<span class=\"keycap\">I</span> CLOSE <span class=\"control-gap\"></span> "
               "<span class=\"keycap\">A / D</span> CHANGE TAB"));
}

TEST_F(RuntimeUIInventoryTest, TheControlLineFollowsTheModeThePageAndTheDevice)
{
    item("a", "A");
    stock({{"a", 1}});
    impl->openInventory(&scene);
    // The gap goes between two hints and not after the last one, so a single hint has none.
    const std::string G = " <span class=\"control-gap\"></span> ";
    const auto K = [](const std::string& label, const std::string& word) {
        return "<span class=\"keycap\">" + label + "</span> " + word;
    };
    struct Case {
        InventoryPage page;
        Mode mode;
        bool pad;
        std::string expected;
    };
    // The mode changes the hints on the items page alone: Moving on the map page still gives the
    // plain close and tab hints. The last case returns to the keyboard after two pad cases, so the
    // labels have to change back as well.
    const Case cases[] = {
        {InventoryPage::Items, Mode::Browse, false,
            K("I", "CLOSE") + G + K("A / D", "CHANGE TAB") + G + "ARROWS SELECT" + G + K("F", "ACTIONS")},
        {InventoryPage::Items, Mode::ActionMenu, false, K("ESC", "BACK") + G + "UP / DOWN SELECT" + G + K("F", "CONFIRM")},
        {InventoryPage::Items, Mode::Moving, false,
            K("ESC", "CANCEL") + G + "ARROWS DESTINATION" + G + K("F", "PLACE")},
        {InventoryPage::Items, Mode::ConfirmDiscard, false, K("ESC", "CANCEL") + G + K("F", "DISCARD")},
        {InventoryPage::Items, Mode::Moving, true, K("B", "CANCEL") + G + "D-PAD DESTINATION" + G + K("A", "PLACE")},
        {InventoryPage::Map, Mode::Moving, true, K("VIEW", "CLOSE") + G + K("LB / RB", "CHANGE TAB")},
        {InventoryPage::Documents, Mode::Browse, false, K("I", "CLOSE") + G + K("A / D", "CHANGE TAB")},
    };
    InputManager input;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // For pad cases the pad is connected and reports a button, which makes the hints use pad
        // labels; otherwise it is disconnected.
        input.setGamepadState(c.pad, 0, 0, 0, 0, 0, 0, c.pad ? 1u : 0u, GamepadGlyphStyle::Xbox);
        impl->frameInput = &input;
        // Page and mode are set directly, which also reaches combinations such as Moving on the
        // map page that changing pages normally resets.
        impl->inventoryPage = c.page;
        impl->itemMode = c.mode;
        impl->updateInventoryControls();
        EXPECT_EQ(text("inventory-controls"), parsed(c.expected));
    }
    // input is local to this test, so the pointer has to be cleared before TearDown runs.
    impl->frameInput = nullptr;
}

TEST_F(RuntimeUIInventoryTest, PagesCycleOverThoseTheDocumentHasAndResetTheItemMode)
{
    stock({{"a", 1}});
    impl->openInventory(&scene);
    // Sets up a move in progress by hand. Changing the page has to drop it, or the carried item
    // would still be pending when the items page returns.
    impl->itemMode = Mode::Moving;
    impl->movingItemId = "a";
    // The pages run items, documents, map and wrap around: 1 leads from items to documents, and -1
    // from items to the map.
    impl->cycleInventoryPage(1);
    EXPECT_EQ(impl->inventoryPage, InventoryPage::Documents);
    EXPECT_EQ(impl->itemMode, Mode::Browse);
    EXPECT_TRUE(impl->movingItemId.empty());
    EXPECT_TRUE(has("documents-page", "visible"));
    EXPECT_FALSE(has("items-page", "visible"));
    EXPECT_TRUE(has("tab-documents", "active"));
    impl->cycleInventoryPage(-1);
    EXPECT_EQ(impl->inventoryPage, InventoryPage::Items);
    impl->cycleInventoryPage(-1);
    EXPECT_EQ(impl->inventoryPage, InventoryPage::Map);
    // Without the map tab, both directions from the items page reach the documents.
    impl->elements["tab-map"] = nullptr;
    for (const int direction : {1, -1}) {
        impl->setInventoryPage(InventoryPage::Items, false);
        impl->cycleInventoryPage(direction);
        EXPECT_EQ(impl->inventoryPage, InventoryPage::Documents);
    }
    // Asking directly for a page that the document does not have is ignored, and documents stays
    // open.
    impl->setInventoryPage(InventoryPage::Map, false);
    EXPECT_EQ(impl->inventoryPage, InventoryPage::Documents);
    // Closing also drops the view and the copied slots, so nothing of the inventory is held while
    // the screen is closed.
    impl->closeInventory();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(has("inventory", "visible"));
    EXPECT_EQ(impl->inventoryView, nullptr);
    EXPECT_TRUE(impl->inventorySlots.empty());
}

TEST_F(RuntimeUIInventoryTest, TheFrameClosesTheScreenWhenTheInventoryGoes)
{
    stock({{"a", 1}});
    impl->openInventory(&scene);
    // With the inventory alive the check changes nothing; this guards against a check that closes
    // the screen each frame.
    impl->checkInventory();
    EXPECT_EQ(screen(), RuntimeScreen::Inventory);
    // Destroying the entity takes its inventory component along, and the UI is not told;
    // checkInventory has to find out.
    scene.destroyEntity(owner);
    impl->checkInventory();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(has("inventory", "visible"));
}

TEST_F(RuntimeUIInventoryTest, TheModeMachineMovesThroughTheActionRowTheMoveAndTheDiscard)
{
    SDK::InventoryRecord& medkit = item("medkit", "Medkit");
    medkit.usable = true;
    medkit.obsolete = true;
    item("b", "B");
    // The medkit is in slot 0, "b" in slot 1, and slots 2 and 3 are empty, the fourth added by
    // stock().
    stock({{"medkit", 1}, {"b", 1}, {"", 0}});
    impl->openInventory(&scene);
    using A = ItemAction;
    // A step names the call to make and the full state expected after it. Steps build on one
    // another, so one failing step can make later ones fail too.
    struct Step {
        const char* what;
        std::function<void()> run;
        Mode mode;
        std::vector<ItemAction> actions;
        int32_t selectedAction;
        std::string status;
    };
    // Examine is missing because the medkit has no source entity; the other three follow from
    // usable, from the item being there to move, and from obsolete.
    const std::vector<A> all {A::Use, A::Move, A::Discard};
    // The action selection is clamped and does not wrap: 5 ends at index 2 and -9 at index 0.
    // Asking to discard narrows the offer to Discard alone, and cancelling restores all three
    // actions with the first selected. An action that is not offered, here Examine, changes
    // nothing.
    const Step steps[] = {
        {"open the row", [&] { impl->openItemActionMenu(); }, Mode::ActionMenu, all, 0, "This item is no longer useful."},
        {"down", [&] { impl->selectItemAction(1); }, Mode::ActionMenu, all, 1, "This item is no longer useful."},
        {"past the end", [&] { impl->selectItemAction(5); }, Mode::ActionMenu, all, 2, "This item is no longer useful."},
        {"past the start", [&] { impl->selectItemAction(-9); }, Mode::ActionMenu, all, 0, "This item is no longer useful."},
        {"ask to discard", [&] { impl->executeItemAction(A::Discard); }, Mode::ConfirmDiscard, {A::Discard}, 0,
            "Discard this item permanently?"},
        {"cancel the discard", [&] { impl->cancelDiscardConfirmation(); }, Mode::ActionMenu, all, 0,
            "This item is no longer useful."},
        {"an action not offered", [&] { impl->executeItemAction(A::Examine); }, Mode::ActionMenu, all, 0,
            "This item is no longer useful."},
        {"close the row", [&] { impl->closeItemActionMenu(); }, Mode::Browse, {}, -1, "This item is no longer useful."},
        {"carry", [&] { impl->beginMoveSelectedItem(); }, Mode::Moving, {}, -1, "Select a destination slot."},
        {"commit without a selection stays", [&] {
             // A commit with selection -1 has no destination and must leave the item carried. The
             // step then puts the cursor on slot 2, which the next step uses as the destination.
             impl->selectedSlot = -1;
             impl->commitMoveItem();
             impl->selectedSlot = 2;
         },
            Mode::Moving, {}, -1, "Select a destination slot."},
        {"place in slot 2", [&] { impl->commitMoveItem(); }, Mode::Browse, {}, -1, "This item is no longer useful."},
        {"carry again and cancel", [&] {
             // The cursor moves to slot 0 before the cancel. The status line still describes the
             // medkit afterwards, so the selection has returned from the empty slot to the item.
             impl->beginMoveSelectedItem();
             impl->selectItem(0, false);
             impl->cancelMoveItem();
         },
            Mode::Browse, {}, -1, "This item is no longer useful."},
        {"discard from the row", [&] {
             // The confirmation leaves Discard as the single action at index 0, so running the
             // selected action confirms it.
             impl->openItemActionMenu();
             impl->beginDiscardConfirmation();
             impl->executeSelectedItemAction();
         },
            Mode::Browse, {}, -1, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(impl->itemMode, step.mode);
        EXPECT_EQ(impl->itemActions, step.actions);
        EXPECT_EQ(impl->selectedAction, step.selectedAction);
        EXPECT_EQ(text("item-status"), step.status);
        // The action row is shown exactly in the action menu and the discard confirmation.
        EXPECT_EQ(has("item-actions", "visible"), step.mode == Mode::ActionMenu || step.mode == Mode::ConfirmDiscard);
    }
    // The medkit went to slot 2 and back to the cursor's slot on cancel; then it was discarded and the first
    // slot that holds an item is selected.
    EXPECT_EQ(inventory.slots[2].id, "");
    EXPECT_EQ(inventory.slots[1].id, "b");
    // Slots 0 and 2 are empty after the move and the discard, which leaves "b" in slot 1 as the
    // first item. It is not obsolete, hence the empty status of the last step.
    EXPECT_EQ(impl->selectedSlot, 1);
    EXPECT_EQ(text("item-grid").find("Medkit"), std::string::npos);
}

TEST_F(RuntimeUIInventoryTest, TheRowButtonsFollowTheOfferedActions)
{
    SDK::InventoryRecord& medkit = item("medkit", "Medkit");
    medkit.usable = true;
    medkit.obsolete = true;
    stock({{"medkit", 1}});
    impl->openInventory(&scene);
    impl->openItemActionMenu();
    // Index 1 of Use, Move, Discard is the move.
    impl->selectItemAction(1);
    EXPECT_FALSE(has("item-use", "disabled"));
    EXPECT_FALSE(has("item-use", "selected"));
    // The selected class goes by the action and not by the button's place in the row: Move is
    // second on offer but third among the buttons.
    EXPECT_TRUE(has("item-move", "selected"));
    EXPECT_TRUE(has("item-examine", "disabled"));
    EXPECT_EQ(text("item-move"), "MOVE");
    EXPECT_EQ(text("item-discard"), "DISCARD");
    impl->beginDiscardConfirmation();
    // The same button serves both steps of a discard, and its label tells the player which step
    // comes next.
    EXPECT_EQ(text("item-discard"), "CONFIRM");
    EXPECT_TRUE(has("item-discard", "selected"));
    // The discard query turned false in the confirmation: nothing offered, move stands selected.
    impl->discardable = false;
    impl->refreshItemActionMenu();
    EXPECT_TRUE(impl->itemActions.empty());
    EXPECT_EQ(impl->selectedAction, -1);
    for (const char* id : {"item-use", "item-examine", "item-move", "item-discard"})
        EXPECT_TRUE(has(id, "disabled")) << id;
    // With nothing offered, the move button is marked as selected although it is disabled.
    EXPECT_TRUE(has("item-move", "selected"));
    // The language is read when the labels are written, so the new text appears with the refresh
    // below.
    impl->translations.turkish = true;
    impl->refreshItemActionMenu();
    EXPECT_EQ(text("item-move"), "TAŞI");
}

TEST_F(RuntimeUIInventoryTest, UseAnswersDecideWhatTheScreenShows)
{
    struct Case {
        const char* what;
        uint32_t status, messageMode;
        int32_t answer;
        bool raise, turkish;
        std::string statusText;
        // True when the screen has to read the inventory again after the use, which also closes
        // the action row.
        bool refreshed;
    };
    // A refresh follows status 1 with message mode 0 or 1 and an accepting answer. The remaining
    // cases keep the action row open and the old grid, even though the callback has already
    // emptied the slot. Two of them still show a message, because status 2 explains that no
    // healing was needed.
    const Case cases[] = {
        {"used", 1, 0, 1, false, false, "Used Med&lt;kit&gt;.", true},
        {"used, Turkish", 1, 0, 1, false, true, "Med&lt;kit&gt; kullanıldı.", true},
        {"used silently", 1, 1, 1, false, false, "", true},
        {"message mode 2 is nothing", 1, 2, 1, false, false, "", false},
        {"no healing needed", 2, 0, 1, false, false, "You do not need healing right now.", false},
        {"no healing needed, Turkish", 2, 0, 1, false, true, "Şu anda iyileşmeye ihtiyacın yok.", false},
        {"refused", 1, 0, 0, false, false, "", false},
        {"thrown", 1, 0, 1, true, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDK::InventoryRecord& medkit = item("medkit", "Med<kit>");
        medkit.usable = true;
        medkit.consumeOnUse = true;
        medkit.healingAmount = 50.0f;
        stock({{"medkit", 1}, {"b", 1}});
        // Resets the object that g_usePolicy points to, so the list of used items starts empty for
        // this case. It also clears the hook, which is why the hook is set again below.
        use = {};
        use.status = c.status;
        use.messageMode = c.messageMode;
        use.answer = c.answer;
        use.raise = c.raise;
        // The module consumes the medkit.
        use.during = [&] { inventory.slots[0] = {}; };
        impl->translations.turkish = c.turkish;
        impl->openInventory(&scene);
        impl->openItemActionMenu();
        // The first action offered is Use, since the medkit is usable and nothing can be attached.
        impl->executeSelectedItemAction();
        // Exactly one call is expected, also when the callback refuses or throws; a failed use is
        // not tried again.
        EXPECT_EQ(use.used, (std::vector<std::string> {"medkit"}));
        EXPECT_EQ(use.healing, 50.0f);
        EXPECT_EQ(use.consume, 1u);
        EXPECT_EQ(text("item-status"), c.statusText);
        EXPECT_EQ(impl->itemMode, c.refreshed ? Mode::Browse : Mode::ActionMenu);
        // The medkit's name is missing from the grid exactly when the screen was refreshed. It is
        // searched in escaped form, as the grid writes it.
        EXPECT_EQ(text("item-grid").find("Med&lt;kit&gt;") == std::string::npos, c.refreshed);
        impl->closeInventory();
    }
}

TEST_F(RuntimeUIInventoryTest, AnInventoryDestroyedDuringAUseIsNotReadAgainAndTheScreenClosesNextFrame)
{
    item("medkit", "Medkit").usable = true;
    stock({{"medkit", 1}});
    impl->openInventory(&scene);
    impl->openItemActionMenu();
    // The callback answers that the item was used, which would normally show a message and
    // refresh. The entity is gone by then, so the screen must not read the slots again.
    use.during = [&] {
        inventory.slots[0] = {};
        scene.destroyEntity(owner);
    };
    impl->executeSelectedItemAction();
    EXPECT_EQ(text("item-status"), "");
    // The row stays as it was, because the UI stops right after noticing the loss; closing the
    // screen is left to the frame check.
    EXPECT_EQ(impl->itemMode, Mode::ActionMenu);
    impl->checkInventory();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_EQ(impl->inventoryView, nullptr);
}

TEST_F(RuntimeUIInventoryTest, ClicksSelectSlotsOutsideTheRowAndRunTheOfferedActions)
{
    SDK::InventoryRecord& old = item("old", "Old");
    old.obsolete = true;
    item("b", "B");
    stock({{"b", 1}, {"old", 1}});
    impl->openInventory(&scene);
    // Looks the element up on each click, since a grid refresh writes new slot elements and a kept
    // pointer could be stale. The ASSERT leaves only this lambda, not the test.
    const auto click = [&](const std::string& id) {
        Element* target = impl->document->elementById(id);
        ASSERT_NE(target, nullptr) << id;
        target->dispatchEvent("click");
    };
    // A click on a slot's label selects the slot.
    impl->document->elementById("item-slot-1")->child(1)->dispatchEvent("click");
    EXPECT_EQ(impl->selectedSlot, 1);
    impl->openItemActionMenu();
    EXPECT_EQ(impl->itemActions, (std::vector<ItemAction> {ItemAction::Move, ItemAction::Discard}));
    click("item-slot-0");
    // While the action row is open, clicks on slots are ignored; otherwise the offered actions
    // could end up applied to another item.
    EXPECT_EQ(impl->selectedSlot, 1);
    // The first click asks for confirmation and the second, on the same button, discards.
    click("item-discard");
    EXPECT_EQ(impl->itemMode, Mode::ConfirmDiscard);
    click("item-discard");
    EXPECT_EQ(impl->itemMode, Mode::Browse);
    EXPECT_EQ(inventory.slots[1].id, "");
    // The move button acts only while the row offers the move.
    click("item-move");
    EXPECT_EQ(impl->itemMode, Mode::Browse);
    click("tab-documents");
    EXPECT_EQ(impl->inventoryPage, InventoryPage::Documents);
}

TEST_F(RuntimeUIInventoryTest, TheSceneWorkBindsThePlayersInventoryAndQueuesItsIconsOnceInsideTheAssets)
{
    writePngHeader(dir / "Assets/Icons/key.png", 64, 32);
    writePngHeader(dir / "outside.png", 64, 32);
    item("key.1", "Key").iconPath = "Icons/key.png";
    // This path and the absolute one below name an existing image outside the assets folder, so
    // they are left out for their place and not because the file is missing.
    item("bad", "Bad").iconPath = "../outside.png";
    item("abs", "Abs").iconPath = dir / "outside.png";
    stock({{"key.1", 1}, {"bad", 1}, {"abs", 1}});
    impl->bindPlayerInventory(&scene);
    EXPECT_EQ(impl->playerInventory.scene, &scene);
    EXPECT_EQ(impl->playerInventory.inventory.component, component->getInstanceId());
    EXPECT_EQ(impl->playerInventory.player, handleFor(owner));
    // The queue holds normalised paths, so the expected one is normalised too. A set of one also
    // shows that neither outside path was queued.
    const std::string key = (fs::path(dir / "Assets") / "Icons/key.png").lexically_normal().string();
    EXPECT_EQ(impl->playerInventory.queuedIcons, (std::set<std::string> {key}));
    // The inventory gone: bound again, to nothing.
    scene.destroyEntity(owner);
    impl->bindPlayerInventory(&scene);
    // 0 stands for no inventory and no player; the old ids must not survive the entity they named.
    EXPECT_EQ(impl->playerInventory.inventory.component, 0u);
    EXPECT_EQ(impl->playerInventory.player, 0u);
}

// The scene work reports the bound player's position to the quest system each time it runs, so the map location
// follows the player; with the player gone nothing is reported.
TEST_F(RuntimeUIInventoryTest, TheSceneWorkReportsThePlayersPositionToTheQuests)
{
    // The boxes reach 1 to each side of their centre: Cellar covers x from -1 to 1 and Hall x from
    // 9 to 11, so 0.5 falls in the first and 10.5 in the second.
    writeFile(dir / "Quests.json", R"({"quests": [], "mapLocations": [
        {"id": "Cellar", "center": [0, 0, 0], "halfExtents": [1, 1, 1]},
        {"id": "Hall", "center": [10, 0, 0], "halfExtents": [1, 1, 1]}]})");
    // The quest system is one shared instance, so the definitions loaded here have to be reset at
    // the end or later tests would see them.
    QuestSystem& quests = QuestSystem::getInstance();
    quests.loadDefinitions(dir / "Quests.json");
    ASSERT_EQ(quests.getMapLocations().size(), 2u);
    owner->getTransform()->setLocalPosition({0.5f, 0, 0});
    impl->bindPlayerInventory(&scene);
    EXPECT_EQ(quests.getCurrentMapLocation(), "Cellar");
    owner->getTransform()->setLocalPosition({10.5f, 0, 0});
    // The inventory is already bound, yet this call has to report the new position; reporting at
    // binding time alone would leave the location at Cellar.
    impl->bindPlayerInventory(&scene);
    EXPECT_EQ(quests.getCurrentMapLocation(), "Hall");
    scene.destroyEntity(owner);
    impl->bindPlayerInventory(&scene);
    // With no player to report, the last known location stays.
    EXPECT_EQ(quests.getCurrentMapLocation(), "Hall");
    quests.reset();
}

TEST_F(RuntimeUIInventoryTest, ExaminingAnItemShowsItsSourceAndReturnsToTheGrid)
{
    Entity* lens = scene.createEntity("Lens");
    // A distinctive place away from the camera, so that both the move into the preview and the
    // return to x = 5 can be seen.
    lens->getTransform()->setLocalPosition({5.0f, 0.0f, 0.0f});
    Entity* cameraEntity = scene.createEntity("Camera");
    // The main camera is global and this fixture does not save it, so the test does so itself and
    // restores it at the end.
    Camera* previous = Camera::s_MainCamera;
    Camera::s_MainCamera = cameraEntity->addComponent<Camera>();
    SDK::InventoryRecord& record = item("lens", "Lens");
    record.description = "Scratched.";
    // The source handle is what makes Examine available; without it the button stays disabled.
    record.sourceHandle = handleFor(lens);
    stock({{"lens", 1}});
    impl->openInventory(&scene);
    EXPECT_FALSE(has("item-examine", "disabled"));
    impl->openItemActionMenu();
    ASSERT_EQ(impl->itemActions, (std::vector<ItemAction> {ItemAction::Examine, ItemAction::Move}));
    // Examine is first on offer here, because the lens is not usable, so the selected action opens
    // the inspection.
    impl->executeSelectedItemAction();
    EXPECT_EQ(screen(), RuntimeScreen::InventoryInspection);
    EXPECT_EQ(impl->itemMode, Mode::Browse);
    EXPECT_FALSE(has("item-actions", "visible"));
    EXPECT_FALSE(has("inventory", "visible"));
    EXPECT_TRUE(has("inspection", "visible"));
    EXPECT_EQ(text("inspection-kicker"), "ITEM EXAMINATION");
    EXPECT_EQ(text("inspection-title"), "Lens");
    EXPECT_EQ(text("inspection-description"), "Scratched.");
    EXPECT_EQ(impl->previewEntity, handleFor(lens));
    // The new camera stands at the origin and looks along -Z, so 0.72 in front of it is z = -0.72.
    EXPECT_NEAR(lens->getTransform()->getPosition().z, -0.72f, 1e-4f);
    EXPECT_FALSE(impl->inventoryInspectionItemGone());
    // Goes back to the grid and ends the preview too, which returns the lens to its place in the
    // scene.
    impl->closeInventoryInspection();
    EXPECT_EQ(screen(), RuntimeScreen::Inventory);
    EXPECT_FALSE(impl->previewActive());
    EXPECT_FLOAT_EQ(lens->getTransform()->getPosition().x, 5.0f);
    EXPECT_TRUE(has("inventory", "visible"));
    Camera::s_MainCamera = previous;
}

TEST_F(RuntimeUIInventoryTest, CancelWhileCarryingAnItemCancelsTheMoveAndKeepsTheScreen)
{
    item("a", "A");
    stock({{"a", 1}, {"b", 1}});
    impl->openInventory(&scene);
    InputManager input;
    // Runs two frames: one with the key down and one after its release. Without the second update
    // the next press of the same key might not count as a new one.
    const auto press = [&](KeyCode key) {
        input.setKeyPressed(key, true);
        impl->inventoryInput(input);
        input.update();
        input.setKeyPressed(key, false);
        input.update();
    };
    press(KeyCode::Enter);
    EXPECT_EQ(impl->itemMode, Mode::ActionMenu);
    // "a" offers only Move, since it is neither usable nor obsolete and has no source. Down
    // therefore stays on index 0, and Enter picks Move.
    press(KeyCode::Down);
    press(KeyCode::Enter);
    ASSERT_EQ(impl->itemMode, Mode::Moving);
    press(KeyCode::Right);
    EXPECT_EQ(impl->selectedSlot, 1);
    // Escape undoes one level at a time: here it drops the move and returns the cursor to slot 0.
    // The same key closes the screen at the end of this test, when nothing is carried.
    press(KeyCode::Escape);
    EXPECT_EQ(impl->itemMode, Mode::Browse);
    EXPECT_EQ(impl->selectedSlot, 0);
    EXPECT_EQ(screen(), RuntimeScreen::Inventory);
    // A tab change and the new page's navigation run in the same frame.
    input.setKeyPressed(KeyCode::D, true);
    input.setKeyPressed(KeyCode::Down, true);
    impl->inventoryInput(input);
    EXPECT_EQ(impl->inventoryPage, InventoryPage::Documents);
    input.update();
    input.setKeyPressed(KeyCode::D, false);
    input.setKeyPressed(KeyCode::Down, false);
    input.update();
    press(KeyCode::Escape);
    EXPECT_EQ(screen(), RuntimeScreen::None);
}

TEST_F(RuntimeUIInventoryTest, ModuleTextsAreEscapedBrokenRecordsShowTheirIdAndAnInventoryGoneDuringADiscardIsLeftAlone)
{
    // The name already contains an entity. It is plain text to the UI, so its ampersand is escaped
    // again and the player sees the characters exactly as the module wrote them.
    SDK::InventoryRecord& odd = item("odd", "Odd <b>&amp;");
    odd.obsolete = true;
    stock({{"odd", 1}, {"", 0}});
    impl->openInventory(&scene);
    EXPECT_EQ(text("item-name"), parsed("Odd &lt;b&gt;&amp;amp;"));
    EXPECT_NE(text("item-grid").find(parsed("Odd &lt;b&gt;&amp;amp;")), std::string::npos);
    // The module destroys the inventory's entity while it discards: nothing is read from it afterwards.
    bool destroyed = false;
    // The fake runs this hook during its calls. The hook waits for replaceState, the call that
    // stores the slots after a discard, and the flag keeps it from destroying the entity twice.
    inventory.during = [&] {
        if (!destroyed && inventory.calls.back() == "replaceState") {
            destroyed = true;
            scene.destroyEntity(owner);
        }
    };
    impl->openItemActionMenu();
    impl->beginDiscardConfirmation();
    ASSERT_EQ(impl->itemMode, Mode::ConfirmDiscard);
    impl->confirmDiscardItem();
    EXPECT_TRUE(destroyed);
    // The confirmation stays as it was, since returning to browsing would need the slots of an
    // inventory that no longer exists.
    EXPECT_EQ(impl->itemMode, Mode::ConfirmDiscard);
    impl->checkInventory();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_EQ(impl->inventoryView, nullptr);
}

TEST_F(RuntimeUIInventoryTest, RecordsTheModuleBoundaryRefusesLeaveTheSlotsShowingTheirIds)
{
    // The byte C3 starts a two-byte UTF-8 character, but "(" cannot continue it, so the name is
    // not valid text; the description is 65536 characters long. The record is refused as a whole:
    // the category falls back to its default as well.
    item("odd", std::string("Bad \xC3(")).description = std::string(65536, 'x');
    stock({{"odd", 1}});
    impl->openInventory(&scene);
    EXPECT_EQ(text("item-name"), "odd");
    EXPECT_EQ(text("item-category"), "Key Item");
    EXPECT_EQ(text("item-description"), "No description available.");
    EXPECT_NE(text("item-grid").find("slot-name\">odd<"), std::string::npos);
}

TEST_F(RuntimeUIInventoryTest, AnAttachableItemOffersAttachInsteadOfUseAndAThrowingPolicyAllowsNothing)
{
    item("lamp", "Lamp").usable = true;
    stock({{"lamp", 1}});
    // Switches the policy on, and the next line makes it agree. Both are needed, since the default
    // answer is "no".
    impl->attachment = true;
    attach.canAttach = 1;
    impl->openInventory(&scene);
    // Attach takes over the use button and marks it with a class of its own, so the same element
    // serves two actions.
    EXPECT_TRUE(has("item-use", "attach-action"));
    EXPECT_NE(text("item-use").find("ATTACH"), std::string::npos);
    impl->openItemActionMenu();
    // The lamp is usable, yet Use is not offered: Attach replaces it and is not added beside it.
    EXPECT_EQ(impl->itemActions, (std::vector<ItemAction> {ItemAction::Attach, ItemAction::Move}));
    // A click on the shared button has to run the action on offer; the list below would stay empty
    // if it had run Use.
    impl->document->elementById("item-use")->dispatchEvent("click");
    EXPECT_EQ(attach.attached, (std::vector<std::string> {"lamp"}));
    EXPECT_EQ(impl->itemMode, Mode::Browse);
    // A policy that throws counts as "no": the item is used instead.
    attach.raise = true;
    // Opening the row asks the policy again. The exception stays inside the query, and the label
    // and class of the button change back with the offer.
    impl->openItemActionMenu();
    EXPECT_EQ(impl->itemActions, (std::vector<ItemAction> {ItemAction::Use, ItemAction::Move}));
    EXPECT_FALSE(has("item-use", "attach-action"));
    EXPECT_EQ(text("item-use"), "USE");
}

} // namespace
