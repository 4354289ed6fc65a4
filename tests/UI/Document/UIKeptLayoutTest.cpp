// Layouts kept and measures remembered within an update: they give the boxes a fresh layout gives, and
// nested flex costs a few layouts per box, not two per level.
#include "UILayoutFixture.h"

#include "UI/Document/LayoutBox.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

// Each level a wrapping flex row: its title takes a line, its side box and the next level the next one.
std::string nestedWrappingFlex(int levels)
{
    std::string out = "<rml><head><style>.level { display: flex; flex-wrap: wrap; padding: 2px; gap: 2px; }"
                      " .title { width: 100%; } .side { width: 40%; }</style></head><body>";
    for (int i = 0; i < levels; ++i) {
        const std::string n = std::to_string(i);
        out += "<div class=\"level\" id=\"level-" + n + "\"><div class=\"title\" id=\"title-" + n + "\">Level " + n
            + "</div><div class=\"side\" id=\"side-" + n + "\">side</div>";
    }
    for (int i = 0; i < levels; ++i)
        out += "</div>";
    return out + "</body></rml>";
}

size_t nodesBelow(const Element& element)
{
    size_t count = 1;
    for (size_t i = 0; i < element.childCount(); ++i)
        count += nodesBelow(*element.child(i));
    return count;
}

// Every box of the document in tree order, with its edges and text runs, to the float.
void collectBoxes(const Element& element, const std::string& path, std::vector<std::string>& out)
{
    const ElementLayoutState& st = element.layoutState();
    const LayoutRect box = element.borderBox();
    char line[320];
    std::snprintf(line, sizeof line, "%s <%s> %g %g %g %g scroll %g %g margin %g %g %g %g padding %g %g %g %g", path.c_str(),
        element.tag().c_str(), box.x, box.y, box.width, box.height, st.scrollWidth, st.scrollHeight, st.margin[Top],
        st.margin[Right], st.margin[Bottom], st.margin[Left], st.padding[Top], st.padding[Right], st.padding[Bottom],
        st.padding[Left]);
    out.emplace_back(line);
    for (const TextRun& run : st.runs) {
        std::snprintf(line, sizeof line, "%s run %g %g %g %g '%s'", path.c_str(), run.x, run.y, run.width, run.height,
            run.text.c_str());
        out.emplace_back(line);
    }
    for (size_t i = 0; i < element.childCount(); ++i)
        collectBoxes(*element.child(i), path + "/" + std::to_string(i), out);
}

std::vector<std::string> boxesOf(const Document& document)
{
    std::vector<std::string> out;
    collectBoxes(document, "", out);
    return out;
}

// The changes made between updates: a class on #m, the text of #t, a box appended to #grow.
void changeContent(Document& document)
{
    if (Element* m = document.elementById("m"))
        m->setClass("x", true);
    if (Element* t = document.elementById("t"); t && t->child(0))
        t->child(0)->setText("other words, some of them longer than before");
    if (Element* grow = document.elementById("grow")) {
        Element* added = grow->appendChild(document.createElement("div"));
        added->setAttribute("style", "width: 45%; height: 7px; flex-grow: 1");
    }
}

Document* showUnlaidOut(UIView& view, const std::string& markup)
{
    auto parsed = Document::parse(markup);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    if (!parsed)
        return nullptr;
    Document* document = view.context.adoptDocument(std::move(*parsed));
    document->show();
    return document;
}

} // namespace

TEST(UIKeptLayout, NestedWrappingFlexLaysOutEachBoxAFewTimesPerUpdate)
{
    // Every item of a wrapping line was laid out to find the line's height and every stretched one again
    // at it, each level doubling the level below: 9.4 million boxes for 20 levels.
    struct Golden {
        const char* id;
        const char* box;
    };
    static constexpr Golden Boxes20[] = {{"level-0", "0 0 800 905"}, {"side-0", "2 23 318 19"},
        {"level-10", "20 444 760 441"}, {"level-19", "121 822 102 44"}, {"title-19", "123 824 98 19"},
        {"side-19", "123 846 39 19"}};
    for (const int levels : {20, 30}) {
        SCOPED_TRACE(levels);
        UIView view;
        Document* document = view.parse(nestedWrappingFlex(levels));
        ASSERT_TRUE(document);
        const size_t nodes = nodesBelow(*document);
        EXPECT_LE(view.context.lastUpdate().laidOut, 6 * nodes);
        view.context.setDimensions(700, 600);
        EXPECT_LE(view.context.update().laidOut, 6 * nodes);
        view.context.setDimensions(800, 600);
        EXPECT_LE(view.context.update().laidOut, 6 * nodes);
        if (levels == 20)
            for (const Golden& g : Boxes20) {
                SCOPED_TRACE(g.id);
                EXPECT_EQ(boxText(document->elementById(g.id)->borderBox()), g.box);
            }
    }
}

