/*
 * Checks the layout engine against exact boxes, text runs and work counts, with documents that
 * come from fixtures or from markup written in the test. UIView shows a document and runs a first
 * update, after which elementById finds an element and boxText turns its border box into a string
 * to compare. Tests share no state, since they build views of their own. A change of class, text,
 * style, pixel ratio or view size needs another update() before boxes are read, whereas a scroll
 * offset shows in the boxes at once. Widths in most text tests come from the fixed text measure,
 * so the numbers can be worked out by hand.
 */
#include "UILayoutFixture.h"

#include "Core/Log.h"
#include "UI/Document/FontEngine.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/RuntimeUIFonts.h"
#include "UI/Document/StyleCascade.h"

#include <cmath>
#include <filesystem>
#include <utility>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

// One expected border box. boxText rounds to whole pixels, so a difference that rounds away does
// not fail a row.
struct GoldenBox {
    const char* fixture;
    const char* id;
    const char* box; // x y width height in view pixels
};

} // namespace

TEST(UILayout, FixturesLayOutToTheirGoldenBoxes)
{
    // Rows can be checked against each other. In the slot grid, 4 slots of 50 and 3 gaps of 10
    // make the width of 230, so slot 4 starts at 100 + 3 * 60 = 280 and slot 5 wraps to y 50 + 60
    // = 110. In the flex row, 50 + 10 + 180 + 10 + 50 fills 300. Row 4 of the list ends at y 140,
    // past the list's bottom at 120: a border box is not cut to the box that scrolls it.
    static constexpr GoldenBox Cases[] = {
        {"BoxModel.rml", "outer", "20 10 214 98"},
        {"BoxModel.rml", "inner", "30 20 194 38"},
        {"BoxModel.rml", "sized", "27 61 100 40"},
        {"BoxModel.rml", "centred", "350 118 100 10"},
        {"BoxModel.rml", "shifted", "7 125 800 5"},
        // Lines of 100 px: "aaaa bbbb cccc dddd" fits in 95, "eeee" goes to the second line.
        {"WrappedText.rml", "wrap", "0 0 100 24"},
        {"WrappedText.rml", "tail", "0 0 95 24"},
        {"WrappedText.rml", "centre", "0 24 100 12"},
        {"WrappedText.rml", "pre", "0 36 100 24"},
        {"WrappedText.rml", "nowrap", "0 60 100 12"},
        {"WrappedText.rml", "mixed", "0 72 100 45"},
        {"WrappedText.rml", "box", "15 84 30 30"},
        {"RightPercent.rml", "parent", "50 8 400 100"},
        {"RightPercent.rml", "child", "392 18 40 20"},
        {"RightPercent.rml", "stretch", "60 98 380 10"},
        {"RightPercent.rml", "pinned", "770 570 30 30"},
        {"RightPercent.rml", "dp", "67 8 10 1"},
        {"FlexRow.rml", "row", "0 0 300 30"},
        {"FlexRow.rml", "first", "0 0 50 20"},
        {"FlexRow.rml", "grow", "60 0 180 30"},
        {"FlexRow.rml", "last", "250 0 50 20"},
        {"FlexRow.rml", "top", "30 30 40 50"},
        {"FlexRow.rml", "bottom", "30 180 40 50"},
        {"FlexRow.rml", "wide-a", "0 230 50 10"},
        {"FlexRow.rml", "wide-b", "50 230 50 10"},
        {"SlotGrid.rml", "item-grid", "100 50 230 110"},
        {"SlotGrid.rml", "item-slot-1", "100 50 50 50"},
        {"SlotGrid.rml", "item-slot-4", "280 50 50 50"},
        {"SlotGrid.rml", "item-slot-5", "100 110 50 50"},
        {"SlotGrid.rml", "item-slot-7", "220 110 50 50"},
        {"ScrollList.rml", "list", "0 20 200 100"},
        {"ScrollList.rml", "row-4", "0 110 200 30"},
    };
    for (const GoldenBox& c : Cases) {
        // Names the fixture and id in a failure, which would otherwise show two strings of numbers
        // alone.
        SCOPED_TRACE(std::string(c.fixture) + " #" + c.id);
        // A fresh view for each row, so that rows of the same fixture do not depend on their
        // order.
        UIView view;
        Document* document = view.open(c.fixture);
        ASSERT_TRUE(document);
        const Element* element = document->elementById(c.id);
        // A missing id ends the whole test here, before the null pointer is used; the rows after
        // it are then not checked.
        ASSERT_TRUE(element);
        EXPECT_EQ(boxText(element->borderBox()), c.box);
    }
}

