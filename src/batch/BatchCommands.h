#pragma once

#include "BatchOptions.h"
#include "FileIo.h"

#include <cstdio>

// The batch tool's commands, each returning the program's exit status.
//
// How the tool's parts report failure, one way for each kind: a step of the tool's own that may
// be refused (reading the options, an encoding, a backup folder) gives nothing and says why in
// an `error` text; the calls on the system (FileIo, DirectoryReader) give the error number, as
// the system does; a file that fails during a run raises CFileException, which stops the run.
enum ExitStatus { kRunEnded = 0, kRunStopped = 1, kBadUsage = 2 };

// Where a command writes: the log or the result, and the messages; whether a progress bar is
// drawn on the messages' stream.
struct Console {
    std::FILE* out;
    std::FILE* err;
    bool drawProgress;
};

// A replacement run over List.txt, with the extras the options ask for. Pages are read and
// written through `pageIo`; a backup keeps its own files through calls of its own, `backupIo`
// where given.
int RunReplaceCommand(const BatchOptions& options, const Console& console, FileIo& pageIo);
int RunReplaceCommand(const BatchOptions& options, const Console& console, FileIo& pageIo,
                      FileIo& backupIo);

// `list`: writes the list of the files found to standard output or, atomically, to the file
// named; names each path left out by choice (--verbose), or ends with a line that counts them.
// 1 when anything could not be read or listed as it stands, or the list could not be written;
// what is left out by choice is no failure.
int RunListCommand(const BatchOptions& options, const Console& console, DirectoryReader& reader,
                   FileIo& io);

// `restore`: 0 when every recorded file was restored, 1 otherwise.
int RunRestoreCommand(const BatchOptions& options, const Console& console, FileIo& io);
