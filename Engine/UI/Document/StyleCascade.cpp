/*
 * Gathers a document's style rules into an index and computes element styles from it. The
 * constructor parses the sheets and files each rule under one key of its subject. After that,
 * update walks the tree from the document down, parents before children, and calls style on the
 * elements that need it. That step collects the candidate rules, sorts them weakest first and
 * applies their declarations in turn, so that a later one overrides an earlier one. The index
 * points into the stored sheets, which must therefore stay unchanged once it is built.
 */
#include "UI/Document/StyleCascade.h"

#include "Core/Log.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Document/LayoutBox.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace Solvarin {

namespace {

// Elements that are blocks unless a sheet says otherwise.
constexpr std::string_view BaseSheet = "body, div, p, h1, h2, h3, h4, h5, h6, section, header, footer, nav, article, "
                                       "aside, main, form, ul, ol, li, table, tr, dl, dt, dd, blockquote, hr, pre "
                                       "{ display: block; }\n"
                                       "pre { white-space: pre; }\n"
                                       "head, title, style, link, script, template { display: none; }\n";

} // namespace

StyleCascade::StyleCascade(const Document& document)
{
    // Comes first so that every later sheet has a predecessor: each starts its rule order at the
    // previous one's endOrder, which keeps order rising across sheets and lets later sheets win
    // ties.
    m_sheets.push_back(StyleSheet::parse(BaseSheet, "base sheet"));
    for (const Document::Link& link : document.links()) {
        if (link.type != "text/rcss")
            continue;
        if (!link.error.empty()) {
            Log::error("RuntimeUI", "style sheet " + link.href + " not read: " + link.error);
            continue;
        }
        m_sheets.push_back(StyleSheet::parse(link.text, link.path, m_sheets.back().endOrder()));
    }
    const std::string where = document.path().empty() ? std::string("document") : document.path();
    for (const std::string& text : document.inlineStyles())
        m_sheets.push_back(StyleSheet::parse(text, where + " <style>", m_sheets.back().endOrder()));
    // A subject of several classes goes under the one the fewest subjects name: rules that all share
    // a first class (".row.c1", ".row.c2", ...) are then not all tried on every element of that class.
    std::unordered_map<std::string_view, size_t> classUses;
    // Counts over all the sheets before any rule is filed. The keys are views into the rules' own
    // strings, which stay put because no sheet is added from here on.
    for (const StyleSheet& sheet : m_sheets)
        for (const StyleRule& rule : sheet.rules())
            for (const std::string& name : rule.selector.parts.back().classes)
                ++classUses[name];
    for (const StyleSheet& sheet : m_sheets) {
        m_pseudoUsed |= sheet.pseudoClassesUsed();
        for (const StyleRule& rule : sheet.rules()) {
            const CompoundSelector& subject = rule.selector.parts.back();
            // Each rule goes into one bucket only: "div#a.b" is filed under the id "a", not under
            // its class or tag.
            if (!subject.id.empty()) {
                m_byId[subject.id].push_back(&rule);
            } else if (!subject.classes.empty()) {
                // If "row" is named by 50 subjects and "c1" by one, ".row.c1" goes under "c1". On
                // a tie the class written first stays.
                const std::string* rarest = &subject.classes.front();
                for (const std::string& name : subject.classes)
                    if (classUses[name] < classUses[*rarest])
                        rarest = &name;
                m_byClass[*rarest].push_back(&rule);
            } else if (!subject.tag.empty()) {
                m_byTag[subject.tag].push_back(&rule);
            } else {
                // Subjects without id, class or tag, which have to be tried on every element.
                m_any.push_back(&rule);
            }
        }
    }
}

