#pragma once

#include "CString.h"

#include <sys/types.h>
#include <optional>
#include <string_view>
#include <vector>

// The record a backup keeps of every file a run rewrote, one line per file, after a first line
// that marks the folder as a backup:
//
//     vantrel-backup 1
//     <listed path> <written path> <permission bits> <SHA-256 before> <SHA-256 after>
//
// Paths are written with "%" and every byte up to the blank, and DEL, as "%" and two hexadecimal
// digits, so that a path with blanks or line breaks stays one field; other bytes, Cyrillic
// letters among them, stay as they are. A run appends its lines as it goes; a line cut short by
// a run killed while writing it has no line break and is not taken.
struct BackupRecord {
    CString listedPath;   // as the file list gives it
    CString writtenPath;  // the file actually rewritten, all links followed
    mode_t permissions = 0;
    CString oldHash;
    CString newHash;
};

inline constexpr std::string_view kBackupManifestName = "manifest";
inline constexpr std::string_view kBackupContentFolder = "content";
inline constexpr std::string_view kBackupManifestHeader = "vantrel-backup 1\n";

CString FormatBackupRecord(const BackupRecord& record);

// The records of a manifest, in the order written. Nothing when it does not begin with the
// header; `badLines` counts lines that are not records.
std::optional<std::vector<BackupRecord>> ParseBackupManifest(std::string_view manifest,
                                                             std::size_t& badLines);

// Whether a name is one that a backup gives a saved content: its SHA-256 in hexadecimal.
bool IsContentName(std::string_view name);
