#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Solvarin {

class Element;

/// Dynamic states a selector may ask for.
enum PseudoClass : uint8_t { PseudoHover = 1, PseudoActive = 2, PseudoFocus = 4, PseudoChecked = 8, PseudoDisabled = 16 };

/// One compound selector: tag (empty for any), id, classes and pseudo-classes, all required.
struct CompoundSelector {
    std::string tag;
    std::string id;
    std::vector<std::string> classes;
    uint8_t pseudo = 0;
};

/// Compound selectors joined by descendant (' ') or child ('>') combinators,
/// the subject last.
struct Selector {
    std::vector<CompoundSelector> parts;
    /// combinators[i] joins parts[i] and parts[i + 1].
    std::vector<char> combinators;
    /// ids, then classes and pseudo-classes, then tags, packed for comparison.
    uint32_t specificity = 0;

    bool matches(const Element& element) const;
};

/// One property declaration, shorthands already expanded into their properties.
struct StyleDeclaration {
    std::string name;
    std::string value;
};

/// A rule: one selector (a selector list gives one rule per selector) and its declarations.
struct StyleRule {
    Selector selector;
    std::vector<StyleDeclaration> declarations;
    /// Source order across every sheet of a document.
    size_t order = 0;
};

/// A parsed RCSS sheet. Parsing never fails: each broken rule or declaration
/// is skipped with one "[RuntimeUI] " warning naming the sheet and the line,
/// and the rest applies; unknown properties are ignored silently. Any thread.
class StyleSheet {
public:
    /// Parses `text`; `name` stands for the sheet in warnings. Rule orders start at `firstOrder`.
    static StyleSheet parse(std::string_view text, std::string name, size_t firstOrder = 0);
    /// Declarations of an inline `style` attribute; bad ones skipped with a warning naming `name`.
    static std::vector<StyleDeclaration> parseDeclarations(std::string_view text, std::string_view name);
    /// Expands one declaration (a property or shorthand) into properties; false
    /// when the name is unknown or the value does not parse.
    static bool expand(std::string_view name, std::string_view value, std::vector<StyleDeclaration>& out);

    const std::vector<StyleRule>& rules() const { return m_rules; }
    const std::string& name() const { return m_name; }
    /// The pseudo-classes any selector of the sheet uses.
    uint8_t pseudoClassesUsed() const { return m_pseudoUsed; }
    /// The order after the last rule.
    size_t endOrder() const { return m_endOrder; }
    /// Warnings written while parsing.
    size_t warningCount() const { return m_warnings; }

private:
    std::string m_name;
    std::vector<StyleRule> m_rules;
    uint8_t m_pseudoUsed = 0;
    size_t m_endOrder = 0;
    size_t m_warnings = 0;
};

} // namespace Solvarin
