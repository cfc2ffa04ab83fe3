#include "CFile.h"
#include "CFileException.h"
#include "FileBytes.h"
#include "PathNames.h"
#include "TempDir.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(PathNames, SplitAndJoin) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // A trailing slash gives an empty name, "news/" being "news" and "", while the root keeps its
    // slash as the folder.
    for (const Case& c : {Case{"page.html", ".", "page.html"}, Case{"/page.html", "/", "page.html"},
                          Case{"news/2026.html", "news", "2026.html"},
                          Case{"/srv/site/a b.html", "/srv/site", "a b.html"},
                          Case{"news/", "news", ""}, Case{"/", "/", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderOf(c.path), c.folder);
        EXPECT_EQ(NameOf(c.path), c.name);
    }
    // A slash is put in only where the folder is not empty and does not end with one.
    EXPECT_EQ(JoinPath("news", "a.html"), "news/a.html");
    EXPECT_EQ(JoinPath("news/", "a.html"), "news/a.html");
    EXPECT_EQ(JoinPath("/", "a.html"), "/a.html");
    EXPECT_EQ(JoinPath("", "a.html"), "a.html");
}

// A file in memory behind calls that are interrupted every other time and move at most three
// bytes when they do go through, as a pipe or a slow disk may; `stopAfter` calls in, writing
// makes no more progress and reading fails.
class ChoppyIo : public FileIo {
  public:
    explicit ChoppyIo(std::string content = {}, int stopAfter = 1000)
        : m_content(std::move(content)), m_callsLeft(stopAfter) {}

    ssize_t Read(int, void* buffer, std::size_t length) override {
        if (Interrupted()) {
            return -1;
        }
        // Only calls that were not interrupted use up the budget.
        if (m_callsLeft-- <= 0) {
            errno = EIO;
            return -1;
        }
        // At the end of the content this is 0, which a reader takes as end of file. The position
        // never passes the size, so the subtraction cannot wrap.
        const std::size_t n = std::min({length, std::size_t{3}, m_content.size() - m_position});
        std::memcpy(buffer, m_content.data() + m_position, n);
        m_position += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t Write(int fd, const void* data, std::size_t length) override {
        const ssize_t wrote = PWrite(fd, data, length, static_cast<off_t>(m_position));
        // An interrupted or refused write leaves the position, which Read shares, where it was.
        m_position += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
        return wrote;
    }
    ssize_t PWrite(int, const void* data, std::size_t length, off_t offset) override {
        if (Interrupted()) {
            return -1;
        }
        if (m_callsLeft-- <= 0) {
            // No bytes and no error code: errno still holds EINTR here, so the caller must judge
            // by the 0 itself.
            return 0;
        }
        const std::size_t n = std::min(length, std::size_t{3});
        const auto at = static_cast<std::size_t>(offset);
        // Grows the content when the write reaches past its end, and never shortens it.
        m_content.resize(std::max(m_content.size(), at + n));
        m_content.replace(at, n, static_cast<const char*>(data), n);
        return static_cast<ssize_t>(n);
    }
    int Close(int) override {
        ++closes;
        errno = failClose ? EIO : errno;
        return failClose ? -1 : 0;
    }

    const std::string& Content() const { return m_content; }
    int closes = 0;
    bool failClose = false;

  private:
    // Turns the flag first, so the first call on a new object is interrupted and the second goes
    // through. It sets errno in both cases, which shows up a caller that reads errno after a
    // success.
    bool Interrupted() {
        m_interrupt = !m_interrupt;
        errno = EINTR;
        return m_interrupt;
    }

    std::string m_content;
    int m_callsLeft;
    std::size_t m_position = 0;
    bool m_interrupt = false;
};

TEST(FileBytes, ReadAllGoesOnAfterInterruptionsAndShortReads) {
    const std::string text = "a text longer than its expected size, read three bytes at a time";
    for (const std::size_t expected :
         {std::size_t{0}, std::size_t{5}, text.size(), 4 * text.size()}) {
        SCOPED_TRACE(expected);
        ChoppyIo io(text);
        CString content = "stale";
        EXPECT_EQ(ReadAll(io, 3, content, expected, 4 * text.size()), 0);
        EXPECT_EQ(content, text);
    }
    ChoppyIo limited(text);
    CString head;
    EXPECT_EQ(ReadAll(limited, 3, head, 100, 10), 0);
    EXPECT_EQ(head, text.substr(0, 10));

    ChoppyIo failing(text, 4);
    CString partial;
    EXPECT_EQ(ReadAll(failing, 3, partial, 100, 100), EIO);
    EXPECT_EQ(partial, text.substr(0, 12));
}

// Files whose status claims a terabyte, as anyone who may write a file can make it claim.
class ClaimsATerabyte : public FileIo {
  public:
    int Fstat(int fd, struct stat* status) override {
        const int result = FileIo::Fstat(fd, status);
        if (result == 0 && S_ISREG(status->st_mode)) {
            status->st_size = off_t{1} << 40;
        }
        return result;
    }
};

// A file read whole takes no more memory than its reader's most, whatever size its status
// claims: it is read to its real end, and one longer than the most raises EFBIG, having read no
// more than a byte past it.
TEST(FileBytes, AFileReadWholeIsTrustedForNoMoreThanItsReadersMost) {
    TempDir dir;
    const std::string path = dir / "a.html";
    WriteBytes(path, "0123456789");
    ClaimsATerabyte io;
    for (const std::size_t most : {std::size_t{10}, std::size_t{64} << 20}) {
        CFile file(io);
        ASSERT_TRUE(file.Open(path, CFile::Mode::Read));
        EXPECT_EQ(file.ReadBytes(most).View(), "0123456789") << most;
    }
    CFile whole(io);
    ASSERT_TRUE(whole.Open(path, CFile::Mode::Read));
    EXPECT_EQ(whole.ReadAll(), "0123456789");
    CFile longer(io);
    ASSERT_TRUE(longer.Open(path, CFile::Mode::Read));
    try {
        longer.ReadBytes(9);
        ADD_FAILURE() << "a file longer than the most was read";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.GetOsError(), EFBIG);
    }
    ChoppyIo choppy("0123456789");
    PageBytes head;
    EXPECT_EQ(ReadAll(choppy, 3, head, std::size_t{1} << 40, 4), 0);
    EXPECT_EQ(head.View(), "0123");
}

