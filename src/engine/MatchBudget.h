#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// What a pattern may spend on one page before the page is left as it is: the engine's steps in
// one match, its memory, and the time for the whole page, which grows with the page so that a
// large page is judged at a speed rather than a size. A hostile pattern over a page costs at
// most this, and the run goes on with the next page.
struct MatchBudget {
    std::uint32_t matchSteps = 10'000'000;
    std::size_t heapBytes = std::size_t{64} << 20;
    std::chrono::milliseconds pageTime{2000};
    std::chrono::milliseconds pageTimePerMegabyte{50};
};

// The most of a streamed page a pass holds at once for one match: a match that needs more leaves
// the page as it is.
constexpr std::size_t kMostHeldForMatch = std::size_t{64} << 20;
