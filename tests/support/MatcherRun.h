#pragma once

#include "Matcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

// What a text becomes when a matcher is driven over it as the pass drives one.
struct MatcherRun {
    std::string text;  // the text as it ends: unchanged when nothing was replaced or it is refused
    std::size_t replaced = 0;
    std::size_t met = 0;
    std::optional<MatchRefusal> refusal;
    bool operator==(const MatcherRun&) const = default;
};

inline void PrintTo(const MatcherRun& run, std::ostream* out) {
    *out << '"';
    for (const char byte : run.text) {
        const auto code = static_cast<unsigned char>(byte);
        if (code == '\r') {
            *out << "\\r";
        } else if (code == '\n') {
            *out << "\\n";
        } else if (code < 0x20 || code == 0x7f) {
            *out << "\\x"
                 << "0123456789abcdef"[code >> 4] << "0123456789abcdef"[code & 15];
        } else {
            *out << byte;
        }
    }
    *out << "\" replaced " << run.replaced << ", met " << run.met;
    if (run.refusal) {
        *out << ", left as it is (" << static_cast<int>(*run.refusal) << ")";
    }
}

// Drives `matcher` over `text`, every occurrence (`all`) or the first, in windows of the text
// read `piece` bytes at a time (0: the whole text in one window): a window keeps the bytes from
// the place a NeedMore names and LooksBack() bytes before it, as the pass does. `again` starts
// the text as one passed a second time. A step the pass could not take is thrown.
inline MatcherRun RunMatcher(Matcher& matcher, std::string_view text, bool all,
                             std::size_t piece = 0, bool again = false) {
    if (again) {
        matcher.StartTextAgain();
    } else {
        matcher.StartText();
    }
    MatcherRun run;
    std::string out;
    std::string held;
    std::uint64_t base = 0;
    std::size_t read = 0;
    auto readMore = [&] {
        const std::size_t count =
            piece == 0 ? text.size() - read : std::min(piece, text.size() - read);
        held.append(text.substr(read, count));
        read += count;
    };
    readMore();
    std::size_t copied = 0;  // the text before this is in `out`
    std::size_t from = 0;
    for (std::size_t steps = 0;; ++steps) {
        if (steps > 8 * text.size() + 64) {
            throw std::logic_error("the matcher makes no progress");
        }
        const TextWindow window{held, base, read == text.size()};
        const Matcher::Step step = matcher.Next(window, from);
        const bool placed = step.event == Matcher::Event::Found ||
                            step.event == Matcher::Event::MetReplacement ||
                            step.event == Matcher::Event::NeedMore;
        if (placed && (step.position < from || step.position + step.length > held.size())) {
            throw std::logic_error("a step outside the window or before the place asked");
        }
        const auto at = static_cast<std::size_t>(base) + step.position;
        switch (step.event) {
            case Matcher::Event::Found:
                out.append(text.substr(copied, at - copied));
                matcher.AppendReplacement(window, out);
                copied = at + step.length;
                ++run.replaced;
                from = step.position + step.length;
                if (!all) {
                    out.append(text.substr(copied));
                    run.text = out;
                    return run;
                }
                break;
            case Matcher::Event::MetReplacement:
                ++run.met;
                if (!all) {
                    run.text = text;
                    return run;
                }
                from = step.position + step.length;
                break;
            case Matcher::Event::NotFound:
                out.append(text.substr(copied));
                run.text = run.replaced > 0 ? out : std::string(text);
                return run;
            case Matcher::Event::NeedMore: {
                if (window.endsText) {
                    throw std::logic_error("NeedMore in a window that ends the text");
                }
                const std::size_t back = matcher.LooksBack();
                const std::size_t keep = step.position >= back ? step.position - back : 0;
                held.erase(0, keep);
                base += keep;
                from = step.position - keep;
                readMore();
                break;
            }
            case Matcher::Event::LeftAsIs:
                run.text = text;
                run.replaced = 0;
                run.met = 0;
                run.refusal = step.refusal;
                return run;
        }
    }
}
