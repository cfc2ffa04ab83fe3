#pragma once

#include <cstdio>

// The path at which the open file `fd` itself is reached, whatever has become of its names: for
// the calls that take only a path (linking an anonymous file, opening a file anew). It takes no
// memory, so that code that must not fail for the lack of it may use it too.
class DescriptorPath {
  public:
    explicit DescriptorPath(int fd) {
        std::snprintf(m_path, sizeof m_path, "/proc/self/fd/%d", fd);
    }
    const char* c_str() const { return m_path; }

  private:
    char m_path[32] = {};
};
