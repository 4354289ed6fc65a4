#pragma once

#include "UI/Document/ComputedStyle.h"
#include "UI/Document/StyleSheet.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Document;
class Element;

/// The style sheets of one document and the cascade over its elements: the
/// engine's base sheet, then the document's `<link type="text/rcss">` sheets
/// and `<style>` texts in order; within them specificity, then source order
/// decide; the inline `style` attribute beats every sheet and properties set
/// by `Element::setProperty` beat that. One thread.
class StyleCascade {
public:
    /// Boxes nested deeper than this get no style (and so no box).
    static constexpr size_t MaxDepth = 512;

    /// Parses the document's sheets; a link that was not read is reported
    /// with one "[RuntimeUI] " warning.
    explicit StyleCascade(const Document& document);

    /// Computes the style of every element marked as needing it, and of the
    /// elements below; an element whose style changes needs layout. Returns
    /// how many elements were styled.
    size_t update(Document& document, float densityRatio);
    /// The pseudo-classes the sheets use; pointer states need no restyle otherwise.
    uint8_t pseudoClassesUsed() const { return m_pseudoUsed; }
    const std::vector<StyleSheet>& sheets() const { return m_sheets; }

private:
    void style(Element& element, const ComputedStyle* parent, float densityRatio, float rootFontSize);

    std::vector<StyleSheet> m_sheets;
    // Rules by the id, else the least used class, else the tag of their subject (else in m_any), so an
    // element only tries the rules that may match it.
    std::unordered_map<std::string, std::vector<const StyleRule*>> m_byId, m_byClass, m_byTag;
    std::vector<const StyleRule*> m_any;
    uint8_t m_pseudoUsed = 0;
    std::vector<const StyleRule*> m_matched;
};

} // namespace Solvarin
