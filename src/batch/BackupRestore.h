#pragma once

#include "CString.h"
#include "FileIo.h"

#include <cstdio>

// Undoes the runs recorded in a backup folder (BackupStore.h), the latest rewrite first. A file
// is put back, atomically as a run rewrites it and with its recorded permission bits, only when
// it still holds exactly what the run wrote; one that has changed since, or is gone, is left
// alone and named on `err`, and so is a file of several names in a folder that someone who
// could not write the file may write (SeveralNamesRefusal). Each file is found once, at its
// recorded path, and everything after goes through the descriptors so found. A file that already
// holds its old content counts as restored. One line per recorded file: on `out` for a file
// restored, on `err` for one left alone. Returns whether every file was restored.
bool RestoreBackup(const CString& folder, FileIo& io, std::FILE* out, std::FILE* err);
