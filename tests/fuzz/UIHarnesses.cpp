// UI documents: markup read as a whole document and as a fragment set as inner markup.
#include "FuzzTargets.h"

#include "UI/Document/Document.h"

#include <string_view>

namespace Solvarin::Fuzz {
namespace {

int markup(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MarkupLimits limits;
    limits.maxDepth = 64;
    limits.maxNodes = 4096;
    auto document = Document::parse(text, {}, nullptr, limits);
    if (document) {
        const std::string written = (*document)->innerMarkup();
        require((*document)->setInnerMarkup(written).ok(), "markup", "a document's written body does not read back");
        require((*document)->innerMarkup() == written, "markup", "a document's body changes on a second round");
    }
    Document holder;
    if (!holder.setInnerMarkup(text))
        return 0;
    // What a fragment writes must read back to the same markup.
    const std::string written = holder.innerMarkup();
    Document again;
    require(again.setInnerMarkup(written).ok(), "markup", "written markup does not read back");
    require(again.innerMarkup() == written, "markup", "written markup changes on a second round");
    return 0;
}

SOLVARIN_FUZZ_TARGET("markup", markup);

} // namespace
} // namespace Solvarin::Fuzz
