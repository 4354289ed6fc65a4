/*
 * Builds the text line of one element for the UI dump. uiDumpLine indents by depth and appends
 * tag, id, classes, rounded border box and visibility, then asks uiOwnText for the quoted text,
 * which joins the direct text children before collapsing their white space.
 */
#include "DemoUIDump.h"

#include "UI/Document/Element.h"
#include "UI/Document/LayoutBox.h"

#include <cmath>
#include <string>

namespace SolvarinDemo {

namespace {

std::string uiCollapsed(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // White space is only remembered here and written as one space before the next visible
            // character, so leading and trailing runs vanish: "  a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

} // namespace

std::string uiOwnText(const Solvarin::Element& element)
{
    std::string own;
    for (size_t i = 0; i < element.childCount(); ++i)
        if (element.child(i)->isText())
            own += element.child(i)->text();
    return uiCollapsed(own);
}

std::string uiDumpLine(const Solvarin::Element& e, size_t depth)
{
    std::string line(depth * 2, ' ');
    line += e.tag();
    if (const std::string id = e.id(); !id.empty())
        line += "#" + id;
    for (const std::string& name : e.classes())
        line += "." + name;
    const Solvarin::LayoutRect box = e.borderBox();
    const auto whole = [](float v) { return std::to_string(static_cast<long long>(std::lround(v))); };
    line += " " + whole(box.x) + " " + whole(box.y) + " " + whole(box.width) + " " + whole(box.height);
    if (!e.isVisible())
        line += " hidden";
    if (const std::string text = uiOwnText(e); !text.empty())
        line += " \"" + text + "\"";
    return line;
}

} // namespace SolvarinDemo