TEST(UILayout, TextRunsBreakAtSpacesAndFollowAlignment)
{
    UIView view;
    Document* document = view.open("WrappedText.rml");
    ASSERT_TRUE(document);
    // Writes runs as "[text width]", with the width cut to an int rather than rounded. Runs belong
    // to text nodes, so callers pass the child of an element and not the element.
    const auto runsOf = [](const Element* text) {
        std::string out;
        for (const TextRun& run : text->layoutState().runs)
            out += "[" + run.text + " " + std::to_string(static_cast<int>(run.width)) + "]";
        return out;
    };
    // The collapsed spaces and the trailing space at the break take no width.
    EXPECT_EQ(runsOf(document->elementById("wrap")->child(0)), "[aaaa bbbb  50]");
    // The first node has used 50 px of the line, 10 characters of 5 px with its last space. "cccc
    // dddd" adds 45 and ends at 95, within the 100 px; "eeee" would need a space and 20 more, so
    // it becomes a run of its own on the second line.
    EXPECT_EQ(runsOf(document->elementById("tail")->child(0)), "[cccc dddd 45][eeee 20]");
    // A text node's border box encloses its runs: 20 px centred in 100 leaves (100 - 20) / 2 = 40
    // on the left.
    EXPECT_EQ(boxText(document->elementById("centre")->child(0)->borderBox()), "40 24 20 12");
    // Preformatted text keeps both spaces, so "a  b" counts four characters, 20 px.
    EXPECT_EQ(runsOf(document->elementById("pre")->child(0)), "[a  b 20][cc 10]");
    // 24 characters make 120 px on one line, although the box is 100 wide.
    EXPECT_EQ(runsOf(document->elementById("nowrap")->child(0)), "[aaaa bbbb cccc dddd eeee 120]");

    // New text is measured anew, and a space after one of an earlier node collapses into it.
    Element* centre = document->elementById("centre");
    // Changes one node and adds another beside it, so the result depends on spaces being collapsed
    // across the border of two text nodes.
    centre->child(0)->setText("aa ");
    centre->appendChild(document->createTextNode(" bb"));
    view.context.update();
    // The space at the end of "aa " stays and counts 5 px; the one that starts " bb" is dropped,
    // which leaves 10 px for the second run.
    EXPECT_EQ(runsOf(centre->child(0)) + runsOf(centre->child(1)), "[aa  15][bb 10]");
    // The line is now 15 + 10 = 25 px wide, so it starts at (100 - 25) / 2 = 37.5, which boxText
    // rounds to 38.
    EXPECT_EQ(boxText(centre->child(0)->borderBox()), "38 24 15 12");
}

TEST(UILayout, DensityIndependentPixelsFollowTheRatio)
{
    UIView view;
    Document* document = view.open("RightPercent.rml");
    ASSERT_TRUE(document);
    // The setter returns whether it took the ratio. The new one reaches the boxes with the update
    // that follows.
    ASSERT_TRUE(view.context.setDensityIndependentPixelRatio(2.0f));
    view.context.update();
    // left: 17dp lays out at 34 px from the parent's padding edge (the parent sits at x 50).
    EXPECT_EQ(boxText(document->elementById("dp")->borderBox()), "84 8 20 1");
    // Zero and NaN are refused and leave the earlier ratio in force, as the last check shows.
    EXPECT_FALSE(view.context.setDensityIndependentPixelRatio(0.0f));
    EXPECT_FALSE(view.context.setDensityIndependentPixelRatio(NAN));
    EXPECT_EQ(view.context.pixelRatio(), 2.0f);
}

