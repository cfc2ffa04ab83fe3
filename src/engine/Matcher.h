#pragma once

#include "MatchRefusal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The bytes of a text a matcher is shown at a time: the whole text, or, for a page read in
// chunks, a window of it that starts at `base` and may stop short of its end.
struct TextWindow {
    std::string_view bytes;
    std::uint64_t base = 0;  // where `bytes` starts in the text
    bool endsText = true;    // nothing follows `bytes`
    bool StartsText() const { return base == 0; }
};

// Finds one edit's occurrences in a text and makes the replacement of each. The pass asks it
// for the next event from a place on; positions are in the window it is shown.
class Matcher {
  public:
    enum class Event {
        Found,           // an occurrence at [position, position + length)
        MetReplacement,  // a place already reading as the replacement, [position, position +
                         // length): it ends a first-found pass, and an all-found pass searches
                         // on after it
        NotFound,        // nothing from the place on to the end of the text
        NeedMore,        // the window cannot tell: the bytes from `position` on are to be kept
                         // and more read after them (never when the window ends the text)
        LeftAsIs,        // the page is to be left as it is, for `refusal`
    };
    struct Step {
        Event event = Event::NotFound;
        std::size_t position = 0;
        std::size_t length = 0;
        MatchRefusal refusal = MatchRefusal::MatchFailed;
    };

    virtual ~Matcher() = default;
    // A matcher of its own for another thread, prepared alike and remembering nothing.
    virtual std::unique_ptr<Matcher> Clone() const = 0;

    // A new text starts: whatever is remembered of the last one goes (and a budget per page
    // starts afresh).
    virtual void StartText() = 0;
    // The text just passed starts again, to be passed the same way (a streamed page is passed
    // once to decide and once to write): as StartText, but what was judged within the budget
    // the first time is not refused the second time for the time it takes.
    virtual void StartTextAgain() { StartText(); }
    // The next event at or after `from` in `window`. Successive calls over one text come with
    // growing places; a window moved on keeps the bytes from the place the last NeedMore asked
    // for.
    virtual Step Next(const TextWindow& window, std::size_t from) = 0;
    // Appends the replacement of the occurrence the last Next found to `out`; `window` is the
    // one it was found in.
    virtual void AppendReplacement(const TextWindow& window, std::string& out) = 0;

    // The most bytes before a place that the matcher may look back at (a lookbehind, a word's
    // edge), which a window moved on keeps.
    virtual std::size_t LooksBack() const { return 0; }
    // Whether the replacement is one fixed text, as long whatever it replaces.
    virtual bool FixedReplacement() const { return true; }
};

// A matcher as a value: copies are matchers of their own (Clone).
class EditMatcher {
  public:
    explicit EditMatcher(std::unique_ptr<Matcher> matcher) : m_matcher(std::move(matcher)) {}
    EditMatcher(const EditMatcher& other) : m_matcher(other.m_matcher->Clone()) {}
    EditMatcher& operator=(const EditMatcher& other) {
        m_matcher = other.m_matcher->Clone();
        return *this;
    }
    EditMatcher(EditMatcher&&) noexcept = default;
    EditMatcher& operator=(EditMatcher&&) noexcept = default;

    Matcher& operator*() const { return *m_matcher; }
    Matcher* operator->() const { return m_matcher.get(); }

  private:
    std::unique_ptr<Matcher> m_matcher;
};
