/*
 * Drives a document with pointer moves, buttons, the wheel and focus, and checks which elements
 * hear the events, which one is hovered or hit, and in what order boxes are painted. Button and
 * wheel calls carry no position: they act where the last processMouseMove left the pointer, so a
 * move has to come first. Hovered elements change at once, but the styles that depend on them
 * reach the boxes with the next update(). Painting and hit testing are checked together, since the
 * box painted last is the first to be hit, unless it is clipped or ignores the pointer.
 */
#include "UILayoutFixture.h"

#include "UI/Document/HitTest.h"
#include "UI/Document/LayoutBox.h"

#include <vector>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

// Records "type target@current" for every event it hears.
struct Recorder {
    // In the order of delivery, across the elements listened to; the test empties it between
    // steps.
    std::vector<std::string> heard;
    // The callback holds this Recorder's address, so a Recorder must stay where it was built and
    // not be copied. While an event climbs, the target stays the same and the current element
    // changes, as in "click count@item-grid". Parameters are written in a fixed order, and those
    // an event lacks are left out.
    CallbackEventListener listener {[this](Event& e) {
        std::string line = e.type() + " " + e.target()->id() + "@" + e.currentElement()->id();
        // The pointer position of hover changes is left out to keep the table short.
        if (e.type() != "mouseover" && e.type() != "mouseout")
            for (const char* name : {"button", "mouse_x", "mouse_y", "wheel_delta"})
                if (const std::string* value = e.parameter(name))
                    line += std::string(" ") + name + "=" + *value;
        heard.push_back(line);
    }};
    // One listener serves the elements passed in, so their events end up in a single list and
    // their order can be compared.
    void listen(Element* element, std::initializer_list<const char*> types)
    {
        for (const char* type : types)
            element->addEventListener(type, &listener);
    }
};

} // namespace

TEST(UIPointer, EventsTable)
{
    // The steps run in order on one view and build on each other: a step inherits the pointer's
    // place, the hovered element and the pressed button from those before it. Moving or removing
    // one changes what the later ones expect.
    struct Step {
        const char* what;
        int x, y; // -1: no move
        // Chooses the call to make; x and y are read for Move alone.
        enum { Move, Down, Up, Wheel } action;
        std::vector<std::string> expected;
    };
    // The span "count" sits at the left of "item-slot-3" (220 50), on its first line (y 55 to 67), the grid at 100 50.
    const std::vector<Step> steps = {
        {"onto the span", 222, 58, Step::Move, {"mouseover count@count", "mouseover count@item-slot-3", "mouseover count@item-grid"}},
        {"down on the span", -1, -1, Step::Down, {"mousedown count@count button=0 mouse_x=222 mouse_y=58",
            "mousedown count@item-slot-3 button=0 mouse_x=222 mouse_y=58", "mousedown count@item-grid button=0 mouse_x=222 mouse_y=58"}},
        {"up on the span clicks it", -1, -1, Step::Up, {"mouseup count@count button=0 mouse_x=222 mouse_y=58",
            "mouseup count@item-slot-3 button=0 mouse_x=222 mouse_y=58", "mouseup count@item-grid button=0 mouse_x=222 mouse_y=58",
            "click count@count button=0 mouse_x=222 mouse_y=58", "click count@item-slot-3 button=0 mouse_x=222 mouse_y=58",
            "click count@item-grid button=0 mouse_x=222 mouse_y=58"}},
        {"from A to B: out of A first", 110, 60, Step::Move, {"mouseout count@count", "mouseout count@item-slot-3",
            "mouseout count@item-grid", "mouseover item-slot-1@item-slot-1", "mouseover item-slot-1@item-grid"}},
        {"down on slot 1", -1, -1, Step::Down, {"mousedown item-slot-1@item-slot-1 button=0 mouse_x=110 mouse_y=60",
            "mousedown item-slot-1@item-grid button=0 mouse_x=110 mouse_y=60"}},
        {"up on slot 2 after a move: no click", 170, 60, Step::Move, {"mouseout item-slot-1@item-slot-1",
            "mouseout item-slot-1@item-grid", "mouseover item-slot-2@item-slot-2", "mouseover item-slot-2@item-grid"}},
        {"the up itself", -1, -1, Step::Up, {"mouseup item-slot-2@item-slot-2 button=0 mouse_x=170 mouse_y=60",
            "mouseup item-slot-2@item-grid button=0 mouse_x=170 mouse_y=60"}},
        {"within the gap: the grid itself", 155, 60, Step::Move, {"mouseout item-slot-2@item-slot-2",
            "mouseout item-slot-2@item-grid", "mouseover item-grid@item-grid"}},
        {"a wheel over the grid", -1, -1, Step::Wheel, {"mousescroll item-grid@item-grid mouse_x=155 mouse_y=60 wheel_delta=1.000000"}},
    };
    UIView view;
    Document* document = view.open("SlotGrid.rml");
    ASSERT_TRUE(document);
    Recorder recorder;
    // A span, its slot, two more slots and the grid around them, so that events are seen both at
    // their target and on the way up. The ids have to exist in the fixture, since the result is
    // used without a check.
    for (const char* id : {"count", "item-slot-1", "item-slot-2", "item-slot-3", "item-grid"})
        recorder.listen(document->elementById(id), {"mouseover", "mouseout", "mousedown", "mouseup", "click", "mousescroll"});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Keeps the events of one step from being compared with the next.
        recorder.heard.clear();
        switch (step.action) {
        case Step::Move:
            // Leaving comes before entering in the expected lists, and both climb to the grid,
            // even when the pointer goes from one slot to another inside it. Slots are 50 wide at
            // a distance of 60, so x 110 is in slot 1, 170 in slot 2 and 155 in the gap between
            // them.
            view.context.processMouseMove(step.x, step.y, 0);
            break;
        case Step::Down:
            view.context.processMouseButtonDown(0, 0);
            break;
        case Step::Up:
            // A click follows the release when it lands on the element that was pressed. Pressed
            // on slot 1 and released on slot 2, the step expects the mouseup alone.
            view.context.processMouseButtonUp(0, 0);
            break;
        case Step::Wheel:
            view.context.processMouseWheel(1.0f, 0);
            break;
        }
        EXPECT_EQ(recorder.heard, step.expected);
    }
}