TEST(UILayout, ViewSizeChangesMoveFixedAndPercentBoxes)
{
    UIView view;
    Document* document = view.open("RightPercent.rml");
    ASSERT_TRUE(document);
    view.context.setDimensions(400, 300);
    view.context.update();
    // The box keeps its 30 px and stays in the bottom right corner: 400 - 30 = 370 and 300 - 30 =
    // 270. At 800 by 600 the same box is at 770 570.
    EXPECT_EQ(boxText(document->elementById("pinned")->borderBox()), "370 270 30 30");
    EXPECT_EQ(boxText(document->borderBox()), "0 0 400 300");
}

TEST(UILayout, ScrollTopClampsToTheContentAndScrollIntoViewReachesTheBottomEdge)
{
    UIView view;
    Document* document = view.open("ScrollList.rml");
    ASSERT_TRUE(document);
    Element* list = document->elementById("list");
    // An offset far past the end is accepted and cut to the content height less the box height,
    // 300 - 100.
    EXPECT_TRUE(list->setScrollTop(1e6f));
    EXPECT_EQ(list->scrollTop(), 200.0f); // ten rows of 30 in a box of 100
    // Row 10 starts 270 px into the content: 20 for the list's place + 270 - 200 scrolled = 90. No
    // update is run in between, so the offset is applied when the box is read.
    EXPECT_EQ(boxText(document->elementById("row-10")->borderBox()), "0 90 200 30");
    // A negative offset returns false, unlike one that is too large.
    EXPECT_FALSE(list->setScrollTop(-1.0f));

    ASSERT_TRUE(list->setScrollTop(0.0f));
    Element* row6 = document->elementById("row-6");
    row6->scrollIntoView();
    // Row 6 spans 150 to 180 of the content. Coming from above, the list scrolls just far enough
    // to show its bottom edge: 180 - 100 = 80.
    EXPECT_EQ(list->scrollTop(), 80.0f);
    const LayoutRect row = row6->borderBox();
    const LayoutRect box = list->borderBox();
    EXPECT_EQ(row.y + row.height, box.y + box.height);
    // Already inside: nothing moves.
    document->elementById("row-5")->scrollIntoView();
    // At 80 the list shows 80 to 180 of its content, and row 5 spans 120 to 150.
    EXPECT_EQ(list->scrollTop(), 80.0f);
    // Row 1 lies above the visible part, so this time the top edge decides and the list goes back
    // to 0.
    document->elementById("row-1")->scrollIntoView();
    EXPECT_EQ(list->scrollTop(), 0.0f);
}

TEST(UILayout, VisibilityFollowsComputedDisplayAndVisibility)
{
    UIView view;
    Document* document = view.parse("<rml><head><style>#gone { display: none; } #ghost { visibility: hidden; } "
                                    "#gone.visible { display: block; }</style></head><body>"
                                    "<div id=\"gone\"><p id=\"inside\">x</p></div><div id=\"ghost\" style=\"height: 10px\"/>"
                                    "<div id=\"after\" style=\"height: 5px\"/></body></rml>");
    ASSERT_TRUE(document);
    Element* gone = document->elementById("gone");
    // A box that is not displayed and one that is hidden both count as not visible, though they
    // differ in the room they take.
    EXPECT_FALSE(gone->isVisible());
    EXPECT_FALSE(document->elementById("ghost")->isVisible());
    // Hidden boxes keep their room; boxes not displayed take none.
    EXPECT_EQ(boxText(document->elementById("after")->borderBox()), "0 10 800 5");
    // "#gone.visible" is more specific than "#gone", so the class is enough to bring the box back.
    gone->setClass("visible", true);
    view.context.update();
    EXPECT_TRUE(gone->isVisible());
    // The paragraph inside brings one line of 19 px, and the hidden box still takes its 10: 19 +
    // 10 = 29.
    EXPECT_EQ(boxText(document->elementById("after")->borderBox()), "0 29 800 5");
}

