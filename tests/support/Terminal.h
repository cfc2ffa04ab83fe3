/*
 * Opens a pseudo-terminal pair, so that code given the stream writes to a real terminal while a
 * test drains the other end; buffered output must be flushed before it can be read.
 */
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

// A terminal of our own: its far end reads what the sink writes to it, byte for byte.
class Terminal {
  public:
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            return;
        }
        const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        // Raw mode turns off output processing; otherwise a written "\n" could arrive as "\r\n".
        termios raw{};
        if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
            return;
        }
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        m_stream = ::fdopen(slave, "w");
    }
    ~Terminal() {
        if (m_stream != nullptr) {
            std::fclose(m_stream);
        }
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    // Null when any step of the setup failed.
    std::FILE* Stream() const { return m_stream; }
    std::string ReadAll() const {
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        std::string bytes;
        char buffer[4096];
        // The descriptor is non-blocking by now, so once drained, read gives -1 and ends the loop
        // instead of waiting.
        for (ssize_t got; (got = ::read(m_master, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, std::size_t(got));
        }
        return bytes;
    }

  private:
    int m_master = -1;
    std::FILE* m_stream = nullptr;
};
