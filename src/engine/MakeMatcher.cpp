#include "MakeMatcher.h"

#include "LiteralMatcher.h"
#include "LiteralVariantMatcher.h"
#include "PatternMatcher.h"

#include <memory>

std::variant<EditMatcher, MatcherError> MakeMatcher(std::string_view find, std::string_view replace,
                                                    const MatchOptions& options,
                                                    const MatchBudget& budget) {
    if (options.IsPlainLiteral()) {
        return EditMatcher(std::make_unique<LiteralMatcher>(find, replace));
    }
    PatternSettings settings;
    settings.utf = options.codePage.empty();
    if (!settings.utf) {
        return MatcherError{"Этот способ поиска в кодовой странице ещё не поддерживается.", 0,
                            false};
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
