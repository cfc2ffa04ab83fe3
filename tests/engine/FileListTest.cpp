#include "FaultyIo.h"
#include "FileList.h"
#include "ListReading.h"
#include "TempDir.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <variant>

namespace {

// The paths a read list holds, to compare.
std::vector<std::string> Paths(const FileList& list) {
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < list.size(); ++index) {
        paths.emplace_back(list[index]);
    }
    return paths;
}

struct ListCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> paths;
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class FileListParse : public testing::TestWithParam<ListCase> {};

TEST_P(FileListParse, GivesThePathsInOrder) {
    EXPECT_EQ(ParseFileList(GetParam().bytes), GetParam().paths);
}

const std::vector<std::string> kThree = {"C:\\dir\\index.html", "D:\\text.htm",
                                         "E:\\dir\\dir2\\music.shtml"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FileListParse,
    testing::Values(
        ListCase{"example",
                 ">C:\\dir\\index.html\r\n>D:\\text.htm\r\n>E:\\dir\\dir2\\music.shtml\r\n>\r\n",
                 kThree},
        ListCase{"example_without_final_break",
                 ">C:\\dir\\index.html\r\n>D:\\text.htm\r\n>E:\\dir\\dir2\\music.shtml\r\n>",
                 kThree},
        ListCase{"lf_line_ends_keep_the_last_character",
                 ">C:\\dir\\index.html\n>D:\\text.htm\n>E:\\dir\\dir2\\music.shtml\n>\n", kThree},
        ListCase{"mixed_line_ends", ">a.html\n>b.html\r\n>", {"a.html", "b.html"}},
        ListCase{"empty_list", "", {}}, ListCase{"only_the_opening_mark", ">", {}},
        ListCase{"no_closing_line_drops_the_last_entry",
                 ">C:\\dir\\index.html\r\n>D:\\text.htm\r\n>E:\\dir\\dir2\\music.shtml\r\n",
                 {"C:\\dir\\index.html", "D:\\text.htm"}},
        ListCase{
            "empty_line_stays_in_the_entry", ">a.html\r\n\r\n>b.htm\r\n>", {"a.html\r\n", "b.htm"}},
        ListCase{
            "first_byte_is_never_examined", "C:\\dir\\index.html\r\n>", {":\\dir\\index.html"}},
        ListCase{"two_marks_in_a_row_count_as_an_entry", ">a\r\n>>b\r\n>", {"a", "", "b"}},
        ListCase{"single_byte_entry_is_kept_whole", ">x>", {"x"}},
        ListCase{"text_without_a_break_is_kept_whole", ">ab>", {"ab"}},
        ListCase{"byte_order_mark_is_skipped", "\xEF\xBB\xBF>a.html\r\n>", {"a.html"}},
        ListCase{"byte_order_mark_later_is_part_of_a_path",
                 ">\xEF\xBB\xBF"
                 "a\n>",
                 {"\xEF\xBB\xBF"
                  "a"}},
        ListCase{"zero_byte_ends_the_list", std::string(">a\r\n>b\r\n\0>c\r\n>", 14), {"a"}},
        ListCase{"blanks_stay", ">  a b.html \r\n>", {"  a b.html "}},
        ListCase{"lone_carriage_return_stays", ">a\r>", {"a\r"}}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(FileListParse, ReadsAListOfAnyLength) {
    // A list of 20,000 entries, over 300 KB, gives every one of them, the last ones too.
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("pages/page-" + std::to_string(i) + ".html");
        bytes += ">" + expected.back() + "\r\n";
    }
    bytes += ">\r\n";
    ASSERT_GT(bytes.size(), 300000u);
    EXPECT_EQ(ParseFileList(bytes), expected);
}

// Whatever paths the list builder may write, the reader gives back unchanged and in order.
TEST(FileListFormat, ReadsBackAsTheSamePaths) {
    const std::vector<std::vector<CString>> cases = {
        {},
        {"index.html"},
        {""},
        {"", "", "a.html", ""},
        {" ", "  a b.html ", "\tpage.html", "trailing blank "},
        {"news/2026.html", "/var/www/site/index.html", "../up.html", "C:\\dir\\index.html"},
        {"страницы/новости.html", "日本語.htm",
         "\xEF\xBB\xBF"
         "starts-with-a-mark.html"},
        {"\xFF\xFE\x80 not utf-8 \xC3", "\x01\x1F\x7F controls.html", "a<b &amp; c.html"},
    };
    for (const auto& paths : cases) {
        EXPECT_EQ(ParseFileList(FormatFileList(paths)), paths) << testing::PrintToString(paths);
    }
}

TEST(NulSeparatedList, KeepsEveryByteOfEveryName) {
    using Paths = std::vector<CString>;
    const std::vector<std::pair<std::string, Paths>> cases = {
        {"", {}},
        {std::string("a.html\0", 7), {"a.html"}},
        {std::string("a.html\0b.html", 13), {"a.html", "b.html"}},
        {std::string("line\nbreak.html\0>mark.html\0", 27), {"line\nbreak.html", ">mark.html"}},
        // An empty name names no file: a run of zero bytes is skipped.
        {std::string("a\0\0b\0", 5), {"a", "b"}},
        {std::string("\0", 1), {}},
        {std::string("\0\0\0a\0\0", 6), {"a"}},
        {"a" + std::string(37, '\0') + "b", {"a", "b"}},
        {std::string("\xFF\xFE bytes\r\n\0", 11), {"\xFF\xFE bytes\r\n"}},
    };
    for (const auto& [bytes, paths] : cases) {
        EXPECT_EQ(ParseNulSeparatedList(bytes), paths) << testing::PrintToString(bytes);
    }
}

TEST(FileListRead, ReadsListTxtOfTheCurrentDirectory) {
    TempDir dir;
    WriteBytes(dir / "List.txt", ">one.html\r\n>two.html\r\n>\r\n");
    CurrentDirectory here(dir.Path());
    FileIo io;
    const auto entries = ReadFileList(io).list;
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(Paths(*entries), (std::vector<std::string>{"one.html", "two.html"}));
}

// A long list is read in pieces: wherever a piece ends (within a path, between CR and LF, right
// after a ">", within the byte-order mark), the entries are those of the list read whole.
// A long list of entries of both line breaks, with or without a byte-order mark, shifted so that
// entries straddle every place a piece of the read may end.
std::string LongList(std::size_t shift, std::size_t bytesAtLeast) {
    std::string bytes = shift % 2 == 0 ? "\xEF\xBB\xBF>" : ">";
    bytes += std::string(shift, 's') + ".html\r\n";
    for (int entry = 0; bytes.size() < bytesAtLeast; ++entry) {
        bytes += ">folder" + std::to_string(entry % 7) + "/page " + std::to_string(entry) +
                 (entry % 3 == 0 ? ".html\n" : ".html\r\n");
    }
    return bytes + ">\r\n";
}

TEST(FileListRead, ReadsALongListInPiecesAsItWouldWhole) {
    TempDir dir;
    CurrentDirectory here(dir.Path());
    FileIo io;
    for (std::size_t shift = 0; shift < 40; ++shift) {
        const std::string bytes = LongList(shift, 200 * 1024);
        WriteBytes("List.txt", bytes);
        // Held in memory, and kept in a file of the folder.
        for (const std::size_t inMemoryUpTo : {std::size_t{1} << 30, std::size_t{0}}) {
            const auto entries = ReadFileList(io, {inMemoryUpTo, CString(dir.Path())}).list;
            ASSERT_TRUE(entries.has_value());
            EXPECT_EQ(entries->KeptInFile(), inMemoryUpTo == 0);
            EXPECT_EQ(Paths(*entries), ParseFileList(bytes)) << "shift " << shift;
        }
    }
}

// A list kept in a file is read from a copy of its own: its memory, let go of behind the run,
// reads back the same, and neither a change of List.txt in place nor the list's removal changes
// it. A list held in memory keeps to the same.
TEST(FileListRead, AListReadStaysAsItWasRead) {
    TempDir dir;
    CurrentDirectory here(dir.Path());
    FileIo io;
    const std::string bytes = LongList(0, 2 * 1024 * 1024);
    for (const std::size_t inMemoryUpTo : {std::size_t{1} << 30, std::size_t{0}}) {
        WriteBytes("List.txt", bytes);
        const auto entries = ReadFileList(io, {inMemoryUpTo, CString(dir.Path())}).list;
        ASSERT_TRUE(entries.has_value());
        const FileList copy = *entries;
        {
            std::ofstream inPlace("List.txt", std::ios::in | std::ios::out | std::ios::binary);
            inPlace << ">other.html\r\n>\r\n" << std::string(bytes.size(), '\0');
        }
        for (std::size_t index = 0; index <= entries->size(); index += 5000) {
            entries->LetGoBefore(index);
        }
        entries->LetGoBefore(entries->size());
        std::filesystem::remove("List.txt");
        EXPECT_EQ(Paths(*entries), ParseFileList(bytes));
        EXPECT_EQ(Paths(copy), ParseFileList(bytes));
    }
}

// Where the file cannot be made, written or mapped, the list is held in memory: the run goes
// on as it would.
TEST(FileListRead, AListThatCannotBeKeptInAFileIsHeldInMemory) {
    TempDir dir;
    CurrentDirectory here(dir.Path());
    const std::string bytes = LongList(1, 300 * 1024);
    WriteBytes("List.txt", bytes);
    struct Case {
        const char* name;
        FaultyIo::Call call;
        int error;
        CString folder;
    };
    const Case cases[] = {
        {"no room to make it", FaultyIo::Call::OpenTemporary, ENOSPC, CString(dir.Path())},
        {"a full disk", FaultyIo::Call::PWrite, ENOSPC, CString(dir.Path())},
        {"no memory to map it", FaultyIo::Call::Map, ENOMEM, CString(dir.Path())},
        {"no such folder", FaultyIo::Call::Map, 0, CString(dir.Path()) + "/missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyIo io(c.call, c.error);
        const auto entries = ReadFileList(io, {0, c.folder}).list;
        ASSERT_TRUE(entries.has_value());
        EXPECT_FALSE(entries->KeptInFile());
        EXPECT_EQ(Paths(*entries), ParseFileList(bytes));
    }
}

// Names each ended by a zero byte, line breaks and ">" among their bytes, the last one without.
std::string LongNulList(std::size_t bytesAtLeast) {
    std::string bytes;
    for (int name = 0; bytes.size() < bytesAtLeast; ++name) {
        bytes += "folder " + std::to_string(name % 5) + "/page>" + std::to_string(name) +
                 (name % 4 == 0 ? "\n.html" : ".html") + std::string(1, '\0');
    }
    return bytes + (bytes.size() % 2 == 0 ? "" : "last.html");
}

// Writes `bytes` into a pipe from a thread of its own, as a program before a "|" would.
class PipedList {
  public:
    explicit PipedList(std::string bytes) : m_bytes(std::move(bytes)) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        m_read = ends[0];
        m_writer = std::thread([this, write = ends[1]] {
            for (std::string_view rest(m_bytes); !rest.empty();) {
                const ssize_t wrote =
                    ::write(write, rest.data(), std::min<std::size_t>(rest.size(), 7000));
                if (wrote <= 0) {
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(wrote));
            }
            ::close(write);
        });
    }
    ~PipedList() {
        m_writer.join();
        ::close(m_read);
    }
    int Fd() const { return m_read; }

  private:
    std::string m_bytes;
    int m_read = -1;
    std::thread m_writer;
};

// A list through a pipe gives what its bytes give, in either format, short or long, held in
// memory or kept in a file; and where the copy of a long one fails, at its start or midway, the
// run goes on with the list in memory.
TEST(FileListRead, AListThroughAPipeIsTheListItsBytesGive) {
    TempDir dir;
    struct Fault {
        const char* name;
        FaultyIo::Call call;
        int nth;
        bool keptLong;  // a long list is kept in a file all the same, made again after the copy
    };
    const Fault faults[] = {
        {"no fault", FaultyIo::Call::Map, 1000, true},
        {"no unnamed file for the copy", FaultyIo::Call::OpenTemporary, 1, true},
        {"a full disk at the copy's first write", FaultyIo::Call::PWrite, 1, true},
        {"a full disk midway through the copy", FaultyIo::Call::PWrite, 4, true},
        {"no memory to map it", FaultyIo::Call::Map, 1, false},
    };
    for (const ListFormat format : {ListFormat::Entries, ListFormat::NulSeparated}) {
        for (const std::size_t length : {std::size_t{3000}, std::size_t{900 * 1024}}) {
            const std::string bytes =
                format == ListFormat::Entries ? LongList(length % 7, length) : LongNulList(length);
            const std::vector<CString> paths =
                format == ListFormat::Entries ? ParseFileList(bytes) : ParseNulSeparatedList(bytes);
            for (const Fault& fault : faults) {
                SCOPED_TRACE(testing::Message() << fault.name << ", " << length << " bytes");
                FaultyIo io(fault.call, ENOSPC, fault.nth);
                PipedList pipe(bytes);
                const FileList list = std::get<FileList>(ReadListStream(
                    io, pipe.Fd(), CString("-"), format, {256 * 1024, CString(dir.Path())}));
                EXPECT_EQ(Paths(list), std::vector<std::string>(paths.begin(), paths.end()));
                EXPECT_EQ(list.KeptInFile(), fault.keptLong && length > 256 * 1024);
            }
        }
    }
}

TEST(FileListRead, ReportsAListThatCannotBeOpened) {
    FileIo io;
    {
        TempDir missing;
        CurrentDirectory here(missing.Path());
        EXPECT_FALSE(ReadFileList(io).list.has_value());
    }
    {
        TempDir folder;
        std::filesystem::create_directory(folder / "List.txt");
        CurrentDirectory here(folder.Path());
        EXPECT_FALSE(ReadFileList(io).list.has_value());
    }
    {
        TempDir pipe;
        ASSERT_EQ(::mkfifo((pipe / "List.txt").c_str(), 0644), 0);
        CurrentDirectory here(pipe.Path());
        EXPECT_FALSE(ReadFileList(io).list.has_value()) << "a pipe must not block the run";
    }
}

// A list is read up to its end and no further: a list of entries ends at its zero byte, and
// what follows it, were it endless, is not read but for the rest of that piece.
TEST(FileListRead, AStreamIsReadOnlyUpToTheEndOfItsList) {
    TempDir dir;
    const std::string path = dir / "list";
    WriteBytes(path, std::string(">a.html\r\n>\0", 11) + std::string(4 << 20, 'x'));
    FileIo io;
    const ListKeeping keeping{256 * 1024, CString(dir.Path())};
    const UniqueFd list(io, ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const ListRead read = ReadListStream(io, list.Get(), "list", ListFormat::Entries, keeping);
    ASSERT_TRUE(std::holds_alternative<FileList>(read));
    EXPECT_EQ(Paths(std::get<FileList>(read)), std::vector<std::string>{"a.html"});
    EXPECT_LE(::lseek(list.Get(), 0, SEEK_CUR), 64 * 1024);

    const UniqueFd zero(io, ::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    const ListRead zeros = ReadListStream(io, zero.Get(), "-", ListFormat::Entries, keeping);
    ASSERT_TRUE(std::holds_alternative<FileList>(zeros));
    EXPECT_TRUE(std::get<FileList>(zeros).empty());
}

// A list past a cap of its length is refused whole, read from a file or as a stream, and one of
// exactly the cap is taken; an empty name costs its byte and is no entry.
TEST(FileListRead, AListPastACapIsRefused) {
    using Cap = ListTooLong::Cap;
    struct Case {
        const char* name;
        ListFormat format;
        std::string bytes;
        std::uint64_t mostBytes;
        std::size_t mostEntries;
        std::optional<Cap> refused;
    };
    const std::string three("a\0b\0c\0", 6);
    const std::string entries = ">a\r\n>b\r\n>";
    const Case cases[] = {
        {"names up to both caps", ListFormat::NulSeparated, three, 6, 3, std::nullopt},
        {"a name past the cap", ListFormat::NulSeparated, three, 6, 2, Cap::Entries},
        {"a byte past the cap", ListFormat::NulSeparated, three, 5, 3, Cap::Bytes},
        {"a last name without its zero byte", ListFormat::NulSeparated, std::string("a\0bc", 4), 3,
         3, Cap::Bytes},
        {"empty names", ListFormat::NulSeparated, std::string(100000, '\0') + "a", 100001, 1,
         std::nullopt},
        {"empty names past the cap", ListFormat::NulSeparated, std::string(300000, '\0'), 200000, 1,
         Cap::Bytes},
        {"many names past the cap", ListFormat::NulSeparated,
         [] {
             std::string names;
             for (int name = 0; name < 100000; ++name) {
                 names += std::to_string(name) + std::string(1, '\0');
             }
             return names;
         }(),
         std::uint64_t{1} << 30, 99999, Cap::Entries},
        {"entries up to both caps", ListFormat::Entries, entries, 9, 2, std::nullopt},
        {"an entry past the cap", ListFormat::Entries, entries, 9, 1, Cap::Entries},
        {"a byte past the cap", ListFormat::Entries, entries, 8, 2, Cap::Bytes},
        {"a list ended by its zero byte within the cap", ListFormat::Entries,
         entries + std::string(1, '\0') + std::string(300000, 'x'), 9, 2, std::nullopt},
    };
    TempDir dir;
    const std::string path = dir / "list";
    FileIo io;
    for (const Case& c : cases) {
        WriteBytes(path, c.bytes);
        const std::vector<CString> paths = c.format == ListFormat::Entries
                                               ? ParseFileList(c.bytes)
                                               : ParseNulSeparatedList(c.bytes);
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (stream ? ", as a stream" : ", a file"));
            ListKeeping keeping{256 * 1024, CString(dir.Path())};
            keeping.mostBytes = c.mostBytes;
            keeping.mostEntries = c.mostEntries;
            const UniqueFd list(io, ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            const ListRead read = stream ? ReadListStream(io, list.Get(), "list", c.format, keeping)
                                         : ReadListFile(io, list.Get(), "list", c.format, keeping);
            if (c.refused) {
                ASSERT_TRUE(std::holds_alternative<ListTooLong>(read));
                EXPECT_EQ(std::get<ListTooLong>(read).cap, *c.refused);
                EXPECT_EQ(std::get<ListTooLong>(read).most,
                          *c.refused == Cap::Bytes ? c.mostBytes : c.mostEntries);
            } else {
                ASSERT_TRUE(std::holds_alternative<FileList>(read));
                EXPECT_EQ(Paths(std::get<FileList>(read)),
                          std::vector<std::string>(paths.begin(), paths.end()));
            }
        }
    }
}

// A file of a thousand million zero bytes with no data on disk ends at once as a list of entries,
// and as names is refused at the cap; a stream of zero bytes likewise.
TEST(FileListRead, ZeroBytesWithoutEndAreNoEndlessList) {
    TempDir dir;
    const std::string path = dir / "sparse";
    FileIo io;
    {
        const UniqueFd sparse(io, ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::ftruncate(sparse.Get(), 1'000'000'000), 0);
    }
    ListKeeping keeping{256 * 1024, CString(dir.Path())};
    keeping.mostBytes = 1 << 20;
    const UniqueFd sparse(io, ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const ListRead entries = ReadListFile(io, sparse.Get(), "sparse", ListFormat::Entries, keeping);
    ASSERT_TRUE(std::holds_alternative<FileList>(entries));
    EXPECT_TRUE(std::get<FileList>(entries).empty());
    const ListRead names =
        ReadListFile(io, sparse.Get(), "sparse", ListFormat::NulSeparated, keeping);
    ASSERT_TRUE(std::holds_alternative<ListTooLong>(names));
    EXPECT_EQ(std::get<ListTooLong>(names).cap, ListTooLong::Cap::Bytes);

    const UniqueFd zero(io, ::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    const ListRead zeros = ReadListStream(io, zero.Get(), "-", ListFormat::NulSeparated, keeping);
    ASSERT_TRUE(std::holds_alternative<ListTooLong>(zeros));
    EXPECT_EQ(std::get<ListTooLong>(zeros).cap, ListTooLong::Cap::Bytes);
}

}  // namespace
