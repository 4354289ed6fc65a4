#pragma once

#include "Core/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

class Document;
class Element;

/// Bounds the parser holds markup to; checked while it reads, so an input
/// over them is refused without building its tree.
struct MarkupLimits {
    /// Markup bytes read at all.
    size_t maxBytes = 16u << 20;
    /// Elements nested in one another (a root alone is 1); a fragment counts from the element it goes into.
    size_t maxDepth = 256;
    /// Elements and text nodes made.
    size_t maxNodes = 1u << 18;
};

/// Reads markup (well-formed XML, UTF-8, no document type declarations, no
/// entities beyond the five predefined ones) into elements with expat.
/// White space between tags (a text run of white space only) is dropped;
/// comments and processing instructions are skipped. Any thread; each call
/// stands alone.
class MarkupParser {
public:
    /// The one root element of a whole document, its nodes made for `owner`.
    /// A failure names the problem and, where expat saw it, its line and column.
    static Result<std::unique_ptr<Element>> parseDocument(
        std::string_view markup, Document& owner, const MarkupLimits& limits = {});
    /// The top-level nodes of a fragment (any number of elements and text runs),
    /// to go below an element at nesting level `baseDepth` (1 for a root, 0 for none).
    static Result<std::vector<std::unique_ptr<Element>>> parseFragment(
        std::string_view markup, Document& owner, size_t baseDepth = 0, const MarkupLimits& limits = {});

    /// Text made safe as markup: & < > " and carriage returns written as references.
    static std::string escape(std::string_view text);
    /// `escape`, and line feeds and tabs written as references too, so that an
    /// attribute value reads back unchanged.
    static std::string escapeAttribute(std::string_view value);
};

} // namespace Solvarin
