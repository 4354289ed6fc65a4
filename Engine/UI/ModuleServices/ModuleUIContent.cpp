// What modules change in their documents: text, classes, inner markup, scrolling, navigation, locale,
// text pairs, style properties, form controls, data attributes, images and whole element trees.

#include "UI/ModuleServices/ModuleUI.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Assets/PakArchive.h"
#include "Scene/InputManager.h"
#include "UI/Document/Document.h"
#include "UI/Document/MarkupParser.h"
#include "UI/Document/PropertyNames.h"
#include "UI/ModuleServices/ModuleUIState.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

using Modules::Host::boundedText;
using Modules::Host::run;
using namespace ModuleUIState;

namespace {

// Must stay equal to the prefix that setLocale puts before the language, since readLocaleCode
// drops exactly this many characters from the stored class.
constexpr std::string_view kLocalePrefix = "solvarin-locale-";
// Nodes in one buildTree call, text nodes not counted.
constexpr size_t kMaxTreeNodes = 2048;
// Bounds the whole document after a build: what stays outside the target's children, the target
// itself and the new nodes, with each text counted as a node of its own.
constexpr size_t kMaxTreeElements = 16384;
// Bytes of all strings in one tree together; each string that is not null costs its length plus
// one, so "div" costs 4.
constexpr size_t kMaxTreeStrings = 262144;
// A node directly under the target has depth 1; the target's own depth in the document does not
// count.
constexpr size_t kMaxTreeDepth = 64;

// Tags that may receive children in buildTree, both as the target and as parents inside the new
// tree. "body" serves only as a target, because nodeTag leaves it out.
bool isContainer(std::string_view tag)
{
    return tag == "div" || tag == "body" || tag == "span" || tag == "label" || tag == "button" || tag == "select";
}

// "data-" keys: 1 to 59 bytes of lower-case letters, digits, '_' and '-'.
bool dataKey(std::string_view key)
{
    // With the five characters of "data-" in front, 59 makes 64, the key limit that convertNode
    // applies.
    if (key.empty() || key.size() > 59)
        return false;
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// Set and remove share this check, so both accept the same names; an empty or unknown one is
// refused before the element is touched.
bool propertyName(const char* name, std::string_view& out)
{
    return boundedText(name, 128, out) && !out.empty() && PropertyNames::isKnown(out);
}

// A module image path as a file the document may show; empty stays empty.
bool imagePath(uint64_t owner, const char* path, std::string& out)
{
    std::string_view text;
    if (!boundedText(path, 4096, text))
        return false;
    if (text.empty()) {
        out.clear();
        return true;
    }
    std::string resolved;
    if (!ModuleHost::resolveAssetPath(owner, std::string(text), resolved))
        return false;
    std::error_code ec;
    // The file may lie loose on disk or inside a pak archive. The error_code form reports a
    // missing or unreadable path as false instead of throwing, which lets the archive be asked
    // next.
    if (!std::filesystem::is_regular_file(resolved, ec) && !PakArchive::contains(resolved))
        return false;
    // Written only once the file is known to exist; on a refusal the caller's string keeps its old
    // value.
    out = std::move(resolved);
    return true;
}

int32_t setInnerRml(uint64_t owner, uint64_t document, const char* id, const char* rml)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        std::string_view markup;
        // Markup is limited to 262144 bytes. A refusal by setInnerMarkup itself also comes back as
        // 0.
        if (!element || !boundedText(rml, 262144, markup))
            return 0;
        return element->setInnerMarkup(markup) ? 1 : 0;
    });
}

int32_t setScrollTop(uint64_t owner, uint64_t document, const char* id, float offset)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        // NaN and infinity need their own test: NaN compares false with everything and would pass
        // the check for negative offsets.
        if (!element || !std::isfinite(offset) || offset < 0.0f)
            return 0;
        // Negative zero passes the test above; adding positive zero turns it into plain 0.
        return element->setScrollTop(offset + 0.0f) ? 1 : 0;
    });
}

