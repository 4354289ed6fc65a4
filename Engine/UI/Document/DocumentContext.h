#pragma once

#include "Core/Result.h"
#include "UI/Document/MarkupParser.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Solvarin {

class Document;
class DocumentFileInterface;
class Element;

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
    void setDimensions(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setPixelRatio(float ratio) { m_pixelRatio = ratio; }
    float pixelRatio() const { return m_pixelRatio; }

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

private:
    bool processKey(const char* type, int key, int modifiers);

    DocumentFileInterface& m_files;
    int m_width = 0;
    int m_height = 0;
    float m_pixelRatio = 1.0f;
    std::vector<std::unique_ptr<Document>> m_documents;
};

} // namespace Solvarin
