/*
 * Builds and edits a tree of elements whose parents own their children, and sends events through
 * it. Changes to attributes, inline properties, text or children flag stale style and layout up
 * the parent chain and compute nothing here. Form values, checked and disabled states are read
 * from and written to attributes, so those edits go through the same marking. Elements share one
 * focus pointer in their document, and code that detaches, hides or moves a subtree must take the
 * focus out of it. Event dispatch records the path from the root first, then visits it down and
 * back up.
 */
#include "UI/Document/Element.h"

#include "UI/Document/CssText.h"
#include "UI/Document/Document.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/PropertyNames.h"
#include "UI/Document/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

// The returned views point into `text`, so the caller must keep that string alive and unchanged
// while using them.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isCssSpace(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !isCssSpace(text[i]))
            ++i;
        // Trailing white space leaves an empty run here, which is dropped: " a  b " gives "a" and
        // "b" only.
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// The comparison is exact, so a type written in another letter case does not count.
bool isCheckable(const Element& element)
{
    if (element.tag() != "input")
        return false;
    const std::string type = element.attributeOr("type");
    return type == "checkbox" || type == "radio";
}

// Adds a child before descending into it, which gives document order; the starting element itself
// is not tested.
void collectByTag(Element& element, std::string_view tag, std::vector<Element*>& out)
{
    for (size_t i = 0; i < element.childCount(); ++i) {
        Element* child = element.child(i);
        if (child->tag() == tag)
            out.push_back(child);
        collectByTag(*child, tag, out);
    }
}

// Attributes and inline properties are both name-value lists in first-set order.
const std::string* findEntry(const Element::Attributes& list, std::string_view name)
{
    for (const auto& [key, value] : list)
        if (key == name)
            return &value;
    return nullptr;
}

void setEntry(Element::Attributes& list, std::string_view name, std::string value)
{
    for (auto& [key, old] : list)
        if (key == name) {
            // Overwriting in place keeps the entry's position, so a changed attribute stays where
            // it was first set in the written markup.
            old = std::move(value);
            return;
        }
    list.emplace_back(std::string(name), std::move(value));
}

bool removeEntry(Element::Attributes& list, std::string_view name)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == name; });
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

} // namespace

// `m_alive` carries only this element's address. Dispatch takes weak references from it, which do
// not keep the element itself alive.
Element::Element(Document* owner, std::string tag)
    : m_owner(owner)
    , m_tag(std::move(tag))
    , m_alive(std::make_shared<Element*>(this))
{
}

Element::~Element()
{
    // Children go first, each taking its focus along.
    m_children.clear();
    // Clears the pointer directly instead of calling `setFocus`, so this step sends no blur event
    // for an element being destroyed.
    if (m_owner && m_owner->m_focus == this)
        m_owner->m_focus = nullptr;
}

bool Element::setText(std::string text)
{
    if (!isText())
        return false;
    // Equal text still counts as success but causes no new layout. Changed text needs layout only,
    // not a new style.
    if (m_text != text) {
        m_text = std::move(text);
        markLayoutDirty();
    }
    return true;
}

std::string Element::textContent() const
{
    if (isText())
        return m_text;
    std::string out;
    for (const auto& child : m_children)
        out += child->textContent();
    return out;
}

const std::string* Element::attribute(std::string_view name) const
{
    return findEntry(m_attributes, name);
}

std::string Element::attributeOr(std::string_view name, std::string_view fallback) const
{
    const std::string* value = attribute(name);
    return value ? *value : std::string(fallback);
}

void Element::setAttribute(std::string_view name, std::string value)
{
    if (isText() || name.empty())
        return;
    // Writing the same value again returns early, so callers may repeat it without causing a
    // restyle.
    if (const std::string* old = findEntry(m_attributes, name); old && *old == value)
        return;
    setEntry(m_attributes, name, std::move(value));
    markStyleDirty();
}

bool Element::removeAttribute(std::string_view name)
{
    if (!removeEntry(m_attributes, name))
        return false;
    markStyleDirty();
    return true;
}

bool Element::hasClass(std::string_view name) const
{
    const std::string* list = attribute("class");
    if (!list || name.empty())
        return false;
    const auto all = words(*list);
    return std::find(all.begin(), all.end(), name) != all.end();
}

