#pragma once

#include "FileIo.h"
#include "PageCommitter.h"
#include "ReplacementPass.h"
#include "RunSink.h"

// How a run ended.
enum class RunEnd {
    Completed,    // every entry was processed and the end line written
    MissingText,  // a text was empty, or cannot be matched as asked; the user was told and
                  // nothing was touched
    Stopped,      // a file, memory or log error stopped the run; the user was told
    Interrupted,  // the request's stopRequested said stop: the pages done have their lines, no end
                  // line follows
};

// The whole work of the start button: checks the two texts, reads the file list, runs the pass
// over every listed file in order, and logs one line per file while the progress moves with
// the share of files opened; ends with the end line. A file's line comes once the file is
// durably rewritten, with its group, and no line comes before the line of a file listed earlier.
// A file or memory error stops the run where it happens: the sink is told, the lines so far stay,
// no end line follows. A log the sink cannot write stops the run before another file changes,
// and the stop names every file rewritten whose line may be lost. Everything it does is reported
// to the sink.
RunEnd RunReplacement(const RunRequest& request, FileIo& io, RunSink& sink,
                      PassObserver* observer = nullptr);

// The same run, its pages made to last by `committer` in place of a group of the run's own.
RunEnd RunReplacement(const RunRequest& request, FileIo& io, RunSink& sink, PassObserver* observer,
                      PageCommitter& committer);