// Packs held navigation into bits: up 1, down 2, left 4, right 8, confirm 16, cancel 32, so up
// with confirm reads 17. The bits are zeroed before the checks, so a refused call leaves 0 and not
// a stale value.
int32_t readNavigation(uint64_t owner, uint64_t document, uint32_t* bits)
{
    return run<int32_t>(0, [&]() -> int32_t {
        if (!bits)
            return 0;
        *bits = 0;
        Record* record = ownedDocument(owner, document);
        // Only the focused document may read navigation. focusedDocument gives 0 when no modal
        // document is open, so the call then fails for every document.
        if (!record || ModuleUI::focusedDocument() != document)
            return 0;
        const InputManager& input = InputManager::getInstance();
        const bool pad = input.isGamepadConnected();
        uint32_t out = 0;
        if (input.isUIUpDown())
            out |= 1;
        if (input.isUIDownDown())
            out |= 2;
        // A and the left shoulder count as left, as D and the right shoulder count as right below;
        // the shoulder buttons are asked for only while a gamepad is connected.
        if (input.isUILeftDown() || input.isKeyDown(KeyCode::A)
            || (pad && input.isGamepadButtonDown(GamepadButton::LeftShoulder)))
            out |= 4;
        if (input.isUIRightDown() || input.isKeyDown(KeyCode::D)
            || (pad && input.isGamepadButtonDown(GamepadButton::RightShoulder)))
            out |= 8;
        if (input.isUIConfirmDown())
            out |= 16;
        if (input.isUICancelDown())
            out |= 32;
        *bits = out;
        return 1;
    });
}

int32_t readLocaleCode(uint64_t owner, uint64_t document, char* buffer, uint64_t capacity)
{
    return run<int32_t>(0, [&]() -> int32_t {
        if (!buffer)
            return 0;
        // Emptied before the checks so that a failed call leaves an empty string; with capacity 0
        // there is no byte to write.
        if (capacity != 0)
            buffer[0] = '\0';
        if (!ownedDocument(owner, document))
            return 0;
        const std::string code = state().localeClass.substr(kLocalePrefix.size());
        // The terminator needs a byte too: "de" fits a capacity of 3, while 2 returns 0.
        if (code.size() >= capacity)
            return 0;
        std::memcpy(buffer, code.c_str(), code.size() + 1);
        return 1;
    });
}

// Replaces a text node only when its whole trimmed content equals a key, and keeps the surrounding
// blanks: with "Play" paired to "Start", "  Play " becomes "  Start " and "Play now" stays. Each
// node is looked up once per call, so a replacement is not itself replaced and two words can be
// swapped.
void replaceText(Element& element, const std::map<std::string_view, std::string_view>& pairs)
{
    for (size_t i = 0; i < element.childCount(); ++i) {
        Element* child = element.child(i);
        if (!child->isText()) {
            replaceText(*child, pairs);
            continue;
        }
        const std::string& text = child->text();
        const size_t first = text.find_first_not_of(" \t\n\r");
        // Text made only of blanks has nothing to match, and the trimming below relies on a first
        // character being there.
        if (first == std::string::npos)
            continue;
        const size_t last = text.find_last_not_of(" \t\n\r");
        const auto found = pairs.find(std::string_view(text).substr(first, last - first + 1));
        // The text is a reference into the child, so the new string is put together completely
        // before setText changes it.
        if (found != pairs.end())
            child->setText(text.substr(0, first) + std::string(found->second) + text.substr(last + 1));
    }
}

// All pairs are checked before any text changes, so one bad pair refuses the call and leaves the
// document as it was. The result is 1 even when no text matched.
int32_t replaceTextPairs(uint64_t owner, uint64_t document, const SVUITextPair* pairs, uint64_t count)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = ownedDocument(owner, document);
        if (!record || (!pairs && count != 0) || count > 4096)
            return 0;
        std::map<std::string_view, std::string_view> map;
        for (uint64_t i = 0; i < count; ++i) {
            std::string_view key, text;
            // An empty key is refused, while an empty replacement is allowed and blanks the text.
            // A key with blanks at either end is accepted but matches nothing, because node texts
            // are trimmed before the lookup.
            if (!boundedText(pairs[i].key, 16384, key) || key.empty() || !boundedText(pairs[i].text, 16384, text))
                return 0;
            map.emplace(key, text); // the first pair of a key wins
        }
        if (!map.empty())
            replaceText(*record->element, map);
        return 1;
    });
}

int32_t setElementProperty(uint64_t owner, uint64_t document, const char* id, const char* name, const char* value)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        std::string_view property, text;
        if (!element || !propertyName(name, property) || !boundedText(value, 4096, text))
            return 0;
        // A value that setProperty turns down is reported as 0, so the caller can tell a bad value
        // from an applied one.
        return element->setProperty(property, std::string(text)) ? 1 : 0;
    });
}

int32_t removeElementProperty(uint64_t owner, uint64_t document, const char* id, const char* name)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        std::string_view property;
        if (!element || !propertyName(name, property))
            return 0;
        // Succeeds whether or not the property was set on the element.
        element->removeProperty(property);
        return 1;
    });
}

