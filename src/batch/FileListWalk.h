#pragma once

#include "DirectoryReader.h"
#include "FileListBuilder.h"
#include "FileListWork.h"
#include "IgnoreRules.h"
#include "SharedFd.h"

#include <cstddef>
#include <deque>
#include <vector>

// The walk of the folders given, by one thread: the folders, the ignore files in force, and the
// folders' work not yet told.
struct FileListBuilder::Walker {
    FileListBuilder& builder;
    const FileListRequest& request;
    Helpers& helpers;
    std::deque<FolderWork>& pending;
    Gathered& found;
    FoundFiles& result;
    IgnoreStack rules;
    // The path of the folder being walked from the folder of the outermost ignore file in
    // force, as the ignore files' patterns see it.
    CString below;
    CString scratch;

    void Top(const CString& top);
    void Folder(const SharedFd& folder, const CString& onDisk, const CString& listed);
    // The ignore files of a folder open as `folder`, whose names in paths begin at `base`.
    void ReadRules(int folder, const std::vector<DirectoryReader::Entry>& entries,
                   const CString& listed, std::size_t base, FolderWork& work);
    // The ignore files of the folders above the real path `top` up to the nearest that holds
    // .git, if one does; `below` becomes the path of `top` from there.
    void ReadRulesAbove(const CString& top);
    // The rules of the ignore file `name` in `folder` (-1: `name` is a path), named `shown`.
    void ReadRuleFile(int folder, const CString& name, const CString& shown, std::size_t base,
                      std::vector<Said>& said, bool& complete);
    void Warn(CString warning);
    // Tells the work at the front whose files are looked at, in order.
    void Collect();
};