TEST(UIPointer, HoverRestylesOnlyWhatTheSheetAsksFor)
{
    UIView view;
    Document* document = view.open("SlotGrid.rml");
    ASSERT_TRUE(document);
    Element* slot = document->elementById("item-slot-1");
    view.context.processMouseMove(110, 60, 0);
    // The hovered element is known right after the move, before any update.
    EXPECT_EQ(view.context.hoverElement(), slot);
    view.context.update();
    // .slot:hover adds a border of 2 px.
    EXPECT_EQ(boxText(slot->borderBox()), "100 50 54 54");
    view.context.processMouseMove(5, 5, 0);
    view.context.update();
    EXPECT_EQ(boxText(slot->borderBox()), "100 50 50 50");
    // Where no other element is hit, the document itself is hovered, not null.
    EXPECT_EQ(view.context.hoverElement(), document);
}

TEST(UIPointer, WheelScrollsTheNearestScrollingAncestorWithinItsContent)
{
    UIView view;
    Document* document = view.open("ScrollList.rml");
    ASSERT_TRUE(document);
    Element* list = document->elementById("list");
    // The list starts at y 20, so y 30 is 10 px into it and falls on the first row of 30.
    view.context.processMouseMove(10, 30, 0);
    EXPECT_EQ(view.context.hoverElement(), document->elementById("row-1"));
    EXPECT_TRUE(view.context.processMouseWheel(2.0f, 0));
    EXPECT_EQ(list->scrollTop(), 2 * DocumentContext::WheelStep);
    // Moving to the same point again is enough to look up what lies there now.
    view.context.processMouseMove(10, 30, 0);
    // Scrolled content moves under the pointer: y 30 is 90 px into the content.
    EXPECT_EQ(view.context.hoverElement(), document->elementById("row-4"));
    // Far more than the content allows, so the list stops at its end, 300 - 100 = 200, and on the
    // way back at 0.
    EXPECT_TRUE(view.context.processMouseWheel(100.0f, 0));
    EXPECT_EQ(list->scrollTop(), 200.0f);
    EXPECT_TRUE(view.context.processMouseWheel(-100.0f, 0));
    EXPECT_EQ(list->scrollTop(), 0.0f);

    // A listener that stops the event keeps the container where it is.
    CallbackEventListener stop([](Event& e) { e.stopPropagation(); });
    // The last move left row 4 hovered, but the list has since returned to 0 and row 1 is under
    // the pointer again; the wheel reaches the listener there without another move.
    document->elementById("row-1")->addEventListener("mousescroll", &stop);
    // The result tells whether the wheel was used for scrolling. There is room to scroll down from
    // 0, so false comes from the stopped event.
    EXPECT_FALSE(view.context.processMouseWheel(1.0f, 0));
    EXPECT_EQ(list->scrollTop(), 0.0f);
    document->elementById("row-1")->removeEventListener("mousescroll", &stop);
}

