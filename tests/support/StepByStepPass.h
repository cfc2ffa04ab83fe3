#pragma once

#include "PassOutcome.h"
#include "ReplaceMode.h"

#include <string>
#include <string_view>

// The pass as a plain transcription of its step-by-step rules: search from s, walk each start
// position holding F's first byte, at every step of the walk first compare the next n bytes
// with R, then the byte with F; replace, count a rewrite, and in all-found mode search on right
// after the inserted text. Meeting R ends a first-found pass; an all-found pass leaves what reads
// as R and searches on right after it. Start positions run through the last byte of the text. Slow
// on purpose: it is the yardstick the engine's fast search is measured against.
struct StepByStepResult {
    PassOutcome outcome;
    std::string text;
    int rewrites = 0;
};

inline StepByStepResult StepByStepPass(std::string text, std::string_view find,
                                       std::string_view replacement, ReplaceMode mode) {
    const std::size_t n = find.size();
    std::size_t s = 0;
    bool replaced = false;
    bool met = false;
    int rewrites = 0;
    for (;;) {
        const std::size_t length = text.size();
        bool metReplacement = false;
        bool found = false;
        std::size_t at = 0;
        std::size_t metAt = 0;
        for (std::size_t i = s; i < length && !metReplacement && !found; ++i) {
            if (text[i] != find[0]) {
                continue;
            }
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t p = i + j;
                const std::string_view piece =
                    p < length ? std::string_view(text).substr(p, n) : std::string_view();
                if (piece == replacement) {
                    metReplacement = true;
                    metAt = p;
                    break;
                }
                if (p >= length || text[p] != find[j]) {
                    break;
                }
                if (j == n - 1) {
                    found = true;
                    at = i;
                    break;
                }
            }
        }
        if (metReplacement && mode == ReplaceMode::FirstFound) {
            return {PassOutcome::NoReplacementNeeded, text, rewrites};
        }
        if (metReplacement) {
            met = true;
            s = metAt + replacement.size();
            continue;
        }
        if (!found) {
            return {replaced ? PassOutcome::FileProcessed
                    : met    ? PassOutcome::NoReplacementNeeded
                             : PassOutcome::TextNotFound,
                    text, rewrites};
        }
        text.erase(at, n);
        text.insert(at, replacement);
        replaced = true;
        ++rewrites;
        if (mode == ReplaceMode::FirstFound) {
            return {PassOutcome::FileProcessed, text, rewrites};
        }
        s = at + replacement.size();
    }
}
