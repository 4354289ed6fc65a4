/*
 * Holds the sample project's runtime document to what the runtime expects of it, once as a parsed
 * tree and once as laid out boxes. The first test goes through a copied project: its settings give
 * the document path, the parsed tree is searched for ids, and its texts are looked up in the
 * translation table. The second skips the project, loads the checkout's document into a 1280 by
 * 720 context and compares the border boxes of the two control tables. The tests share nothing but
 * the sample's path.
 */
#include "UI/Runtime/RuntimeUIAudioCues.h"
#include "UI/Runtime/RuntimeUIDocument.h"
#include "UI/Runtime/RuntimeUIState.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/LayoutBox.h"

#include "Assets/Project.h"
#include "Support/SampleCopy.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>

using namespace Solvarin;

namespace {

const std::filesystem::path kCheckoutSample
    = std::filesystem::path(SOLVARIN_SOURCE_ROOT) / "samples" / "SampleProject";

} // namespace

// The sample's document carries the whole element contract, and its Turkish table covers every text it writes.
TEST(SampleRuntimeUI, DocumentHoldsEveryDrivenElementAndItsTranslations)
{
    // Loading a project makes the folders it lacks: a copy keeps the checkout's sample as cloned.
    TempFolder temp;
    const std::filesystem::path sample = temp.path() / "SampleProject";
    ASSERT_TRUE(copySampleProject(kCheckoutSample, sample));
    const auto project = Project::Load((sample / "Project.sproj").string());
    ASSERT_TRUE(project);
    EXPECT_FALSE(project->settings.runtimeFrontend);
    // The path comes from the project's own setting, and the assertion after it stops the test
    // because everything below reads that file.
    const std::filesystem::path documentPath
        = runtimeUIDocumentPath(sample, project->settings.runtimePresentation.uiDocument);
    ASSERT_EQ(documentPath, sample / "UI" / "Runtime.rml");
    RuntimeUIAudioCues cues;
    cues.bind(project, project->assetsPath);
    EXPECT_TRUE(RuntimeUIAudioCues::hasCue(cues.click())) << cues.click().path;

    // The result is dereferenced twice to reach the document, so `parsed` has to stay in scope as
    // long as `document` is used.
    auto parsed = Document::parse(readFile(documentPath.string()));
    ASSERT_TRUE(parsed) << parsed.error();
    Document& document = **parsed;
    std::vector<std::string> ids = runtimeUIElementIds();
    for (const char* id : {"chess-controls", "document-controls", "menu-controls", "quick-use-controls",
             "safe-controls", "prompt-key", "menu-entry-pulse", "settings-texture-hint"})
        ids.emplace_back(id);
    // Each key stands for a pair of stepper ids: "scale" gives "settings-scale-down" and
    // "settings-scale-up", so the 16 keys add 32 ids.
    for (const char* key : {"resolution", "preset", "scale", "texture", "aniso", "msaa", "shadow", "shadowres",
             "ssrq", "fogq", "mouse-sens", "gamepad-sens", "language", "master", "music", "sfx"}) {
        ids.push_back(std::string("settings-") + key + "-down");
        ids.push_back(std::string("settings-") + key + "-up");
    }
    // A non-fatal check, so one run names every missing id.
    for (const auto& id : ids)
        EXPECT_NE(document.elementById(id), nullptr) << id;
    EXPECT_EQ(buildMenuEntries(document.elementById("runtime-main-menu")).size(), 5u);

    RuntimeUITranslations table;
    std::ostringstream errors;
    table.load(documentPath, errors);
    EXPECT_EQ(errors.str(), "");
    // A std::function rather than auto, because the lambda has to call itself for the children.
    std::function<void(Element*)> visit = [&](Element* element) {
        if (element->isText()) {
            std::string text = element->text();
            // Text of nothing but whitespace is handled too: the first erase runs to npos and
            // empties it, then npos + 1 wraps to 0 and the second erase removes nothing.
            text.erase(0, text.find_first_not_of(" \t\r\n"));
            text.erase(text.find_last_not_of(" \t\r\n") + 1);
            const bool words = std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(c) != 0; });
            // Numbers, symbols and single characters need no translation: "100%" and "X" are
            // passed over, "OK" is looked up.
            if (words && text.size() > 1) {
                EXPECT_TRUE(table.translations.count(text)) << text;
            }
        }
        for (size_t i = 0; i < element->childCount(); ++i)
            visit(element->child(i));
    };
    visit(&document);
}

