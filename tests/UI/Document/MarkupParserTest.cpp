/*
 * Checks markup parsing from strings: which nodes come out, which input is refused and with what
 * message, and whether written markup parses back unchanged. Each parse gets a Document and
 * returns a result that tests as true when it holds nodes and otherwise carries an error string.
 * The tests therefore assert success or failure before touching the nodes or the error. Two small
 * generators build input of an exact depth or node count for the limit cases.
 */
#include "UI/Document/Document.h"
#include "UI/Document/MarkupParser.h"

#include <gtest/gtest.h>

#include <string>

using namespace Solvarin;

namespace {

// Each level adds one to the depth, one node and 11 bytes, so nested(2) is <div><div></div></div>;
// zero gives an empty string.
std::string nested(size_t levels)
{
    std::string out;
    for (size_t i = 0; i < levels; ++i)
        out += "<div>";
    for (size_t i = 0; i < levels; ++i)
        out += "</div>";
    return out;
}

// Adds nodes without adding depth, at 4 bytes each.
std::string siblings(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += "<p/>";
    return out;
}

} // namespace

TEST(MarkupParser, ReadsElementsAttributesAndTextInOrder)
{
    Document document;
    auto nodes = MarkupParser::parseFragment(
        "<p id=\"a\" class=\"x y\">Hi &amp; <b>bye</b></p>\n  <br/>tail", document);
    ASSERT_TRUE(nodes) << nodes.error();
    ASSERT_EQ(nodes->size(), 3u); // the white space between </p> and <br/> is dropped
    const Element& p = *(*nodes)[0];
    EXPECT_EQ(p.tag(), "p");
    EXPECT_EQ(p.attributes(), (Element::Attributes {{"id", "a"}, {"class", "x y"}}));
    ASSERT_EQ(p.childCount(), 2u);
    EXPECT_TRUE(p.child(0)->isText());
    // The decoded entity stays in one text node with the text around it, and the space before <b>
    // is kept.
    EXPECT_EQ(p.child(0)->text(), "Hi & ");
    EXPECT_EQ(p.child(1)->textContent(), "bye");
    EXPECT_EQ((*nodes)[1]->tag(), "br");
    EXPECT_EQ((*nodes)[2]->text(), "tail");
    EXPECT_EQ(p.ownerDocument(), &document);
}

// Limits are checked as the parser reads: the boundary passes, one past it does not.
TEST(MarkupParser, HoldsDepthNodeAndSizeLimits)
{
    MarkupLimits limits;
    limits.maxDepth = 8;
    limits.maxNodes = 10;
    limits.maxBytes = 200;
    struct Case {
        const char* name;
        std::string markup;
        // Levels already used above the insertion point; they count towards maxDepth, so 2 + 6
        // passes a limit of 8 and 2 + 7 does not.
        size_t baseDepth;
        const char* error; // null: accepted
    };
    // Each refused case breaks one limit only, so the error can't come from another: nested(9) is
    // 9 nodes and 99 bytes, under 10 and 200. In the text case, 9 elements, the text "t" and a
    // last element make 11 nodes, while 200 letters are a single text node.
    const Case cases[] = {
        {"depth at the limit", nested(8), 0, nullptr},
        {"one level deeper", nested(9), 0, "nested deeper than 8 elements"},
        {"counted from the element it goes into", nested(6), 2, nullptr},
        {"one past from there", nested(7), 2, "nested deeper than 8 elements"},
        {"nodes at the limit", siblings(10), 0, nullptr},
        {"one node more", siblings(11), 0, "more than 10 nodes"},
        {"text nodes count", siblings(9) + "t<p/>", 0, "more than 10 nodes"},
        {"bytes at the limit", std::string(200, 'x'), 0, nullptr},
        {"one byte more", std::string(201, 'x'), 0, "201 bytes is over the limit of 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        const auto nodes = MarkupParser::parseFragment(c.markup, document, c.baseDepth, limits);
        if (!c.error) {
            EXPECT_TRUE(nodes) << nodes.error();
            continue;
        }
        ASSERT_FALSE(nodes);
        // Searches for a part of the message, so wording around it may change without failing the
        // test.
        EXPECT_NE(nodes.error().find(c.error), std::string::npos) << nodes.error();
    }
}

TEST(MarkupParser, RefusesMalformedMarkupNamingProblemAndPlace)
{
    struct Case {
        const char* markup;
        const char* message;
    };
    const Case cases[] = {
        {"<p><b>open</b>", "malformed markup: <p> is not closed at the end"},
        {"<p></b>", "malformed markup: mismatched tag at line 1, column 6"},
        {"<p>\n  <b a=1/></p>", "malformed markup: not well-formed (invalid token) at line 2, column 8"},
        {"<p a=\"1\" a=\"2\"/>", "duplicate attribute at line 1, column 10"},
        {"<p>&nbsp;</p>", "undefined entity at line 1, column 4"},
        {"<p>\xff</p>", "not well-formed (invalid token) at line 1, column 4"},
        {"</fragment><p/>", "junk after document element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        Document document;
        const auto nodes = MarkupParser::parseFragment(c.markup, document);
        ASSERT_FALSE(nodes);
        EXPECT_NE(nodes.error().find(c.message), std::string::npos) << nodes.error();
    }
    Document document;
    // The declaration itself is refused, so the entity is never expanded into the content.
    const auto doctype = MarkupParser::parseDocument(
        "<!DOCTYPE rml [<!ENTITY e \"eeeeeeee\">]><rml>&e;&e;</rml>", document);
    ASSERT_FALSE(doctype);
    EXPECT_NE(doctype.error().find("may not declare a document type at line 1"), std::string::npos)
        << doctype.error();
    const auto twoRoots = MarkupParser::parseDocument("<rml/>\n<rml/>", document);
    ASSERT_FALSE(twoRoots);
    EXPECT_NE(twoRoots.error().find("junk after document element at line 2, column 1"), std::string::npos)
        << twoRoots.error();
}

TEST(MarkupParser, WrittenMarkupReadsBackTheSame)
{
    Document document;
    const std::string markup = "<div title=\"a &lt;&quot;b&quot;&gt; &amp; c\">x &lt; y<br/><i>z</i></div>";
    auto nodes = MarkupParser::parseFragment(markup, document);
    ASSERT_TRUE(nodes) << nodes.error();
    EXPECT_EQ((*nodes)[0]->attributeOr("title"), "a <\"b\"> & c");
    // Exact equality works because the input already has the writer's form: double-quoted
    // attributes, a self-closed empty element and quotes escaped inside the attribute value.
    EXPECT_EQ((*nodes)[0]->outerMarkup(), markup);
    EXPECT_EQ(MarkupParser::escape("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");

    // Characters XML would normalise away are written as references, so they survive a second round.
    auto spaced = MarkupParser::parseFragment("<p a=\"1&#10;2&#9;3&#13;\">x&#13;y</p>", document);
    ASSERT_TRUE(spaced) << spaced.error();
    const std::string written = (*spaced)[0]->outerMarkup();
    EXPECT_EQ(written, "<p a=\"1&#10;2&#9;3&#13;\">x&#13;y</p>");
    auto again = MarkupParser::parseFragment(written, document);
    ASSERT_TRUE(again) << again.error();
    // Written raw, the newline and tab would read back as spaces in an attribute, and the carriage
    // return in the text as a newline.
    EXPECT_EQ((*again)[0]->attributeOr("a"), "1\n2\t3\r");
    EXPECT_EQ((*again)[0]->textContent(), "x\ry");
}