TEST(FileBytes, WriteAllWritesEveryByteOrTellsOfAFullDisk) {
    const std::string text = "every byte of this text, three at a time";
    ChoppyIo io;
    EXPECT_EQ(WriteAll(io, 3, text), 0);
    EXPECT_EQ(io.Content(), text);

    ChoppyIo over("0123456789abcdefghij");
    // Seven bytes from offset 5 cover positions 5 to 11, so "c" at 12 and all after it stay.
    EXPECT_EQ(WriteAll(over, 3, "XXXXXXX", 5), 0);
    EXPECT_EQ(over.Content(), "01234XXXXXXXcdefghij");

    // Two writes put down 6 bytes; the third makes no progress, which is reported as a full disk.
    ChoppyIo full({}, 2);
    EXPECT_EQ(WriteAll(full, 3, text), ENOSPC);
    EXPECT_EQ(full.Content(), text.substr(0, 6));
}

// A descriptor is closed once, by its last owner; a close in the destructor keeps errno for the
// error being reported, and an explicit close tells of its failure.
TEST(UniqueFd, ClosesOnceByItsLastOwner) {
    // Declared outside the block because the owners' destructors still call it.
    ChoppyIo io;
    {
        UniqueFd first(io, 7);
        UniqueFd second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), 7);
        UniqueFd third(io, -1);
        // The target held -1, so nothing is closed and 7 merely changes hands.
        third = std::move(second);
        EXPECT_EQ(io.closes, 0);
        UniqueFd fourth(io, 8);
        // Here the target owns 7, which is closed before it takes over 8.
        third = std::move(fourth);
        EXPECT_EQ(io.closes, 1);
        io.failClose = true;
        // At the end of the block only 8 is still owned; its close fails with EIO, yet ENOSPC must
        // remain.
        errno = ENOSPC;
    }
    EXPECT_EQ(io.closes, 2);
    EXPECT_EQ(errno, ENOSPC);

    UniqueFd checked(io, 9);
    // A failed close gives the descriptor up all the same, so the second Close has nothing to do
    // and the count stops at 3.
    EXPECT_FALSE(checked.Close());
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(checked.Close());
    EXPECT_EQ(io.closes, 3);
}

}  // namespace
