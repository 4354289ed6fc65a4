#include "UI/Document/DocumentContext.h"

#include "UI/Document/Document.h"
#include "UI/Document/HitTest.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/StyleCascade.h"
#include "UI/Document/StyleSheet.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace Solvarin {

DocumentContext::DocumentContext(DocumentFileInterface& files, int width, int height, float pixelRatio)
    : m_files(files)
    , m_pixelRatio(pixelRatio)
    , m_fonts(std::make_unique<FontEngine>())
    , m_fontText(std::make_unique<FontEngineMeasurer>(*m_fonts))
{
    setDimensions(width, height);
}

DocumentContext::~DocumentContext() = default;

void DocumentContext::setDimensions(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    for (const auto& document : m_documents)
        document->markLayoutDirty();
}

bool DocumentContext::setDensityIndependentPixelRatio(float ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0.0f)
        return false;
    if (ratio != m_pixelRatio) {
        m_pixelRatio = ratio;
        for (const auto& document : m_documents)
            document->markStyleDirty();
    }
    return true;
}

bool DocumentContext::loadFontFace(
    std::span<const std::uint8_t> bytes, std::string family, FontStyle style, int weight, bool fallback, int faceIndex)
{
    if (!m_fonts->LoadFontFace(bytes, std::move(family), style, weight, fallback, faceIndex))
        return false;
    ++m_layoutGeneration;
    return true;
}

void DocumentContext::setTextMeasurer(const TextMeasurer* measurer)
{
    m_text = measurer;
    ++m_layoutGeneration;
}

void DocumentContext::setImageSizeHook(ImageSizeHook hook)
{
    m_images = std::move(hook);
    ++m_layoutGeneration;
}

void DocumentContext::invalidateAll()
{
    ++m_layoutGeneration;
    for (const auto& document : m_documents)
        document->markStyleDirty();
}

StyleCascade& DocumentContext::cascadeOf(Document& document)
{
    auto& cascade = m_cascades[&document];
    if (!cascade)
        cascade = std::make_unique<StyleCascade>(document);
    return *cascade;
}

DocumentContext::UpdateStats DocumentContext::update()
{
    UpdateStats stats;
    const TextMeasurer& text = m_text ? *m_text : *m_fontText;
    for (const auto& document : m_documents) {
        if (!document->isShown())
            continue;
        stats.styled += cascadeOf(*document).update(*document, m_pixelRatio);
        if (document->layoutStateIfAny() && document->layoutStateIfAny()->cacheGeneration != m_layoutGeneration)
            document->markLayoutDirty();
        LayoutEngine layout(text, static_cast<float>(m_width), static_cast<float>(m_height), m_images, m_layoutGeneration);
        stats.laidOut += layout.layout(*document);
    }
    m_lastUpdate = stats;
    ++m_updateCount;
    return stats;
}

Element* DocumentContext::elementAtPoint(float x, float y) const
{
    for (auto it = m_documents.rbegin(); it != m_documents.rend(); ++it) {
        if (!(*it)->isShown())
            continue;
        if (Element* found = HitTest::elementAt(**it, x, y))
            return found;
    }
    return nullptr;
}

Element* DocumentContext::hoverElement() const
{
    for (const auto& weak : m_hover)
        if (const auto alive = weak.lock())
            return *alive;
    return nullptr;
}

