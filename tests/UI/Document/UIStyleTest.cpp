/*
 * Checks how sheets, inline styles and set properties end up in an element's computed style, and
 * which warnings broken input logs. Markup is parsed into a document, the element is found by id,
 * and the style in its layout state is compared with the expected result. The two cascade tables
 * go through `computed()`, which turns one property into text, so a row is plain strings. Tests
 * that change a live element call the context's `update()` before they read its style again. Tests
 * that look at warnings hold a `LogCapture` across the step that styles the document.
 */
#include "UILayoutFixture.h"

#include "Core/Log.h"
#include "UI/Document/ComputedStyle.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/StyleSheet.h"

#include "Support/TempFolder.h"

#include <cstdio>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

// Gives two hex digits per channel with alpha last, so rgb(10, 20, 30), which has no alpha of its
// own, reads "#0a141eff". With channels of 0 to 255 that is nine characters and the terminator,
// which fits the 16 bytes.
std::string colourText(const Colour& c)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
    return text;
}

// %g drops trailing zeros, so 20.0f reads "20" and table rows need no decimals. It keeps six
// significant digits, so a smaller rounding difference does not fail a row.
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A computed value as text, for the properties the cascade table reads.
std::string computed(const ComputedStyle& s, const std::string& property)
{
    if (property == "color")
        return colourText(s.colour);
    if (property == "background-color")
        return colourText(s.backgroundColour);
    if (property == "font-size")
        return number(s.fontSize);
    if (property == "font-weight")
        return number(static_cast<float>(s.fontWeight));
    if (property == "font-family")
        return s.fontFamily;
    // The percent sign is kept because a percentage is still unresolved in the computed style: 5%
    // reads "5%", while 5px reads "5".
    if (property == "margin-left")
        return number(s.margin[Left].value) + (s.margin[Left].kind == StyleLength::Kind::Percent ? "%" : "");
    // Auto has a word of its own, which lets a row tell a rule that did not match from one that
    // set a width of 0.
    if (property == "width")
        return s.width.isAuto() ? "auto" : number(s.width.value);
    // The enum is printed as its number, so rows expect "1" for a block and "2" for an
    // inline-block. Reordering the enumerators would change those rows.
    if (property == "display")
        return number(static_cast<float>(s.display));
    // No row expects "?", so a property name this function does not know fails its row instead of
    // passing unnoticed.
    return "?";
}

// One row of a cascade table. `sheet` goes into the style element, `body` into the body, and `id`
// names the element whose style is read. The members are plain pointers to literals, which lets
// the tables be constexpr.
struct CascadeCase {
    const char* what;
    const char* sheet;
    const char* body;
    const char* id;
    // Has to be one of the names `computed()` handles.
    const char* property;
    // The text `computed()` gives, not the text in the sheet: a colour written as red is expected
    // as "#ff0000ff".
    const char* value;
};

} // namespace

