#pragma once

#include "FileIo.h"

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

// Flushes started together, made one by one through `io`'s Fsync when waited for: for a test
// double that sees or fails flushes at its Fsync, whichever way the program flushes them.
class OneByOneFlushes : public PendingFlushes {
  public:
    OneByOneFlushes(FileIo& io, std::vector<int> fds) : m_io(io), m_fds(std::move(fds)) {}
    void Wait(std::vector<int>& errors) override {
        errors.clear();
        for (const int fd : m_fds) {
            errors.push_back(m_io.Fsync(fd) == 0 ? 0 : errno);
        }
    }

    static std::unique_ptr<PendingFlushes> Start(FileIo& io, std::vector<int> fds) {
        return std::make_unique<OneByOneFlushes>(io, std::move(fds));
    }

  private:
    FileIo& m_io;
    std::vector<int> m_fds;
};