// The CONTROLS page's two tables, the keyboard's as the document writes it and the controller's as the runtime
// fills it for either button family: every action and its keys or buttons side by side on a row of their own,
// the actions in one column and the keys in another right of it, the keyboard's table beside the controller's.
TEST(SampleRuntimeUI, ControlTablesSetEachActionBesideItsKeysInTwoColumns)
{
    // File names given to the context are relative to this root. No project is loaded here, so the
    // checkout can be read without a copy.
    DocumentFileInterface files {{kCheckoutSample.string()}};
    DocumentContext context {files, 1280, 720};
    auto loaded = context.loadDocument("UI/Runtime.rml");
    ASSERT_TRUE(loaded) << loaded.error();
    Document& document = **loaded;
    document.show();
    // The screen and the page inside it both have to be shown before the tables have boxes worth
    // measuring.
    for (const char* id : {"runtime-settings", "settings-page-controls"}) {
        ASSERT_NE(document.elementById(id), nullptr) << id;
        document.elementById(id)->setClass("visible", true);
    }
    Element* pad = document.elementById("controls-gamepad-map");
    Element* keyboard = document.elementById("controls-keyboard-map");
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(keyboard, nullptr);
    // Boxes that meet may meet a rounding apart.
    constexpr float kSlack = 0.01f;
    // Children come in pairs without a row element: row 3 is child 6, the action, and child 7, its
    // keys. A failed ASSERT leaves only this lambda, not the test.
    const auto twoColumns = [&](Element* map, size_t rows) {
        ASSERT_EQ(map->childCount(), 2 * rows);
        const LayoutRect table = map->borderBox();
        // The first row sets the two column positions that the other rows must match.
        const LayoutRect firstAction = map->child(0)->borderBox(), firstKeys = map->child(1)->borderBox();
        EXPECT_GT(firstKeys.x, firstAction.x);
        LayoutRect above;
        for (size_t row = 0; row < rows; ++row) {
            SCOPED_TRACE(map->child(2 * row)->textContent());
            const LayoutRect action = map->child(2 * row)->borderBox(), keys = map->child(2 * row + 1)->borderBox();
            EXPECT_GT(action.width, 0.0f);
            EXPECT_GT(keys.width, 0.0f);
            EXPECT_FLOAT_EQ(action.x, firstAction.x);
            EXPECT_FLOAT_EQ(keys.x, firstKeys.x);
            EXPECT_LE(action.x + action.width, keys.x + kSlack) << "an action runs into its keys";
            EXPECT_LE(keys.x + keys.width, table.x + table.width + kSlack) << "the keys leave the table";
            EXPECT_FLOAT_EQ(keys.y, action.y);
            if (row > 0) {
                // With the row above at y 40 and 20 high, this one may start at 59.99 but not at
                // 59.9.
                EXPECT_GE(action.y + kSlack, above.y + above.height) << "a row over the one above";
            }
            above = action;
        }
        EXPECT_LE(above.y + above.height, table.y + table.height + kSlack);
    };
    for (const int family : {0, 1}) {
        SCOPED_TRACE(family == 1 ? "DualSense" : "generic");
        // The runtime's markup for the controller table is put in by hand; hints for other ids are
        // ignored.
        for (const auto& [id, markup] : RuntimeUIState::inputHintTexts(10 + family, family, false)) {
            if (id == "controls-gamepad-map") {
                ASSERT_TRUE(pad->setInnerMarkup(markup));
            }
        }
        // Must follow the new markup and precede the measuring, or the boxes would not be those of
        // this family's rows.
        context.update();
        {
            SCOPED_TRACE("controller");
            twoColumns(pad, 8);
        }
        {
            SCOPED_TRACE("keyboard");
            twoColumns(keyboard, 11);
        }
        // Side by side takes both checks: with the keyboard's table at y 100 and 300 high, a
        // controller table starting at y 400 would be stacked below it and fails the second.
        const LayoutRect left = keyboard->borderBox(), right = pad->borderBox();
        EXPECT_LE(left.x + left.width, right.x + kSlack) << "the keyboard's table is not left of the controller's";
        EXPECT_LT(right.y, left.y + left.height) << "the tables are not side by side";
    }
}
