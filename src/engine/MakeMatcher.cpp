#include "MakeMatcher.h"

#include "CodePageLetters.h"
#include "LiteralMatcher.h"
#include "LiteralVariantMatcher.h"
#include "PatternMatcher.h"

#include <memory>
#include <optional>

std::variant<EditMatcher, MatcherError> MakeMatcher(std::string_view find, std::string_view replace,
                                                    const MatchOptions& asked,
                                                    const MatchBudget& budget) {
    MatchOptions options = asked;
    // Any line break matches any other only where a text holds one: without, a literal text is
    // found as it is, by the fastest finder, whatever its length.
    const auto hasLineBreak = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    if (options.kind == MatchOptions::Kind::Literal &&
        options.lineBreaks == MatchOptions::LineBreaks::Any && !hasLineBreak(find) &&
        !hasLineBreak(replace)) {
        options.lineBreaks = MatchOptions::LineBreaks::Exact;
    }
    if (options.IsPlainLiteral()) {
        return EditMatcher(std::make_unique<LiteralMatcher>(find, replace));
    }
    PatternSettings settings;
    settings.utf = options.codePage.empty();
    // A code page's pages are bytes, whose case, letters and words the code page's letters tell
    // (line breaks alone need none of them).
    const bool letters =
        options.kind == MatchOptions::Kind::Pattern || options.ignoreCase || options.wholeWord;
    if (!settings.utf && letters) {
        CString error;
        std::optional<CodePageLetters> codePage = CodePageLetters::Of(options.codePage, error);
        if (!codePage) {
            return MatcherError{std::move(error), 0, false};
        }
        auto kept = std::make_shared<const CodePageLetters>(std::move(*codePage));
        settings.tables = kept->Pcre2Tables();
        settings.tablesOwner = std::move(kept);
    }
    auto made =
        options.kind == MatchOptions::Kind::Pattern
            ? PatternMatcher::Make(find, replace, options, budget, std::move(settings))
            : LiteralVariantMatcher::Make(find, replace, options, budget, std::move(settings));
    if (MatcherError* error = std::get_if<MatcherError>(&made)) {
        return std::move(*error);
    }
    return EditMatcher(std::get<std::unique_ptr<Matcher>>(std::move(made)));
}
