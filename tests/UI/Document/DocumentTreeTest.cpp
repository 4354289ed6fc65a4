/*
 * Parses small markup strings into documents and drives the resulting trees through lookups,
 * edits, focus changes, form values and inline properties. Tests that need a tree mostly get it
 * from parsed(), which wraps a body fragment in a whole document, and then look elements up by id.
 * The tree owns its nodes, so these raw pointers hold only while the node stays in the tree or in
 * the unique_ptr that removeChild handed back. Focus belongs to the document, so several tests
 * change an element or its ancestor and then ask the document who is focused. FocusLog turns the
 * matching events into strings that outlive the elements.
 */
#include "UI/Document/Document.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/PropertyNames.h"
#include "UI/Document/UrlDecode.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// The fixed head supplies the title and the one style rule that the first test reads back.
// bodyAttributes is pasted directly after "<body", so a non-empty value must begin with a space.
std::unique_ptr<Document> parsed(const std::string& body, const std::string& bodyAttributes = {})
{
    auto document = Document::parse("<rml><head><title>T</title><style>p { color: red; }</style></head><body"
        + bodyAttributes + ">" + body + "</body></rml>");
    EXPECT_TRUE(document) << document.error();
    // A failed parse has been recorded by now; an empty Document is returned so that the caller
    // can still dereference the result and the test fails instead of crashing here.
    return document ? std::move(*document) : std::make_unique<Document>();
}

// Records focus and blur events as "focus:<id>" / "blur:<id>".
struct FocusLog {
    std::vector<std::string> seen;
    // The lambda captures this, and watched elements hold the address of listener, so a log must
    // not be copied or moved once it watches something.
    CallbackEventListener listener {[this](Event& e) { seen.push_back(e.type() + ":" + e.target()->id()); }};
    void watch(Element& element)
    {
        element.addEventListener("focus", &listener);
        element.addEventListener("blur", &listener);
    }
};

} // namespace

TEST(DocumentTree, LoadsBodyHeadAndRefusesOtherShapes)
{
    auto document = parsed("<div id=\"a\"><span id=\"b\">x</span></div>", " id=\"root\" class=\"hud\"");
    // The Document object is itself the body element: it reports the body's tag, carries its
    // classes, and is what the lookup of the body's id returns.
    EXPECT_EQ(document->tag(), "body");
    EXPECT_EQ(document->title(), "T");
    EXPECT_EQ(document->inlineStyles(), std::vector<std::string> {"p { color: red; }"});
    EXPECT_TRUE(document->hasClass("hud"));
    EXPECT_EQ(document->elementById("root"), document.get());
    Element* b = document->elementById("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parent(), document->elementById("a"));
    // The document has depth 0, the div 1 and the span 2.
    EXPECT_EQ(b->depth(), 2u);
    EXPECT_EQ(document->elementById("missing"), nullptr);
    // Elements without an id are not found by an empty one.
    EXPECT_EQ(document->elementById(""), nullptr);

    // Each message is only a part of the expected error, so the text around it may change freely.
    const std::pair<const char*, const char*> refused[] = {
        {"<html><body/></html>", "the root element is <html>, not <rml>"},
        {"<rml><head/></rml>", "the document has no <body>"},
        {"<rml><body/><body/></rml>", "more than one <body>"},
        {"<rml><div/><body/></rml>", "<rml> holds <div>"},
        {"<rml><body>", "malformed markup"},
    };
    for (const auto& [markup, message] : refused) {
        SCOPED_TRACE(markup);
        const auto failed = Document::parse(markup);
        // Stops the test here if the markup was accepted, because error() is read next.
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().find(message), std::string::npos) << failed.error();
    }
}