TEST(UILayout, ClassChangeOnAScreenRootRestylesAndRelaysOutOnlyThatScreen)
{
    // The screens have a fixed height, and padding comes on top of it, so the wide class makes a
    // screen 8 px taller and pushes down those after it.
    std::string markup = "<rml><head><style>.screen { display: block; height: 20px; } .screen.wide { padding: 4px; } "
                         ".item { display: block; height: 2px; }</style></head><body>";
    for (int s = 0; s < 10; ++s) {
        markup += "<div class=\"screen\" id=\"screen-" + std::to_string(s) + "\">";
        for (int i = 0; i < 5; ++i)
            markup += "<div class=\"item\"/>";
        markup += "</div>";
    }
    markup += "</body></rml>";
    UIView view;
    Document* document = view.parse(markup);
    ASSERT_TRUE(document);
    // 10 screens with 5 items each are 60 elements, and the body makes 61.
    EXPECT_EQ(view.context.lastUpdate().styled, 61u);

    // With nothing changed, an update styles and lays out nothing. The next check reads the counts
    // of this same update through lastUpdate().
    EXPECT_EQ(view.context.update().styled, 0u);
    EXPECT_EQ(view.context.lastUpdate().laidOut, 0u);

    document->elementById("screen-3")->setClass("wide", true);
    const auto stats = view.context.update();
    EXPECT_EQ(stats.styled, 6u);   // the screen and its five items
    EXPECT_EQ(stats.laidOut, 7u);  // those and the body that holds them
    // Three screens of 20 lie above it, and its own height is 20 + 2 * 4 = 28.
    EXPECT_EQ(boxText(document->elementById("screen-3")->borderBox()), "0 60 800 28");
    // The screens below move down by 8, from 80 to 88 for this one, without being counted as laid
    // out.
    EXPECT_EQ(boxText(document->elementById("screen-4")->borderBox()), "0 88 800 20");
}

TEST(UILayout, HugeDeepAndBrokenInputIsClampedOrRefused)
{
    UIView view;
    // The sizes are beyond what a style may hold, and 1e999 is beyond what a float can hold; the
    // declarations still apply, cut to the limits checked below.
    Document* document = view.parse("<rml><body><div id=\"root\"/><p id=\"big\" style=\"font-size: 1e9px; "
                                    "width: 1e30px; height: 1e999px\">x</p></body></rml>");
    ASSERT_TRUE(document);
    const ElementLayoutState& big = document->elementById("big")->layoutState();
    EXPECT_EQ(big.style.fontSize, ComputedStyle::MaxFontSize);
    EXPECT_EQ(big.width, ComputedStyle::MaxLength);
    EXPECT_EQ(big.height, ComputedStyle::MaxLength);
    Element* big2 = document->elementById("big");
    // A value that is not a number is refused when it is set. The tiny font size after it is
    // accepted and raised to the minimum when the style is computed.
    EXPECT_FALSE(big2->setProperty("width", "nanpx"));
    EXPECT_TRUE(big2->setProperty("font-size", "0.0001px"));
    view.context.update();
    EXPECT_EQ(big2->layoutState().style.fontSize, ComputedStyle::MinFontSize);

    // Ten thousand nested elements: styled and laid out down to the depth limit, no deeper, no crash.
    Element* parent = document->elementById("root");
    // The two elements on either side of the depth limit are remembered while the chain is built,
    // since walking down to them later would repeat the whole descent.
    Element* firstTooDeep = nullptr;
    Element* deepestShown = nullptr;
    for (int i = 0; i < 10000; ++i) {
        // appendChild returns the new child, so each turn goes one level deeper.
        parent = parent->appendChild(document->createElement("div"));
        if (parent->depth() == StyleCascade::MaxDepth)
            deepestShown = parent;
        if (parent->depth() == StyleCascade::MaxDepth + 1)
            firstTooDeep = parent;
    }
    // The capture has to exist before the update that reports the depth.
    LogCapture log;
    view.context.update();
    // Fails if the chain did not reach past the limit, in which case the checks below would have
    // no element to look at.
    ASSERT_TRUE(firstTooDeep && deepestShown);
    // The limit itself is included: an element at MaxDepth is shown, its child is not, and the
    // elements above are unaffected.
    EXPECT_FALSE(firstTooDeep->isVisible());
    EXPECT_TRUE(deepestShown->isVisible());
    EXPECT_TRUE(document->elementById("root")->isVisible());
    EXPECT_NE(log.errors().find("[RuntimeUI] elements nested deeper than"), std::string::npos);
}

