// Applies the matcher of an edit to texts, as the pass would over a whole page in memory, for
// the reference tests to compare with an independent engine.
//
//   matcher_driver [--regex] [--ignore-case] [--word] [--line-breaks any|exact] CASES.json
//
// CASES.json holds an array of {"find", "replace", "text"}; the driver prints an array with, for
// each case, {"first", "all"}: the text after a first-found and an all-found pass, null where
// the page is left as it is ("refusal" then names why), or {"error"} with the matcher's error.
#include "MakeMatcher.h"
#include "MatcherRun.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

const char* RefusalName(MatchRefusal refusal) {
    switch (refusal) {
        case MatchRefusal::MixedLineBreaks:
            return "MixedLineBreaks";
        case MatchRefusal::OverBudget:
            return "OverBudget";
        case MatchRefusal::MatchTooLong:
            return "MatchTooLong";
        case MatchRefusal::MatchFailed:
            break;
    }
    return "MatchFailed";
}

nlohmann::json Passed(Matcher& matcher, std::string_view text, bool all, nlohmann::json& result) {
    const MatcherRun run = RunMatcher(matcher, text, all);
    if (run.refusal) {
        result["refusal"] = RefusalName(*run.refusal);
        return nullptr;
    }
    return run.text;
}

}  // namespace

int main(int argc, char** argv) {
    MatchOptions options;
    const char* cases = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--regex") {
            options.kind = MatchOptions::Kind::Pattern;
        } else if (argument == "--ignore-case") {
            options.ignoreCase = true;
        } else if (argument == "--word") {
            options.wholeWord = true;
        } else if (argument == "--line-breaks" && i + 1 < argc) {
            const std::string_view kind = argv[++i];
            options.lineBreaks =
                kind == "any" ? MatchOptions::LineBreaks::Any : MatchOptions::LineBreaks::Exact;
        } else {
            cases = argv[i];
        }
    }
    if (cases == nullptr) {
        std::cerr << "usage: matcher_driver [--regex] [--ignore-case] [--word] "
                     "[--line-breaks any|exact] CASES.json\n";
        return 2;
    }
    std::ifstream in(cases);
    const nlohmann::json input = nlohmann::json::parse(in);
    nlohmann::json output = nlohmann::json::array();
    for (const nlohmann::json& each : input) {
        const std::string find = each.at("find");
        const std::string replace = each.at("replace");
        const std::string text = each.at("text");
        nlohmann::json result;
        auto made = MakeMatcher(find, replace, options);
        if (const MatcherError* error = std::get_if<MatcherError>(&made)) {
            result["error"] = {{"message", error->message},
                               {"offset", error->offset},
                               {"inReplacement", error->inReplacement}};
        } else {
            Matcher& matcher = *std::get<EditMatcher>(made);
            result["first"] = Passed(matcher, text, false, result);
            result["all"] = Passed(matcher, text, true, result);
        }
        output.push_back(std::move(result));
    }
    std::cout << output.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}
