// vantrel-batch: the replacement run of the window, from the command line, with the file list
// built, a run previewed or undone, and pages in a legacy encoding reached.

#include "BatchCommands.h"
#include "BatchOptions.h"
#include "CMemoryException.h"
#include "DescriptorLimit.h"
#include "DirectoryReader.h"
#include "FileErrorText.h"
#include "FileIo.h"
#include "StopSignals.h"

#include <unistd.h>
#include <cstdio>

namespace {

// Two commits of the largest size, the folders kept open (an eighth) and the pages read ahead,
// with room to spare; the tool starts no other program.
constexpr std::size_t kDescriptorsWanted = 8192;

int RunTool(int argc, char** argv) {
    RaiseDescriptorLimit(kDescriptorsWanted);
    CString error;
    const std::optional<BatchOptions> parsed = ParseBatchOptions(argc, argv, error);
    if (!parsed) {
        std::fprintf(stderr, "vantrel-batch: %s\nПодробнее: vantrel-batch --help\n", error.c_str());
        return kBadUsage;
    }
    const BatchOptions& options = *parsed;
    const Console console{stdout, stderr, ::isatty(STDERR_FILENO) == 1};
    FileIo io;
    switch (options.action) {
        case BatchOptions::Action::Help:
            std::fputs(BatchUsage().c_str(), stdout);
            return kRunEnded;
        case BatchOptions::Action::Version:
            std::printf("vantrel-batch %s\n", VANTREL_VERSION_TEXT);
            return kRunEnded;
        case BatchOptions::Action::List: {
            DirectoryReader reader;
            return RunListCommand(options, console, reader, io);
        }
        case BatchOptions::Action::Restore:
            return RunRestoreCommand(options, console, io);
        case BatchOptions::Action::Run:
            return RunReplaceCommand(options, console, io);
    }
    return kRunStopped;
}

}  // namespace

// Memory that runs out anywhere ends the tool with its message and status 1, never an abort;
// the message is a constant, so telling it needs no memory.
int main(int argc, char** argv) {
    try {
        const int status = RunTool(argc, argv);
        // A run stopped by a signal has told what it did; the tool now ends by that signal, so
        // that whoever started it knows.
        std::fflush(stdout);
        std::fflush(stderr);
        stop_signals::EndByCaughtSignal();
        return status;
    } catch (const CMemoryException&) {
        std::fwrite(kMemoryErrorMessage.data(), 1, kMemoryErrorMessage.size(), stderr);
        std::fputc('\n', stderr);
        return kRunStopped;
    }
}