TEST(UILayout, LinesOfTheUIFontsAreTheSumOfTheirAdvancesAndKerning)
{
    UIView view;
    // The faces are registered before the document is parsed, because parse() already lays it out
    // and measures its text. They are read from the build directory, and a count other than three
    // ends the test.
    ASSERT_EQ(registerRuntimeUIFonts(view.context.fonts(), std::filesystem::path(SOLVARIN_BINARY_DIR) / "Resources" / "RuntimeUI"), 3);
    Document* document = view.parse("<rml><head><style>p { font-family: \"Solvarin UI\"; font-size: 20px; line-height: 25px; }"
                                    " #one { white-space: nowrap; } #two { width: 150px; }</style></head><body>"
                                    "<p id=\"one\">ÜZERİNE YAZILSIN MI? TÜRKÇE AVATAR</p>"
                                    "<p id=\"two\">ÜZERİNE YAZILSIN MI? TÜRKÇE</p></body></rml>");
    ASSERT_TRUE(document);
    const FontEngine& fonts = std::as_const(view.context).fonts();
    // The face is resolved by hand with the family the style names, so that measure() and the
    // layout can be compared at 20 px.
    const int face = fonts.resolve("Solvarin UI", 400, FontStyle::Normal);
    const std::string text = "ÜZERİNE YAZILSIN MI? TÜRKÇE AVATAR";
    const auto& runs = document->elementById("one")->child(0)->layoutState().runs;
    // No wrapping and a single text node give a single run, which makes its width the width of the
    // whole line.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FLOAT_EQ(runs[0].width, fonts.measure(face, 20.0f, text));
    std::vector<float> advances;
    // The advances of the whole string carry the kerning between its letters, so their sum must
    // equal the measured width and the run's width.
    fonts.advances(face, 20.0f, text, advances);
    float sum = 0;
    for (const float a : advances)
        sum += a;
    EXPECT_FLOAT_EQ(runs[0].width, sum);
    // "AV" kerns in Lato: the line is not the sum of the letters measured alone.
    EXPECT_LT(fonts.measure(face, 20.0f, "AV"), fonts.measure(face, 20.0f, "A") + fonts.measure(face, 20.0f, "V"));

    // Wrapped at 150 px: each line holds what fits, the paragraph is a whole number of line heights.
    const Element* two = document->elementById("two");
    const auto& lines = two->child(0)->layoutState().runs;
    // Guards against a text that fits in one line, which would leave the wrapping untested.
    ASSERT_GE(lines.size(), 2u);
    // One text node gives one run per line, so the number of runs stands for the number of lines;
    // two lines would make 50 px.
    EXPECT_EQ(two->borderBox().height, 25.0f * static_cast<float>(lines.size()));
    for (const TextRun& line : lines) {
        EXPECT_LE(line.width, 150.0f) << line.text;
        // Measuring the line's own text again gives the run's width, so nothing of the space at
        // the break or of the next line is counted in.
        EXPECT_FLOAT_EQ(line.width, fonts.measure(face, 20.0f, line.text)) << "[" << line.text << "]";
    }
}

