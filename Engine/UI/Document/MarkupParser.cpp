/*
 * Turns XML text into a tree of elements by running expat's callbacks over a Builder on the
 * caller's stack. A start tag makes an element and descends into it, an end tag climbs back to the
 * parent, and character data gathers until the next tag turns it into one text node. A fragment
 * goes through the same path between a synthetic open and close tag, and its children are then
 * taken out of that wrapper. The first error recorded is the one reported, and the partial tree
 * goes away with the Builder. The escape functions work the other way, from plain text to markup.
 */
#include "UI/Document/MarkupParser.h"

#include "UI/Document/Document.h"

#include <expat.h>

#include <climits>

namespace Solvarin {

namespace {

// A fragment is read inside this wrapper, so that any number of top-level
// nodes forms one well-formed XML document.
constexpr std::string_view FragmentOpen = "<fragment>";
constexpr std::string_view FragmentClose = "</fragment>";

// An empty string counts as white space too. Only XML's four white space characters are tested, so
// a run holding a no-break space stays a text node.
bool whiteSpaceOnly(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The state the callbacks share, reached through expat's user data pointer.
struct Builder {
    XML_Parser parser = nullptr;
    Document* owner = nullptr;
    MarkupLimits limits;
    size_t baseDepth = 0;
    bool fragment = false;
    // The wrapper element of a fragment; the one root of a document.
    std::unique_ptr<Element> root;
    // The innermost open element, which takes new nodes. It borrows from the tree `root` owns and
    // is null until the first start tag.
    Element* current = nullptr;
    // Elements open now, a fragment's wrapper included.
    size_t depth = 0;
    size_t nodes = 0;
    // Expat may hand over one run of text in several calls, so the pieces join here until a tag
    // ends the run. A comment does not end it: "a", a comment and "b" become the single text node
    // "ab".
    std::string text;
    std::string error;

    void stop(std::string message)
    {
        // Expat may still make a callback after a stop, so a later message must not replace the
        // first.
        if (error.empty())
            error = std::move(message) + where();
        // XML_FALSE makes the stop final: the running XML_Parse returns an error instead of a
        // state that could be resumed.
        XML_StopParser(parser, XML_FALSE);
    }

    std::string where() const
    {
        const auto line = XML_GetCurrentLineNumber(parser);
        // Expat counts columns from 0. On a fragment's first line the 10 characters of the open
        // tag come off too: expat's 14 becomes 15, then 5. A position inside the wrapper tag
        // itself is reported as column 1.
        auto column = XML_GetCurrentColumnNumber(parser) + 1;
        if (fragment && line == 1)
            column = column > FragmentOpen.size() ? column - FragmentOpen.size() : 1;
        return " at line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    bool countNode()
    {
        // Counted before the test, so with a limit of 3 the third node passes and the fourth stops
        // the parse.
        if (++nodes <= limits.maxNodes)
            return true;
        stop("markup holds more than " + std::to_string(limits.maxNodes) + " nodes");
        return false;
    }

    // Runs at both start and end tags, so that text lands before the child that follows it, or
    // inside the element being closed.
    void flushText()
    {
        if (text.empty())
            return;
        // The white space test comes before countNode, so dropped runs do not use up the node
        // limit.
        if (current && !whiteSpaceOnly(text) && countNode())
            current->appendChild(owner->createTextNode(std::move(text)));
        // Needed after the move as well, since a moved-from string has no specified content.
        text.clear();
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto& b = *static_cast<Builder*>(data);
    b.flushText();
    const bool wrapper = b.fragment && !b.root;
    // Nesting level of the new element: a fragment's top level sits just below the base element.
    const size_t level = b.fragment ? b.baseDepth + b.depth : b.depth + 1;
    // With a baseDepth of 3, a fragment's top-level tag arrives at depth 1 and gets level 4; a
    // document's root arrives at depth 0 and gets level 1. The wrapper is exempt from this limit
    // and from the node count.
    if (!wrapper && level > b.limits.maxDepth) {
        b.stop("markup nested deeper than " + std::to_string(b.limits.maxDepth) + " elements");
        return;
    }
    if (b.root && !b.fragment && !b.current)
        return; // expat refuses a second root itself
    if (!wrapper && !b.countNode())
        return;
    auto element = b.owner->createElement(name);
    // Expat passes names and values in turn, ended by a null name.
    for (const XML_Char** a = attributes; a[0]; a += 2)
        element->setAttribute(a[0], a[1]);
    ++b.depth;
    if (!b.root) {
        b.root = std::move(element);
        b.current = b.root.get();
    } else {
        b.current = b.current->appendChild(std::move(element));
    }
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    auto& b = *static_cast<Builder*>(data);
    // Must come before the climb, or the closing element's last text would go to its parent.
    b.flushText();
    --b.depth;
    if (b.current)
        b.current = b.current->parent();
}

void XMLCALL onText(void* data, const XML_Char* chars, int length)
{
    // The characters are not null-terminated, so the length has to be used.
    static_cast<Builder*>(data)->text.append(chars, size_t(length));
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    // Refused outright: a DTD brings entity expansion and external references.
    static_cast<Builder*>(data)->stop("markup may not declare a document type");
}

Result<std::unique_ptr<Element>> parseMarkup(
    std::string_view markup, Document& owner, size_t baseDepth, bool fragment, const MarkupLimits& limits)
{
    using Out = Result<std::unique_ptr<Element>>;
    if (markup.size() > limits.maxBytes)
        return Out::failure("markup of " + std::to_string(markup.size()) + " bytes is over the limit of "
            + std::to_string(limits.maxBytes) + " bytes");
    // XML_Parse takes its length as an int. This keeps the casts below in range, with room for the
    // wrapper tags.
    if (markup.size() > size_t(INT_MAX) - FragmentOpen.size() - FragmentClose.size())
        return Out::failure("markup too large to read");
    Builder b;
    b.owner = &owner;
    b.limits = limits;
    b.baseDepth = baseDepth;
    b.fragment = fragment;
    // An encoding named here overrides the one in the markup's own XML declaration.
    b.parser = XML_ParserCreate("UTF-8");
    if (!b.parser)
        return Out::failure("markup parser could not be made");
    XML_SetUserData(b.parser, &b);
    XML_SetElementHandler(b.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(b.parser, onText);
    XML_SetStartDoctypeDeclHandler(b.parser, onDoctype);
    XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    bool ok = true;
    if (fragment) {
        // Three pieces go to one parser, so the markup need not be copied. An XML declaration
        // inside a fragment fails, as it no longer stands at the very start.
        ok = XML_Parse(b.parser, FragmentOpen.data(), int(FragmentOpen.size()), XML_FALSE) == XML_STATUS_OK
            && XML_Parse(b.parser, markup.data(), int(markup.size()), XML_FALSE) == XML_STATUS_OK;
        if (ok) {
            // For "<b>hi" the wrapper's close tag meets the open b. Expat reports a mismatch
            // without calling onEnd, so `current` still points at b and the message can name it.
            ok = XML_Parse(b.parser, FragmentClose.data(), int(FragmentClose.size()), XML_TRUE) == XML_STATUS_OK;
            // The wrapper's close tag is ours: an element still open there is the fragment's fault.
            if (!ok && b.error.empty() && b.current && b.current != b.root.get()
                && XML_GetErrorCode(b.parser) == XML_ERROR_TAG_MISMATCH)
                b.error = "malformed markup: <" + b.current->tag() + "> is not closed at the end";
        }
    } else {
        ok = XML_Parse(b.parser, markup.data(), int(markup.size()), XML_TRUE) == XML_STATUS_OK;
    }
    // The code and position are read from the parser, so this must come before it is freed. A
    // message set by stop is kept.
    if (!ok && b.error.empty())
        b.error = std::string("malformed markup: ") + XML_ErrorString(XML_GetErrorCode(b.parser)) + b.where();
    XML_ParserFree(b.parser);
    if (!b.error.empty())
        return Out::failure(std::move(b.error));
    if (!b.root)
        return Out::failure("markup holds no element");
    return std::move(b.root);
}

} // namespace

Result<std::unique_ptr<Element>> MarkupParser::parseDocument(
    std::string_view markup, Document& owner, const MarkupLimits& limits)
{
    return parseMarkup(markup, owner, 0, false, limits);
}

Result<std::vector<std::unique_ptr<Element>>> MarkupParser::parseFragment(
    std::string_view markup, Document& owner, size_t baseDepth, const MarkupLimits& limits)
{
    using Out = Result<std::vector<std::unique_ptr<Element>>>;
    // Empty markup still makes a well-formed wrapper, so it gives an empty list rather than a
    // failure.
    auto wrapper = parseMarkup(markup, owner, baseDepth, true, limits);
    if (!wrapper)
        return Out::failure(wrapper.error());
    return (*wrapper)->takeChildren();
}

std::string MarkupParser::escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte does not split UTF-8: the bytes of a multi-byte character are all above
    // the ASCII range and fall through to the default.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Written raw, a carriage return would read back as a line feed.
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// The carriage return is covered by escape, which gets each remaining character as a view of
// length 1. A tab followed by a quote becomes "&#9;&quot;".
std::string MarkupParser::escapeAttribute(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Written raw, these would read back as spaces.
        if (c == '\n')
            out += "&#10;";
        else if (c == '\t')
            out += "&#9;";
        else
            out += escape(std::string_view(&c, 1));
    }
    return out;
}

} // namespace Solvarin
