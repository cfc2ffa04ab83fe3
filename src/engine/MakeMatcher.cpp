#include "MakeMatcher.h"

#include "LiteralMatcher.h"

#include <memory>

std::variant<EditMatcher, MatcherError> MakeMatcher(std::string_view find, std::string_view replace,
                                                    const MatchOptions& options,
                                                    const MatchBudget& /*budget*/) {
    if (options.IsPlainLiteral()) {
        return EditMatcher(std::make_unique<LiteralMatcher>(find, replace));
    }
    return MatcherError{"Этот способ поиска ещё не поддерживается.", 0, false};
}