TEST(DocumentTree, ClassesAttributesAndChildren)
{
    // The double space must not yield an empty class. The list goes from a, b to a, b, c, stays so
    // when a is added again, and becomes a, c once b is gone; a name with a space in it is
    // ignored.
    auto document = parsed("<p id=\"p\" class=\"a  b\">one</p>");
    Element* p = document->elementById("p");
    p->setClass("c", true);
    p->setClass("a", true); // already there: nothing changes
    p->setClass("b", false);
    p->setClass("bad name", true);
    EXPECT_EQ(p->attributeOr("class"), "a c");
    EXPECT_EQ(p->classes(), (std::vector<std::string> {"a", "c"}));
    p->setClass("a", false);
    p->setClass("c", false);
    // Taking away the last class removes the whole attribute and does not leave an empty one
    // behind.
    EXPECT_FALSE(p->hasAttribute("class"));

    p->setAttribute("data-x", "1");
    p->setAttribute("id", "q");
    // Compares the whole list, so it also shows that setting id replaced the old value instead of
    // adding a second entry.
    EXPECT_EQ(p->attributes(), (Element::Attributes {{"id", "q"}, {"data-x", "1"}}));
    EXPECT_TRUE(p->removeAttribute("data-x"));
    EXPECT_FALSE(p->removeAttribute("data-x"));

    Element* text = p->child(0);
    ASSERT_TRUE(text->isText());
    EXPECT_TRUE(text->setText("two"));
    // Only text nodes take setText; an element answers false and keeps its children.
    EXPECT_FALSE(p->setText("no"));
    text->setAttribute("id", "t"); // text nodes carry no attributes
    EXPECT_TRUE(text->attributes().empty());

    // The tree takes ownership of the new node and returns a raw pointer to it, which is how the
    // test can go on using it.
    Element* first = p->insertBefore(document->createElement("b"), text);
    EXPECT_EQ(p->child(0), first);
    Element* last = p->appendChild(document->createTextNode("!"));
    EXPECT_EQ(last, p->child(2));
    EXPECT_EQ(p->textContent(), "two!");
    EXPECT_EQ(text->appendChild(document->createElement("i")), nullptr);
    // Ownership comes back with the return value, so first stays valid as long as taken holds it.
    auto taken = p->removeChild(first);
    ASSERT_EQ(taken.get(), first);
    EXPECT_EQ(first->parent(), nullptr);
    // The node no longer has this parent, so a second removal yields null.
    EXPECT_EQ(p->removeChild(first), nullptr);
    // This has to be the last use of first: its ownership is given away with the call, and the
    // refused node may be gone afterwards.
    EXPECT_EQ(first->appendChild(std::move(taken)), nullptr); // itself: refused
    EXPECT_EQ(p->appendChild(std::make_unique<Document>()), nullptr); // a document stays a root
}

TEST(DocumentTree, AppendedElementsGoLastAndTakenOnesMoveWhereTheyGo)
{
    auto document = parsed("<div id=\"box\"><p id=\"a\"/><p id=\"b\"/><p id=\"c\"/></div><div id=\"other\"/>");
    Element* box = document->elementById("box");
    Element* other = document->elementById("other");
    Element* a = document->elementById("a");
    Element* b = document->elementById("b");
    Element* c = document->elementById("c");
    // Joins the ids of the direct children with spaces, so that order, count and duplicates are
    // checked in one comparison.
    const auto ids = [](const Element* parent) {
        std::string out;
        for (size_t i = 0; i < parent->childCount(); ++i)
            out += (out.empty() ? "" : " ") + parent->child(i)->id();
        return out;
    };
    // Taken out and appended to the same parent: last, once, and to be styled and laid out again.
    a->layoutState().needsStyle = false;
    // Both flags are cleared by hand beforehand, so finding them set again can only be the work of
    // the move.
    box->layoutState().needsLayout = false;
    // removeChild is an argument and therefore runs first; the element is without a parent when
    // appendChild receives it.
    EXPECT_EQ(box->appendChild(box->removeChild(a)), a);
    EXPECT_EQ(ids(box), "b c a");
    EXPECT_EQ(a->parent(), box);
    EXPECT_TRUE(a->layoutState().needsStyle);
    EXPECT_TRUE(box->layoutState().needsLayout);
    // To another parent.
    EXPECT_EQ(other->appendChild(box->removeChild(b)), b);
    EXPECT_EQ(ids(box), "c a");
    EXPECT_EQ(ids(other), "b");
    EXPECT_EQ(b->parent(), other);
    // Before a child; before an element of another parent, or the one inserted: at the end.
    box->insertBefore(box->removeChild(c), nullptr);
    // A null reference child means the end of the list.
    EXPECT_EQ(ids(box), "a c");
    box->insertBefore(box->removeChild(c), a);
    EXPECT_EQ(ids(box), "c a");
    auto x = document->createElement("p");
    x->setId("x");
    // By now b is a child of other, so it gives no position in box and x goes last.
    box->insertBefore(std::move(x), b);
    auto y = document->createElement("p");
    y->setId("y");
    // Taken before the move, because y.get() in the same argument list as std::move(y) could
    // already see an empty pointer.
    Element* yRaw = y.get();
    box->insertBefore(std::move(y), yRaw);
    EXPECT_EQ(ids(box), "c a x y");

    // A long list read from markup keeps its order below the document.
    std::string markup;
    for (int i = 0; i < 1000; ++i)
        markup += "<p id=\"s" + std::to_string(i) + "\"/>";
    auto many = parsed(markup);
    ASSERT_EQ(many->childCount(), 1000u);
    for (size_t i = 0; i < many->childCount(); ++i) {
        // Asserts rather than expects, so that one wrong position ends the test instead of
        // reporting up to a thousand failures.
        ASSERT_EQ(many->child(i)->id(), "s" + std::to_string(i));
        ASSERT_EQ(many->child(i)->parent(), many.get());
    }
    // Replaced all at once, and with the focus inside, one by one with its blur.
    FocusLog log;
    log.watch(*many->child(500));
    ASSERT_TRUE(many->child(500)->focus());
    ASSERT_TRUE(many->setInnerMarkup("<p id=\"only\"/>"));
    // The log holds copies of the ids, so it can be read although the focused element has been
    // replaced.
    EXPECT_EQ(log.seen, (std::vector<std::string> {"focus:s500", "blur:s500"}));
    EXPECT_EQ(ids(many.get()), "only");
    EXPECT_EQ(many->focusElement(), nullptr);
    ASSERT_TRUE(many->setInnerMarkup("<p id=\"again\"/><p id=\"twice\"/>"));
    EXPECT_EQ(ids(many.get()), "again twice");
}