// Covers the cascade, inheritance, selectors, units and value syntax, with one document for each
// row.
TEST(UIStyle, CascadeTable)
{
    // The unit rows differ in their base. 2em of margin uses the element's own 20px and gives 40;
    // 1.5em of font size uses the parent's 10px and gives 15; 2rem uses the body's 8px and gives
    // 16, not the 60 that the parent's 30px would give. Short hex colours double each digit, so
    // #00f8 becomes #0000ff88.
    static constexpr CascadeCase Cases[] = {
        {"an id beats a type written later", "#x { color: red; } div { color: blue; }", "<div id=\"x\"/>", "x", "color", "#ff0000ff"},
        {"a class beats a type", "div.a { color: #0f0; } div { color: blue; }", "<div id=\"x\" class=\"a\"/>", "x", "color", "#00ff00ff"},
        {"two classes beat one", ".a.b { color: red; } .b { color: blue; }", "<div id=\"x\" class=\"a b\"/>", "x", "color", "#ff0000ff"},
        {"order breaks ties", ".a { color: red; } .b { color: blue; }", "<div id=\"x\" class=\"a b\"/>", "x", "color", "#0000ffff"},
        {"inline style beats sheets", "#x { color: red; }", "<div id=\"x\" style=\"color: #00f8\"/>", "x", "color", "#0000ff88"},
        {"color inherits", "#p { color: rgb(10, 20, 30); }", "<div id=\"p\"><span id=\"c\">t</span></div>", "c", "color", "#0a141eff"},
        {"font size inherits", "#p { font-size: 20px; }", "<div id=\"p\"><span id=\"c\">t</span></div>", "c", "font-size", "20"},
        {"font family and weight inherit", "#p { font-family: \"Solvarin UI\"; font-weight: bold; }",
            "<div id=\"p\"><span id=\"c\">t</span></div>", "c", "font-family", "Solvarin UI"},
        {"margin does not inherit", "#p { margin-left: 10px; }", "<div id=\"p\"><div id=\"c\"/></div>", "c", "margin-left", "0"},
        {"background does not inherit", "#p { background-color: red; }", "<div id=\"p\"><div id=\"c\"/></div>", "c",
            "background-color", "#00000000"},
        {"descendant reaches a grandchild", "#p span { color: red; }", "<div id=\"p\"><p><span id=\"c\">t</span></p></div>", "c",
            "color", "#ff0000ff"},
        {"child does not", "#p > span { color: red; }", "<div id=\"p\"><p><span id=\"c\">t</span></p></div>", "c", "color",
            "#000000ff"},
        {"child reaches a child", "#p > p > span { color: red; }", "<div id=\"p\"><p><span id=\"c\">t</span></p></div>", "c",
            "color", "#ff0000ff"},
        {"universal", "* { font-size: 13px; }", "<div id=\"x\"/>", "x", "font-size", "13"},
        {":checked", "input:checked { width: 5px; }", "<input id=\"x\" type=\"checkbox\" checked=\"\"/>", "x", "width", "5"},
        {":disabled", "input:disabled { width: 6px; }", "<input id=\"x\" disabled=\"\"/>", "x", "width", "6"},
        {":hover needs the pointer", "div:hover { width: 7px; }", "<div id=\"x\"/>", "x", "width", "auto"},
        {"em is of the own font size", "#x { font-size: 20px; margin-left: 2em; }", "<div id=\"x\"/>", "x", "margin-left", "40"},
        {"em in font-size is of the parent", "#p { font-size: 10px; } #c { font-size: 1.5em; }",
            "<div id=\"p\"><div id=\"c\"/></div>", "c", "font-size", "15"},
        {"rem is of the body", "body { font-size: 8px; } #p { font-size: 30px; } #c { margin-left: 2rem; }",
            "<div id=\"p\"><div id=\"c\"/></div>", "c", "margin-left", "16"},
        {"percent waits for layout", "#x { margin-left: 5%; }", "<div id=\"x\"/>", "x", "margin-left", "5%"},
        {"shorthand then longhand, in order", "#x { margin: 1px 2px 3px 4px; margin-left: 9px; }", "<div id=\"x\"/>", "x",
            "margin-left", "9"},
        {"font shorthand", "#x { font: bold 18px/2 \"Solvarin UI\"; }", "<div id=\"x\"/>", "x", "font-weight", "700"},
        {"#rgb", "#x { color: #f80; }", "<div id=\"x\"/>", "x", "color", "#ff8800ff"},
        {"#rrggbbaa", "#x { color: #11223344; }", "<div id=\"x\"/>", "x", "color", "#11223344"},
        {"rgba()", "#x { color: rgba(1, 2, 3, 4); }", "<div id=\"x\"/>", "x", "color", "#01020304"},
        {"a name", "#x { color: white; }", "<div id=\"x\"/>", "x", "color", "#ffffffff"},
        {"the base sheet makes divs blocks", "", "<div id=\"x\"/>", "x", "display", "1"},
        {"a sheet overrides the base sheet", "div { display: inline-block; }", "<div id=\"x\"/>", "x", "display", "2"},
    };
    // Each row gets a fresh view, so no sheet carries over to the next row. A failed ASSERT ends
    // the whole test, while a wrong value only marks its row, named by the trace.
    for (const CascadeCase& c : Cases) {
        SCOPED_TRACE(c.what);
        UIView view;
        // A row with an empty sheet still gets its style element, which leaves the base sheet as
        // the only source of the display value.
        Document* document = view.parse(std::string("<rml><head><style>") + c.sheet + "</style></head><body>" + c.body + "</body></rml>");
        ASSERT_TRUE(document);
        const Element* element = document->elementById(c.id);
        ASSERT_TRUE(element);
        EXPECT_EQ(computed(element->layoutState().style, c.property), c.value);
    }
}