void Element::setClass(std::string_view name, bool enable)
{
    // Leaves when the class is already in the wanted state, so enabling never adds a second copy
    // of a word.
    if (name.empty() || std::any_of(name.begin(), name.end(), isCssSpace) || hasClass(name) == enable)
        return;
    const std::string list = attributeOr("class");
    std::string out;
    // Rebuilds the list without `name`, dropping every copy and joining the rest with single
    // spaces: removing "a" from "a b  a" leaves "b".
    for (const std::string_view word : words(list)) {
        if (word == name)
            continue;
        if (!out.empty())
            out += ' ';
        out += word;
    }
    if (enable) {
        if (!out.empty())
            out += ' ';
        out += name;
    }
    // Removing the last class removes the attribute too, so the markup does not show an empty one.
    if (out.empty())
        removeAttribute("class");
    else
        setAttribute("class", std::move(out));
}

std::vector<std::string> Element::classes() const
{
    std::vector<std::string> out;
    // Kept in a local because the words below are views into it.
    const std::string list = attributeOr("class");
    for (const std::string_view word : words(list))
        if (std::find(out.begin(), out.end(), word) == out.end())
            out.emplace_back(word);
    return out;
}

Element* Element::child(size_t index) const
{
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

Element* Element::appendChild(std::unique_ptr<Element> child)
{
    return insertBefore(std::move(child), nullptr);
}

// Refusing a child that contains this element prevents a cycle of ownership. The child is held by
// value, so a refusal destroys it. When `before` is not found the search yields the end, which
// makes the insert an append.
Element* Element::insertBefore(std::unique_ptr<Element> child, Element* before)
{
    // A document stays a root.
    if (!child || child->contains(this) || isText() || child->m_owner == child.get())
        return nullptr;
    // The raw pointer is taken first because the owning pointer is moved into the list below.
    Element* added = child.get();
    added->m_parent = this;
    added->setOwnerBelow(m_owner);
    // Appending needs no search: a list of 100,000 siblings is read in linear time.
    if (!before)
        m_children.push_back(std::move(child));
    else
        m_children.insert(std::find_if(m_children.begin(), m_children.end(),
                              [&](const auto& existing) { return existing.get() == before; }),
            std::move(child));
    // Marked only once the parent link is set, since the marking climbs through `m_parent` to tell
    // the ancestors.
    added->markStyleDirty();
    markLayoutDirty();
    return added;
}

std::unique_ptr<Element> Element::removeChild(Element* child)
{
    const auto found = std::find_if(
        m_children.begin(), m_children.end(), [&](const auto& existing) { return existing.get() == child; });
    if (!child || found == m_children.end())
        return nullptr;
    std::unique_ptr<Element> taken = std::move(*found);
    m_children.erase(found);
    // The child has left the list, but its parent link is cleared only after this, so an event
    // sent from it while losing focus still travels up through its former ancestors.
    taken->takeFocusFromBelow();
    taken->m_parent = nullptr;
    markLayoutDirty();
    return taken;
}

void Element::removeAllChildren()
{
    if (focusBelow()) {
        // One by one, each gone before the next: the blur listeners see the tree as it goes.
        while (!m_children.empty())
            removeChild(m_children.front().get());
        return;
    }
    // The returned list is dropped at once, which destroys the children after they were detached.
    takeChildren();
}

bool Element::focusBelow() const
{
    // Focus on this element itself does not count, because it keeps that focus when its children
    // go.
    const Element* focus = m_owner ? m_owner->m_focus : nullptr;
    return focus && focus != this && contains(focus);
}

std::vector<std::unique_ptr<Element>> Element::takeChildren()
{
    std::vector<std::unique_ptr<Element>> taken;
    if (focusBelow()) {
        while (!m_children.empty())
            taken.push_back(removeChild(m_children.front().get()));
        return taken;
    }
    // No blur event to send, so all at once: one by one from the front moves every later child each time.
    taken = std::move(m_children);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    m_children.clear();
    for (const auto& child : taken) {
        child->takeFocusFromBelow();
        child->m_parent = nullptr;
    }
    if (!taken.empty())
        markLayoutDirty();
    return taken;
}

bool Element::contains(const Element* element) const
{
    // Climbs from `element` to the root, so the cost follows its depth and not the size of this
    // subtree. Null gives false.
    for (; element; element = element->m_parent)
        if (element == this)
            return true;
    return false;
}

size_t Element::depth() const
{
    size_t count = 0;
    for (const Element* e = m_parent; e; e = e->m_parent)
        ++count;
    return count;
}

Element* Element::elementById(std::string_view id)
{
    if (id.empty())
        return nullptr;
    // Tests itself before its children, depth first, so with duplicate ids the first in document
    // order wins.
    if (const std::string* own = attribute("id"); own && *own == id)
        return this;
    for (const auto& child : m_children)
        if (Element* found = child->elementById(id))
            return found;
    return nullptr;
}

std::vector<Element*> Element::elementsByTagName(std::string_view tag)
{
    std::vector<Element*> out;
    collectByTag(*this, tag, out);
    return out;
}

std::string Element::innerMarkup() const
{
    std::string out;
    for (const auto& child : m_children)
        child->writeMarkup(out);
    return out;
}

std::string Element::outerMarkup() const
{
    std::string out;
    writeMarkup(out);
    return out;
}

// Recursive: text is escaped, attributes appear in stored order, and an element without children
// is closed within its opening tag.
void Element::writeMarkup(std::string& out) const
{
    if (isText()) {
        out += MarkupParser::escape(m_text);
        return;
    }
    out += '<';
    out += m_tag;
    for (const auto& [name, value] : m_attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        out += MarkupParser::escapeAttribute(value);
        out += '"';
    }
    if (m_children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& child : m_children)
        child->writeMarkup(out);
    out += "</";
    out += m_tag;
    out += '>';
}

Result<void> Element::setInnerMarkup(std::string_view markup)
{
    if (isText() || !m_owner)
        return Result<void>::failure("inner markup can only be set on an element of a document");
    // Parses before touching the tree, so a failure leaves the old children in place. The depth
    // passed is the one the new nodes will have: 3 for an element at depth 2.
    auto nodes = MarkupParser::parseFragment(markup, *m_owner, depth() + 1, m_owner->limits());
    if (!nodes)
        return Result<void>::failure(nodes.error());
    removeAllChildren();
    for (auto& node : *nodes)
        appendChild(std::move(node));
    return {};
}

bool Element::isFormControl() const
{
    return m_tag == "input" || m_tag == "select" || m_tag == "textarea";
}

std::string Element::value() const
{
    if (!isFormControl())
        return {};
    if (m_tag != "select")
        return attributeOr("value");
    const Element* chosen = nullptr;
    for (const auto& child : m_children) {
        if (child->tag() != "option")
            continue;
        // The first option is the fallback and the first selected one ends the search. With
        // options A, B (selected) and C, `chosen` is A, then B, and C is not reached.
        if (!chosen || child->hasAttribute("selected")) {
            chosen = child.get();
            if (child->hasAttribute("selected"))
                break;
        }
    }
    if (!chosen)
        return {};
    const std::string* value = chosen->attribute("value");
    return value ? *value : chosen->textContent();
}

bool Element::setValue(std::string value)
{
    if (!isFormControl())
        return false;
    if (m_tag != "select") {
        setAttribute("value", std::move(value));
        return true;
    }
    // The match is found before any attribute changes, so a value without an option leaves the
    // selection as it was. Only direct children are considered, as in `value`.
    Element* match = nullptr;
    for (const auto& child : m_children) {
        if (child->tag() != "option")
            continue;
        const std::string* own = child->attribute("value");
        if ((own ? *own : child->textContent()) == value) {
            match = child.get();
            break;
        }
    }
    if (!match)
        return false;
    // The other options must lose the attribute, since `value` takes the first selected one and an
    // earlier leftover would win.
    for (const auto& child : m_children)
        if (child->tag() == "option" && child.get() != match)
            child->removeAttribute("selected");
    match->setAttribute("selected", "");
    return true;
}

bool Element::setChecked(bool checked)
{
    if (!isCheckable(*this))
        return false;
    if (!checked) {
        removeAttribute("checked");
        return true;
    }
    if (attributeOr("type") == "radio" && m_owner) {
        const std::string name = attributeOr("name");
        // Climbs to the topmost parent, so radios in a detached subtree are grouped within that
        // subtree.
        Element* root = this;
        while (root->m_parent)
            root = root->m_parent;
        for (Element* input : root->elementsByTagName("input"))
            if (input != this && input->attributeOr("type") == "radio" && input->attributeOr("name") == name)
                input->removeAttribute("checked");
    }
    setAttribute("checked", "");
    return true;
}

bool Element::setDisabled(bool disabled)
{
    if (!isFormControl())
        return false;
    if (!disabled) {
        removeAttribute("disabled");
        return true;
    }
    // Set before the blur, so a listener that runs during it cannot focus this control again:
    // `focus` refuses disabled controls.
    setAttribute("disabled", "");
    blur();
    return true;
}

bool Element::setProperty(std::string_view name, std::string value)
{
    // The expansion only checks that the name and value are accepted. The result is discarded and
    // the pair is stored as given.
    std::vector<StyleDeclaration> expanded;
    if (isText() || value.empty() || !StyleSheet::expand(name, value, expanded))
        return false;
    setEntry(m_properties, name, std::move(value));
    markStyleDirty();
    return true;
}

bool Element::removeProperty(std::string_view name)
{
    if (!removeEntry(m_properties, name))
        return false;
    markStyleDirty();
    return true;
}

const std::string* Element::property(std::string_view name) const
{
    return findEntry(m_properties, name);
}

bool Element::setScrollTop(float offset)
{
    if (!std::isfinite(offset) || offset < 0.0f)
        return false;
    // Before a layout the content height is unknown, so the offset is stored unclamped.
    // Afterwards, 500 with a maximum of 320 becomes 320.
    if (m_layout && m_layout->laidOut)
        offset = std::min(offset, m_layout->maxScrollTop());
    m_scrollTop = offset;
    return true;
}

bool Element::isVisible() const
{
    if (!m_visible)
        return false;
    // Without a computed style only the element's own flag decides.
    if (!m_layout || !m_layout->styled)
        return true;
    return m_layout->style.display != Display::None && m_layout->style.visibility == Visibility::Visible
        && !m_layout->tooDeep;
}

// Const because the state is a mutable cache, so readers may create it too.
ElementLayoutState& Element::layoutState() const
{
    if (!m_layout)
        m_layout = std::make_unique<ElementLayoutState>();
    return *m_layout;
}

// Flags this element for restyling and its ancestors as having such an element below. The climb
// stops at an ancestor already flagged, since those above it were flagged with it. New style can
// change sizes, so layout is marked as well.
void Element::markStyleDirty()
{
    ElementLayoutState& own = layoutState();
    own.needsStyle = true;
    for (Element* e = m_parent; e; e = e->m_parent) {
        ElementLayoutState& state = e->layoutState();
        if (state.childNeedsStyle)
            break;
        state.childNeedsStyle = true;
    }
    markLayoutDirty();
}

void Element::markLayoutDirty()
{
    // Every ancestor of a box that needs layout needs it too, so the walk stops at the first that has it.
    for (Element* e = this; e; e = e->m_parent) {
        // The starting element does not stop the walk even when already flagged: a detached
        // element can carry the flag into a new parent that lacks it.
        ElementLayoutState& state = e->layoutState();
        if (state.needsLayout && e != this)
            break;
        state.needsLayout = true;
    }
}

// Looks only at the show and hide flags up the chain; computed style, which `isVisible` also
// weighs, is not consulted.
bool Element::isVisibleInTree() const
{
    for (const Element* e = this; e; e = e->m_parent)
        if (!e->m_visible)
            return false;
    return true;
}

void Element::show()
{
    if (!m_visible)
        markLayoutDirty();
    m_visible = true;
}

void Element::hide()
{
    if (m_visible)
        markLayoutDirty();
    // The flag is set before the focus is taken, so blur listeners already see the element as
    // hidden.
    m_visible = false;
    takeFocusFromBelow();
}

bool Element::focus()
{
    // The last test refuses elements made for the document but not attached to its tree.
    if (isText() || !m_owner || (isFormControl() && disabled()) || !m_owner->contains(this))
        return false;
    m_owner->setFocus(this);
    return true;
}

void Element::blur()
{
    // `hasFocus` is true only with an owner, so the pointer needs no check of its own here.
    if (hasFocus())
        m_owner->setFocus(nullptr);
}

bool Element::hasFocus() const
{
    return m_owner && m_owner->m_focus == this;
}

void Element::addEventListener(std::string_view type, EventListener* listener, bool capture)
{
    // Type, listener and capture flag together identify an entry, so one listener may be
    // registered for both phases. A null listener is ignored.
    if (listener && !hasListener(type, listener, capture))
        m_listeners.push_back({std::string(type), listener, capture});
}

bool Element::removeEventListener(std::string_view type, EventListener* listener, bool capture)
{
    const auto found = std::find_if(m_listeners.begin(), m_listeners.end(),
        [&](const Listener& l) { return l.type == type && l.listener == listener && l.capture == capture; });
    if (found == m_listeners.end())
        return false;
    m_listeners.erase(found);
    return true;
}

bool Element::hasListener(std::string_view type, const EventListener* listener, bool capture) const
{
    return std::any_of(m_listeners.begin(), m_listeners.end(),
        [&](const Listener& l) { return l.type == type && l.listener == listener && l.capture == capture; });
}

void Element::callListeners(Event& event, bool capture)
{
    // Works from a copy, since listeners may change `m_listeners` while it runs. One added
    // meanwhile waits for a later call.
    std::vector<EventListener*> due;
    for (const Listener& l : m_listeners)
        if (l.capture == capture && l.type == event.type())
            due.push_back(l.listener);
    const std::weak_ptr<Element*> self = m_alive;
    for (EventListener* listener : due) {
        // A listener may remove another or destroy this element.
        if (self.expired() || event.m_stoppedNow)
            return;
        // Skips a listener that an earlier one in this round has removed.
        if (!hasListener(event.type(), listener, capture))
            continue;
        event.m_current = this;
        listener->processEvent(event);
    }
}

bool Element::dispatchEvent(std::string_view type, EventParameters parameters, bool bubbles)
{
    Event event(std::string(type), this, std::move(parameters), bubbles);
    // The path is fixed before any listener runs, so later moves in the tree do not change the
    // route. An element destroyed before its turn no longer locks and is passed over.
    std::vector<std::weak_ptr<Element*>> path; // root first, the target last
    for (Element* e = this; e; e = e->m_parent)
        path.push_back(e->m_alive);
    std::reverse(path.begin(), path.end());

    const auto visit = [&](size_t index, EventPhase phase, bool capture) {
        if (const auto alive = path[index].lock()) {
            event.m_phase = phase;
            (*alive)->callListeners(event, capture);
        }
        return !event.m_stopped;
    };
    // For root, panel and button the target index is 2: capture visits 0 and 1, the button is
    // visited twice, and bubbling visits 1, then 0.
    const size_t target = path.size() - 1;
    bool going = true;
    for (size_t i = 0; i < target && going; ++i)
        going = visit(i, EventPhase::Capture, true);
    if (going) {
        // The result is ignored on purpose of order: stopping propagation here still lets the
        // target's bubble listeners run, unless the event was stopped immediately.
        visit(target, EventPhase::Target, true);
        going = visit(target, EventPhase::Target, false) && !event.m_stoppedNow;
    }
    for (size_t i = target; bubbles && going && i-- > 0;)
        going = visit(i, EventPhase::Bubble, false);
    event.m_phase = EventPhase::None;
    event.m_current = nullptr;
    return !event.m_stopped;
}

void Element::setOwnerBelow(Document* owner)
{
    // Stopping here relies on a subtree sharing one owner, which the recursion below maintains.
    if (m_owner == owner)
        return;
    // Must come before the owner changes, because the focus to give up is recorded in the old
    // document.
    takeFocusFromBelow();
    m_owner = owner;
    for (const auto& child : m_children)
        child->setOwnerBelow(owner);
}

void Element::takeFocusFromBelow()
{
    // Unlike `focusBelow`, this includes the element itself, since `contains` is true for it.
    if (m_owner && m_owner->m_focus && contains(m_owner->m_focus))
        m_owner->setFocus(nullptr);
}

} // namespace Solvarin
