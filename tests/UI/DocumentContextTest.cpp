/*
 * Loads small markup files into one DocumentContext and follows which documents it keeps, and
 * where its focus lies, as they are shown, hidden and closed.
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
    writeFile(temp / "bad.rml", "<rml><body></rml>");
    DocumentFileInterface files {{temp.path().string()}};
    // A negative height is raised to 0, while the width and the ratio are kept as given.
    DocumentContext context(files, 320, -5, 2.0f);
    EXPECT_EQ(context.width(), 320);
    EXPECT_EQ(context.height(), 0);
    EXPECT_EQ(context.pixelRatio(), 2.0f);

    auto a = context.loadDocument("a.rml");
    auto b = context.loadDocument("b.rml");
    ASSERT_TRUE(a && b);
    const auto bad = context.loadDocument("bad.rml");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("bad.rml: malformed markup: mismatched tag at line 1"), std::string::npos)
        << bad.error();
    // The failed load left nothing behind, so index 2 is past the end and answers null.
    EXPECT_EQ(context.documentCount(), 2u);
    EXPECT_EQ(context.document(0), *a);
    EXPECT_EQ(context.document(2), nullptr);
    EXPECT_EQ(context.focusElement(), nullptr); // loaded hidden

    (*a)->show();
    Element* field = (*a)->elementById("field");
    ASSERT_TRUE(field->focus());
    EXPECT_EQ(context.focusElement(), field);
    (*b)->show(true);
    // Nothing inside b was focused, so the document itself holds the focus.
    EXPECT_EQ(context.focusElement(), *b);
    (*b)->hide(); // the focus goes back to the other shown document
    EXPECT_EQ(context.focusElement(), field);
    (*b)->show(true);
    ASSERT_TRUE(field->focus()); // focusing the element that had it brings its document forward
    EXPECT_EQ(context.focusElement(), field);
    (*b)->show(true);
    EXPECT_EQ(context.focusElement(), *b);
    (*a)->show(false, false);
    // With false as its second argument, `show` leaves the focus on b.
    EXPECT_EQ(context.focusElement(), *b);

    EXPECT_TRUE(context.closeDocument(*a));
    EXPECT_FALSE(context.closeDocument(*a));
    // Never loaded by this context, so closing it is refused.
    Document stranger;
    EXPECT_FALSE(context.closeDocument(&stranger));
    EXPECT_EQ(context.focusElement(), *b);
    context.closeAll();
    EXPECT_EQ(context.documentCount(), 0u);
    EXPECT_EQ(context.focusElement(), nullptr);
}
