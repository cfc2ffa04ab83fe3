#pragma once

#include "CString.h"
#include "FileIdentity.h"
#include "FileIo.h"
#include "FileList.h"
#include "ReplacementPass.h"

#include <sys/types.h>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

// The pages of a dry run. A run that meets a file a second time (listed twice, or under a second
// name) reads there what its first pass wrote; a dry run writes nothing, so this overlay keeps the
// content a pass would have written, in memory, by the file's device and inode, and hands it to
// the next pass over that file: the preview keeps the real run's outcomes. Only files the list
// names more than once are kept, so that a preview of a large site holds no more in memory than a
// run does.
class PreviewPages : public PageStore {
  public:
    explicit PreviewPages(FileIo& io) : m_io(io) {}

    // Finds the files that stand more than once among `paths`, the list of the run to come.
    void Expect(const FileList& paths);

    CString Load(CFile& file) override;
    bool Store(const CString& path, CFile& file, std::string_view newContent,
               std::string_view oldContent) override;
    // A page met once, whose new content no later pass reads.
    bool MayStream(const struct stat& status) const override {
        return !m_repeated.contains(IdentityOf(status));
    }

  private:
    FileIo& m_io;
    std::set<FileIdentity> m_repeated;
    std::map<FileIdentity, CString> m_contents;
};
