#pragma once

#include "MatchPass.h"

#include <cstddef>
#include <vector>

// Where the old content of a page changed, once several edits have been made one after the
// other, each at places of the text the ones before it left. Followed edit by edit, it gives
// the spans of the old content that were replaced and where their new text stands in the final
// content, so that a diff can be shown of all the edits at once.
class ChangedSpans {
  public:
    struct Span {
        std::size_t oldPosition;
        std::size_t oldLength;
        std::size_t newPosition;
        std::size_t newLength;
    };

    explicit ChangedSpans(std::size_t oldLength);

    // One edit's replacements, ascending and not overlapping, at places of the text as the
    // edits before left it.
    void Replace(const std::vector<ReplacementMade>& replacements);

    // The replaced spans, in order; none overlap or touch.
    std::vector<Span> Spans() const;

  private:
    // The current text, piece by piece: a run of the old content's bytes, or new bytes.
    struct Piece {
        bool old;
        std::size_t oldPosition;  // for a run of old bytes
        std::size_t length;
    };

    std::size_t m_oldLength;
    std::vector<Piece> m_pieces;
};
