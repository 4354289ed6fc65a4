// Runtime UI documents at sizes that used to cost far more than their bytes.
//
// Nested wrapping flex: the layout after a resize of a document of 20 and 30
// levels, each a wrapping flex row of a full-width title, a 40 % side box and
// the next level, beside a bare walk over the same elements that resolves
// each box's width against its parent's once. Both report the boxes visited.
//
// 100,000 siblings: `Document::parse` of a body of 100,000 empty <div>s,
// beside a bare loop over the same markup that finds each tag and makes the
// same element with `Document::createElement`, kept in a vector.
//
// 5,000 class rules against 20,000 elements: the cascade's first update of
// 20,000 <div class="row cK"> under 5,000 rules ".row.cN" (every rule shares
// its first class), beside a bare loop over the same elements that looks each
// class up in a hash map of the rules, checks the rule's classes and applies
// its width to a fresh style. Both report the elements matched.
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/StyleCascade.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace Solvarin;

namespace {

std::unique_ptr<Document> parsed(const std::string& markup)
{
    auto document = Document::parse(markup);
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().c_str());
        std::exit(1);
    }
    return std::move(*document);
}

// Each level a wrapping flex row: the title takes a line, the side box and the next level the next.
std::string nestedFlex(int levels)
{
    std::string out = "<rml><head><style>.level { display: flex; flex-wrap: wrap; padding: 2px; gap: 2px; }"
                      " .title { width: 100%; } .side { width: 40%; }</style></head><body>";
    for (int i = 0; i < levels; ++i)
        out += "<div class=\"level\"><div class=\"title\">Level " + std::to_string(i) + "</div><div class=\"side\">side</div>";
    for (int i = 0; i < levels; ++i)
        out += "</div>";
    return out + "</body></rml>";
}

void BM_NestedFlexResize(benchmark::State& state)
{
    DocumentFileInterface files;
    DocumentContext context(files, 800, 600);
    Document* document = context.adoptDocument(parsed(nestedFlex(static_cast<int>(state.range(0)))));
    document->show();
    context.update();
    int width = 800;
    size_t laidOut = 0;
    for (auto _ : state) {
        width = width == 800 ? 790 : 800;
        context.setDimensions(width, 600);
        laidOut = context.update().laidOut;
    }
    state.counters["laid_out"] = static_cast<double>(laidOut);
}
BENCHMARK(BM_NestedFlexResize)->Arg(20)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_NestedFlexBareWalk(benchmark::State& state)
{
    DocumentFileInterface files;
    DocumentContext context(files, 800, 600);
    Document* document = context.adoptDocument(parsed(nestedFlex(static_cast<int>(state.range(0)))));
    document->show();
    context.update();
    struct Visit {
        const Element* element;
        float width;
    };
    std::vector<Visit> stack;
    size_t visited = 0;
    for (auto _ : state) {
        visited = 0;
        float sum = 0;
        stack.assign(1, {document, 800.0f});
        while (!stack.empty()) {
            const Visit visit = stack.back();
            stack.pop_back();
            const ComputedStyle& s = visit.element->layoutStateIfAny()->style;
            const float width = s.width.isAuto() ? visit.width : s.width.resolve(visit.width, visit.width);
            const float content = width - s.padding[Left].resolve(visit.width, 0) - s.padding[Right].resolve(visit.width, 0);
            sum += content;
            ++visited;
            for (size_t i = 0; i < visit.element->childCount(); ++i)
                stack.push_back({visit.element->child(i), content});
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["laid_out"] = static_cast<double>(visited);
}
BENCHMARK(BM_NestedFlexBareWalk)->Arg(20)->Arg(30)->Unit(benchmark::kMicrosecond);

constexpr int kSiblings = 100000;

std::string siblings()
{
    std::string out = "<rml><body>";
    for (int i = 0; i < kSiblings; ++i)
        out += "<div/>";
    return out + "</body></rml>";
}

void BM_SiblingsParse(benchmark::State& state)
{
    const std::string markup = siblings();
    size_t children = 0;
    for (auto _ : state) {
        auto document = parsed(markup);
        children = document->childCount();
        benchmark::DoNotOptimize(document.get());
    }
    if (children != kSiblings)
        state.SkipWithError("the body does not hold every sibling");
    state.counters["elements"] = static_cast<double>(children);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size()));
}
BENCHMARK(BM_SiblingsParse)->Unit(benchmark::kMillisecond);

