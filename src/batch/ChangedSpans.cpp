#include "ChangedSpans.h"

#include <algorithm>

ChangedSpans::ChangedSpans(std::size_t oldLength) : m_oldLength(oldLength) {
    if (oldLength > 0) {
        m_pieces.push_back({true, 0, oldLength});
    }
}

void ChangedSpans::Replace(const std::vector<ReplacementMade>& replacements) {
    std::vector<Piece> pieces;
    const auto addNew = [&pieces](std::size_t length) {
        if (!pieces.empty() && !pieces.back().old) {
            pieces.back().length += length;
        } else {
            pieces.push_back({false, 0, length});
        }
    };
    // Copies the bytes of the current text from `at` (within piece `index`, which starts at
    // `start`) up to `end`, or drops them.
    std::size_t index = 0;
    std::size_t start = 0;  // where m_pieces[index] starts in the current text
    std::size_t at = 0;
    const auto take = [&](std::size_t end, bool keep) {
        while (at < end && index < m_pieces.size()) {
            const Piece& piece = m_pieces[index];
            const std::size_t pieceEnd = start + piece.length;
            const std::size_t upTo = std::min(end, pieceEnd);
            if (keep && piece.old) {
                pieces.push_back({true, piece.oldPosition + (at - start), upTo - at});
            } else if (keep) {
                addNew(upTo - at);
            }
            at = upTo;
            if (at == pieceEnd) {
                start = pieceEnd;
                ++index;
            }
        }
    };
    for (const ReplacementMade& made : replacements) {
        take(made.position, true);
        take(made.position + made.length, false);
        addNew(made.newLength);
    }
    take(static_cast<std::size_t>(-1), true);
    m_pieces = std::move(pieces);
}

std::vector<ChangedSpans::Span> ChangedSpans::Spans() const {
    std::vector<Span> spans;
    std::size_t oldAt = 0;  // the old content's bytes before this are accounted for
    std::size_t newAt = 0;
    std::size_t newLength = 0;  // new bytes since the last run of old ones
    for (const Piece& piece : m_pieces) {
        if (!piece.old) {
            newLength += piece.length;
            newAt += piece.length;
            continue;
        }
        if (piece.oldPosition > oldAt || newLength > 0) {
            spans.push_back({oldAt, piece.oldPosition - oldAt, newAt - newLength, newLength});
        }
        oldAt = piece.oldPosition + piece.length;
        newAt += piece.length;
        newLength = 0;
    }
    if (oldAt < m_oldLength || newLength > 0) {
        spans.push_back({oldAt, m_oldLength - oldAt, newAt - newLength, newLength});
    }
    return spans;
}
