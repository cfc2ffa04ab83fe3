#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"

#include <string_view>

// Puts new content into an existing file so that, whatever fails and whenever the process dies,
// the file holds either all of its old content or all of its new content, never a mix or a
// stub; for a file rewritten in place, once RecoverOpenedFile has looked at it after a death.
//
// The file was found by one walk to it and its folder (OpenListedPage), and everything goes
// through their descriptors: a name or folder swapped meanwhile for a link cannot send the
// content, a mode or a rename to another file, and a page whose name no longer holds the file
// read is left as it is (ESTALE).
//
// The usual way writes the new content to a fresh temporary file in the file's own folder,
// gives it the file's permission bits, owner, group, ACL and extended attributes, flushes it to
// disk and renames it over the file. A symbolic link is followed to the file it finally names,
// which is replaced; the link stays. A file with several hard links cannot be replaced by a
// rename without parting its names, nor can one whose new version cannot be given all it has
// (its owner, say, when the process may not set it): such a file is rewritten in place instead,
// with its old content first saved and flushed beside it as `.NAME.vantrel-old`, and put back
// if the in-place write fails. A process killed during that write leaves the saved copy, which
// RecoverOpenedFile uses before the file is next read.
//
// Failures raise CFileException naming `listedPath`, the name the user knows the file by. No
// temporary file is left behind, except the saved copy after a failed restore, which the
// message names and RecoverOpenedFile uses. A process killed before the rename may leave the new
// version beside the file as `.NAME.vantrel-new` (whole where anonymous files are made, since it
// is named only just before the rename; possibly partly written elsewhere); the next rewrite of
// the file clears it. Anything else found under that name is left alone and told of
// (FileIo::Note), and the new version takes another name of the tool's own.
void RewriteOpenedFile(const CheckedFile& page, const CString& listedPath,
                       std::string_view newContent, std::string_view oldContent, FileIo& io);

// Finishes an in-place rewrite of the opened page that a killed process left: the page gets
// back its old content from the saved copy beside it, unless it already holds all the content
// being written, and the copy is removed; true when it was given its old content back, so that
// what was read of it before is stale. Does nothing when there is no saved copy. A saved copy
// beside it that the running user's run did not make for it is told of (FileIo::Note) and never
// used: CFileException with ENOTRECOVERABLE, the page to be left as it is; a copy that cannot be
// used raises CFileException naming `listedPath`, and the page is then not to be read.
bool RecoverOpenedFile(const CheckedFile& page, const CString& listedPath, FileIo& io);
