#include "UI/Document/DocumentContext.h"

#include "UI/Document/Document.h"

#include <algorithm>
#include <string>
#include <utility>

namespace Solvarin {

DocumentContext::DocumentContext(DocumentFileInterface& files, int width, int height, float pixelRatio)
    : m_files(files)
    , m_pixelRatio(pixelRatio)
{
    setDimensions(width, height);
}

DocumentContext::~DocumentContext() = default;

void DocumentContext::setDimensions(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

Result<Document*> DocumentContext::loadDocument(std::string_view source, const MarkupLimits& limits)
{
    auto loaded = Document::load(m_files, source, limits);
    if (!loaded)
        return Result<Document*>::failure(loaded.error());
    m_documents.push_back(std::move(*loaded));
    return m_documents.back().get();
}

bool DocumentContext::closeDocument(Document* document)
{
    const auto found = std::find_if(
        m_documents.begin(), m_documents.end(), [&](const auto& kept) { return kept.get() == document; });
    if (!document || found == m_documents.end())
        return false;
    // Out of the list first, so that nothing the document's end reaches finds it there.
    std::unique_ptr<Document> closing = std::move(*found);
    m_documents.erase(found);
    return true;
}

void DocumentContext::closeAll()
{
    while (!m_documents.empty())
        closeDocument(m_documents.back().get());
}

Document* DocumentContext::document(size_t index) const
{
    return index < m_documents.size() ? m_documents[index].get() : nullptr;
}

Element* DocumentContext::focusElement() const
{
    const Document* latest = nullptr;
    for (const auto& document : m_documents)
        if (document->isVisible() && document->focusElement()
            && (!latest || document->focusOrder() > latest->focusOrder()))
            latest = document.get();
    return latest ? latest->focusElement() : nullptr;
}

bool DocumentContext::processKeyDown(int key, int modifiers)
{
    return processKey("keydown", key, modifiers);
}

bool DocumentContext::processKeyUp(int key, int modifiers)
{
    return processKey("keyup", key, modifiers);
}

bool DocumentContext::processKey(const char* type, int key, int modifiers)
{
    Element* target = focusElement();
    if (!target)
        return false;
    static constexpr std::pair<int, const char*> Names[] = {{Control, "ctrl_key"}, {Shift, "shift_key"},
        {Alt, "alt_key"}, {Meta, "meta_key"}, {CapsLock, "caps_lock_key"}, {NumLock, "num_lock_key"},
        {ScrollLock, "scroll_lock_key"}};
    EventParameters parameters {{"key_identifier", std::to_string(key)}};
    for (const auto& [bit, name] : Names)
        parameters.emplace(name, (modifiers & bit) ? "1" : "0");
    return target->dispatchEvent(type, std::move(parameters));
}

bool DocumentContext::processTextInput(std::string_view text)
{
    Element* target = focusElement();
    return target && target->dispatchEvent("textinput", {{"text", std::string(text)}});
}

} // namespace Solvarin