int32_t setFormValue(uint64_t owner, uint64_t document, const char* id, const char* value)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        std::string_view text;
        if (!element || !element->isFormControl() || !boundedText(value, 65536, text))
            return 0;
        return element->setValue(std::string(text)) ? 1 : 0;
    });
}

// Returns -1 when refused, 0 when the buffer is too small and 1 on success. length receives the
// size needed with the terminator, 4 for "abc", so a caller can ask first with a null buffer and
// capacity 0 and then call again with enough room.
int32_t readFormValue(uint64_t owner, uint64_t document, const char* id, char* buffer, uint64_t capacity,
    uint64_t* length)
{
    return run<int32_t>(-1, [&]() -> int32_t {
        if (length)
            *length = 0;
        Element* element = ownedElement(owner, document, id);
        // A null buffer with a capacity other than 0 is a contradiction and is refused, not taken
        // as a size query.
        if (!element || !element->isFormControl() || !length || (!buffer && capacity != 0))
            return -1;
        const std::string value = element->value();
        *length = value.size() + 1;
        if (!buffer)
            return 1;
        // The length is already written here, so the caller learns how much to allocate, and the
        // buffer stays untouched.
        if (capacity < *length)
            return 0;
        std::memcpy(buffer, value.c_str(), value.size() + 1);
        return 1;
    });
}

int32_t setFormDisabled(uint64_t owner, uint64_t document, const char* id, int32_t disabled)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        // Only 0 and 1 are accepted, unlike the enable argument of setElementClass, where any
        // value but 0 means on.
        if (!element || (disabled != 0 && disabled != 1) || !element->isFormControl())
            return 0;
        return element->setDisabled(disabled == 1) ? 1 : 0;
    });
}

int32_t focusElement(uint64_t owner, uint64_t document, const char* id)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        // A disabled form control is refused here; for elements that are not controls, focus
        // itself decides.
        if (!element || (element->isFormControl() && element->disabled()))
            return 0;
        return element->focus() ? 1 : 0;
    });
}

int32_t setDataAttribute(uint64_t owner, uint64_t document, const char* id, const char* key, const char* value)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        std::string_view name;
        if (!element || !boundedText(key, 59, name) || !dataKey(name))
            return 0;
        const std::string attribute = "data-" + std::string(name);
        // A null value removes the attribute and succeeds even if it was absent. An empty string
        // is different: it stores an empty value.
        if (!value) {
            element->removeAttribute(attribute);
            return 1;
        }
        std::string_view text;
        if (!boundedText(value, 4096, text))
            return 0;
        // The limit of 16 data attributes applies only to new keys, so an element that has 16 can
        // still have their values changed.
        if (!element->hasAttribute(attribute)) {
            size_t data = 0;
            for (const auto& [existing, ignored] : element->attributes())
                data += existing.rfind("data-", 0) == 0 ? 1 : 0;
            if (data >= 16)
                return 0;
        }
        element->setAttribute(attribute, std::string(text));
        return 1;
    });
}

int32_t setImageSource(uint64_t owner, uint64_t document, const char* id, const char* path)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Element* element = ownedElement(owner, document, id);
        std::string resolved;
        // An empty path passes imagePath and sets an empty source; a path that names no file
        // leaves the old source in place.
        if (!element || element->tag() != "img" || !imagePath(owner, path, resolved))
            return 0;
        element->setAttribute("src", std::move(resolved));
        return 1;
    });
}

// ---- buildTree ----

struct TreeNode {
    // Index of an earlier node in the same array, or -1 for a node placed directly under the
    // target.
    int32_t parent = -1;
    size_t depth = 1;
    std::string tag;
    std::string text;
    Element::Attributes attributes;
};

// Names that a node may carry in its attribute list. "id", "class" and "src" are absent because
// convertNode sets them from the node's own fields, after checks of their own.
bool attributeNameAllowed(std::string_view name)
{
    static constexpr std::array<std::string_view, 15> kNames {"alt", "min", "max", "for", "type", "name", "step",
        "title", "value", "checked", "disabled", "selected", "tabindex", "maxlength", "placeholder"};
    if (name.rfind("data-", 0) == 0)
        return dataKey(name.substr(5));
    for (const std::string_view allowed : kNames) {
        if (name == allowed)
            return true;
    }
    return false;
}

bool inputType(std::string_view value)
{
    return value == "text" || value == "password" || value == "radio" || value == "checkbox" || value == "range"
        || value == "submit" || value == "button";
}

// Leaving out "body" keeps a second body from being built inside a document.
bool nodeTag(std::string_view tag)
{
    return (isContainer(tag) && tag != "body") || tag == "br" || tag == "img" || tag == "input" || tag == "option"
        || tag == "textarea";
}

