#pragma once

#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/Layout/LayoutEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace Solvarin::Testing {

/// A view over the documents of tests/fixtures/ui, measured with the fixed text measure.
struct UIView {
    DocumentFileInterface files {{std::string(SOLVARIN_FIXTURES_DIR) + "/ui"}};
    DocumentContext context {files, 800, 600};

    /// Loads, shows and lays out a fixture; null (with a failure) when it does not load.
    Document* open(const std::string& name)
    {
        auto loaded = context.loadDocument(name);
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
        if (!loaded)
            return nullptr;
        (*loaded)->show();
        context.update();
        return *loaded;
    }
    /// Parses markup as a document of this view, shown and laid out.
    Document* parse(const std::string& markup)
    {
        auto parsed = Document::parse(markup);
        EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
        if (!parsed)
            return nullptr;
        Document* document = context.adoptDocument(std::move(*parsed));
        document->show();
        context.update();
        return document;
    }
};

inline std::string boxText(const LayoutRect& r)
{
    return std::to_string(static_cast<int>(std::lround(r.x))) + " " + std::to_string(static_cast<int>(std::lround(r.y))) + " "
        + std::to_string(static_cast<int>(std::lround(r.width))) + " " + std::to_string(static_cast<int>(std::lround(r.height)));
}

} // namespace Solvarin::Testing
