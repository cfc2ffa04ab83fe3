#include "TemporaryFile.h"

#include "CFileException.h"
#include "PathNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <random>
#include <string>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// Longest part of the file's own name that goes into a temporary name, so that the temporary
// name stays within the system's limit for one name.
constexpr std::size_t kMaxNameStem = 180;

// What follows a file's name in the names of the rewriter's own files, and the suffixes after it.
constexpr std::string_view kOwnMark = ".vantrel-";
constexpr std::string_view kNewVersionSuffix = "new";
constexpr std::string_view kSuffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomSuffixLength = 8;

CString RandomSuffix() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kSuffixAlphabet.size() - 1);
    CString suffix;
    for (std::size_t i = 0; i < kRandomSuffixLength; ++i) {
        suffix += kSuffixAlphabet[pick(device)];
    }
    return suffix;
}

// A hidden name beside the file for one of the rewriter's own files, told apart by `suffix`.
CString NameBeside(const Location& where, std::string_view suffix) {
    return JoinPath(where.folder,
                    "." + where.name.substr(0, kMaxNameStem) + CString(kOwnMark) + CString(suffix));
}

// The name a file's new version has in its folder for the moment between being named and
// replacing the file. It is the same every time, so that a version left there by a run stopped
// in that moment is cleared by the next rewrite of the file instead of piling up.
CString NewVersionName(const Location& where) {
    return NameBeside(where, kNewVersionSuffix);
}

// Removes what stands at a new version's name when it is a version left behind: a plain file
// with no other name. Anything else there is not ours, stays, and leaves errno at EEXIST.
bool ClearLeftover(FileIo& io, const CString& path) {
    struct stat status {};
    if (io.Lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        errno = EEXIST;
        return false;
    }
    return io.Unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

bool IsOwnFileName(std::string_view name) {
    const auto mark = name.rfind(kOwnMark);
    // A dot, at least one byte of the file's name, the mark and a suffix.
    if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) {
        return false;
    }
    const std::string_view suffix = name.substr(mark + kOwnMark.size());
    return suffix == kNewVersionSuffix ||
           (suffix.size() == kRandomSuffixLength &&
            suffix.find_first_not_of(kSuffixAlphabet) == std::string_view::npos);
}

TemporaryFile::~TemporaryFile() {
    m_fd = UniqueFd();
    if (!m_path.empty()) {
        m_io.Unlink(m_path.c_str());
    }
}

void TemporaryFile::CreateNewVersion(const Location& where) {
    m_fd = UniqueFd(m_io, m_io.Open(where.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (m_fd) {
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw CFileException(Step::CreateTemporary, errno, m_listedPath);
    }
    const CString name = NewVersionName(where);
    PlaceAt(name, [&] {
        m_fd =
            UniqueFd(m_io, m_io.Open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        return static_cast<bool>(m_fd);
    });
}

void TemporaryFile::CreateSavedCopy(const Location& where) {
    for (int attempt = 0;; ++attempt) {
        m_path = NameBeside(where, RandomSuffix());
        m_fd = UniqueFd(m_io,
                        m_io.Open(m_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (m_fd) {
            return;
        }
        const int error = errno;
        if (error != EEXIST || attempt == 100) {
            m_path.clear();
            throw CFileException(Step::CreateTemporary, error, m_listedPath);
        }
    }
}

void TemporaryFile::Name(const Location& where, int folder) {
    if (!m_path.empty()) {
        return;
    }
    const CString name = NewVersionName(where);
    PlaceAt(name, [&] { return LinkTo(folder, NameOf(name)); });
}

bool TemporaryFile::LinkTo(int folder, const CString& name) {
    return m_io.LinkAt(m_fd.Get(), folder, name.c_str()) == 0;
}

void TemporaryFile::Close() {
    if (!m_fd.Close()) {
        throw CFileException(Step::Close, errno, m_listedPath);
    }
}

template <typename Place>
void TemporaryFile::PlaceAt(const CString& name, Place place) {
    // The name is taken before the file is put there, so that whatever fails from the moment it
    // is there, memory included, the destructor removes it.
    m_path = name;
    if (!place() && !(errno == EEXIST && ClearLeftover(m_io, name) && place())) {
        const int error = errno;
        m_path.clear();  // nothing of ours is there
        throw CFileException(
            Step::CreateTemporary, error, m_listedPath,
            error == EEXIST ? "Имя " + name + " занято другим файлом." : CString());
    }
}

}  // namespace rewriting
