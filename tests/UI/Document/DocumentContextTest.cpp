/*
 * Drives a DocumentContext over markup files written to a temporary folder. The first test follows
 * the focus as documents are shown, hidden and closed. The second sends key and text input to the
 * context and logs the events that reach a listener above the focused field. A document has to be
 * shown before its elements take the focus, so both tests load, show, focus and only then check.
 */
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(DocumentContext, KeepsDocumentsAndFollowsTheLatestFocus)
{
    TempFolder temp;
    writeFile(temp / "a.rml", "<rml><body id=\"a\"><input id=\"field\"/></body></rml>");
    writeFile(temp / "b.rml", "<rml><body id=\"b\"/></rml>");
    // The body is still open when the closing rml tag arrives, which is the mismatch the parser
    // reports below.
    writeFile(temp / "bad.rml", "<rml><body></rml>");
    DocumentFileInterface files {{temp.path().string()}};
    DocumentContext context(files, 320, -5, 2.0f);
    EXPECT_EQ(context.width(), 320);
    // A negative height is stored as 0, here -5 becomes 0, while the width and the pixel ratio are
    // kept as given.
    EXPECT_EQ(context.height(), 0);
    EXPECT_EQ(context.pixelRatio(), 2.0f);

    auto a = context.loadDocument("a.rml");
    auto b = context.loadDocument("b.rml");
    ASSERT_TRUE(a && b);
    const auto bad = context.loadDocument("bad.rml");
    ASSERT_FALSE(bad);
    // Only a part of the message is matched, because the path in front of it changes with the
    // temporary folder.
    EXPECT_NE(bad.error().find("bad.rml: malformed markup: mismatched tag at line 1"), std::string::npos)
        << bad.error();
    // The failed load added nothing, so the count is 2 and index 2 is already past the end, which
    // gives null.
    EXPECT_EQ(context.documentCount(), 2u);
    EXPECT_EQ(context.document(0), *a);
    EXPECT_EQ(context.document(2), nullptr);
    EXPECT_EQ(context.focusElement(), nullptr); // loaded hidden

    (*a)->show();
    Element* field = (*a)->elementById("field");
    ASSERT_TRUE(field->focus());
    EXPECT_EQ(context.focusElement(), field);
    (*b)->show(true);
    // Here the document itself takes the focus, not an element inside it.
    EXPECT_EQ(context.focusElement(), *b);
    (*b)->hide(); // the focus goes back to the other shown document
    EXPECT_EQ(context.focusElement(), field);
    (*b)->show(true);
    ASSERT_TRUE(field->focus()); // focusing the element that had it brings its document forward
    EXPECT_EQ(context.focusElement(), field);
    (*b)->show(true);
    EXPECT_EQ(context.focusElement(), *b);
    (*a)->show(false, false);
    // With both arguments false, showing a document leaves the focus where it was.
    EXPECT_EQ(context.focusElement(), *b);

    EXPECT_TRUE(context.closeDocument(*a));
    // The first close took the document out of the context, so the second finds nothing to close
    // and returns false. A document the context never loaded is refused in the same way.
    EXPECT_FALSE(context.closeDocument(*a));
    Document stranger;
    EXPECT_FALSE(context.closeDocument(&stranger));
    EXPECT_EQ(context.focusElement(), *b);
    context.closeAll();
    EXPECT_EQ(context.documentCount(), 0u);
    EXPECT_EQ(context.focusElement(), nullptr);
}

TEST(DocumentContext, KeyAndTextInputGoToTheFocusElement)
{
    TempFolder temp;
    writeFile(temp / "a.rml", "<rml><body><div id=\"box\"><input id=\"field\"/></div></body></rml>");
    DocumentFileInterface files {{temp.path().string()}};
    DocumentContext context(files, 64, 64);
    auto loaded = context.loadDocument("a.rml");
    ASSERT_TRUE(loaded) << loaded.error();
    Document& document = **loaded;
    std::vector<std::string> seen;
    CallbackEventListener log([&](Event& e) {
        std::string entry = e.type() + "@" + e.target()->id();
        for (const auto& [name, value] : e.parameters())
            entry += " " + name + "=" + value;
        seen.push_back(entry);
    });
    Element* box = document.elementById("box");
    for (const char* type : {"keydown", "keyup", "textinput"})
        box->addEventListener(type, &log); // reached by bubbling from the field

    // Without a focus element there is no target: the call returns false and nothing is logged,
    // which the count of 3 further down confirms.
    EXPECT_FALSE(context.processKeyDown(34, 0)); // nothing has the focus
    document.show();
    ASSERT_TRUE(document.elementById("field")->focus());
    // Modifiers are a bit mask. Each one becomes its own 0 or 1 parameter, so the two set here
    // give ctrl_key=1 and scroll_lock_key=1 and the rest stay 0.
    EXPECT_TRUE(context.processKeyDown(34, DocumentContext::Control | DocumentContext::ScrollLock));
    EXPECT_TRUE(context.processKeyUp(1, 0));
    // One character made of two UTF-8 bytes arrives whole in a single event.
    EXPECT_TRUE(context.processTextInput("\xc3\xa7"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "keydown@field alt_key=0 caps_lock_key=0 ctrl_key=1 key_identifier=34 meta_key=0 "
                       "num_lock_key=0 scroll_lock_key=1 shift_key=0");
    EXPECT_EQ(seen[1].substr(0, 11), "keyup@field");
    EXPECT_EQ(seen[2], "textinput@field text=\xc3\xa7");

    CallbackEventListener stopper([](Event& e) { e.stopPropagation(); });
    // This listener runs in the capture phase, on the way down to the field. The event ends at the
    // box before it can bubble back to the log, so the call returns false and the count stays 3.
    box->addEventListener("keydown", &stopper, true);
    EXPECT_FALSE(context.processKeyDown(34, 0));
    EXPECT_EQ(seen.size(), 3u);
}
