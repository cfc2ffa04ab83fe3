// Runs every kind of match (patterns, and literal texts by case, by whole words or with any line
// break) over arbitrary texts: it must never crash, and the pass over a text read in chunks of a
// few bytes must end exactly as the pass over the whole text, with the same new text and the
// same replacements told, wherever the chunks end. A page one of the two passes leaves as it is
// for its budget is no case: the engine's steps are counted per call, and the calls differ. Nor,
// for a matcher that reads the page as UTF-8, is a text that is not UTF-8 held to the whole-text
// pass: where windows are cut among such bytes, PCRE2 may place empty matches and word edges
// otherwise than over the whole text (it is run, for crashes, all the same).
//
// The input is the pass target's (PassInput), its first byte read as flags: 1 every occurrence,
// 2 a pattern, 4 ignore case, 8 whole words, 16 any line break.

#include "MakeMatcher.h"
#include "MatchPass.h"
#include "PassInput.h"
#include "PcrePattern.h"
#include "TextInPieces.h"
#include "TextTransform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "matcher: %s\n", what);
    std::abort();
}

struct Told {
    std::vector<ReplacementMade> made;
    ReplacementObserver Observer() {
        return [this](const ReplacementMade& one) { made.push_back(one); };
    }
};

bool Same(const std::vector<ReplacementMade>& a, const std::vector<ReplacementMade>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].position != b[i].position || a[i].length != b[i].length ||
            a[i].newLength != b[i].newLength) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<PassInput> input = SplitPassInput(data, size);
    if (!input) {
        return -1;
    }
    const unsigned flags = data[0];
    MatchOptions options;
    options.kind = (flags & 2) != 0 ? MatchOptions::Kind::Pattern : MatchOptions::Kind::Literal;
    options.ignoreCase = (flags & 4) != 0;
    options.wholeWord = (flags & 8) != 0;
    options.lineBreaks =
        (flags & 16) != 0 ? MatchOptions::LineBreaks::Any : MatchOptions::LineBreaks::Exact;
    MatchBudget budget;
    budget.matchSteps = 100'000;
    budget.pageTime = std::chrono::milliseconds(100'000);
    auto made = MakeMatcher(input->find, input->replacement, options, budget);
    if (std::holds_alternative<MatcherError>(made)) {
        return 0;
    }
    EditMatcher& matcher = std::get<EditMatcher>(made);
    const std::string_view text = input->text;

    Told wholeTold;
    std::string whole;
    const TransformResult expected =
        TransformText(text, *matcher, input->mode, whole, wholeTold.Observer());
    if (expected.refusal == MatchRefusal::OverBudget) {
        return 0;
    }
    const bool readAsUtf8 =
        options.kind == MatchOptions::Kind::Pattern || options.ignoreCase || options.wholeWord;
    const bool heldToWhole = !readAsUtf8 || !FirstNonUtf8(text);
    for (const std::size_t chunk : {1, 2, 5, 13}) {
        EditMatcher pieces = matcher;
        MatchPass streamed(*pieces, input->mode, kMostHeldForMatch);
        TextInPieces reader(text, chunk / 2 + 1);
        TextInChunks source(reader, chunk);
        TextWritten sink(text);
        Told told;
        const TransformResult got = streamed.Write(source, sink, told.Observer());
        if (got.refusal == MatchRefusal::OverBudget || !heldToWhole) {
            continue;
        }
        if (got.outcome != expected.outcome || got.replacements != expected.replacements ||
            got.refusal != expected.refusal) {
            Fail("the chunked pass ends otherwise than the whole-text pass");
        }
        if (!expected.refusal &&
            (expected.replacements == 0 ? !sink.text.empty() : sink.text != whole)) {
            Fail("the chunked pass writes another text than the whole-text pass");
        }
        if (!expected.refusal && !Same(told.made, wholeTold.made)) {
            Fail("the chunked pass tells other replacements than the whole-text pass");
        }
    }
    return 0;
}
