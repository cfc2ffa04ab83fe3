#pragma once

#include "CString.h"
#include "FileIo.h"

#include <string_view>

// Puts new content into an existing file so that, whatever fails and whenever the process dies,
// the file holds either all of its old content or all of its new content, never a mix or a
// stub.
//
// The usual way writes the new content to a fresh temporary file in the file's own folder,
// gives it the file's permission bits, owner and group, flushes it to disk and renames it over
// the file. A symbolic link is followed to the file it finally names, which is replaced; the
// link stays. A file with several hard links cannot be replaced by a rename without parting its
// names, so it is rewritten in place instead, with its old content first saved and flushed
// beside it, and put back from there if the in-place write fails.
//
// Failures raise CFileException naming `listedPath`, the name the user knows the file by. No
// temporary file is left behind, except the saved copy after a failed restore, which the
// message names. A process killed in the moment between naming the new version and renaming it
// over the file leaves that whole version beside it as `.NAME.vantrel-new`; the next rewrite of
// the file clears it. Anything else found under that name is left alone and stops the rewrite.
void RewriteFile(const CString& listedPath, std::string_view newContent,
                 std::string_view oldContent, FileIo& io);

// Writes a whole file, making it when it does not exist and replacing it when it does, with the
// same guarantee and by the same means as RewriteFile: a reader sees either no file or the old
// one, or else all of the new content. A file made anew gets the mode any new file gets in its
// folder (0666 less the creation mask); an existing one keeps its permission bits, owner and
// links. Failures, a folder standing where the file should be among them, raise CFileException
// naming `path`.
void WriteWholeFile(const CString& path, std::string_view content, FileIo& io);