// In the first rows "shared" is named by three rules, "rare" and "other" by one each, so the two
// rules of two classes are found through different classes. Both weigh two classes, so the one
// written later must win: 6 in the first row, and 5 once the sheet has them the other way round.
// The rule of one class comes last with 9px and must still lose to them.
TEST(UIStyle, RulesFoundThroughAnyOfTheirClassesKeepSpecificityThenSourceOrder)
{
    // The cascade looks a rule up under one class of its subject (the one the fewest rules name), so rules
    // that apply together come from different lists; specificity, then source order, still decide.
    static constexpr CascadeCase Cases[] = {
        {"equal weights in two lists: the later wins", ".rare.shared { width: 5px; } .shared.other { width: 6px; } .shared { width: 9px; }",
            "<div id=\"x\" class=\"shared rare other\"/>", "x", "width", "6"},
        {"equal weights, the earlier written last in the list", ".shared.other { width: 6px; } .rare.shared { width: 5px; } .shared { width: 9px; }",
            "<div id=\"x\" class=\"other shared rare\"/>", "x", "width", "5"},
        {"the same classes written both ways: the later wins", ".q.w { width: 1px; } .w.q { width: 2px; }",
            "<div id=\"x\" class=\"w q\"/>", "x", "width", "2"},
        {"more classes beat a later rule of fewer", ".row.a { width: 1px; } .row.b { width: 2px; } .b.row { width: 3px; } .row { width: 4px; }",
            "<div id=\"x\" class=\"row a b\"/>", "x", "width", "3"},
        {"a rule needs all its classes, not only the one it is found by", ".rare.shared { width: 5px; } .shared { width: 9px; }",
            "<div id=\"x\" class=\"rare\"/>", "x", "width", "auto"},
        {"a class repeated on the element", ".a.b { width: 3px; } .a { width: 2px; }", "<div id=\"x\" class=\"a a b\"/>", "x",
            "width", "3"},
        {"an id beats classes written later", "#x.k { width: 3px; } .k.j { width: 4px; } .j { width: 5px; }",
            "<div id=\"x\" class=\"k j\"/>", "x", "width", "3"},
        {"a type with a class beats the class alone written later", "div.k { width: 1px; } .k { width: 2px; }",
            "<div id=\"x\" class=\"k\"/>", "x", "width", "1"},
        {"a rule of any tag with an ancestor class beats a type", ".p * { width: 5px; } span { width: 6px; }",
            "<div class=\"p\"><span id=\"x\">t</span></div>", "x", "width", "5"},
        {"a universal rule written last loses to a class", ".a { width: 1px; } * { width: 2px; }", "<div id=\"x\" class=\"a\"/>",
            "x", "width", "1"},
        {"a type beats a universal rule written later", "div { width: 1px; } * { width: 2px; }", "<div id=\"x\"/>", "x", "width", "1"},
    };
    for (const CascadeCase& c : Cases) {
        SCOPED_TRACE(c.what);
        UIView view;
        Document* document = view.parse(std::string("<rml><head><style>") + c.sheet + "</style></head><body>" + c.body + "</body></rml>");
        ASSERT_TRUE(document);
        const Element* element = document->elementById(c.id);
        ASSERT_TRUE(element);
        EXPECT_EQ(computed(element->layoutState().style, c.property), c.value);
    }
}

// Stacks three sources of one width: 10px from the sheet, 20px from the style attribute and 30px
// from `setProperty`. Taking them away from the top has to uncover the next one each time.
TEST(UIStyle, SetPropertyBeatsInlineStyleAndRemovePropertyGivesItBack)
{
    UIView view;
    Document* document = view.parse("<rml><head><style>#x { width: 10px; }</style></head><body>"
                                    "<div id=\"x\" style=\"width: 20px\"/></body></rml>");
    ASSERT_TRUE(document);
    Element* x = document->elementById("x");
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
    };
    // Refusals cover a length without a unit, a negative width, an unknown property name,
    // malformed colours, too many values for a shorthand, an unknown keyword and a fraction where
    // an integer is needed.
    static constexpr Case Cases[] = {
        {"width", "30px", true}, {"width", "30", false}, {"width", "-3px", false}, {"colour", "red", false},
        {"color", "#12345", false}, {"color", "rgb(1, 2)", false}, {"margin", "1px 2px 3px 4px 5px", false},
        {"margin", "1px auto", true}, {"display", "grid", false}, {"opacity", "half", false}, {"z-index", "2.5", false},
    };
    // The rows run in order on the same element. The accepted 30px is already set when "30" and
    // "-3px" are refused, so the 30 read afterwards also shows that a refused value leaves the
    // earlier one in place.
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.value);
        EXPECT_EQ(x->setProperty(c.name, c.value), c.accepted);
    }
    view.context.update();
    EXPECT_EQ(x->layoutState().style.width.value, 30.0f);
    EXPECT_TRUE(x->removeProperty("width"));
    // Nothing is left to remove the second time, and the answer says so.
    EXPECT_FALSE(x->removeProperty("width"));
    view.context.update();
    EXPECT_EQ(x->layoutState().style.width.value, 20.0f);
    // Dropping the attribute takes its 20px with it and leaves the sheet's rule.
    x->removeAttribute("style");
    view.context.update();
    EXPECT_EQ(x->layoutState().style.width.value, 10.0f);
}

