#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "SharedFd.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

// The folders a run's pages stand in, by the list's spelling of them. Each is opened by the walk
// that first found it and kept open for the pages after it, so that a page costs no walk and no
// descriptor of its own for its folder; and each is listed once, for the saved copies that a run
// which died there left, so that a page with none beside it costs no look for one. The run's
// reading helpers open pages through it while the run looks at others: every call is safe from
// several threads at once.
class PageFolders {
  public:
    explicit PageFolders(FileIo& io);

    // How many folders a run keeps open at most, each with its descriptor.
    static std::size_t MostKept();

    // The folder the list spells so, as its walk found it, or nothing when none is kept.
    SharedFd Find(const CString& spelling);
    // Keeps `folder`, found by a walk along `spelling`, unless one found so is kept already, and
    // returns the one kept; the folder used longest ago gives way when many are kept, so that
    // the run holds few descriptors however many folders it meets.
    SharedFd Keep(const CString& spelling, SharedFd folder);

    // Whether a saved copy of the page may stand beside it, so that it must be looked for. False
    // only where the page was opened in a kept folder, that folder's listing holds no copy of
    // the page's name, and the run has not `written` to this very file before: a rewrite in
    // place keeps the file, and may have left its copy behind.
    bool MayHaveSavedCopy(const CheckedFile& page, bool written);

  private:
    struct Folder {
        SharedFd fd;
        bool listed = false;
        std::optional<std::unordered_set<CString>> copies;  // none when it could not be listed
        std::uint64_t lastUse = 0;
    };

    // The names of the saved copies in the folder, or nothing when it cannot be listed.
    std::optional<std::unordered_set<CString>> SavedCopiesIn(int folder);

    FileIo& m_io;
    std::size_t m_mostFolders;
    std::mutex m_lock;
    std::unordered_map<CString, Folder> m_folders;
    std::uint64_t m_uses = 0;
};
