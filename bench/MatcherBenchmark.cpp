// What each kind of match costs on its own, without the pass around it: the matcher an edit
// gets from MakeMatcher, run over a whole page in a plain loop (the next event, and the
// replacement of each occurrence) on a 20 KB page laid out as bench/make_site.sh writes them,
// which holds the shared title (1) or lacks it (0). The plain literal is the mark the others are
// read against: case and patterns are to cost little more than it on pages as the program meets
// them. A kind that MakeMatcher refuses is reported as skipped, with its message.

#include "MakeMatcher.h"
#include "MatchOptions.h"
#include "Matcher.h"

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>
#include <variant>

namespace {

const char kTitle[] = "<title>Наша студия: страница</title>";
const char kNewTitle[] = "<title>Студия Вантрел: страница</title>";
// The pattern the benchmarks script sets against sed -E and perl: the title, keeping its end.
const char kPattern[] = "<title>Наша студия: ([^<]+)</title>";
const char kTemplate[] = "<title>Студия Вантрел: $1</title>";

std::string Page(bool withTitle) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += withTitle ? kTitle : "<title>Наш архив: страница</title>";
    page += "\n</head>\n<body>\n<h1>Страница 1</h1>\n";
    for (int i = 0; i < 220; ++i) {
        page += "<p>Абзац " + std::to_string(i) +
                ": текст страницы, общий для всех страниц шаблона.</p>\n";
    }
    return page + "</body>\n</html>\n";
}

// Every occurrence replaced, as an all-found pass does it over a page held whole.
std::size_t ReplaceAll(Matcher& matcher, std::string_view page, std::string& out) {
    const TextWindow window{.bytes = page};
    std::size_t from = 0;
    std::size_t copied = 0;
    std::size_t found = 0;
    out.clear();
    matcher.StartText();
    for (;;) {
        const Matcher::Step step = matcher.Next(window, from);
        if (step.event == Matcher::Event::Found) {
            out.append(page.substr(copied, step.position - copied));
            matcher.AppendReplacement(window, out);
            copied = step.position + step.length;
            ++found;
        } else if (step.event != Matcher::Event::MetReplacement) {
            break;
        }
        from = step.position + step.length;
    }
    out.append(page.substr(copied));
    return found;
}

void RunMatcher(benchmark::State& state, std::string_view find, std::string_view replace,
                const MatchOptions& options) {
    auto made = MakeMatcher(find, replace, options);
    if (const auto* error = std::get_if<MatcherError>(&made)) {
        state.SkipWithError(error->message.c_str());
        return;
    }
    Matcher& matcher = *std::get<EditMatcher>(made);
    const std::string page = Page(state.range(0) != 0);
    std::string out;
    // A matcher that finds what the page does not hold, or misses what it does, would be timed
    // doing the wrong work.
    if (ReplaceAll(matcher, page, out) != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the matcher does not find the title exactly where the page has it");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReplaceAll(matcher, page, out));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

void PlainLiteral(benchmark::State& state) {
    RunMatcher(state, kTitle, kNewTitle, {});
}
BENCHMARK(PlainLiteral)->Arg(0)->Arg(1);

void LiteralIgnoringCase(benchmark::State& state) {
    MatchOptions options;
    options.ignoreCase = true;
    RunMatcher(state, kTitle, kNewTitle, options);
}
BENCHMARK(LiteralIgnoringCase)->Arg(0)->Arg(1);

void PatternWithCapture(benchmark::State& state) {
    MatchOptions options;
    options.kind = MatchOptions::Kind::Pattern;
    RunMatcher(state, kPattern, kTemplate, options);
}
BENCHMARK(PatternWithCapture)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
