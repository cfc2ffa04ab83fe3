// The search's worst case against the fastest possible look at the same bytes: a pass whose
// text to find and replacement text share a long prefix with the whole file, next to a single
// memchr scan of that file. Then the search alone and the pass on pages as the program meets
// them.

#include "LiteralMatcher.h"
#include "SubstringFinder.h"
#include "TextTransform.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

namespace {

const std::string kText(1 << 20, 'a');
const std::string kFind = std::string(999, 'a') + "c";
const std::string kReplacement = std::string(999, 'a') + "b";

void MemchrScan(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(kText.data(), 'c', kText.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kText.size()));
}
BENCHMARK(MemchrScan);

void PassOnAdversarialText(benchmark::State& state) {
    LiteralMatcher search(kFind, kReplacement);
    std::string replaced;
    const ReplaceMode mode = state.range(0) ? ReplaceMode::AllFound : ReplaceMode::FirstFound;
    for (auto _ : state) {
        const TransformResult result = TransformText(kText, search, mode, replaced);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kText.size()));
}
BENCHMARK(PassOnAdversarialText)->Arg(0)->Arg(1);

// The same search where every byte starts a walk that reaches deep into the text to find: a
// text of "a" with a "c" every 1000 bytes, so that each candidate fails only at its end.
void PassOnNearMisses(benchmark::State& state) {
    std::string text;
    while (text.size() < kText.size()) {
        text += std::string(998, 'a') + "c";
    }
    LiteralMatcher search(kFind, kReplacement);
    std::string replaced;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TransformText(text, search, ReplaceMode::AllFound, replaced));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(PassOnNearMisses);

// A typical page edit: a title near the top of a 20 KB page.
void PassOnPage(benchmark::State& state) {
    const std::string find = "<title>Старое название</title>";
    const std::string replacement = "<title>Новое название сайта</title>";
    std::string page = "<html><head>" + find + "</head><body>";
    while (page.size() < 20000) {
        page += "<p>Текст страницы, одинаковый для всех страниц шаблона.</p>\n";
    }
    LiteralMatcher search(find, replacement);
    std::string replaced;
    const ReplaceMode mode = state.range(0) ? ReplaceMode::AllFound : ReplaceMode::FirstFound;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TransformText(page, search, mode, replaced));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(PassOnPage)->Arg(0)->Arg(1);

// The search alone on a 24 KB page of Russian text, laid out as bench/make_site.sh writes
// them: for a title the page lacks (0), for one that stands once near its end (1), and for a
// paragraph it lacks (2), whose rarest bytes, a Cyrillic capital's and a colon, stand in every
// paragraph of the page. In such text every byte that continues a small Cyrillic letter is
// common, which is what the search's choice of bytes to look for has to cope with.
void FindOnRussianPage(benchmark::State& state) {
    const std::string title = "<title>Наша студия: страница</title>";
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Наш архив: страница</title>\n</head>\n<body>\n<h1>Страница 1</h1>\n";
    for (int i = 0; i < 220; ++i) {
        page += "<p>Абзац " + std::to_string(i) +
                ": текст страницы, общий для всех страниц шаблона.</p>\n";
    }
    if (state.range(0) == 1) {
        page += title + "\n";
    }
    page += "</body>\n</html>\n";
    const SubstringFinder finder(
        state.range(0) == 2 ? "<p>Абзац 7: текст страницы, общий для всех страниц сайта.</p>"
                            : title);
    for (auto _ : state) {
        benchmark::DoNotOptimize(finder.Find(page, 0));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(FindOnRussianPage)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
