// Runs the pass on arbitrary texts to find, replacements, file texts and modes: it must never
// crash, and must end exactly as the step-by-step reference does, with the same outcome, the same
// final text and the same number of replacements. It also holds the pass to what it tells its
// observer (each reported position holds an occurrence, left to right, without overlap), and
// runs one search object over two texts in turn, as a run does over its files, so that nothing
// of one text may leak into the next.

#include "PassInput.h"
#include "StepByStepPass.h"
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

void CheckOneText(const PassInput& input, ReplacementSearch& search, std::string_view text) {
    std::vector<std::size_t> positions;
    std::string replaced;
    const TransformResult result =
        TransformText(text, search, input.replacement, input.mode, replaced,
                      [&positions](std::size_t position) { positions.push_back(position); });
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<PassInput> input = SplitPassInput(data, size);
    if (!input) {
        return -1;  // not a case: keep it out of the corpus
    }
    ReplacementSearch search(input->find, input->replacement);
    CheckOneText(*input, search, input->text);
    CheckOneText(*input, search, input->text.substr(input->text.size() / 2));
    return 0;
}