void StyleCascade::style(Element& element, const ComputedStyle* parent, float densityRatio, float rootFontSize)
{
    ElementLayoutState& st = element.layoutState();
    // Built aside and compared with the stored style at the end, so a restyle that changes nothing
    // does not cause a new layout.
    ComputedStyle next;
    if (parent)
        next.inheritFrom(*parent);
    if (element.isText()) {
        // Text nodes match no rules; they have only what they inherit.
        next.display = Display::Inline;
    } else {
        // A member rather than a local, so its storage is reused from one element to the next.
        m_matched.clear();
        // A bucket only narrows the choice. The whole selector still has to match, including its
        // other classes and its ancestor parts.
        const auto take = [&](const std::vector<const StyleRule*>& rules) {
            for (const StyleRule* rule : rules)
                if (rule->selector.matches(element))
                    m_matched.push_back(rule);
        };
        if (const std::string* id = element.attribute("id"); id && !id->empty())
            if (const auto found = m_byId.find(*id); found != m_byId.end())
                take(found->second);
        for (const std::string& name : element.classes())
            if (const auto found = m_byClass.find(name); found != m_byClass.end())
                take(found->second);
        if (const auto found = m_byTag.find(element.tag()); found != m_byTag.end())
            take(found->second);
        take(m_any);
        // Ascending: a rule of higher specificity comes later and overrides, and between equals
        // the later in source order does.
        std::sort(m_matched.begin(), m_matched.end(), [](const StyleRule* a, const StyleRule* b) {
            return a->selector.specificity != b->selector.specificity ? a->selector.specificity < b->selector.specificity
                                                                      : a->order < b->order;
        });
        std::vector<const StyleDeclaration*> declarations;
        for (const StyleRule* rule : m_matched)
            for (const StyleDeclaration& d : rule->declarations)
                declarations.push_back(&d);
        const std::string* inlineStyle = element.attribute("style");
        if (!inlineStyle) {
            // Without this, declarations of a removed attribute would still be added below.
            st.inlineParsed = false;
            st.inlineDeclarations.clear();
        } else if (!st.inlineParsed || st.inlineSource != *inlineStyle) {
            st.inlineSource = *inlineStyle;
            st.inlineParsed = true;
            st.inlineDeclarations = StyleSheet::parseDeclarations(*inlineStyle, "style attribute of <" + element.tag() + ">");
        }
        for (const StyleDeclaration& d : st.inlineDeclarations)
            declarations.push_back(&d);
        std::vector<StyleDeclaration> inlineDeclarations;
        for (const auto& [name, value] : element.properties())
            StyleSheet::expand(name, value, inlineDeclarations);
        // Pointers are taken only after the expansion is complete, since a growing vector would
        // move its elements.
        for (const StyleDeclaration& d : inlineDeclarations)
            declarations.push_back(&d);

        // An em in font-size itself refers to the parent's font size, or to the default size for
        // the document.
        StyleEnvironment env {densityRatio, rootFontSize, parent ? parent->fontSize : ComputedStyle::DefaultFontSize};
        // The font size first: em lengths of the other properties are of it.
        for (auto it = declarations.rbegin(); it != declarations.rend(); ++it)
            if ((*it)->name == "font-size") {
                // The walk goes from the back, so the first hit is the strongest font-size. Weaker
                // ones are never applied, and the loop below skips the property.
                StyleValues::apply(next, (*it)->name, (*it)->value, env);
                break;
            }
        // The document is the root, so its other properties measure root-relative lengths by its
        // own font size, known only now.
        if (!parent)
            env.rootFontSize = next.fontSize;
        for (const StyleDeclaration* d : declarations)
            if (d->name != "font-size")
                StyleValues::apply(next, d->name, d->value, env);
    }
    if (!st.styled || !(next == st.style)) {
        st.style = std::move(next);
        element.markLayoutDirty();
    }
    st.styled = true;
}

// Walks with its own stack instead of recursion, so deep nesting does not use up the call stack.
size_t StyleCascade::update(Document& document, float densityRatio)
{
    struct Visit {
        Element* element;
        bool forced;
        size_t depth;
    };
    size_t count = 0;
    std::vector<Visit> stack {{&document, false, 0}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        Element& e = *visit.element;
        ElementLayoutState& st = e.layoutState();
        // A restyled parent forces its children, since the values they inherit may have changed.
        const bool restyle = visit.forced || st.needsStyle || !st.styled;
        // Skips the whole subtree, so a mark further down is found only if each ancestor has
        // childNeedsStyle set.
        if (!restyle && !st.childNeedsStyle)
            continue;
        Element* parent = &e == &document ? nullptr : e.parent();
        if (restyle) {
            // The document has depth 0; depth 512 is still styled and 513 is refused.
            if (visit.depth > MaxDepth) {
                // Refused rather than walked: no style, no box, nothing below.
                if (!st.tooDeep) {
                    // Logged once per element while it stays too deep; being styled at an allowed
                    // depth resets the flag.
                    st.tooDeep = true;
                    Log::error("RuntimeUI", "elements nested deeper than " + std::to_string(MaxDepth) + " are not shown");
                }
                st.styled = true;
                st.style.display = Display::None;
                st.needsStyle = st.childNeedsStyle = false;
                continue;
            }
            st.tooDeep = false;
            const ComputedStyle* parentStyle = parent ? &parent->layoutState().style : nullptr;
            // The document is visited first, so its font size is already computed when the others
            // ask for it.
            const float rootFontSize = parent ? document.layoutState().style.fontSize : ComputedStyle::DefaultFontSize;
            style(e, parentStyle, densityRatio, rootFontSize);
            ++count;
        }
        st.needsStyle = false;
        st.childNeedsStyle = false;
        // Pushed last to first, so the first child is popped next and the walk follows document
        // order. The test comes before the decrement, so a count of zero ends the loop at once.
        for (size_t i = e.childCount(); i-- > 0;)
            stack.push_back({e.child(i), restyle, visit.depth + 1});
    }
    return count;
}

} // namespace Solvarin
