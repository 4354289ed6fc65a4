#pragma once

#include "Core/Result.h"
#include "UI/Document/Element.h"
#include "UI/Document/MarkupParser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

class DocumentFileInterface;

/// A loaded document: the element of its body (tag "body", with the body's
/// attributes and children), its title, the targets its `<link>` elements
/// name, read as text for style sheets and templates, its inline `<style>`
/// texts, its focus and its shown and modal state. One thread uses it.
class Document : public Element {
public:
    /// One `<link>` of the head.
    struct Link {
        /// The "type" and "href" attributes as written.
        std::string type;
        std::string href;
        /// The file read, empty when refused.
        std::string path;
        /// The file's text; empty when it was not read.
        std::string text;
        /// Why it was not read; empty when it was.
        std::string error;
    };

    Document();
    ~Document() override;

    /// Reads the file a source names through `files` and parses it: markup
    /// of one `<rml>` root with an optional `<head>` and one `<body>`. Link
    /// targets are resolved against the document's folder and read through
    /// `files` too; a link that cannot be read is kept with its message and
    /// does not fail the load. A failure names the file and the problem.
    static Result<std::unique_ptr<Document>> load(
        DocumentFileInterface& files, std::string_view source, const MarkupLimits& limits = {});
    /// Parses markup as `load` does; link targets are read through `files`
    /// when given (relative to `path`'s folder), else kept unread.
    static Result<std::unique_ptr<Document>> parse(std::string_view markup, std::string path = {},
        DocumentFileInterface* files = nullptr, const MarkupLimits& limits = {});

    /// The file the document was read from, empty when parsed from text.
    const std::string& path() const { return m_path; }
    const std::string& title() const { return m_title; }
    const std::vector<Link>& links() const { return m_links; }
    /// The texts of the head's `<style>` elements, in order.
    const std::vector<std::string>& inlineStyles() const { return m_styles; }
    const MarkupLimits& limits() const { return m_limits; }

    /// A new detached element / text node of this document.
    std::unique_ptr<Element> createElement(std::string tag);
    std::unique_ptr<Element> createTextNode(std::string text);

    /// The focused element, null when none.
    Element* focusElement() const { return m_focus; }
    /// Rises, across all documents, each time one of them takes a focus; 0 before the first.
    uint64_t focusOrder() const { return m_focusOrder; }

    /// Makes the document visible; `modal` is remembered until it is hidden.
    /// With `focus` it takes the focus of its context: its focused element
    /// keeps it, or else the document itself takes it.
    void show(bool modal = false, bool focus = true);
    /// Makes it invisible, not modal and without focus.
    void hide();
    bool isModal() const { return m_modal; }

private:
    friend class Element;

    Result<void> adopt(std::unique_ptr<Element> root, DocumentFileInterface* files);
    void setFocus(Element* element);

    std::string m_path;
    std::string m_title;
    std::vector<Link> m_links;
    std::vector<std::string> m_styles;
    MarkupLimits m_limits;
    Element* m_focus = nullptr;
    uint64_t m_focusOrder = 0;
    bool m_modal = false;
};

} // namespace Solvarin