TEST(UIKeptLayout, KeptLayoutsGiveTheBoxesOfAFreshLayoutAfterResizesAndChanges)
{
    struct Case {
        const char* name;
        std::string markup;
    };
    const Case cases[] = {
        {"nested wrapping flex with stretched items", nestedWrappingFlex(6)},
        {"column flex of wrapping text, stretched and centred items",
            "<rml><head><style>#col { display: flex; flex-direction: column; width: 60%; gap: 3px; }"
            " .item { padding: 2px 5%; } .fixed { height: 30px; align-self: center; } #m.x { width: 50%; }</style></head>"
            "<body><div id=\"col\"><div class=\"item\" id=\"m\">words that wrap across the lines of a column item</div>"
            "<div class=\"item fixed\">fixed</div><div class=\"item\"><span id=\"t\">more text in a span</span></div></div>"
            "</body></rml>"},
        {"percentage sizes in nested rows and a fixed-height parent",
            "<rml><head><style>.row { display: flex; flex-wrap: wrap; padding: 1% 2%; } .half { width: 50%; height: 40%; }"
            " .basis { flex-basis: 30%; flex-grow: 1; min-width: 60px; max-width: 45%; } #m.x { padding: 10%; }</style></head>"
            "<body><div class=\"row\" style=\"height: 50%\" id=\"grow\"><div class=\"half\"><div class=\"row\">"
            "<div class=\"basis\" id=\"m\">a</div><div class=\"basis\">b</div><div class=\"basis\">c</div></div></div>"
            "<div class=\"half\" style=\"margin: 0 auto\">d</div><div class=\"basis\" id=\"t\">e f g h</div></div></body></rml>"},
        {"inline blocks of percentage height and offset",
            "<rml><head><style>.tall { height: 200px; } .ib { display: inline-block; height: 50%; width: 30%; }"
            " .moved { display: inline-block; position: relative; top: 10%; width: 20px; height: 5px; }</style></head>"
            "<body><div class=\"tall\"><span class=\"ib\">x</span> text <span class=\"moved\"/></div>"
            "<div style=\"display: flex\"><div class=\"tall\"><span class=\"ib\" id=\"t\">y</span></div></div></body></rml>"},
        {"absolute boxes in stretched wrapping items",
            "<rml><head><style>.wrap { display: flex; flex-wrap: wrap; } .cell { position: relative; width: 45%; padding: 4px; }"
            " .pin { position: absolute; left: 10%; right: 10%; top: 2px; height: 50%; } #m.x { width: 95%; }</style></head>"
            "<body><div class=\"wrap\" id=\"grow\"><div class=\"cell\" id=\"m\">one<div class=\"pin\"/></div>"
            "<div class=\"cell\"><span id=\"t\">two words</span><div class=\"pin\"/></div><div class=\"cell\">three</div></div>"
            "</body></rml>"},
        {"a fixed box in absolute boxes of a fixed box, sized by the view",
            "<rml><body><div style=\"position: fixed; left: 5px; width: 60px; height: 90px\"><p style=\"position: absolute; left: 4px\">"
            "<span style=\"position: absolute; left: 3px\"><span style=\"position: fixed; left: 10%; width: 25%; height: 8px\">f</span>"
            "</span></p></div></body></rml>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Laid out at one size, changed, laid out, resized, laid out: boxes kept and measures remembered.
        UIView kept;
        Document* document = kept.parse(c.markup);
        ASSERT_TRUE(document);
        changeContent(*document);
        kept.context.update();
        kept.context.setDimensions(500, 700);
        kept.context.update();
        const std::vector<std::string> keptBoxes = boxesOf(*document);

        UIView fresh;
        fresh.context.setDimensions(500, 700);
        Document* again = showUnlaidOut(fresh, c.markup);
        ASSERT_TRUE(again);
        changeContent(*again);
        fresh.context.update();
        const std::vector<std::string> freshBoxes = boxesOf(*again);
        ASSERT_EQ(keptBoxes.size(), freshBoxes.size());
        for (size_t i = 0; i < keptBoxes.size(); ++i)
            EXPECT_EQ(keptBoxes[i], freshBoxes[i]);

        // Laid out afresh in place, it stays the same.
        kept.context.invalidateAll();
        kept.context.update();
        EXPECT_EQ(boxesOf(*document), freshBoxes);
    }
}

TEST(UIKeptLayout, MeasuringARowLeavesTheEdgesOfItsInlineElements)
{
    // The stretched item lays its row out twice; the second time the row measured its item's widest line
    // again but kept the item's layout, and the measure had resolved the span's 10 % padding against an
    // unbounded line (100000 px) and left that on the span.
    UIView view;
    Document* document = view.parse("<rml><body><div style=\"display: flex\"><div><div style=\"display: flex; height: 50px\">"
                                    "<div id=\"item\"><span id=\"span\" style=\"padding: 10%\">x</span></div></div></div></div>"
                                    "</body></rml>");
    ASSERT_TRUE(document);
    const float width = document->elementById("item")->layoutState().width;
    EXPECT_EQ(document->elementById("span")->layoutState().padding[Left], width / 10.0f);
}