TEST(DocumentTree, InnerMarkupReplacesChildrenOrKeepsThem)
{
    auto document = parsed("<div id=\"d\"><p>old</p></div>");
    Element* d = document->elementById("d");
    EXPECT_EQ(d->innerMarkup(), "<p>old</p>");

    ASSERT_TRUE(d->setInnerMarkup("<span id=\"s\">a &lt; b</span> tail"));
    EXPECT_EQ(d->innerMarkup(), "<span id=\"s\">a &lt; b</span> tail");
    // Text is stored decoded and escaped again only when markup is written, hence "<" here and
    // "&lt;" above.
    EXPECT_EQ(document->elementById("s")->textContent(), "a < b");

    const auto bad = d->setInnerMarkup("<span>unclosed");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("<span> is not closed"), std::string::npos) << bad.error();
    // Markup that fails to parse leaves the earlier children in place, since the replacement
    // happens only on success.
    EXPECT_EQ(d->innerMarkup(), "<span id=\"s\">a &lt; b</span> tail");

    // Depth counts from the document: d sits at level 2.
    MarkupLimits limits;
    // With the body at level 1 and d at 2, the inner a and b reach 3 and 4 and just fit; a c
    // inside them would be level 5 and is refused.
    limits.maxDepth = 4;
    auto shallow = Document::parse("<rml><body><div id=\"d\"/></body></rml>", {}, nullptr, limits);
    ASSERT_TRUE(shallow) << shallow.error();
    Element* target = (*shallow)->elementById("d");
    EXPECT_TRUE(target->setInnerMarkup("<a><b/></a>"));
    EXPECT_FALSE(target->setInnerMarkup("<a><b><c/></b></a>"));
    // Empty markup is valid and simply clears the element. This is d of the first document, which
    // has the default limits.
    EXPECT_TRUE(d->setInnerMarkup(""));
    EXPECT_EQ(d->childCount(), 0u);
}

