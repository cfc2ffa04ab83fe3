/*
 * Searches a text through a sliding window and rewrites it into a sink piece by piece. Next runs
 * the search over the window and has MoveOn read more until an event is certain; Stop turns the
 * last event into an outcome. Scan halts at the first occurrence and leaves the window and that
 * step in place, so a Write that continues it must get the same source. Positions are offsets in
 * the whole text, and m_base is taken off to index the window.
 */
#include "StreamedTransform.h"

#include <algorithm>

StreamedTransform::StreamedTransform(std::string_view find, std::string_view replacement,
                                     ReplaceMode mode, std::size_t chunk)
    : m_search(find, replacement),
      m_replacement(replacement),
      m_mode(mode),
      m_findLength(find.size()),
      m_chunk(std::max<std::size_t>(chunk, 1)) {}

void StreamedTransform::Start() {
    m_window.clear();
    m_base = 0;
    m_windowEnds = false;
    m_from = 0;
    m_copiedUpTo = 0;
    m_replacements = 0;
    m_met = false;
    m_scanned = false;
    m_search.Reset();
}

void StreamedTransform::MoveOn(Source& source, Sink* sink) {
    const std::uint64_t end = m_base + m_window.size();
    const std::uint64_t kept = 2 * m_findLength - 2;
    // An occurrence that Next puts off starts at or after this point. With a find text of 3 bytes
    // and a window ending at 10, Next takes one at 5 (5 + 5 <= 10) and puts off one at 6, and 10 -
    // 4 = 6 is kept.
    const std::uint64_t keep = std::max(m_from, end >= kept ? end - kept : 0);
    // Once the new text differs from the old, the bytes left behind go to it now.
    if (sink != nullptr && m_replacements > 0 && keep > m_copiedUpTo) {
        // This has to come before the erase: once a replacement is made, m_copiedUpTo never falls
        // behind m_base, and the subtraction relies on that.
        sink->Write(std::string_view(m_window).substr(m_copiedUpTo - m_base, keep - m_copiedUpTo));
        m_copiedUpTo = keep;
    }
    m_window.erase(0, keep - m_base);
    m_base = keep;
    m_from = keep;
    const std::size_t held = m_window.size();
    m_window.resize(held + m_chunk);
    std::size_t read = 0;
    // Only a read of 0 marks the end, so a text that ends exactly with a chunk is known to end
    // only at the next move.
    while (read < m_chunk) {
        const std::size_t got =
            source.ReadAt(m_base + held + read, m_window.data() + held + read, m_chunk - read);
        if (got == 0) {
            m_windowEnds = true;
            break;
        }
        read += got;
    }
    m_window.resize(held + read);
    m_search.Reset();  // what it remembers is a place in the window it last saw
}

StreamedTransform::Step StreamedTransform::Next(Source& source, Sink* sink) {
    using Event = ReplacementSearch::Event;
    for (;;) {
        const std::uint64_t end = m_base + m_window.size();
        // With nothing left in the window the search runs only at the end of the text, to give the
        // event that closes the pass; right after Start this leads to the first read.
        if (m_from < end || m_windowEnds) {
            const ReplacementSearch::Result step =
                m_search.Next(m_window, static_cast<std::size_t>(m_from - m_base), m_windowEnds);
            if (step.event == Event::MetReplacement) {
                m_met = true;
                if (m_mode == ReplaceMode::FirstFound) {
                    return {step.event, 0};
                }
                // Every occurrence means every one: the one replaced already stays, and the
                // search goes on after it.
                m_from = m_base + step.position + m_search.ReplacementLength();
                continue;
            }
            if (step.event == Event::Found) {
                const std::uint64_t at = m_base + step.position;
                if (m_windowEnds || at + 2 * m_findLength - 1 <= end) {
                    return {step.event, at};
                }
            } else if (m_windowEnds) {
                return {step.event, 0};
            }
        }
        MoveOn(source, sink);
    }
}

TransformResult StreamedTransform::Stop(Step step) {
    TransformResult result;
    result.replacements = m_replacements;
    // Next returns MetReplacement only in FirstFound mode, where Write asks for no event after its
    // one replacement, so this case never hides replacements made.
    result.outcome = step.event == ReplacementSearch::Event::MetReplacement
                         ? PassOutcome::NoReplacementNeeded
                     : m_replacements > 0 ? PassOutcome::FileProcessed
                     : m_met              ? PassOutcome::NoReplacementNeeded
                                          : PassOutcome::TextNotFound;
    return result;
}

TransformResult StreamedTransform::Scan(Source& source) {
    Start();
    const Step step = Next(source, nullptr);
    if (step.event != ReplacementSearch::Event::Found) {
        return Stop(step);
    }
    m_scanned = true;
    m_pending = step;
    return {PassOutcome::FileProcessed, 1};
}

TransformResult StreamedTransform::Write(Source& source, Sink& sink,
                                         const ReplacementObserver& observer) {
    if (!m_scanned) {
        if (const TransformResult scanned = Scan(source); scanned.replacements == 0) {
            return scanned;
        }
    }
    m_scanned = false;
    Step step = m_pending;
    // These bytes come from the old text, not the window, which may have moved past them while
    // Scan had no sink.
    sink.CopyOld(0, step.position, false);
    m_copiedUpTo = step.position;
    TransformResult result;
    for (;;) {
        const std::size_t before = static_cast<std::size_t>(step.position - m_copiedUpTo);
        sink.Write(std::string_view(m_window).substr(
            static_cast<std::size_t>(m_copiedUpTo - m_base), before));
        sink.Write(m_replacement);
        m_copiedUpTo = step.position + m_findLength;
        m_from = m_copiedUpTo;
        ++m_replacements;
        if (observer) {
            observer(static_cast<std::size_t>(step.position));
        }
        if (m_mode == ReplaceMode::FirstFound) {
            result = {PassOutcome::FileProcessed, m_replacements};
            break;
        }
        step = Next(source, &sink);
        if (step.event != ReplacementSearch::Event::Found) {
            result = Stop(step);
            break;
        }
    }
    sink.CopyOld(m_copiedUpTo, 0, true);
    return result;
}
