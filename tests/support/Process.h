#pragma once

#include "TempDir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

// Runs a program in a folder and collects what it wrote and how it ended, for tests that use
// a tool the way a user's shell does.
struct ProcessResult {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;     // the signal that ended it, 0 for none
    std::string out;
    std::string err;
};

class Process {
  public:
    // Starts `argv` in `folder`, its output going to files in the folder's parent.
    Process(const std::vector<std::string>& argv, const std::string& folder,
            const std::string& outputStem)
        : m_outPath(outputStem + ".out"), m_errPath(outputStem + ".err") {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (::chdir(folder.c_str()) != 0) {
                ::_exit(127);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }

    pid_t Pid() const { return m_pid; }

    ProcessResult Wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        ProcessResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = ReadBytes(m_outPath);
        result.err = ReadBytes(m_errPath);
        ::unlink(m_outPath.c_str());
        ::unlink(m_errPath.c_str());
        return result;
    }

  private:
    std::string m_outPath;
    std::string m_errPath;
    pid_t m_pid = -1;
};

inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& folder) {
    Process process(argv, folder, folder + ".process");
    return process.Wait();
}