TEST(DocumentTree, FormControlsValueCheckedDisabled)
{
    // The second option has no value attribute, e has no options at all, and r1 and r2 share a
    // group that r3 is not part of.
    auto document = parsed("<input id=\"t\" type=\"text\" value=\"v\"/>"
                           "<select id=\"s\"><option value=\"1\">One</option><option>Two</option></select>"
                           "<select id=\"e\"/><textarea id=\"a\"/>"
                           "<input id=\"r1\" type=\"radio\" name=\"g\" checked=\"\"/>"
                           "<input id=\"r2\" type=\"radio\" name=\"g\"/>"
                           "<input id=\"r3\" type=\"radio\" name=\"other\" checked=\"\"/>"
                           "<input id=\"c\" type=\"checkbox\"/><div id=\"div\"/>");
    Element* t = document->elementById("t");
    Element* s = document->elementById("s");
    EXPECT_EQ(t->value(), "v");
    EXPECT_TRUE(t->setValue("w"));
    EXPECT_EQ(t->value(), "w");
    EXPECT_EQ(s->value(), "1"); // none selected: the first
    EXPECT_TRUE(s->setValue("Two")); // an option without a value is matched by its text
    EXPECT_EQ(s->value(), "Two");
    // A select accepts only values its options offer; a refused one leaves the selection as it
    // was.
    EXPECT_FALSE(s->setValue("Three"));
    EXPECT_EQ(s->value(), "Two");
    EXPECT_EQ(document->elementById("e")->value(), "");
    EXPECT_TRUE(document->elementById("a")->setValue("text"));
    EXPECT_EQ(document->elementById("a")->value(), "text");
    Element* div = document->elementById("div");
    EXPECT_FALSE(div->isFormControl());
    EXPECT_FALSE(div->setValue("x"));
    EXPECT_FALSE(div->setDisabled(true));
    // A text input has a value but no checked state, so this is refused although it is a form
    // control.
    EXPECT_FALSE(t->setChecked(true));

    Element* r1 = document->elementById("r1");
    Element* r2 = document->elementById("r2");
    // Checking one radio button unchecks the others of the same name, here r1.
    EXPECT_TRUE(r2->setChecked(true));
    EXPECT_FALSE(r1->checked());
    EXPECT_TRUE(r2->checked());
    EXPECT_TRUE(document->elementById("r3")->checked()); // another group
    Element* c = document->elementById("c");
    EXPECT_TRUE(c->setChecked(true));
    // A checkbox, which has no group, can also be switched off directly.
    EXPECT_TRUE(c->setChecked(false));
    EXPECT_FALSE(c->checked());

    ASSERT_TRUE(t->focus());
    EXPECT_TRUE(t->setDisabled(true));
    // Disabling the focused control takes its focus, and it refuses focus until it is enabled
    // again.
    EXPECT_EQ(document->focusElement(), nullptr);
    EXPECT_FALSE(t->focus());
    EXPECT_TRUE(t->setDisabled(false));
    EXPECT_TRUE(t->focus());
}

TEST(DocumentTree, FocusMovesWithEventsAndLeavesRemovedOrHiddenElements)
{
    auto document = parsed("<div id=\"box\"><p id=\"a\">a</p><p id=\"b\">b</p></div><p id=\"c\"/>");
    Element* box = document->elementById("box");
    Element* a = document->elementById("a");
    Element* b = document->elementById("b");
    FocusLog log;
    for (Element* e : {a, b, document->elementById("c")})
        log.watch(*e);
    // The target would still be the paragraph if the event bubbled, so a bubbling focus would show
    // up as a doubled "focus:a".
    box->addEventListener("focus", &log.listener); // focus does not bubble: never called

    // The document has not been shown at this point; taking focus does not depend on it.
    EXPECT_TRUE(a->focus());
    EXPECT_TRUE(b->focus());
    EXPECT_TRUE(b->focus()); // already focused: no events
    // The old element is blurred before the new one is told of its focus.
    EXPECT_EQ(log.seen, (std::vector<std::string> {"focus:a", "blur:a", "focus:b"}));
    EXPECT_TRUE(b->hasFocus());
    EXPECT_FALSE(a->child(0)->focus()); // text node
    auto detached = document->createElement("p");
    // An element that was created but never inserted cannot be focused.
    EXPECT_FALSE(detached->focus());

    box->hide(); // hiding an ancestor takes the focus
    EXPECT_EQ(document->focusElement(), nullptr);
    EXPECT_FALSE(b->isVisibleInTree());
    // Hiding the box does not touch b's own flag; only the question that includes the ancestors
    // changes its answer.
    EXPECT_TRUE(b->isVisible());
    box->show();
    ASSERT_TRUE(b->focus());
    // Held in a variable so that b is still alive while the document is asked about its focus.
    auto removed = box->removeChild(b);
    EXPECT_EQ(document->focusElement(), nullptr);
    ASSERT_TRUE(document->elementById("c")->focus());
    document->elementById("c")->blur();
    EXPECT_EQ(document->focusElement(), nullptr);
    ASSERT_TRUE(a->focus());
    // Replacing the box's children drops the focused a as well; the pointer must not be used after
    // this.
    EXPECT_TRUE(box->setInnerMarkup("<p/>"));
    EXPECT_EQ(document->focusElement(), nullptr);
}