void BM_SiblingsBareLoop(benchmark::State& state)
{
    const std::string markup = siblings();
    size_t children = 0;
    for (auto _ : state) {
        Document document;
        std::vector<std::unique_ptr<Element>> made;
        for (size_t at = markup.find('<'); at != std::string::npos; at = markup.find('<', at + 1)) {
            const size_t end = markup.find_first_of(" />", at + 1);
            const std::string_view tag = std::string_view(markup).substr(at + 1, end - at - 1);
            if (tag == "div")
                made.push_back(document.createElement(std::string(tag)));
        }
        children = made.size();
        benchmark::DoNotOptimize(made.data());
    }
    state.counters["elements"] = static_cast<double>(children);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size()));
}
BENCHMARK(BM_SiblingsBareLoop)->Unit(benchmark::kMillisecond);

constexpr int kRules = 5000;
constexpr int kElements = 20000;

std::string classRules()
{
    std::string out = "<rml><head><style>";
    for (int i = 0; i < kRules; ++i)
        out += ".row.c" + std::to_string(i) + " { width: " + std::to_string(10 + i % 90) + "px; }\n";
    out += "</style></head><body>";
    for (int i = 0; i < kElements; ++i)
        out += "<div class=\"row c" + std::to_string(i % kRules) + "\"/>";
    return out + "</body></rml>";
}

void BM_ClassRulesFirstUpdate(benchmark::State& state)
{
    const std::unique_ptr<Document> document = parsed(classRules());
    document->show();
    size_t matched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StyleCascade cascade(*document);
        document->markStyleDirty();
        state.ResumeTiming();
        cascade.update(*document, 1.0f);
        state.PauseTiming();
        matched = 0;
        for (size_t i = 0; i < document->childCount(); ++i)
            matched += document->child(i)->layoutState().style.width.isAuto() ? 0 : 1;
        state.ResumeTiming();
    }
    if (matched != kElements)
        state.SkipWithError("not every element took its rule");
    state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_ClassRulesFirstUpdate)->Unit(benchmark::kMillisecond);

void BM_ClassRulesBareLoop(benchmark::State& state)
{
    const std::unique_ptr<Document> document = parsed(classRules());
    // Each rule as its classes and width, under its last class.
    struct Rule {
        std::vector<std::string> classes;
        std::string width;
    };
    std::unordered_map<std::string, std::vector<Rule>> rules;
    for (int i = 0; i < kRules; ++i)
        rules["c" + std::to_string(i)].push_back({{"row", "c" + std::to_string(i)}, std::to_string(10 + i % 90) + "px"});
    const StyleEnvironment env {1.0f, ComputedStyle::DefaultFontSize, ComputedStyle::DefaultFontSize};
    std::vector<ComputedStyle> styles(document->childCount());
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t i = 0; i < document->childCount(); ++i) {
            const std::vector<std::string> classes = document->child(i)->classes();
            ComputedStyle style;
            for (const std::string& name : classes) {
                const auto found = rules.find(name);
                if (found == rules.end())
                    continue;
                for (const Rule& rule : found->second)
                    if (std::all_of(rule.classes.begin(), rule.classes.end(), [&](const std::string& c) {
                            return std::find(classes.begin(), classes.end(), c) != classes.end();
                        })) {
                        StyleValues::apply(style, "width", rule.width, env);
                        ++matched;
                    }
            }
            styles[i] = std::move(style);
        }
        benchmark::DoNotOptimize(styles.data());
    }
    state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_ClassRulesBareLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
