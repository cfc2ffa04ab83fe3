#pragma once

#include "CString.h"
#include "EditSequence.h"
#include "FileList.h"
#include "MatchBudget.h"
#include "OccurrenceGuard.h"
#include "PassOutcome.h"
#include "ReplaceMode.h"
#include "StreamedPage.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// What a run is asked to do: the text to find, the text to put in its place, and whether the
// first occurrence in each file or every one is replaced.
struct RunRequest {
    CString find;
    CString replace;
    ReplaceMode mode = ReplaceMode::FirstFound;
    // The files to work on, in order, when the caller has read its list already; with none, the
    // run reads List.txt.
    std::optional<FileList> entries = {};
    // Edits made after the first pair, in order, each on the result of those before; their
    // texts are not empty.
    std::vector<Edit> moreEdits = {};
    // The counts of occurrences every edit must find in a page for it to be edited at all.
    std::optional<OccurrenceGuard> guard = {};

    // Asked between pages, where every page is old or new: true stops the run there, once the
    // pages done have their lines. None for a run that cannot be stopped, as the window's.
    std::function<bool()> stopRequested = {};

    // How many helpers read the next pages ahead of the search; with none given, as many as
    // suit this machine (ListReadAhead). Only where the calls on files may come from several
    // threads, and never in a preview.
    std::optional<unsigned> readingHelpers = {};
    // The room a file system keeps free of the new versions the helpers write ahead: where less
    // is free they write none, so that what they hold never takes the room that another step
    // of the run needs. With none given, 256 MB.
    std::optional<std::uint64_t> roomLeftByVersionsAhead = {};
    // When a page is streamed, in what chunks, and the most of one held whole (StreamingSizes).
    StreamingSizes sizes = {};
    // How the first pair's text to find is matched.
    MatchOptions options = {};
    // What a pattern may spend on one page.
    MatchBudget budget = {};

    // Every edit of the run, the first pair first.
    std::vector<Edit> Edits() const {
        std::vector<Edit> edits{{find, replace, options}};
        edits.insert(edits.end(), moreEdits.begin(), moreEdits.end());
        return edits;
    }
};

// What a sink says of the log it was handed: taken, or it cannot be written. A sink reports a
// failure of its log as this value, never by raising: the run then stops before it changes
// another file, and names every rewritten file whose line may be lost.
struct LogStatus {
    int error = 0;           // 0 when taken; else why not, as an error number
    std::string_view where;  // where the log goes, for the message: a fixed text of the sink's

    bool Taken() const { return error == 0; }
};

// Where a run reports what it does, as it does it; the run knows nothing else of whoever shows
// it. The main window shows the events in its log box, bar and boxes; the batch tool writes
// them to its standard output and standard error. Events come in this order: busy on; then a
// missing text, or a new log with its lines, progress and the end; a stop may cut that short;
// busy off, at every way out.
class RunSink {
  public:
    enum class StopCause {
        File,    // a file could not be read or rewritten
        Memory,  // memory ran out
        Log,     // the log could not be written
    };

    virtual ~RunSink() = default;

    // The run starts (true) or is over (false), however it ended.
    virtual void OnBusy(bool busy) = 0;
    // A text is empty, or cannot be matched as asked (a pattern that does not compile, with
    // where): the run tells the user and touches nothing.
    virtual void OnMissingText(std::string_view message) = 0;
    // The log starts afresh: whatever an earlier run wrote goes.
    virtual void OnLogStarted() = 0;
    // Text added to the end of the log: whole lines, each with its line break, or the end line.
    // A sink may hold it back until OnLinesComplete.
    [[nodiscard]] virtual LogStatus OnLogAppended(std::string_view text) = 0;
    // The lines so far are all there is for a while (the run works on a group of files): a sink
    // that gathers lines to put them out together puts them out now. A failure here tells that
    // any line taken since the last call may be lost.
    [[nodiscard]] virtual LogStatus OnLinesComplete() { return {}; }
    // A warning beside the log, with its line break: the run goes on (a folder whose file system
    // cannot flush it, say).
    virtual void OnWarning(std::string_view /*text*/) {}
    // The run waits for the disk to make a commit last; called again and again until it is
    // done, a fraction of a paint tick apart, so that a sink that shows the run can paint
    // meanwhile. Nothing of the run may be changed from here.
    virtual void OnWaiting() {}
    // A listed file is done, with this outcome; its log line came just before. For whoever
    // counts what a run did.
    virtual void OnFileDone(PassOutcome /*outcome*/) {}
    // The share of the listed files done so far, in percent.
    virtual void OnProgress(int percent) = 0;
    // The run has written its end line.
    virtual void OnEnd() = 0;
    // A file, memory or log error stopped the run; `message` names the cause and the file, and
    // for a log, on a line each, every rewritten file whose line may be lost.
    virtual void OnStopped(std::string_view message, StopCause cause) = 0;
};