bool hasAttribute(const Element::Attributes& attributes, std::string_view name)
{
    for (const auto& [existing, ignored] : attributes) {
        if (existing == name)
            return true;
    }
    return false;
}

// The ids of the document outside the target's subtree; false when there are too many or one repeats.
bool collectIds(Element& root, const Element* target, std::set<std::string>& ids, size_t& visited)
{
    // An explicit stack replaces recursion, so a deeply nested document does not use up the call
    // stack.
    std::vector<Element*> stack {&root};
    while (!stack.empty()) {
        Element* element = stack.back();
        stack.pop_back();
        if (++visited > kMaxTreeElements)
            return false;
        const std::string id = element->id();
        if (!id.empty() && !ids.insert(id).second)
            return false;
        // The target stays in the document, so its own id is taken by now. Its children are
        // skipped because buildTree replaces them, which lets new nodes use their ids again.
        if (element == target)
            continue;
        // Pushed last to first, so that the first child is popped first.
        for (size_t i = element->childCount(); i-- > 0;) {
            stack.push_back(element->child(i));
            if (stack.size() > kMaxTreeElements)
                return false;
        }
    }
    return true;
}

// Checks one node against the vocabulary and budgets; false refuses the whole tree.
bool convertNode(uint64_t owner, const SVUINode& node, size_t index, const std::string& targetTag,
    std::vector<TreeNode>& built, std::set<std::string>& ids, size_t& budget)
{
    // Copies one string of the node and charges it to the shared budget. Null gives an empty
    // string, which passes only where the field is optional and costs nothing.
    auto take = [&](const char* text, size_t limit, std::string& out, bool nullable) {
        if (!text) {
            out.clear();
            return nullable;
        }
        std::string_view view;
        if (!boundedText(text, limit, view))
            return false;
        budget += view.size() + 1;
        out.assign(view);
        return budget <= kMaxTreeStrings;
    };
    // A parent has to come earlier in the array. This rules out cycles and makes sure that built
    // already holds the parent when it is indexed below.
    if (node.size != sizeof(SVUINode) || node.parent < -1 || (node.parent >= 0 && size_t(node.parent) >= index)
        || node.attributeCount > 16 || (node.attributeCount != 0 && !node.attributes))
        return false;
    TreeNode out;
    out.parent = node.parent;
    std::string id, className, image;
    if (!take(node.tag, 32, out.tag, false) || !nodeTag(out.tag) || !take(node.id, kMaxIdBytes, id, true)
        || !take(node.className, 1024, className, true) || !take(node.text, 16384, out.text, true))
        return false;
    if (!id.empty()) {
        // ids already holds those of the document and of earlier nodes, so an insert that fails
        // means a duplicate. A leading '#' and blanks are refused as well.
        if (id[0] == '#' || id.find_first_of(" \t\n\f\r") != std::string::npos || !ids.insert(id).second)
            return false;
        out.attributes.emplace_back("id", id);
    }
    if (!className.empty())
        out.attributes.emplace_back("class", className);
    const std::string& parentTag = node.parent < 0 ? targetTag : built[size_t(node.parent)].tag;
    // A select takes only options, and tags such as "img" or "option" take no child nodes at all.
    if (!isContainer(parentTag) || (parentTag == "select" && out.tag != "option"))
        return false;
    out.depth = node.parent < 0 ? 1 : built[size_t(node.parent)].depth + 1;
    if (out.depth > kMaxTreeDepth)
        return false;
    // These tags accept no text of their own; a non-empty one refuses the whole tree.
    if (!out.text.empty()
        && (out.tag == "br" || out.tag == "img" || out.tag == "input" || out.tag == "select" || out.tag == "textarea"))
        return false;
    if (!take(node.imageSource, 4096, image, true))
        return false;
    if (!image.empty()) {
        std::string resolved;
        if (out.tag != "img" || !imagePath(owner, image.c_str(), resolved))
            return false;
        out.attributes.emplace_back("src", resolved);
    }
    for (uint64_t a = 0; a < node.attributeCount; ++a) {
        std::string name, value;
        // Key and value must both be non-null, though the value may be empty. A name given twice
        // is refused and does not overwrite the first.
        if (!take(node.attributes[a].key, 64, name, false) || !take(node.attributes[a].text, 4096, value, false)
            || !attributeNameAllowed(name) || hasAttribute(out.attributes, name))
            return false;
        // "type" is meaningful here only on an input, and only with the values inputType lists.
        if (name == "type" && (out.tag != "input" || !inputType(value)))
            return false;
        out.attributes.emplace_back(std::move(name), std::move(value));
    }
    built.push_back(std::move(out));
    return true;
}