// Uses real files, because the warnings name the sheet's path and line.
TEST(UIStyle, BrokenRulesAreSkippedWithOneWarningEachAndTheRestApplies)
{
    TempFolder temp;
    // Each literal is one line of the sheet. Adding or removing one shifts the line numbers
    // checked further down.
    writeFile(temp / "broken.rcss",
        "#a { width: 10px; }\n"
        "#a { width: 1e; height: 5px; }\n" // a bad value: that declaration only
        "#a %% { color: red; }\n"           // a bad selector: the whole rule
        "#b { colour: red; width: 7px; }\n" // an unknown property: ignored silently
        "#b { height }\n"                   // a declaration without a value
        "@media (min-width: 10px) { #b { width: 1px; } }\n"
        "#c:unknown { width: 3px; }\n"
        "#c { width: 4px; }\n"
        "#d { width: 2px;\n");
    writeFile(temp / "doc.rml", "<rml><head><link type=\"text/rcss\" href=\"broken.rcss\"/>"
                                "<link type=\"text/rcss\" href=\"missing.rcss\"/></head>"
                                "<body><div id=\"a\"/><div id=\"b\"/><div id=\"c\"/><div id=\"d\"/></body></rml>");
    DocumentFileInterface files {{temp.path().string()}};
    DocumentContext context(files, 100, 100);
    auto document = context.loadDocument("doc.rml");
    ASSERT_TRUE(document);
    (*document)->show();
    // The capture starts after loading and showing, so the warnings found below were logged by
    // `update()`.
    LogCapture log;
    context.update();
    const std::string sheet = temp / "broken.rcss";
    const std::string errors = log.errors();
    // The searched prefix ends in a colon and a space after the line number, so it matches that
    // line alone. Finding it once, and not again from the next character on, proves exactly one
    // warning.
    for (const int line : {2, 3, 5, 7, 9}) {
        SCOPED_TRACE(line);
        const std::string where = "[RuntimeUI] " + sheet + ":" + std::to_string(line) + ": ";
        const size_t first = errors.find(where);
        EXPECT_NE(first, std::string::npos) << errors;
        EXPECT_EQ(errors.find(where, first + 1), std::string::npos) << errors;
    }
    EXPECT_EQ(errors.find(":4:"), std::string::npos);
    EXPECT_EQ(errors.find(":6:"), std::string::npos);
    EXPECT_NE(errors.find("[RuntimeUI] style sheet missing.rcss not read"), std::string::npos);
    const auto style = [&](const char* id) { return (*document)->elementById(id)->layoutState().style; };
    EXPECT_EQ(style("a").width.value, 10.0f);
    EXPECT_EQ(style("a").height.value, 5.0f);
    EXPECT_EQ(style("a").colour, (Colour {0, 0, 0, 255}));
    // 7px rather than 1px: the block under @media is not applied, although the context is 100
    // wide.
    EXPECT_EQ(style("b").width.value, 7.0f);
    EXPECT_EQ(style("c").width.value, 4.0f);
    EXPECT_TRUE(style("d").width.isAuto());
}

// Each kind of selector part has its own byte: ids in the third, classes and pseudo-classes in the
// second, types in the lowest. The last selector has one id, three of the middle kind (.a, .b,
// :checked) and one type, which gives 0x010301.
TEST(UIStyle, SelectorSpecificityCountsIdsThenClassesThenTypes)
{
    const StyleSheet sheet = StyleSheet::parse("div { } .a { } div.a:hover { } #x { } #x.a > span .b:checked { }", "s");
    ASSERT_EQ(sheet.rules().size(), 5u);
    const uint32_t expected[] = {0x000001, 0x000100, 0x000201, 0x010000, 0x010301};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(sheet.rules()[i].selector.specificity, expected[i]) << i;
    // Gathered over the whole sheet: hover comes from the third rule and checked from the fifth.
    EXPECT_EQ(sheet.pseudoClassesUsed(), PseudoHover | PseudoChecked);
    EXPECT_EQ(sheet.warningCount(), 0u);
}

