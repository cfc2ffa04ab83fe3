// vantrel-batch: the replacement run of the window, from the command line.

#include <unistd.h>

#include <cstdio>

#include "BatchOptions.h"
#include "ConsoleWindow.h"
#include "FileIo.h"
#include "ReplacementRun.h"

namespace {

enum ExitStatus { kRunEnded = 0, kRunStopped = 1, kBadUsage = 2 };

}  // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed = ParseBatchOptions(argc, argv);
    if (!parsed.options) {
        std::fprintf(stderr, "vantrel-batch: %s\nПодробнее: vantrel-batch --help\n",
                     parsed.error.c_str());
        return kBadUsage;
    }
    const BatchOptions& options = *parsed.options;
    if (options.action == BatchOptions::Action::Help) {
        std::fputs(BatchUsage().c_str(), stdout);
        return kRunEnded;
    }
    if (options.action == BatchOptions::Action::Version) {
        std::printf("vantrel-batch %s\n", VANTREL_VERSION_TEXT);
        return kRunEnded;
    }

    ConsoleWindow window(stdout, stderr, ::isatty(STDERR_FILENO) == 1);
    window.m_strFind = options.find;
    window.m_strReplace = options.replace;
    window.m_bReplaceAll = options.replaceAll ? 1 : 0;
    FileIo io;
    switch (RunReplacement(window, io)) {
        case RunEnd::Completed:
            return kRunEnded;
        case RunEnd::MissingText:
            return kBadUsage;
        case RunEnd::Stopped:
            return kRunStopped;
    }
    return kRunStopped;
}