TEST(UILayout, AWordThatJustFitsStaysOnTheLine)
{
    // The width of the paragraph, the text expected on its first line and the number of lines. The
    // whole text is 24 characters, 120 px, so 120 holds it on one line and 119 sends "eeee" to a
    // second. At 94 "dddd" no longer fits either. At 10 no word fits, yet words are not broken:
    // each takes a line and sticks out.
    struct Case {
        int width;
        const char* firstLine;
        int lines;
    };
    // "aaaa bbbb cccc dddd" is 95 px in the fixed measure; the space after it does not count.
    static constexpr Case Cases[] = {{95, "aaaa bbbb cccc dddd", 2}, {94, "aaaa bbbb cccc", 2}, {120, "aaaa bbbb cccc dddd eeee", 1},
        {119, "aaaa bbbb cccc dddd", 2}, {10, "aaaa", 5}};
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.width);
        UIView view;
        Document* document = view.parse("<rml><body><p style=\"font-size: 10px; width: " + std::to_string(c.width)
            + "px\">aaaa bbbb cccc dddd eeee </p></body></rml>");
        ASSERT_TRUE(document);
        // The document's first child is the paragraph, and the first child of that is its text
        // node, which holds the runs.
        const auto& runs = document->child(0)->child(0)->layoutState().runs;
        ASSERT_EQ(runs.size(), static_cast<size_t>(c.lines));
        EXPECT_EQ(runs[0].text, c.firstLine);
        // A line is 12 px high at this font size, so five lines make 60.
        EXPECT_EQ(document->child(0)->borderBox().height, 12.0f * static_cast<float>(c.lines));
    }
}

TEST(UILayout, ImagesTakeTheirAttributesElseTheHookElseNoRoom)
{
    UIView view;
    // Set before parse(), which lays the document out and asks for image sizes. Returning false
    // means that the size is not known, and such an image takes no room.
    view.context.setImageSizeHook([](const Element& image, float& width, float& height) {
        if (image.attributeOr("src") != "icon.png")
            return false;
        width = 64;
        height = 32;
        return true;
    });
    Document* document = view.parse("<rml><body><p style=\"font-size: 10px\"><img id=\"sized\" width=\"40\" height=\"20\"/>"
                                    "<img id=\"hooked\" src=\"icon.png\"/><img id=\"half\" src=\"icon.png\" width=\"32\"/>"
                                    "<img id=\"styled\" src=\"icon.png\" style=\"width: 10px; height: 10px\"/>"
                                    "<img id=\"unknown\" src=\"other.png\"/></p></body></rml>");
    ASSERT_TRUE(document);
    struct Case {
        const char* id;
        const char* box;
    };
    // One line, its baseline at the bottom of the tallest image (32 px).
    static constexpr Case Cases[] = {{"sized", "0 12 40 20"}, {"hooked", "40 0 64 32"}, {"half", "104 16 32 16"},
        {"styled", "136 22 10 10"}, {"unknown", "146 32 0 0"}};
    // "half" gives a width of 32 against the hook's 64 by 32, so its height follows the
    // proportion: 32 * 32 / 64 = 16. With the others' bottoms at y 32 too, it starts at 16. The x
    // values add up the widths before: 40 + 64 + 32 + 10 = 146 for the last.
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(boxText(document->elementById(c.id)->borderBox()), c.box);
    }
}