TEST(UIStyle, ABadInlineStyleWarnsOnceAcrossRestylesAndAgainWhenItChanges)
{
    UIView view;
    // Made before the markup is parsed, because the document is already styled when `parse`
    // returns and the first warning may be logged by then.
    LogCapture log;
    Document* document = view.parse("<rml><body><div id=\"x\" style=\"width: 1e; height: 4px\"/></body></rml>");
    ASSERT_TRUE(document);
    Element* x = document->elementById("x");
    EXPECT_EQ(x->layoutState().style.height.value, 4.0f);
    // Changes the element's classes but not its style text, so the restyle must not repeat the
    // warning.
    x->setClass("other", true);
    view.context.update();
    // Counts the matches by searching on from one character past the last one; without that step
    // the same match would be found for ever.
    const auto count = [&] {
        size_t n = 0;
        for (size_t at = 0; (at = log.errors().find("[RuntimeUI] style attribute of <div>:1: bad value for width", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(count(), 1u);
    x->setAttribute("style", "width: 2q");
    view.context.update();
    EXPECT_EQ(count(), 2u); // a new text, a warning of its own
    EXPECT_NE(log.errors().find("bad value for width skipped: 2q"), std::string::npos);
    // The new attribute text replaces the old one whole, so the 4px height is gone too.
    EXPECT_TRUE(x->layoutState().style.height.isAuto());
}

// Spells the four corners of each computed style as one string and compares it with the row. Rows
// that must be refused expect zeros, the value of corners that nothing has set.
TEST(UIStyle, BorderRadiusSpreadsOverTheCornersAsTheBoxShorthandsDo)
{
    // Corners top left, top right, bottom right, bottom left, each "horizontal,vertical" ("%" for percentages).
    struct Case {
        // Goes into the rule as it is, so a row may hold several declarations, as the one with a
        // radius of 9px and a later corner of 0 does.
        const char* declaration;
        const char* corners;
    };
    // With two values the first goes to top left and bottom right, the second to the other two
    // corners. The radii before and after a slash spread separately: "1px 2px/3px" gives 1 2 1 2
    // across and 3 throughout down. The 1em row gives 16 because no font size is set there.
    static constexpr Case Cases[] = {
        {"border-radius: 6px", "6,6 6,6 6,6 6,6"},
        {"border-radius: 1px 2px", "1,1 2,2 1,1 2,2"},
        {"border-radius: 1px 2px 3px", "1,1 2,2 3,3 2,2"},
        {"border-radius: 1px 2px 3px 4px", "1,1 2,2 3,3 4,4"},
        {"border-radius: 10px / 20px", "10,20 10,20 10,20 10,20"},
        {"border-radius: 1px 2px/3px", "1,3 2,3 1,3 2,3"},
        {"border-radius: 50%", "50%,50% 50%,50% 50%,50% 50%,50%"},
        {"border-radius: 1em", "16,16 16,16 16,16 16,16"},
        {"border-top-left-radius: 5px 7px", "5,7 0,0 0,0 0,0"},
        {"border-bottom-left-radius: 3px", "0,0 0,0 0,0 3,3"},
        {"border-radius: 9px; border-top-right-radius: 0", "9,9 0,0 9,9 9,9"},
        // Refused: the corners keep what they had.
        {"border-radius: 1px 2px 3px 4px 5px", "0,0 0,0 0,0 0,0"},
        {"border-radius: -1px", "0,0 0,0 0,0 0,0"},
        {"border-radius: auto", "0,0 0,0 0,0 0,0"},
        {"border-radius: 1px /", "0,0 0,0 0,0 0,0"},
        {"border-radius: 1px / 2px / 3px", "0,0 0,0 0,0 0,0"},
        {"border-top-left-radius: 1px 2px 3px", "0,0 0,0 0,0 0,0"},
    };
    auto length = [](const StyleLength& l) {
        return number(l.value) + (l.kind == StyleLength::Kind::Percent ? "%" : "");
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.declaration);
        UIView view;
        // The refused rows are judged by their corners alone; the captured text is not read.
        LogCapture quiet;
        Document* document = view.parse(std::string("<rml><head><style>#x { ") + c.declaration
            + "; }</style></head><body><div id=\"x\"/></body></rml>");
        ASSERT_TRUE(document);
        std::string corners;
        // The separator is left out while the string is empty, so the first corner has no leading
        // space.
        for (const CornerRadius& corner : document->elementById("x")->layoutState().style.borderRadius)
            corners += (corners.empty() ? "" : " ") + length(corner.horizontal) + "," + length(corner.vertical);
        EXPECT_EQ(corners, c.corners);
    }
}