Document* DocumentContext::adoptDocument(std::unique_ptr<Document> document)
{
    if (!document)
        return nullptr;
    document->hide();
    m_documents.push_back(std::move(document));
    return m_documents.back().get();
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
    m_cascades.erase(document);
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

namespace Solvarin {

EventParameters DocumentContext::mouseParameters(int modifiers) const
{
    EventParameters parameters {{"mouse_x", std::to_string(m_mouseX)}, {"mouse_y", std::to_string(m_mouseY)}};
    static constexpr std::pair<int, const char*> Names[] = {
        {Control, "ctrl_key"}, {Shift, "shift_key"}, {Alt, "alt_key"}, {Meta, "meta_key"}};
    for (const auto& [bit, name] : Names)
        parameters.emplace(name, (modifiers & bit) ? "1" : "0");
    return parameters;
}

void DocumentContext::setChain(std::vector<std::weak_ptr<Element*>>& chain, Element* innermost, uint8_t bit)
{
    std::vector<Element*> next;
    for (Element* e = innermost; e; e = e->parent())
        next.push_back(e);
    std::vector<Element*> old;
    for (const auto& weak : chain)
        if (const auto alive = weak.lock())
            old.push_back(*alive);
    const auto restyle = [&](Element* e) {
        // Only sheets that ask for the state make it worth a restyle.
        const Document* owner = e->ownerDocument();
        const auto found = owner ? m_cascades.find(owner) : m_cascades.end();
        if (found != m_cascades.end() && (found->second->pseudoClassesUsed() & bit))
            e->markStyleDirty();
    };
    for (Element* e : old)
        if (std::find(next.begin(), next.end(), e) == next.end()) {
            e->m_pseudo &= static_cast<uint8_t>(~bit);
            restyle(e);
        }
    for (Element* e : next)
        if (!(e->m_pseudo & bit)) {
            e->m_pseudo |= bit;
            restyle(e);
        }
    chain.clear();
    for (Element* e : next)
        chain.push_back(e->m_alive);
}

bool DocumentContext::processMouseMove(int x, int y, int modifiers)
{
    m_mouseX = x;
    m_mouseY = y;
    update();
    Element* target = elementAtPoint(static_cast<float>(x), static_cast<float>(y));
    Element* old = hoverElement();
    if (old != target) {
        const std::weak_ptr<Element*> next = target ? target->m_alive : std::weak_ptr<Element*> {};
        if (old)
            old->dispatchEvent("mouseout", mouseParameters(modifiers));
        // A listener may have destroyed the element entered.
        const auto alive = next.lock();
        target = alive ? *alive : nullptr;
        setChain(m_hover, target, PseudoHover);
        if (target)
            target->dispatchEvent("mouseover", mouseParameters(modifiers));
        target = alive && next.lock() ? *alive : nullptr;
    }
    return target && target->dispatchEvent("mousemove", mouseParameters(modifiers));
}

bool DocumentContext::processMouseButtonDown(int button, int modifiers)
{
    update();
    Element* target = elementAtPoint(static_cast<float>(m_mouseX), static_cast<float>(m_mouseY));
    if (!target)
        return false;
    m_pressed[button] = target->m_alive;
    if (button == 0)
        setChain(m_active, target, PseudoActive);
    EventParameters parameters = mouseParameters(modifiers);
    parameters["button"] = std::to_string(button);
    return target->dispatchEvent("mousedown", std::move(parameters));
}

bool DocumentContext::processMouseButtonUp(int button, int modifiers)
{
    update();
    Element* pressed = nullptr;
    if (const auto found = m_pressed.find(button); found != m_pressed.end()) {
        if (const auto alive = found->second.lock())
            pressed = *alive;
        m_pressed.erase(found);
    }
    if (button == 0)
        setChain(m_active, nullptr, PseudoActive);
    Element* target = elementAtPoint(static_cast<float>(m_mouseX), static_cast<float>(m_mouseY));
    if (!target)
        return false;
    const std::weak_ptr<Element*> weak = target->m_alive;
    EventParameters parameters = mouseParameters(modifiers);
    parameters["button"] = std::to_string(button);
    bool going = target->dispatchEvent("mouseup", parameters);
    if (pressed == target && !weak.expired())
        going = target->dispatchEvent("click", std::move(parameters)) && going;
    return going;
}

bool DocumentContext::processMouseWheel(float delta, int modifiers)
{
    if (!std::isfinite(delta))
        return false;
    update();
    Element* target = elementAtPoint(static_cast<float>(m_mouseX), static_cast<float>(m_mouseY));
    if (!target)
        return false;
    const std::weak_ptr<Element*> weak = target->m_alive;
    EventParameters parameters = mouseParameters(modifiers);
    parameters["wheel_delta"] = std::to_string(delta);
    if (!target->dispatchEvent("mousescroll", std::move(parameters)) || weak.expired())
        return false;
    for (Element* e = target; e; e = e->parent()) {
        const ElementLayoutState* st = e->layoutStateIfAny();
        if (st && st->laidOut && st->style.scrolls() && st->maxScrollTop() > 0.0f) {
            e->setScrollTop(std::clamp(e->scrollTop() + delta * WheelStep, 0.0f, st->maxScrollTop()));
            break;
        }
    }
    return true;
}

} // namespace Solvarin
