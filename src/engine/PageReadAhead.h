#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "EditSequence.h"
#include "FileBytes.h"
#include "FileIo.h"
#include "FileList.h"
#include "PageFolders.h"
#include "RecentChanges.h"
#include "UniqueFd.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A listed page as a reading helper found it before the run came to it: opened for reading and
// writing by one look, and read whole when it is small.
struct PageReadAhead {
    std::optional<CheckedFile> file;  // none when it could not be opened, for `openError`, or
                                      // was left for the run to open (ENOMEM, EMFILE, ENFILE;
                                      // EFBIG: it grew past what a helper reads as it was read)
    int openError = 0;
    bool read = false;  // whether `content`, or `readError`, is what reading the file gave
    PageBytes content;
    int readError = 0;
    // What the run's edits make of `content`, so that the run need not search the page again:
    // their result, the new content when they replaced something, and where each replacement
    // stood, for whoever hears of them. None where the page was not read whole.
    struct Searched {
        EditsResult result;
        CString newContent;
        std::vector<ReplacementMade> positions;
        // The new content written ahead as the page's new version, where the run rewrites by
        // renaming (WriteVersionAhead), or none.
        UniqueFd versionAhead;
    };
    std::optional<Searched> searched;
    // When a helper started on the page (RecentChanges::Now): a change of the file the run
    // stamped since may postdate what the helper found.
    std::uint64_t startedAt = 0;
};

// Opens and reads the pages of a list a little ahead of the run, on helper threads, so that the
// disk and the kernel's copying work while the run searches the page before. The helpers open
// and read in the way the run itself would, and search each page they read with a copy of the
// run's edits, which touch nothing: what a page is, whether it is written, logged or read again
// is the run's to decide when it takes the page, in the list's order. At most 64 pages (128 in a
// process allowed many descriptors), of at most 128 KB each, wait to be taken with their new
// content. For a run that puts new versions in place by renaming, `writeVersions`, the helpers
// write each new content into an anonymous file beside its page, which stays nobody's until the
// run adopts it or lets it go; only where the page's file system has `roomLeftFree` bytes free.
class ListReadAhead {
  public:
    ListReadAhead(FileIo& io, PageFolders& folders, const RecentChanges& changes,
                  const FileList& entries, const EditSequence& edits, ReplaceMode mode,
                  unsigned helpers, bool writeVersions, std::uint64_t roomLeftFree);
    // Stops the helpers; the pages not taken are closed.
    ~ListReadAhead();
    ListReadAhead(const ListReadAhead&) = delete;
    ListReadAhead& operator=(const ListReadAhead&) = delete;

    // The page at `index` of the list, as a helper found it; the pages are taken one after
    // another, from the first.
    PageReadAhead Take(std::size_t index);

    // Hands back the memory a taken page was read into, for the pages after it: memory a
    // helper takes anew for each page would cost the system's clearing of it each time.
    void GiveBack(PageBytes bytes);

    // Lets the new versions written ahead go, and writes no more: the run met a lack of room,
    // which those it has not come to would take from the pages it has.
    void StopWritingVersions();

    // How many descriptors the pages waiting to be taken hold at most: each its file, the
    // folder it was opened in, which the run may no longer keep open for the pages after it,
    // and its new version.
    static std::size_t MostDescriptorsHeld();

    // Whether any helper could be started; a run with none reads every page itself.
    bool Helping() const { return !m_helpers.empty(); }

    // How many helpers a run on this machine gets: none on a machine of few cores.
    static unsigned HelpersForThisMachine();

  private:
    // How many pages the helpers read ahead at most.
    static std::size_t Window();

    struct Slot {
        std::size_t index = 0;
        std::optional<PageReadAhead> page;
    };

    void Help(EditSequence& edits);
    // Wakes the helpers waiting for room once a batch's worth of the `taken` pages is taken.
    void WakeHelpers(std::size_t taken);
    // Reads the page into `memory`, or says why not; a lack of memory leaves it to the run.
    PageReadAhead Read(std::string_view path, PageBytes memory, EditSequence* edits);
    PageReadAhead ReadPage(const CString& path, PageBytes memory, EditSequence* edits);
    // Writes the searched page's new content as its new version, unless the run stopped that.
    void WriteVersion(PageReadAhead& page);

    FileIo& m_io;
    PageFolders& m_folders;
    const RecentChanges& m_changes;
    const FileList& m_entries;
    ReplaceMode m_mode;
    bool m_writeVersions;  // whether the helpers write new versions; under m_lock
    std::uint64_t m_roomLeftFree;
    std::vector<EditSequence> m_edits;  // one copy for each helper, made before it starts
    std::mutex m_lock;
    std::condition_variable m_ready;  // a page was read, or a version let go once stopped
    std::condition_variable m_room;   // a page was taken, or the helpers are to stop
    std::size_t m_window;
    std::vector<Slot> m_slots;  // the pages waiting, by their index modulo the window
    std::size_t m_nextToRead = 0;
    std::size_t m_nextToTake = 0;
    std::vector<PageBytes> m_spare;          // memory handed back, to read the next pages into
    std::size_t m_versionsBeingWritten = 0;  // by helpers, now
    bool m_taking = false;                   // the run waits for a page
    bool m_stop = false;
    std::vector<std::jthread> m_helpers;
};
