#include "UI/Document/Document.h"

#include "UI/Document/DocumentFileInterface.h"

#include <atomic>
#include <filesystem>

namespace Solvarin {

namespace {

// A link's href taken from the document's folder; absolute hrefs stand as written.
std::string linkSource(const std::string& documentPath, const std::string& href)
{
    namespace fs = std::filesystem;
    const fs::path target(href);
    if (documentPath.empty() || target.has_root_directory() || href.rfind("file://", 0) == 0)
        return href;
    return (fs::path(documentPath).parent_path() / target).lexically_normal().string();
}

} // namespace

Document::Document()
    : Element(this, "body")
{
    hide();
}

Document::~Document()
{
    // No blur events while going: children destroy with no focus to hand over.
    m_focus = nullptr;
    m_children.clear();
    // The element part must not reach back into the document once this part is gone.
    m_owner = nullptr;
}

Result<std::unique_ptr<Document>> Document::load(
    DocumentFileInterface& files, std::string_view source, const MarkupLimits& limits)
{
    using Out = Result<std::unique_ptr<Document>>;
    const auto path = files.resolve(source);
    if (!path)
        return Out::failure(path.error());
    auto text = files.readText(*path);
    if (!text)
        return Out::failure(text.error());
    auto document = parse(*text, *path, &files, limits);
    if (!document)
        return Out::failure(*path + ": " + document.error());
    return document;
}

Result<std::unique_ptr<Document>> Document::parse(
    std::string_view markup, std::string path, DocumentFileInterface* files, const MarkupLimits& limits)
{
    using Out = Result<std::unique_ptr<Document>>;
    auto document = std::make_unique<Document>();
    document->m_path = std::move(path);
    document->m_limits = limits;
    auto root = MarkupParser::parseDocument(markup, *document, limits);
    if (!root)
        return Out::failure(root.error());
    if (auto adopted = document->adopt(std::move(*root), files); !adopted)
        return Out::failure(adopted.error());
    return document;
}

Result<void> Document::adopt(std::unique_ptr<Element> root, DocumentFileInterface* files)
{
    if (root->tag() != "rml")
        return Result<void>::failure("the root element is <" + root->tag() + ">, not <rml>");
    Element* head = nullptr;
    Element* body = nullptr;
    for (size_t i = 0; i < root->childCount(); ++i) {
        Element* part = root->child(i);
        Element*& slot = part->tag() == "head" ? head : part->tag() == "body" ? body : part;
        if (&slot == &part)
            return Result<void>::failure("<rml> holds <" + part->tag() + ">; only <head> and <body> may be there");
        if (slot)
            return Result<void>::failure("<rml> holds more than one <" + part->tag() + ">");
        slot = part;
    }
    if (!body)
        return Result<void>::failure("the document has no <body>");

    for (size_t i = 0; head && i < head->childCount(); ++i) {
        const Element* item = head->child(i);
        if (item->tag() == "title") {
            m_title = item->textContent();
        } else if (item->tag() == "style") {
            m_styles.push_back(item->textContent());
        } else if (item->tag() == "link") {
            Link link {item->attributeOr("type"), item->attributeOr("href"), {}, {}, {}};
            if (!files) {
                link.error = "no file interface to read it";
            } else if (const auto resolved = files->resolve(linkSource(m_path, link.href)); !resolved) {
                link.error = resolved.error();
            } else if (auto text = files->readText(*resolved); !text) {
                link.path = *resolved;
                link.error = text.error();
            } else {
                link.path = *resolved;
                link.text = std::move(*text);
            }
            m_links.push_back(std::move(link));
        }
    }
    for (const auto& [name, value] : body->attributes())
        setAttribute(name, value);
    for (auto& child : body->takeChildren())
        appendChild(std::move(child));
    return {};
}

std::unique_ptr<Element> Document::createElement(std::string tag)
{
    return std::make_unique<Element>(this, std::move(tag));
}

std::unique_ptr<Element> Document::createTextNode(std::string text)
{
    auto node = std::make_unique<Element>(this, std::string(TextTag));
    node->m_text = std::move(text);
    return node;
}

void Document::show(bool modal, bool focus)
{
    Element::show();
    m_modal = modal;
    if (focus)
        setFocus(m_focus ? m_focus : this);
}

void Document::hide()
{
    Element::hide();
    m_modal = false;
}

void Document::setFocus(Element* element)
{
    // Process-wide, so that a context can tell which of its documents took the focus last;
    // focusing the element that has the focus again still counts.
    static std::atomic<uint64_t> s_focusOrder {0};
    if (element)
        m_focusOrder = ++s_focusOrder;
    if (element == m_focus)
        return;
    Element* old = m_focus;
    m_focus = element;
    // The :focus state moved; the document itself only gets styled again when shown anew.
    if (old && old != this)
        old->markStyleDirty();
    if (element && element != this)
        element->markStyleDirty();
    // Neither bubbles; a listener may move the focus again, and that holds.
    if (old)
        old->dispatchEvent("blur", {}, false);
    if (element && m_focus == element)
        element->dispatchEvent("focus", {}, false);
}

} // namespace Solvarin