TEST(UILayout, AnImageSizedInDpKeepsItsPixelAttributesOutOfTheWay)
{
    // Width and height attributes are pixels; a size in dp in the style wins at every ratio, so an icon
    // written with both stays in its box while one with the attributes alone does not shrink with it.
    UIView view;
    Document* document = view.parse("<rml><head><style>#box { position: relative; width: 140dp; height: 92dp; }"
                                    " img { position: absolute; }</style></head><body><div id=\"box\">"
                                    "<img id=\"icon\" width=\"140\" height=\"46\""
                                    " style=\"left: 10dp; top: 30dp; width: 140dp; height: 46dp;\"/>"
                                    "<img id=\"bare\" width=\"140\" height=\"46\" style=\"left: 0dp; top: 0dp;\"/>"
                                    "</div></body></rml>");
    ASSERT_TRUE(document);
    // Rounding shows at 0.75: the icon's left is 7.5, its top 22.5 and its height 34.5, which
    // become 8, 23 and 35. The bare image keeps 140 by 46 in all three rows.
    static constexpr struct {
        float ratio;
        const char* box;
        const char* icon;
        const char* bare;
    } Cases[] = {{0.75f, "0 0 105 69", "8 23 105 35", "0 0 140 46"},
        {1.0f, "0 0 140 92", "10 30 140 46", "0 0 140 46"}, {2.0f, "0 0 280 184", "20 60 280 92", "0 0 140 46"}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.ratio);
        // One document goes through the ratios in turn, so sizes in dp have to be worked out again
        // from the style and not from the last result.
        ASSERT_TRUE(view.context.setDensityIndependentPixelRatio(c.ratio));
        view.context.update();
        EXPECT_EQ(boxText(document->elementById("box")->borderBox()), c.box);
        EXPECT_EQ(boxText(document->elementById("icon")->borderBox()), c.icon);
        EXPECT_EQ(boxText(document->elementById("bare")->borderBox()), c.bare);
    }
}

TEST(UILayout, AnAbsoluteBoxAtItsStaticPlaceMovesWithItsParent)
{
    UIView view;
    Document* document = view.parse("<rml><head><style>div { height: 10px; } #grow.tall { height: 30px; }"
                                    " #badge { position: absolute; width: 5px; height: 5px; } #pinned { position: absolute; left: 3px; }"
                                    "</style></head><body><div id=\"grow\"/><div id=\"holder\" style=\"padding-left: 7px\">"
                                    "<div id=\"badge\"/><div id=\"pinned\" style=\"width: 4px\"/></div></body></rml>");
    ASSERT_TRUE(document);
    // With no offsets the badge stays where the flow would have put it: after the holder's 7 px of
    // padding and below the 10 px of the box above.
    EXPECT_EQ(boxText(document->elementById("badge")->borderBox()), "7 10 5 5");
    // "left" fixes x against the view and ignores the padding, while y still comes from the flow.
    // The badge takes no room, so both boxes start at the same y.
    EXPECT_EQ(boxText(document->elementById("pinned")->borderBox()), "3 10 4 10");
    document->elementById("grow")->setClass("tall", true);
    view.context.update();
    // Neither absolute box changed its own style; they follow the holder, which the taller box
    // pushed down by 20.
    EXPECT_EQ(boxText(document->elementById("badge")->borderBox()), "7 30 5 5");
    EXPECT_EQ(boxText(document->elementById("pinned")->borderBox()), "3 30 4 10");
}

TEST(UILayout, ScrollIntoViewMovesSidewaysInARowThatScrolls)
{
    UIView view;
    // Without "flex-shrink: 0" the four tiles would shrink to fit the 100 px and leave nothing to
    // scroll.
    Document* document = view.parse("<rml><head><style>#strip { display: flex; width: 100px; height: 20px; overflow-x: auto; }"
                                    " .tile { width: 40px; height: 20px; flex-shrink: 0; }</style></head><body><div id=\"strip\">"
                                    "<div class=\"tile\" id=\"t1\"/><div class=\"tile\" id=\"t2\"/><div class=\"tile\" id=\"t3\"/>"
                                    "<div class=\"tile\" id=\"t4\"/></div></body></rml>");
    ASSERT_TRUE(document);
    document->elementById("t4")->scrollIntoView();
    // The tiles take 160 px and the strip shows 100, so it scrolls by 60 and the last tile goes
    // from x 120 to 60, its right edge on the strip's.
    EXPECT_EQ(boxText(document->elementById("t4")->borderBox()), "60 0 40 20");
    document->elementById("t1")->scrollIntoView();
    EXPECT_EQ(boxText(document->elementById("t1")->borderBox()), "0 0 40 20");
}
