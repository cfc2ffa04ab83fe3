#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "CString.h"
#include "FileIo.h"

// The file calls of a dry run. A run that meets a file a second time (listed twice, or under a
// second name) reads there what its first pass wrote; a dry run writes nothing, so this class
// hands the second pass the content the first would have written, from memory, and the preview
// keeps the real run's outcomes. Only files the list names more than once are kept, so that a
// preview of a large site holds no more in memory than a run does.
class PreviewIo : public FileIo {
  public:
    // Finds the files that stand more than once among `paths`; every call goes on to `inner`.
    PreviewIo(const std::vector<CString>& paths, FileIo& inner);

    // Remembers the content a pass would have written to `path`.
    void Pretend(const CString& path, std::string_view content);

    int Open(const char* path, int flags, mode_t mode = 0) override;
    ssize_t Read(int fd, void* buffer, std::size_t length) override {
        return m_inner.Read(fd, buffer, length);
    }
    ssize_t Write(int fd, const void* data, std::size_t length) override {
        return m_inner.Write(fd, data, length);
    }
    ssize_t PWrite(int fd, const void* data, std::size_t length, off_t offset) override {
        return m_inner.PWrite(fd, data, length, offset);
    }
    int Ftruncate(int fd, off_t length) override { return m_inner.Ftruncate(fd, length); }
    int Fchmod(int fd, mode_t mode) override { return m_inner.Fchmod(fd, mode); }
    int Fchown(int fd, uid_t owner, gid_t group) override {
        return m_inner.Fchown(fd, owner, group);
    }
    int Fdatasync(int fd) override { return m_inner.Fdatasync(fd); }
    int Fsync(int fd) override { return m_inner.Fsync(fd); }
    int Close(int fd) override { return m_inner.Close(fd); }
    int Link(const char* from, const char* to) override { return m_inner.Link(from, to); }
    int Rename(const char* from, const char* to) override { return m_inner.Rename(from, to); }
    int Unlink(const char* path) override { return m_inner.Unlink(path); }

  private:
    using Identity = std::pair<dev_t, ino_t>;

    FileIo& m_inner;
    std::set<Identity> m_repeated;
    std::map<Identity, CString> m_contents;
};
