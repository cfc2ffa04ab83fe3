// Runs the pass on arbitrary texts to find, replacements, file texts and modes: it must never
// crash, and must end exactly as the step-by-step reference does, with the same outcome, the same
// final text and the same number of replacements. It also holds the pass to what it tells its
// observer (each reported position holds an occurrence, left to right, without overlap), and
// runs one search object over two texts in turn, as a run does over its files, so that nothing
// of one text may leak into the next. The pass over a text read in chunks of a few bytes must
// end exactly as the pass over the whole text, its observer told the same positions.

#include "LiteralMatcher.h"
#include "MatchBudget.h"
#include "MatchPass.h"
#include "PassInput.h"
#include "StepByStepPass.h"
#include "TextInPieces.h"
#include "TextTransform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const PassInput& input, std::string_view text, const char* what) {
    std::fprintf(stderr, "pass: %s\n  mode %s, find %zu bytes, replacement %zu bytes, text %zu\n",
                 what, input.mode == ReplaceMode::AllFound ? "all" : "first", input.find.size(),
                 input.replacement.size(), text.size());
    std::abort();
}

void CheckOneText(const PassInput& input, LiteralMatcher& matcher, std::string_view text) {
    std::vector<std::size_t> positions;
    std::string replaced;
    const TransformResult result = TransformText(
        text, matcher, input.mode, replaced,
        [&positions](const ReplacementMade& made) { positions.push_back(made.position); });
    const StepByStepResult expected =
        StepByStepPass(std::string(text), input.find, input.replacement, input.mode);

    if (result.outcome != expected.outcome) {
        Fail(input, text, "outcome differs from the step-by-step pass");
    }
    if (result.replacements != static_cast<std::size_t>(expected.rewrites)) {
        Fail(input, text, "number of replacements differs from the step-by-step pass");
    }
    if (result.replacements == 0 ? !replaced.empty() : replaced != expected.text) {
        Fail(input, text, "final text differs from the step-by-step pass");
    }
    if (positions.size() != result.replacements) {
        Fail(input, text, "observer saw another number of replacements");
    }
    const std::size_t n = input.find.size();
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (positions[k] > text.size() || text.substr(positions[k], n) != input.find ||
            (k > 0 && positions[k] < positions[k - 1] + n)) {
            Fail(input, text, "observer saw a position that holds no occurrence in order");
        }
    }
}

void CheckChunked(const PassInput& input, std::string_view text, std::size_t chunk) {
    LiteralMatcher matcher(input.find, input.replacement);
    std::vector<std::size_t> wholePositions;
    std::string whole;
    const TransformResult expected = TransformText(
        text, matcher, input.mode, whole,
        [&](const ReplacementMade& made) { wholePositions.push_back(made.position); });
    LiteralMatcher pieces(input.find, input.replacement);
    MatchPass streamed(pieces, input.mode, kMostHeldForMatch);
    TextInPieces reader(text, chunk / 2 + 1);
    TextInChunks source(reader, chunk);
    TextWritten sink(text);
    std::vector<std::size_t> positions;
    const TransformResult result = streamed.Write(
        source, sink, [&](const ReplacementMade& made) { positions.push_back(made.position); });
    if (result.outcome != expected.outcome || result.replacements != expected.replacements) {
        Fail(input, text, "the chunked pass ends otherwise than the whole-text pass");
    }
    if (expected.replacements == 0 ? !sink.text.empty() : sink.text != whole) {
        Fail(input, text, "the chunked pass writes another text than the whole-text pass");
    }
    if (positions != wholePositions) {
        Fail(input, text, "the chunked pass tells other positions than the whole-text pass");
    }
    // A scan, then a write that goes on from it, then one that starts over: the same text.
    TextWritten afterScan(text);
    TextWritten again(text);
    const TransformResult scanned = streamed.Scan(source);
    streamed.Write(source, afterScan);
    streamed.Write(source, again);
    if ((scanned.replacements == 0) != (expected.replacements == 0) ||
        afterScan.text != sink.text || again.text != sink.text) {
        Fail(input, text, "the chunked pass writes otherwise after a scan or a second time");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<PassInput> input = SplitPassInput(data, size);
    if (!input) {
        return -1;  // not a case: keep it out of the corpus
    }
    LiteralMatcher matcher(input->find, input->replacement);
    CheckOneText(*input, matcher, input->text);
    CheckOneText(*input, matcher, input->text.substr(input->text.size() / 2));
    for (const std::size_t chunk : {1, 3, 7}) {
        CheckChunked(*input, input->text, chunk);
    }
    return 0;
}
