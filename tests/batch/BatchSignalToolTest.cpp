// Ctrl+C and its kin during a run of the batch tool, and a reader of its log that goes away.

#include "Process.h"
#include "Sanitizers.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

const std::string kTool = VANTREL_BATCH_PATH;
const std::string kOldPage = std::string(20000, 'o') + "<title>Old</title>";
const std::string kNewPage = std::string(20000, 'o') + "<title>New</title>";
constexpr int kPages = 2000;

std::string PageName(int i) {
    return "p" + std::to_string(i) + ".html";
}

// The pages named by the lines or records of what the run wrote, as it wrote them.
// The counts of the tool's last line after a stop, "Замена прервана: N из M файлов
// обработаны.": N and M, or nothing where standard error does not end with that line.
std::optional<std::pair<std::size_t, std::size_t>> StopCounts(const std::string& err) {
    static const std::string kBefore = "Замена прервана: ";
    static const std::string kAfter = " файлов обработаны.\n";
    const std::size_t start = err.rfind(kBefore);
    if (start == std::string::npos || !err.ends_with(kAfter)) {
        return std::nullopt;
    }
    std::istringstream counts(err.substr(start + kBefore.size()));
    std::size_t done = 0;
    std::size_t total = 0;
    std::string of;
    if (!(counts >> done >> of >> total) || of != "из") {
        return std::nullopt;
    }
    return std::pair{done, total};
}

std::set<std::string> PagesTold(const std::string& out, bool json) {
    std::set<std::string> pages;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (json) {
            const nlohmann::json record = nlohmann::json::parse(line);
            if (record["type"] == "file" && record["outcome"] == "processed") {
                pages.insert(record["path"].get<std::string>());
            }
        } else if (line.starts_with("Файл ") && line.ends_with(" обработан.")) {
            pages.insert(line.substr(9, line.size() - 9 - 20));
        }
    }
    return pages;
}

// A signal sent once the run has told of a page: its handlers are set by then, so that it stops
// the run midway however slowly the machine starts the tool.
constexpr int kAfterFirstLine = -1;

void WaitForOutput(const std::string& path) {
    for (int waited = 0; waited < 60000; ++waited) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && status.st_size > 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class BatchSignalToolTest : public testing::Test {
  protected:
    void MakeSite() {
        std::string list;
        for (int i = 0; i < kPages; ++i) {
            WriteBytes(m_dir / PageName(i), kOldPage);
            list += ">" + PageName(i) + "\r\n";
        }
        WriteBytes(m_dir / "List.txt", list + ">\r\n");
    }
    // Every page is old or new, and exactly the new ones have their lines.
    void ExpectPagesMatch(const std::set<std::string>& told, const std::string& where) {
        for (int i = 0; i < kPages; ++i) {
            const std::string content = ReadBytes(m_dir / PageName(i));
            ASSERT_TRUE(content == kOldPage || content == kNewPage) << where << " " << i;
            EXPECT_EQ(content == kNewPage, told.contains(PageName(i))) << where << " " << i;
        }
    }

    TempDir m_dir;
};

// Stopped at any moment by SIGINT, SIGTERM or SIGHUP, the run stops between pages: every page
// is old or new, the log or the records tell exactly the new ones, standard error says how far
// it came, and the tool ends by the signal, as a shell sees it.
TEST_F(BatchSignalToolTest, AStopSignalEndsTheRunBetweenPagesAndTheToolByTheSignal) {
    int interrupted = 0;
    for (const bool json : {false, true}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            for (const int delayMs : {5, 40, 100, kAfterFirstLine}) {
                MakeSite();
                std::vector<std::string> arguments = {kTool, "--find", "<title>Old", "--replace",
                                                      "<title>New"};
                if (json) {
                    arguments.push_back("--json");
                }
                Process run(arguments, m_dir.Path().string(), m_dir / "run");
                if (delayMs == kAfterFirstLine) {
                    WaitForOutput(m_dir / "run.out");
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                }
                ::kill(run.Pid(), signal);
                const ProcessResult result = run.Wait();
                const std::string where = std::string(json ? "json " : "log ") + strsignal(signal) +
                                          " " + std::to_string(delayMs);
                EXPECT_EQ(result.signal, signal)
                    << where << ", exit status " << result.exitCode << "\n"
                    << result.err;
                const std::set<std::string> told = PagesTold(result.out, json);
                ExpectPagesMatch(told, where);
                const auto stop = StopCounts(result.err);
                if (!stop) {
                    continue;  // ended before the handlers were set, or after the last page
                }
                ++interrupted;
                EXPECT_EQ(stop->first, told.size()) << where;
                EXPECT_EQ(stop->second, static_cast<std::size_t>(kPages)) << where;
                EXPECT_EQ(result.out.find("Конец работы программы."), std::string::npos);
                if (json) {
                    const std::string last =
                        result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
                    const nlohmann::json summary = nlohmann::json::parse(last);
                    EXPECT_EQ(summary["end"], "interrupted") << where;
                    EXPECT_EQ(summary["listed"], told.size()) << where;
                }
            }
        }
    }
    EXPECT_GT(interrupted, 0) << "no run was stopped before its end";
}

// A second signal while the run makes its way to a stop ends the tool at once; the pages are
// old or new all the same.
TEST_F(BatchSignalToolTest, ASecondSignalEndsTheToolAtOnce) {
    if (VANTREL_THREAD_SANITIZER) {
        GTEST_SKIP() << "the thread sanitizer runs a signal's handler only at points of its own, "
                        "which two signals sent at once may both miss until the run is over";
    }
    MakeSite();
    Process run({kTool, "--find", "<title>Old", "--replace", "<title>New"}, m_dir.Path().string(),
                m_dir / "run");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ::kill(run.Pid(), SIGINT);
    ::kill(run.Pid(), SIGINT);
    const ProcessResult result = run.Wait();
    EXPECT_EQ(result.signal, SIGINT);
    for (int i = 0; i < kPages; ++i) {
        const std::string content = ReadBytes(m_dir / PageName(i));
        ASSERT_TRUE(content == kOldPage || content == kNewPage) << i;
    }
}

// A reader that goes away (`| head`) stops the run as a log that cannot be written: status 1 and
// the cause on standard error, not a death by SIGPIPE.
TEST_F(BatchSignalToolTest, AReaderThatGoesAwayStopsTheRun) {
    MakeSite();
    const ProcessResult direct =
        RunProcess({"/bin/bash", "-c",
                    "\"$0\" --find '<title>New' --replace '<title>Old' | head -c 10 >/dev/null; "
                    "exit ${PIPESTATUS[0]}",
                    kTool},
                   m_dir.Path().string());
    EXPECT_EQ(direct.exitCode, 1) << direct.err;
    EXPECT_EQ(direct.err,
              "Не удалось вывести журнал в стандартный вывод: программа, читавшая вывод, "
              "закрыла канал.\n");
}

}  // namespace
