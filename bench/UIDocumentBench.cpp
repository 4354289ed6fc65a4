// Runtime UI documents.
//
// Paragraph text: the second layout of a 4 KB paragraph in the runtime UI's
// Lato face (advances cached by the first), beside a bare loop over the same
// UTF-8 text that looks up each glyph's cached advance and kerning pair in
// two hash maps and breaks the lines at spaces at the same width. Both
// report the line count, which must agree.
#include "Core/Utf8.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/FontEngine.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/RuntimeUIFonts.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Solvarin;

namespace {

constexpr float kFontSize = 18.0f;
constexpr float kLineWidth = 480.0f;
constexpr size_t kParagraphBytes = 4096;

std::string paragraph()
{
    const std::string sentences[] = {
        "ÜZERİNE YAZILSIN MI? ",
        "The quick brown fox jumps over the lazy dog while the lantern flickers. ",
        "TÜRKÇE metin, uzun satırlar ve kısa kelimeler ile ölçülür. ",
        "Keys, tapes and a worn journal wait in the drawer of the old study. ",
    };
    std::string text;
    for (size_t i = 0; text.size() < kParagraphBytes; ++i)
        text += sentences[i % 4];
    // Cut back to a whole code point at or below the size.
    size_t cut = kParagraphBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

struct Fixture {
    FontEngine engine;
    int face = -1;
    std::string text = paragraph();
    Fixture()
    {
        const auto folder = std::filesystem::path(SOLVARIN_BINARY_DIR) / "Resources" / "RuntimeUI";
        if (registerRuntimeUIFonts(engine, folder) == 0) {
            std::fprintf(stderr, "no runtime UI fonts in %s\n", folder.string().c_str());
            std::exit(1);
        }
        face = engine.resolve(kRuntimeUIFontFamily, 400, FontStyle::Normal);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Greedy line breaking at spaces: words are measured whole and a line takes
// the next word while the line, its space and the word fit.
int layoutLines(const FontEngine& engine, int face, std::string_view text)
{
    const float space = engine.measure(face, kFontSize, " ");
    int lines = 1;
    float x = 0.0f;
    bool lineEmpty = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        const float word = engine.measure(face, kFontSize, text.substr(start, end - start));
        if (!lineEmpty && x + space + word > kLineWidth) {
            ++lines;
            x = word;
        } else {
            x += (lineEmpty ? 0.0f : space) + word;
        }
        lineEmpty = false;
        start = end + 1;
    }
    return lines;
}

void BM_ParagraphSecondLayout(benchmark::State& state)
{
    Fixture& f = fixture();
    int lines = layoutLines(f.engine, f.face, f.text); // the first layout fills the caches
    for (auto _ : state) {
        lines = layoutLines(f.engine, f.face, f.text);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ParagraphSecondLayout)->Unit(benchmark::kMicrosecond);

// The caches as two bare hash maps, filled from the engine's own values.
struct BareCaches {
    std::unordered_map<char32_t, float> advances;
    std::unordered_map<std::uint64_t, float> kerning;
    explicit BareCaches(const Fixture& f)
    {
        std::vector<float> single;
        for (size_t pos = 0; pos < f.text.size();) {
            const size_t at = pos;
            const char32_t cp = decodeUtf8(f.text, pos);
            single.clear();
            f.engine.advances(f.face, kFontSize, std::string_view(f.text).substr(at, pos - at), single);
            advances[cp] = single.front();
        }
        for (auto [a, wa] : advances)
            for (auto [b, wb] : advances)
                kerning[std::uint64_t(a) << 32 | b] = f.engine.kerning(f.face, kFontSize, a, b);
    }
};

int bareLines(const BareCaches& caches, std::string_view text)
{
    const float space = caches.advances.at(U' ');
    int lines = 1;
    float x = 0.0f;
    bool lineEmpty = true;
    size_t pos = 0;
    while (pos < text.size()) {
        float word = 0.0f;
        char32_t previous = 0;
        while (pos < text.size() && text[pos] != ' ') {
            const char32_t cp = decodeUtf8(text, pos);
            word += caches.advances.find(cp)->second;
            if (previous)
                word += caches.kerning.find(std::uint64_t(previous) << 32 | cp)->second;
            previous = cp;
        }
        if (!lineEmpty && x + space + word > kLineWidth) {
            ++lines;
            x = word;
        } else {
            x += (lineEmpty ? 0.0f : space) + word;
        }
        lineEmpty = false;
        ++pos;
    }
    return lines;
}

void BM_ParagraphBareLoop(benchmark::State& state)
{
    Fixture& f = fixture();
    const BareCaches caches(f);
    // The count is taken again outside the loop: the sanitized g++ build lost the loop's store to a variable
    // that DoNotOptimize held.
    for (auto _ : state)
        benchmark::DoNotOptimize(bareLines(caches, f.text));
    const int lines = bareLines(caches, f.text);
    if (lines != layoutLines(f.engine, f.face, f.text))
        state.SkipWithError("the bare loop broke the paragraph into other lines");
    state.counters["lines"] = lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ParagraphBareLoop)->Unit(benchmark::kMicrosecond);

// Restyle and relayout: one class change on the root of a 50-element screen
// inside a 500-element document, beside a full style and layout pass over a
// document that holds only that screen. The paragraph again, laid out as a
// document's <p> (the engine's caches warm), beside the bare loop above.

// One screen: a flex column of seven rows, each a label with text and five cells.
std::string screenMarkup(int index)
{
    std::string out = "<div class=\"screen\" id=\"screen-" + std::to_string(index) + "\">";
    for (int row = 0; row < 7; ++row) {
        out += "<div class=\"row\"><span class=\"label\">Row " + std::to_string(row) + " of the screen</span>";
        for (int cell = 0; cell < 5; ++cell)
            out += "<div class=\"cell\"/>";
        out += "</div>";
    }
    return out + "</div>";
}

std::string screensDocument(int screens)
{
    std::string out = "<rml><head><style>"
                      ".screen { display: flex; flex-direction: column; width: 600px; gap: 4px; }"
                      ".screen.wide { width: 640px; padding: 6px; }"
                      ".row { display: flex; gap: 8px; align-items: center; }"
                      ".label { font-family: \"Solvarin UI\"; font-size: 16px; }"
                      ".cell { width: 48px; height: 48px; flex-grow: 1; }"
                      ".cell:hover { border: 2px #fff; }"
                      "</style></head><body>";
    for (int i = 0; i < screens; ++i)
        out += screenMarkup(i);
    return out + "</body></rml>";
}

struct ScreenView {
    DocumentFileInterface files;
    DocumentContext context {files, 1920, 1080};
    Document* document = nullptr;
    explicit ScreenView(int screens)
    {
        registerRuntimeUIFonts(context.fonts(), std::filesystem::path(SOLVARIN_BINARY_DIR) / "Resources" / "RuntimeUI");
        auto parsed = Document::parse(screensDocument(screens));
        if (!parsed) {
            std::fprintf(stderr, "%s\n", parsed.error().c_str());
            std::exit(1);
        }
        document = context.adoptDocument(std::move(*parsed));
        document->show();
        context.update();
    }
};

void BM_ScreenClassChangeIn500Elements(benchmark::State& state)
{
    ScreenView view(10);
    Element* root = view.document->elementById("screen-3");
    bool wide = false;
    size_t laidOut = 0;
    for (auto _ : state) {
        wide = !wide;
        root->setClass("wide", wide);
        laidOut = view.context.update().laidOut;
    }
    state.counters["laid_out"] = static_cast<double>(laidOut);
}
BENCHMARK(BM_ScreenClassChangeIn500Elements)->Unit(benchmark::kMicrosecond);

void BM_ScreenFullPassAlone(benchmark::State& state)
{
    ScreenView view(1);
    size_t laidOut = 0;
    for (auto _ : state) {
        view.context.invalidateAll();
        laidOut = view.context.update().laidOut;
    }
    state.counters["laid_out"] = static_cast<double>(laidOut);
}
BENCHMARK(BM_ScreenFullPassAlone)->Unit(benchmark::kMicrosecond);

void BM_ParagraphDocumentSecondLayout(benchmark::State& state)
{
    DocumentFileInterface files;
    DocumentContext context(files, 1920, 1080);
    registerRuntimeUIFonts(context.fonts(), std::filesystem::path(SOLVARIN_BINARY_DIR) / "Resources" / "RuntimeUI");
    auto parsed = Document::parse("<rml><head><style>p { font-family: \"Solvarin UI\"; font-size: 18px; width: 480px; }"
                                  "</style></head><body><p id=\"p\"/></body></rml>");
    Document* document = context.adoptDocument(std::move(*parsed));
    Element* p = document->elementById("p");
    p->appendChild(document->createTextNode(fixture().text));
    document->show();
    context.update(); // the first layout fills the caches
    size_t lines = 0;
    for (auto _ : state) {
        p->markLayoutDirty();
        context.update();
        lines = p->child(0)->layoutState().runs.size();
    }
    if (static_cast<int>(lines) != layoutLines(fixture().engine, fixture().face, fixture().text))
        state.SkipWithError("the document broke the paragraph into other lines");
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(BM_ParagraphDocumentSecondLayout)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
