#pragma once

// What one replacement pass reports for one listed file.
enum class PassOutcome {
    FileNotOpened,        // the file cannot be opened for reading and writing
    NoReplacementNeeded,  // the search met the replacement text and stopped there
    TextNotFound,         // no occurrence, no replacement
    FileProcessed,        // the replacements were made and written
    OccurrencesDiffer,    // an edit found more or fewer occurrences than the run's guard asks
    MatchLeftAsIs,        // an edit's matcher could not make its replacements whole (MatchRefusal)
};
