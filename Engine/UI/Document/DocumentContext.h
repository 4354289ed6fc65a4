#pragma once

#include "Core/Result.h"
#include "UI/Document/MarkupParser.h"

#include "UI/Document/Event.h"
#include "UI/Document/Layout/LayoutEngine.h"
#include "UI/Document/TextMeasurer.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Document;
class DocumentFileInterface;
class Element;
class StyleCascade;

/// The documents of one view: loaded through one file interface, kept in
/// load order, with the view's size in pixels and its density-independent
/// pixel ratio. The focus of the view is that of the shown document that took
/// the focus last. One thread uses it; `files` must outlive it.
class DocumentContext {
public:
    explicit DocumentContext(DocumentFileInterface& files, int width = 0, int height = 0, float pixelRatio = 1.0f);
    ~DocumentContext();
    DocumentContext(const DocumentContext&) = delete;
    DocumentContext& operator=(const DocumentContext&) = delete;

    DocumentFileInterface& files() const { return m_files; }
    /// The view's size; boxes are laid out again at the next update.
    void setDimensions(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    /// What one dp is in pixels; false (nothing changed) unless finite and above 0.
    /// Every document is styled again at the next update.
    bool setDensityIndependentPixelRatio(float ratio);
    void setPixelRatio(float ratio) { setDensityIndependentPixelRatio(ratio); }
    float pixelRatio() const { return m_pixelRatio; }

    /// The context's font faces; text is measured with them unless another measurer is set.
    const FontEngine& fonts() const { return *m_fonts; }
    /// For registering faces directly; every box is laid out again at the next update.
    FontEngine& fonts()
    {
        ++m_layoutGeneration;
        return *m_fonts;
    }
    /// Registers a face (see `FontEngine::LoadFontFace`); every box is laid out again at the next update.
    bool loadFontFace(std::span<const std::uint8_t> bytes, std::string family, FontStyle style, int weight,
        bool fallback, int faceIndex = 0);
    /// Measures text for the layout in place of the context's fonts; null goes
    /// back to them. Not owned; must outlive its use.
    void setTextMeasurer(const TextMeasurer* measurer);
    /// Gives `img` elements without width and height attributes their natural size.
    void setImageSizeHook(ImageSizeHook hook);

    /// What the last `update` did.
    struct UpdateStats {
        size_t styled = 0;
        size_t laidOut = 0;
    };
    /// Styles and lays out the shown documents: only the elements marked since
    /// the last update and the boxes whose inputs changed.
    UpdateStats update();
    const UpdateStats& lastUpdate() const { return m_lastUpdate; }
    /// The updates run since the context was made.
    uint64_t updateCount() const { return m_updateCount; }
    /// Every document is styled and laid out afresh at the next update.
    void invalidateAll();
    /// The topmost element under a view point, in paint order, of the shown
    /// documents (the last loaded first); null when none. Uses the last update.
    Element* elementAtPoint(float x, float y) const;
    /// The element the pointer is over; null when none.
    Element* hoverElement() const;

    /// Takes a document parsed elsewhere (hidden), as `loadDocument` keeps a loaded one.
    Document* adoptDocument(std::unique_ptr<Document> document);

    /// Loads a document (hidden) and keeps it; the context owns it until it
    /// is closed. The failure names the file and the problem.
    Result<Document*> loadDocument(std::string_view source, const MarkupLimits& limits = {});
    /// Destroys a document of this context; false for any other.
    bool closeDocument(Document* document);
    /// Destroys every document.
    void closeAll();
    size_t documentCount() const { return m_documents.size(); }
    /// In load order; null past the end.
    Document* document(size_t index) const;

    /// The focused element of the shown document that took the focus last; null when none.
    Element* focusElement() const;

    /// Modifier bits of key input.
    enum Modifier : int { Control = 1, Shift = 2, Alt = 4, Meta = 8, CapsLock = 16, NumLock = 32, ScrollLock = 64 };
    /// Dispatches "keydown" / "keyup" at the focus element with the parameters
    /// "key_identifier" and, "1" or "0" from the modifier bits, "ctrl_key",
    /// "shift_key", "alt_key", "meta_key", "caps_lock_key", "num_lock_key" and
    /// "scroll_lock_key". False without a focus or when a listener stopped it.
    bool processKeyDown(int key, int modifiers);
    bool processKeyUp(int key, int modifiers);
    /// Dispatches "textinput" with the parameter "text" at the focus element; false as above.
    bool processTextInput(std::string_view text);

    /// Pixels one wheel step scrolls.
    static constexpr float WheelStep = 40.0f;
    /// Moves the pointer (view pixels): the hover chain follows the element now
    /// under it, "mouseout" going to the element left before "mouseover" goes to
    /// the one entered; then "mousemove" there. Both carry "mouse_x" and
    /// "mouse_y". False over no element or when a listener stopped it.
    bool processMouseMove(int x, int y, int modifiers);
    /// "mousedown" / "mouseup" with "button", "mouse_x" and "mouse_y" at the
    /// element under the pointer; "click" follows "mouseup" when the button went
    /// down on the same element. False as above.
    bool processMouseButtonDown(int button, int modifiers);
    bool processMouseButtonUp(int button, int modifiers);
    /// "mousescroll" with "wheel_delta" at the element under the pointer; unless
    /// a listener stopped it, the nearest ancestor that scrolls moves `delta`
    /// wheel steps down (clamped to its content). False as above.
    bool processMouseWheel(float delta, int modifiers);

private:
    bool processKey(const char* type, int key, int modifiers);
    EventParameters mouseParameters(int modifiers) const;
    void setChain(std::vector<std::weak_ptr<Element*>>& chain, Element* innermost, uint8_t bit);
    StyleCascade& cascadeOf(Document& document);

    DocumentFileInterface& m_files;
    int m_width = 0;
    int m_height = 0;
    float m_pixelRatio = 1.0f;
    std::vector<std::unique_ptr<Document>> m_documents;
    std::unordered_map<const Document*, std::unique_ptr<StyleCascade>> m_cascades;
    std::unique_ptr<FontEngine> m_fonts;
    std::unique_ptr<FontEngineMeasurer> m_fontText;
    const TextMeasurer* m_text = nullptr;
    // Rises whenever what every layout depends on (fonts, measurer, image hook) changes.
    unsigned m_layoutGeneration = 1;
    ImageSizeHook m_images;
    UpdateStats m_lastUpdate;
    uint64_t m_updateCount = 0;
    int m_mouseX = -1;
    int m_mouseY = -1;
    // Weak, so that elements removed and destroyed under the pointer simply drop out.
    std::vector<std::weak_ptr<Element*>> m_hover;
    std::vector<std::weak_ptr<Element*>> m_active;
    std::unordered_map<int, std::weak_ptr<Element*>> m_pressed;
};

} // namespace Solvarin