TEST(DocumentTree, DocumentShowHideAndModal)
{
    auto document = parsed("<p id=\"p\"/>");
    Element* p = document->elementById("p");
    // A parsed document starts hidden, and so does everything inside it, until show() is called.
    EXPECT_FALSE(document->isVisible());
    EXPECT_FALSE(p->isVisibleInTree());
    document->show(true);
    EXPECT_TRUE(document->isVisible());
    EXPECT_TRUE(document->isModal());
    // With nothing focused before, showing gives the focus to the document itself.
    EXPECT_EQ(document->focusElement(), document.get());
    ASSERT_TRUE(p->focus());
    document->show(false); // keeps the focus it has
    EXPECT_EQ(document->focusElement(), p);
    EXPECT_FALSE(document->isModal());
    document->hide();
    EXPECT_FALSE(document->isVisible());
    EXPECT_EQ(document->focusElement(), nullptr);
    // The second argument decides whether showing may take the focus; with false, nobody has it.
    document->show(false, false);
    EXPECT_EQ(document->focusElement(), nullptr);
}

TEST(DocumentTree, PropertyNamesKnowPropertiesAndShorthands)
{
    struct Case {
        const char* name;
        bool property;
        bool shorthand;
    };
    const Case cases[] = {
        {"color", true, false}, {"margin-top", true, false}, {"z-index", true, false},
        {"margin", false, true}, {"border", false, true}, {"font", false, true},
        {"Color", false, false}, {"colour", false, false}, {"", false, false}, {"margin ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyNames::isProperty(c.name), c.property);
        EXPECT_EQ(PropertyNames::isShorthand(c.name), c.shorthand);
        // A known name is either a property or a shorthand. Matching is exact: a capital letter or
        // a trailing space makes a name unknown.
        EXPECT_EQ(PropertyNames::isKnown(c.name), c.property || c.shorthand);
    }
}

TEST(DocumentTree, InlinePropertiesTakeKnownNamesAndScrollTakesFiniteOffsets)
{
    auto document = parsed("<p id=\"p\">t</p>");
    Element* p = document->elementById("p");
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    };
    // The cases run in order on one element, so the second color replaces the first, and the
    // refused ones must leave no trace in the list compared afterwards.
    const Case cases[] = {
        {"color", "red", true}, {"margin", "1px 2px", true}, {"color", "blue", true},
        {"colour", "red", false}, {"", "red", false}, {"width", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.value);
        EXPECT_EQ(p->setProperty(c.name, c.value), c.ok);
    }
    // A shorthand is stored under its own name and not split into its sides.
    EXPECT_EQ(p->properties(), (Element::Attributes {{"color", "blue"}, {"margin", "1px 2px"}}));
    EXPECT_FALSE(p->child(0)->setProperty("color", "red"));
    EXPECT_TRUE(p->removeProperty("color"));
    EXPECT_FALSE(p->removeProperty("color"));
    EXPECT_EQ(p->property("color"), nullptr);

    // Negative zero passes because it is not below zero. The order matters too: the refused
    // offsets come after 12.5, so they show that a refusal keeps a value other than the initial
    // one.
    const std::pair<float, bool> offsets[] = {{0.0f, true}, {-0.0f, true}, {12.5f, true}, {-1.0f, false},
        {INFINITY, false}, {NAN, false}};
    for (const auto& [offset, ok] : offsets) {
        SCOPED_TRACE(offset);
        const float before = p->scrollTop();
        EXPECT_EQ(p->setScrollTop(offset), ok);
        EXPECT_EQ(p->scrollTop(), ok ? offset : before);
    }
}

TEST(DocumentTree, UrlDecodeTurnsEscapesIntoBytes)
{
    // A plus sign stays a plus, hex digits match in either case, and an incomplete or invalid
    // escape is copied as it stands: in "%zz%41" only the second one decodes. The zero byte needs
    // a std::string built with its length, as a plain literal would end there.
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b", "a b"}, {"%2e%2E/x", "../x"}, {"a+b", "a+b"}, {"100%", "100%"}, {"%4", "%4"},
        {"%zz%41", "%zzA"}, {"%c3%a7", "\xc3\xa7"}, {"x%00y", std::string("x\0y", 3)}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(UrlDecode(in), out);
    }
}