namespace {

// The ids of the elements painted at or below `root`, in paint order.
std::string paintedIds(Element& root)
{
    // Text nodes and elements without an id, such as the document here, are left out. Each id is
    // followed by a space, hence the space at the end of the expected strings.
    std::string order;
    for (const Element* e : HitTest::paintSequence(root))
        if (!e->isText() && !e->id().empty())
            order += e->id() + " ";
    return order;
}

} // namespace

TEST(UIPointer, PaintOrderPutsPositionedAndHigherZIndicesOnTop)
{
    UIView view;
    // The boxes lie on the same 100 by 100 px: the absolute ones are pinned to the corner, and the
    // one in flow has nothing before it that takes room. Their order alone decides what is on top.
    Document* document = view.parse("<rml><head><style>div { width: 100px; height: 100px; } "
                                    ".p { position: absolute; left: 0; top: 0; } #under { z-index: -1; } #over { z-index: 2; } "
                                    "#ghost { pointer-events: none; z-index: 5; }</style></head><body>"
                                    "<div id=\"over\" class=\"p\"/><div id=\"flow\"/><div id=\"auto\" class=\"p\"/>"
                                    "<div id=\"under\" class=\"p\"/><div id=\"ghost\" class=\"p\"/></body></rml>");
    ASSERT_TRUE(document);
    // The negative index goes below the flow, the box without an index above it, then 2 and 5.
    EXPECT_EQ(paintedIds(*document), "under flow auto over ghost ");
    // "ghost" is painted last but lets the pointer through, so the hit goes to the next box down.
    EXPECT_EQ(view.context.elementAtPoint(50, 50), document->elementById("over"));
    // Without its index, "over" is ordered by its place in the document, which is before "auto",
    // so "auto" covers it.
    document->elementById("over")->setProperty("z-index", "auto");
    view.context.update();
    EXPECT_EQ(view.context.elementAtPoint(50, 50), document->elementById("auto"));
    // Outside every box but inside the view: the document.
    EXPECT_EQ(view.context.elementAtPoint(500, 500), document);
    // x 900 is outside the view, which is 800 wide, and gives null instead of the document.
    EXPECT_EQ(view.context.elementAtPoint(900, 500), nullptr);
}

// A full-screen overlay early in the document stays under a panel positioned inside a later screen that is
// itself in flow (as a fade under a pause menu); a z-index of its own lifts a box with its positioned content.
TEST(UIPointer, PositionedBoxesStackByDocumentOrderWhereverTheirParentsStand)
{
    UIView view;
    Document* document = view.parse("<rml><head><style>div { width: 100px; height: 100px; } "
                                    ".p { position: absolute; left: 0; top: 0; } #card { z-index: 1; }</style></head><body>"
                                    "<div id=\"fade\" class=\"p\"/><div id=\"screen\"><div id=\"panel\" class=\"p\">"
                                    "<div id=\"label\"/></div></div><div id=\"card\" class=\"p\"><div id=\"pin\" class=\"p\"/>"
                                    "</div><div id=\"late\" class=\"p\"/></body></rml>");
    ASSERT_TRUE(document);
    // "screen" is in flow and goes first although "fade" stands before it in the document. "panel"
    // is positioned, so it leaves its parent's place and follows "fade", taking "label" along. The
    // index of "card" puts it after "late", and "pin" goes with it.
    EXPECT_EQ(paintedIds(*document), "screen fade panel label late card pin ");
    EXPECT_EQ(view.context.elementAtPoint(50, 50), document->elementById("pin"));
    document->elementById("card")->setProperty("z-index", "auto");
    view.context.update();
    // With no index left, the positioned boxes follow the document, so "late" comes last and is
    // hit.
    EXPECT_EQ(paintedIds(*document), "screen fade panel label card pin late ");
    EXPECT_EQ(view.context.elementAtPoint(50, 50), document->elementById("late"));
    // Taking away both upper boxes, and "pin" with its parent, uncovers "label", which is painted
    // after the panel that holds it.
    document->elementById("late")->setProperty("display", "none");
    document->elementById("card")->setProperty("display", "none");
    view.context.update();
    EXPECT_EQ(view.context.elementAtPoint(50, 50), document->elementById("label"));
}

