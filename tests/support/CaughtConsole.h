/*
 * Lends a command two temporary files to print to, then reads either back whole as a string.
 */
#pragma once

#include "BatchCommands.h"

#include <cstdio>
#include <string>

// Standard output and error of a command, caught in files.
class CaughtConsole {
  public:
    CaughtConsole() : m_out(std::tmpfile()), m_err(std::tmpfile()) {}
    ~CaughtConsole() {
        std::fclose(m_out);
        std::fclose(m_err);
    }
    // The files close with this object, so the Console must not outlive it.
    Console Get() const { return {m_out, m_err, false}; }
    std::string Out() const { return Read(m_out); }
    std::string Err() const { return Read(m_err); }

  private:
    static std::string Read(std::FILE* file) {
        std::fflush(file);
        std::string text;
        std::rewind(file);
        // Reading stops at the end, so later output is appended there.
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            text += static_cast<char>(c);
        }
        return text;
    }
    std::FILE* m_out;
    std::FILE* m_err;
};
