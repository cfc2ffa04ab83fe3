#pragma once

#include "CString.h"
#include "PassOutcome.h"
#include "ReplacementPass.h"
#include "RunSink.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

// The log of a run as the sink takes it: each file's line, waiting until every file listed
// before it that a group holds is committed, and what the sink said of it. A file's place is
// taken before its pass and its line made when the pass is done, so that putting lines out after
// a commit needs no memory. Once the sink fails, no line goes to it any more, and the files
// rewritten whose lines may be lost are kept, to be named when the run stops.
class RunLog {
  public:
    // `pagesPerCommit`: the most pages one commit renames, so that the files waiting for the
    // sink's word are kept without taking memory.
    RunLog(RunSink& sink, PassObserver* observer, std::size_t pagesPerCommit);

    // The files listed, for the progress.
    void SetTotal(std::uint64_t total) { m_total = total; }

    // Text of the run's own (its first and last lines), put out at once.
    void Append(std::string_view text);
    std::size_t Waiting() const { return m_lines.size(); }

    // Takes the place of the file about to be done, with room for its line.
    void Open(std::string_view path);
    // The file's pass failed: it has no line.
    void Drop() { m_lines.pop_back(); }
    // The file's pass is done. A file of the group waits for the group's commit, and any file
    // for those before it; `rewritten`: a file not of the group holds its new content now.
    // `ownLine`, when given, is the file's line in place of its outcome's.
    void Done(PassOutcome outcome, bool inGroup, bool rewritten, std::string_view ownLine = {});
    // A commit put the first `committed` of the group's files in place: their lines go out, with
    // every line before the first file that is not, and the sink is told they are complete.
    void Committed(std::size_t committed);
    // Tells the sink the lines so far are complete.
    void Complete();

    bool Failed() const { return m_failure.has_value(); }
    // The message of a stop by the log: the sink's failure, and each rewritten file whose line
    // may be lost on a line of its own.
    CString FailureMessage() const;

  private:
    struct Line {
        CString line;
        std::string_view path;  // in the run's list
        PassOutcome outcome{};
        bool inGroup = false;
        bool rewritten = false;
        bool done = false;
    };

    void Put(const Line& line);
    void Fail(LogStatus status);

    RunSink& m_sink;
    PassObserver* m_observer;
    std::uint64_t m_total = 1;
    std::uint64_t m_opened = 0;
    std::deque<Line> m_lines;
    // Files rewritten whose lines the sink took and has not yet said are complete; after a
    // failure, the files rewritten whose lines may be lost.
    std::vector<std::string_view> m_unconfirmed;
    std::optional<LogStatus> m_failure;
};