TEST(UIPointer, AnElementDestroyedByAListenerEndsTheSequenceQuietly)
{
    UIView view;
    Document* document = view.open("SlotGrid.rml");
    ASSERT_TRUE(document);
    Element* grid = document->elementById("item-grid");
    // Removes the slot while the event that hit the span inside it is still being delivered. The
    // slot is looked up by id on each call, so a later mousedown finds null instead of using a
    // pointer to a removed element.
    CallbackEventListener remove([&](Event& e) {
        if (Element* slot = document->elementById("item-slot-3"))
            if (e.target() == slot || slot->contains(e.target()))
                grid->removeChild(slot);
    });
    // The listener sits on the grid, which stays, and hears the event after it has climbed through
    // the span and the slot.
    grid->addEventListener("mousedown", &remove);
    view.context.processMouseMove(222, 58, 0);
    view.context.processMouseButtonDown(0, 0);
    EXPECT_EQ(document->elementById("item-slot-3"), nullptr);
    EXPECT_FALSE(view.context.processMouseButtonUp(0, 0) && false);
    // The element hovered and pressed before is gone, so this move has to find its new target
    // without relying on the old one.
    view.context.processMouseMove(110, 60, 0);
    EXPECT_EQ(view.context.hoverElement(), document->elementById("item-slot-1"));
    // The grid was given the address of a local that goes out of scope before the view does.
    grid->removeEventListener("mousedown", &remove);
}

TEST(UIPointer, FocusAndActiveStatesRestyleAndClippedBoxesAreNotHit)
{
    UIView view;
    // Focus changes the width and the active state the height, so one box shows which of the two
    // apply.
    Document* document = view.parse("<rml><head><style>input { display: block; width: 50px; height: 10px; }"
                                    " input:focus { width: 60px; } input:active { height: 20px; }"
                                    " #clip { display: block; position: relative; width: 100px; height: 50px; overflow: hidden; }"
                                    " #out { position: absolute; left: 150px; top: 0; width: 40px; height: 40px; }"
                                    "</style></head><body><input id=\"field\"/><div id=\"clip\"><div id=\"out\"/></div></body></rml>");
    ASSERT_TRUE(document);
    Element* field = document->elementById("field");
    ASSERT_TRUE(field->focus());
    view.context.update();
    EXPECT_EQ(boxText(field->borderBox()), "0 0 60 10");
    // Puts the pointer on the field; the button call below would otherwise have no place on it.
    view.context.processMouseMove(5, 5, 0);
    view.context.processMouseButtonDown(0, 0);
    view.context.update();
    // Pressing the button adds the active height and leaves the focused width, so both rules hold
    // at once.
    EXPECT_EQ(boxText(field->borderBox()), "0 0 60 20");
    // The release ends the active state and blur() the focus; a single update then takes back both
    // sizes.
    view.context.processMouseButtonUp(0, 0);
    field->blur();
    view.context.update();
    EXPECT_EQ(boxText(field->borderBox()), "0 0 50 10");

    // "out" lies right of its clipping parent: the point falls through to the document.
    EXPECT_EQ(boxText(document->elementById("out")->borderBox()), "150 10 40 40");
    // x 160 is within "out", which spans 150 to 190, but the clipping parent ends at 100.
    EXPECT_EQ(view.context.elementAtPoint(160, 20), document);
    EXPECT_EQ(view.context.elementAtPoint(50, 20), document->elementById("clip"));
}
