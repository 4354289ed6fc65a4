#pragma once

#include "Core/Result.h"
#include "UI/Document/Event.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Solvarin {

class Document;
class DocumentContext;
struct ElementLayoutState;
struct LayoutRect;

/// One node of a document's tree: an element with a tag, attributes and
/// children, or a text node (tag "#text") holding text only. Ids, classes,
/// form values, checked and disabled states live in the attributes, so the
/// inner markup shows them. Made by `Document::createElement` /
/// `createTextNode` or the markup parser; a parent owns its children, and no
/// element outlives its document. Not thread-safe: one thread (the UI's) uses
/// a document and its elements.
class Element {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    /// The tag of text nodes.
    static constexpr std::string_view TextTag = "#text";

    Element(Document* owner, std::string tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::string& tag() const { return m_tag; }
    bool isText() const { return m_tag == TextTag; }
    /// A text node's text (empty for elements).
    const std::string& text() const { return m_text; }
    /// Sets a text node's text; false (nothing changed) on an element.
    bool setText(std::string text);
    /// The text of every text node below, in document order.
    std::string textContent() const;

    /// The attribute's value, or null when absent.
    const std::string* attribute(std::string_view name) const;
    std::string attributeOr(std::string_view name, std::string_view fallback = {}) const;
    bool hasAttribute(std::string_view name) const { return attribute(name) != nullptr; }
    /// Sets (or adds, at the end) an attribute; ignored on text nodes.
    void setAttribute(std::string_view name, std::string value);
    /// False when there was none.
    bool removeAttribute(std::string_view name);
    /// In the order they were first set.
    const Attributes& attributes() const { return m_attributes; }

    /// The "id" attribute, empty when absent.
    std::string id() const { return attributeOr("id"); }
    void setId(std::string id) { setAttribute("id", std::move(id)); }
    /// Classes are the space-separated words of the "class" attribute.
    bool hasClass(std::string_view name) const;
    /// Adds (once) or removes the class; an empty name or one holding white space is ignored.
    void setClass(std::string_view name, bool enable);
    std::vector<std::string> classes() const;

    Element* parent() const { return m_parent; }
    /// The document this element was made for (also while detached).
    Document* ownerDocument() const { return m_owner; }
    size_t childCount() const { return m_children.size(); }
    /// Null past the end.
    Element* child(size_t index) const;
    /// Takes the child and returns it; it moves to this element's document.
    /// Null, with the child dropped, for a text node parent, a document or
    /// an ancestor of this element as child.
    Element* appendChild(std::unique_ptr<Element> child);
    /// Inserts before `before` (a child of this element), or at the end when
    /// `before` is null or not a child.
    Element* insertBefore(std::unique_ptr<Element> child, Element* before);
    /// Detaches the child and hands it back; null when it is not a child.
    std::unique_ptr<Element> removeChild(Element* child);
    void removeAllChildren();
    /// Detaches every child and hands them back in order, as `removeChild` one by one would.
    std::vector<std::unique_ptr<Element>> takeChildren();
    /// True when `element` is this element or lies below it.
    bool contains(const Element* element) const;
    /// Ancestors counted up to the root (0 at a root).
    size_t depth() const;

    /// The first element, this one included, in document order whose id is `id`; null for an empty id.
    Element* elementById(std::string_view id);
    /// Every element below this one with that tag, in document order.
    std::vector<Element*> elementsByTagName(std::string_view tag);

    /// The children written as markup (text and attribute values escaped).
    std::string innerMarkup() const;
    /// This element and its children as markup.
    std::string outerMarkup() const;
    /// Replaces the children with the parsed fragment; on a parse failure
    /// the children stay and the message names the problem.
    Result<void> setInnerMarkup(std::string_view markup);

    /// "input", "select" and "textarea" elements.
    bool isFormControl() const;
    /// A form control's value: its "value" attribute; for a "select" the value
    /// of its selected option (the first one carrying "selected", else the
    /// first), an option's value being its "value" attribute or its text.
    std::string value() const;
    /// False (nothing changed) for an element that is not a form control and
    /// for a "select" without an option of that value.
    bool setValue(std::string value);
    /// The "checked" attribute is present.
    bool checked() const { return hasAttribute("checked"); }
    /// Checkboxes and radio inputs only; checking a radio unchecks the radios
    /// of the same name in the same document. False for other elements.
    bool setChecked(bool checked);
    /// The "disabled" attribute is present.
    bool disabled() const { return hasAttribute("disabled"); }
    /// Form controls only; disabling the focused element takes its focus.
    bool setDisabled(bool disabled);

    /// Sets an inline style property, kept for the style sheets to apply; false
    /// (nothing changed) for a name `PropertyNames` does not know, an empty
    /// value or a text node.
    bool setProperty(std::string_view name, std::string value);
    /// False when it was not set.
    bool removeProperty(std::string_view name);
    /// The inline value, or null.
    const std::string* property(std::string_view name) const;
    /// In the order they were first set.
    const Attributes& properties() const { return m_properties; }

    /// The scroll offset from the top in pixels; negative and non-finite offsets
    /// are refused. Once laid out, an offset past the content is clamped to it.
    bool setScrollTop(float offset);
    float scrollTop() const { return m_scrollTop; }
    /// Scrolls the scrolling ancestors the least that brings this element's box
    /// inside each of them, at once; nothing before a layout.
    void scrollIntoView();

    /// Elements start visible, documents hidden. The element's own state, and
    /// once styled, a computed display of none or visibility of hidden hide it.
    bool isVisible() const;
    /// The element's own shown state, whatever its style.
    bool isShown() const { return m_visible; }
    /// Visible, and so are all its ancestors.
    bool isVisibleInTree() const;
    void show();
    /// Hiding takes the focus from this element and the elements below it.
    void hide();

    /// Gives this element its document's focus ("blur" then "focus" events).
    /// False for text nodes, disabled form controls and elements not in their
    /// document's tree.
    bool focus();
    /// Takes the focus from this element when it has it.
    void blur();
    bool hasFocus() const;

    /// Adds a listener for events of `type` in the capture (or bubble) phase;
    /// adding the same one twice adds it once. The element does not own it.
    void addEventListener(std::string_view type, EventListener* listener, bool capture = false);
    /// False when it was not there.
    bool removeEventListener(std::string_view type, EventListener* listener, bool capture = false);
    /// Dispatches an event at this element: capture listeners from the root
    /// down to the parent, at this element its capture then its bubble
    /// listeners, then (when `bubbles`) bubble listeners from the parent up
    /// to the root. Listeners may change the tree: an element removed and
    /// destroyed is skipped. False when a listener stopped the propagation.
    bool dispatchEvent(std::string_view type, EventParameters parameters = {}, bool bubbles = true);

    /// The hover and active pseudo-classes set by pointer input (`PseudoClass` bits).
    uint8_t pseudoClasses() const { return m_pseudo; }
    /// The style and layout kept for this element; made on first use.
    ElementLayoutState& layoutState() const;
    /// Null when nothing was styled or laid out yet.
    const ElementLayoutState* layoutStateIfAny() const { return m_layout.get(); }
    /// The border box in view pixels after the last update (scroll offsets
    /// applied); all zero before a layout.
    LayoutRect borderBox() const;
    /// The style of this element and everything below it must be computed again.
    void markStyleDirty();
    /// The box of this element must be laid out again.
    void markLayoutDirty();

protected:
    /// For documents: the text of the element as written in markup.
    void writeMarkup(std::string& out) const;

private:
    friend class Document;
    friend class DocumentContext;

    struct Listener {
        std::string type;
        EventListener* listener;
        bool capture;
    };

    void setOwnerBelow(Document* owner);
    /// The document's focus lies below this element.
    bool focusBelow() const;
    void takeFocusFromBelow();
    void callListeners(Event& event, bool capture);
    bool hasListener(std::string_view type, const EventListener* listener, bool capture) const;

    Document* m_owner = nullptr;
    Element* m_parent = nullptr;
    std::string m_tag;
    std::string m_text;
    Attributes m_attributes;
    Attributes m_properties;
    std::vector<std::unique_ptr<Element>> m_children;
    std::vector<Listener> m_listeners;
    float m_scrollTop = 0.0f;
    bool m_visible = true;
    uint8_t m_pseudo = 0;
    mutable std::unique_ptr<ElementLayoutState> m_layout;
    // Dispatch holds weak references so that a listener may destroy elements on the path.
    std::shared_ptr<Element*> m_alive;
};

} // namespace Solvarin
