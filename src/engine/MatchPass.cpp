/*
 * Drives a matcher over a text shown through a moving window and turns its events into a new text
 * or a count. Scan, Write and CountAllFound share one search loop, Next, which moves the window on
 * until an event is certain. Places kept between calls are offsets in the whole text, while the
 * matcher works with offsets in the window, so the window's base is added or subtracted at each
 * crossing. Write takes up the occurrence Scan left pending, so source and matcher must stay
 * untouched between the two.
 */
#include "MatchPass.h"

#include <algorithm>

MatchPass::MatchPass(Matcher& matcher, ReplaceMode mode, std::size_t mostHeld)
    : m_matcher(matcher), m_mode(mode), m_mostHeld(mostHeld) {}

void MatchPass::Start(PassSource& source) {
    source.Rewind();
    // A text passed again is the one the matcher judged the first time.
    if (m_started) {
        m_matcher.StartTextAgain();
    } else {
        m_matcher.StartText();
        m_started = true;
    }
    m_from = 0;
    m_copiedUpTo = 0;
    m_sizeChange = 0;
    m_replacements = 0;
    m_met = false;
    m_scanned = false;
}

MatchPass::Step MatchPass::Next(PassSource& source, PassSink* sink, ReplaceMode mode) {
    using Event = Matcher::Event;
    for (;;) {
        const TextWindow window = source.Window();
        const std::uint64_t end = window.base + window.bytes.size();
        std::uint64_t keep = m_from;
        // At the end of the text the matcher is asked even with no bytes left, since NotFound has
        // to come from it; before that, an empty rest just moves the window on.
        if (m_from < end || window.endsText) {
            const Matcher::Step step =
                m_matcher.Next(window, static_cast<std::size_t>(m_from - window.base));
            const std::uint64_t at = window.base + step.position;
            if (step.event == Event::MetReplacement) {
                m_met = true;
                if (mode == ReplaceMode::FirstFound) {
                    return {step.event, at, step.length};
                }
                // Every occurrence means every one: the one replaced already stays, and the
                // search goes on after it.
                m_from = at + step.length;
                continue;
            }
            if (step.event != Event::NeedMore) {
                return {step.event, at, step.length, step.refusal};
            }
            // No more bytes can come, so going round again would never end; the text is refused
            // instead.
            if (window.endsText) {
                return {Event::LeftAsIs, 0, 0, MatchRefusal::MatchFailed};
            }
            keep = std::max(m_from, at);
        }
        m_from = keep;
        // The look-back is cut to what the window holds: with base 1000, keep 1010 and a look-back
        // of 50, keepFrom is 1000, not 960.
        const std::uint64_t keepFrom =
            keep - std::min<std::uint64_t>(m_matcher.LooksBack(), keep - window.base);
        if (end - keepFrom > m_mostHeld) {
            return {Event::LeftAsIs, 0, 0, MatchRefusal::MatchTooLong};
        }
        // Once the new text differs from the old, the bytes left behind go to it now.
        if (sink != nullptr && m_replacements > 0 && keepFrom > m_copiedUpTo) {
            sink->Write(window.bytes.substr(static_cast<std::size_t>(m_copiedUpTo - window.base),
                                            static_cast<std::size_t>(keepFrom - m_copiedUpTo)));
            m_copiedUpTo = keepFrom;
        }
        // In a writing pass keepFrom is by now at most m_copiedUpTo, so bytes still owed to the
        // sink stay in the window and Write's offsets from its base cannot go below zero.
        source.MoveOn(keepFrom);
    }
}

// A refusal drops the counts even when replacements were made before it.
TransformResult MatchPass::Stop(const Step& step) const {
    TransformResult result;
    if (step.event == Matcher::Event::LeftAsIs) {
        result.outcome = PassOutcome::MatchLeftAsIs;
        result.refusal = step.refusal;
        return result;
    }
    result.replacements = m_replacements;
    result.sizeChange = m_sizeChange;
    // A replacement made outranks a place met, so an all-found pass with both reports
    // FileProcessed.
    result.outcome = step.event == Matcher::Event::MetReplacement ? PassOutcome::NoReplacementNeeded
                     : m_replacements > 0                         ? PassOutcome::FileProcessed
                     : m_met                                      ? PassOutcome::NoReplacementNeeded
                                                                  : PassOutcome::TextNotFound;
    return result;
}

TransformResult MatchPass::Scan(PassSource& source) {
    Start(source);
    const Step step = Next(source, nullptr, m_mode);
    if (step.event != Matcher::Event::Found) {
        return Stop(step);
    }
    m_scanned = true;
    m_pending = step;
    TransformResult one;
    one.outcome = PassOutcome::FileProcessed;
    one.replacements = 1;
    return one;
}

TransformResult MatchPass::Write(PassSource& source, PassSink& sink,
                                 const ReplacementObserver& observer) {
    if (!m_scanned) {
        if (const TransformResult scanned = Scan(source); scanned.replacements == 0) {
            return scanned;
        }
    }
    m_scanned = false;
    Step step = m_pending;
    // The bytes before the first occurrence may have left the window already, so the sink is told
    // to copy them; the first Write in the loop below is then empty.
    sink.CopyOld(0, step.position, false);
    m_copiedUpTo = step.position;
    TransformResult result;
    for (;;) {
        // Next moves nothing after a Found, so this is still the window AppendReplacement needs.
        const TextWindow window = source.Window();
        sink.Write(window.bytes.substr(static_cast<std::size_t>(m_copiedUpTo - window.base),
                                       static_cast<std::size_t>(step.position - m_copiedUpTo)));
        std::size_t made = 0;
        if (std::string* direct = sink.Direct()) {
            const std::size_t before = direct->size();
            m_matcher.AppendReplacement(window, *direct);
            made = direct->size() - before;
        } else {
            m_replacement.clear();
            m_matcher.AppendReplacement(window, m_replacement);
            sink.Write(m_replacement);
            made = m_replacement.size();
        }
        // Both lengths are made signed first: 3 bytes in place of 5 must add -2, not wrap round.
        m_sizeChange += static_cast<std::int64_t>(made) - static_cast<std::int64_t>(step.length);
        m_copiedUpTo = step.position + step.length;
        m_from = m_copiedUpTo;
        ++m_replacements;
        if (observer) {
            observer({static_cast<std::size_t>(step.position), step.length, made});
        }
        if (m_mode == ReplaceMode::FirstFound) {
            result.outcome = PassOutcome::FileProcessed;
            result.replacements = m_replacements;
            result.sizeChange = m_sizeChange;
            break;
        }
        step = Next(source, &sink, m_mode);
        if (step.event != Matcher::Event::Found) {
            result = Stop(step);
            break;
        }
    }
    // After a refusal the sink is left without its tail.
    if (!result.refusal) {
        sink.CopyOld(m_copiedUpTo, 0, true);
    }
    return result;
}

TransformResult MatchPass::CountAllFound(PassSource& source) {
    Start(source);
    for (;;) {
        // Counts every occurrence even when the pass itself was made for the first only.
        const Step step = Next(source, nullptr, ReplaceMode::AllFound);
        if (step.event != Matcher::Event::Found) {
            return Stop(step);
        }
        ++m_replacements;
        m_from = step.position + step.length;
    }
}