// Replaces the target's children with a tree described by a flat array. It works in three stages:
// check every node into built, create the elements apart from the document, then swap them in. A
// refusal in the first two stages leaves the target's children as they were.
int32_t buildTree(uint64_t owner, uint64_t document, const char* targetId, const SVUINode* nodes, uint64_t count)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = ownedDocument(owner, document);
        Element* target = record ? elementOf(*record, targetId) : nullptr;
        // A count of 0 is valid, even with null nodes, and simply empties the target.
        if (!target || !isContainer(target->tag()) || count > kMaxTreeNodes || (!nodes && count != 0))
            return 0;
        std::set<std::string> ids;
        size_t existing = 0;
        if (!collectIds(*record->element, target, ids, existing))
            return 0;
        std::vector<TreeNode> built;
        built.reserve(size_t(count));
        size_t budget = 0, made = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if (!convertNode(owner, nodes[i], size_t(i), target->tag(), built, ids, budget))
                return 0;
            // A node with text becomes an element plus a text node. With 16000 elements staying
            // and 200 such nodes, the total is 16400, over the limit of 16384.
            made += built.back().text.empty() ? 1 : 2;
        }
        if (existing + made > kMaxTreeElements)
            return 0;
        // Built aside: the document changes only once every node is made.
        Document& doc = *record->element;
        std::vector<std::unique_ptr<Element>> tops;
        // Plain pointers for finding parents by index. They stay valid because moving a unique_ptr
        // into tops or into a parent does not move the element itself.
        std::vector<Element*> elements(built.size(), nullptr);
        for (size_t i = 0; i < built.size(); ++i) {
            std::unique_ptr<Element> element = doc.createElement(built[i].tag);
            if (!element)
                return 0;
            for (auto& [name, value] : built[i].attributes)
                element->setAttribute(name, value);
            if (!built[i].text.empty() && !element->appendChild(doc.createTextNode(built[i].text)))
                return 0;
            elements[i] = element.get();
            // Since parents come earlier in the array, elements already holds the parent here, and
            // siblings end up in array order.
            if (built[i].parent < 0)
                tops.push_back(std::move(element));
            else if (!elements[size_t(built[i].parent)]->appendChild(std::move(element)))
                return 0;
        }
        // The old children go only now, when nothing is left that could refuse the tree.
        target->removeAllChildren();
        for (auto& top : tops)
            target->appendChild(std::move(top));
        return 1;
    });
}

} // namespace

namespace ModuleUIState {

// Access goes by the calling library, not by an owner handle. Text is taken literally: it is
// escaped before it reaches the markup parser, so "<b>" shows as those three characters.
int32_t setElementText(uint64_t document, const char* id, const char* text)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = findForCaller(document);
        Element* element = record ? elementOf(*record, id) : nullptr;
        if (!element || !text)
            return 0;
        // Unchanged text leaves the element alone, so a per-frame score costs no rebuild.
        if (element->childCount() == 1 && element->child(0)->isText() && element->child(0)->text() == text)
            return 1;
        return element->setInnerMarkup(MarkupParser::escape(text)) ? 1 : 0;
    });
}

int32_t setElementClass(uint64_t document, const char* id, const char* className, int32_t enable)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = findForCaller(document);
        Element* element = record ? elementOf(*record, id) : nullptr;
        // An empty class name is refused along with null, so a success means that a real name was
        // applied.
        if (!element || !className || className[0] == '\0')
            return 0;
        element->setClass(className, enable != 0);
        return 1;
    });
}

} // namespace ModuleUIState

const SVUIContentService* ModuleUI::content()
{
    static const SVUIContentService table {
        sizeof(SVUIContentService), 1, setInnerRml, setScrollTop, readNavigation, readLocaleCode, replaceTextPairs};
    return &table;
}

const SVUIElementsService* ModuleUI::elements()
{
    static const SVUIElementsService table {sizeof(SVUIElementsService), 1, setElementProperty, removeElementProperty,
        setFormValue, readFormValue, setFormDisabled, focusElement};
    return &table;
}

// Groups buildTree with two calls that change one existing element under the same data key and
// image path rules that the tree's nodes follow.
const SVUITreeService* ModuleUI::trees()
{
    static const SVUITreeService table {sizeof(SVUITreeService), 1, buildTree, setDataAttribute, setImageSource};
    return &table;
}

} // namespace Solvarin
