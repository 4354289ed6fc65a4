// Runtime UI documents.
//
// Paragraph text: the second layout of a 4 KB paragraph in the runtime UI's
// Lato face (advances cached by the first), beside a bare loop over the same
// UTF-8 text that looks up each glyph's cached advance and kerning pair in
// two hash maps and breaks the lines at spaces at the same width. The
// document side (`BM_ParagraphSecondLayout`) marks the paragraph's box for
// layout and updates the context; `BM_ParagraphEngineLines` measures the
// words through the font engine with the bare loop's line breaking. Each
// reports its line count.
#include "Core/Utf8.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/Element.h"
#include "UI/Document/FontEngine.h"
#include "UI/Document/RuntimeUIFonts.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
constexpr float kLineHeight = 25.0f;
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
    DocumentFileInterface files{{std::filesystem::temp_directory_path().string()}};
    DocumentContext context(files, 1280, 720);
    registerRuntimeUIFonts(context.fonts(), std::filesystem::path(SOLVARIN_BINARY_DIR) / "Resources" / "RuntimeUI");
    auto parsed = Document::parse("<rml><head><style>body { margin: 0; } p { font-family: \"Solvarin UI\"; "
                                  "font-size: 18px; line-height: 25px; width: 480px; margin: 0; }</style></head>"
                                  "<body><p id=\"para\">" + f.text + "</p></body></rml>");
    if (!parsed) {
        state.SkipWithError(parsed.error().c_str());
        return;
    }
    Document* document = context.adoptDocument(std::move(*parsed));
    document->show();
    context.update(); // the first layout fills the caches
    Element* paragraph = document->elementById("para");
    for (auto _ : state) {
        paragraph->markLayoutDirty();
        context.update();
        benchmark::DoNotOptimize(paragraph->borderBox().height);
    }
    state.counters["lines"] = std::round(paragraph->borderBox().height / kLineHeight);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ParagraphSecondLayout)->Unit(benchmark::kMicrosecond);

void BM_ParagraphEngineLines(benchmark::State& state)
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
BENCHMARK(BM_ParagraphEngineLines)->Unit(benchmark::kMicrosecond);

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
    int lines = 0;
    for (auto _ : state) {
        lines = bareLines(caches, f.text);
        benchmark::DoNotOptimize(lines);
    }
    if (lines != layoutLines(f.engine, f.face, f.text))
        state.SkipWithError("the bare loop broke the paragraph into other lines");
    state.counters["lines"] = lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ParagraphBareLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
