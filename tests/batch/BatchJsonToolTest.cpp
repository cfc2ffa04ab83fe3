// The batch tool's --json records, read back by a JSON parser as a script reads them.

#include "Process.h"
#include "Sanitizers.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

const std::string kTool = VANTREL_BATCH_PATH;

std::vector<json> Records(const std::string& out) {
    std::vector<json> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        records.push_back(json::parse(line));  // throws, failing the test, on a bad line
    }
    return records;
}

// The log line a record stands for, as the Russian log writes it.
std::string LogLineOf(const json& record) {
    const std::string path = record["path"];
    const std::string outcome = record["outcome"];
    if (outcome == "processed") {
        return "Файл " + path + " обработан.";
    }
    if (outcome == "no_replacement_needed") {
        return "Файл " + path + " не нуждается в замене.";
    }
    if (outcome == "text_not_found") {
        return "* В файле " + path + " заданной строки нет!";
    }
    if (outcome == "not_opened") {
        return "* Файл " + path + " не найден!";
    }
    return "? " + outcome;
}

std::vector<std::string> PageLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Файл ") || line.starts_with("* ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

class BatchJsonToolTest : public testing::Test {
  protected:
    void SetUp() override {
        WriteBytes(m_dir / "index.html", "<title>Old</title><p>Old</p>");
        WriteBytes(m_dir / "done.html", "<title>New</title>");
        WriteBytes(m_dir / "plain.html", "nothing");
        WriteBytes(m_dir / "List.txt",
                   ">index.html\r\n>done.html\r\n>gone.html\r\n>plain.html\r\n>\r\n");
    }
    ProcessResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kTool);
        return RunProcess(arguments, m_dir.Path().string());
    }

    TempDir m_dir;
};

// The records say what the log says, page by page in list order, and what the files hold.
TEST_F(BatchJsonToolTest, RecordsMatchTheLogAndTheFiles) {
    const std::vector<std::string> texts = {"--find", "<title>Old", "--replace", "<title>New"};
    std::vector<std::string> arguments = texts;
    arguments.push_back("--dry-run");
    const ProcessResult log = Run(arguments);
    ASSERT_EQ(log.exitCode, 0) << log.err;

    arguments = texts;
    arguments.push_back("--json");
    const ProcessResult result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<json> records = Records(result.out);
    ASSERT_EQ(records.size(), 5u) << result.out;

    const std::vector<std::string> lines = PageLines(log.out);
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(records[i]["type"], "file");
        EXPECT_EQ(LogLineOf(records[i]), lines[i]);
    }
    const json& rewritten = records[0];
    EXPECT_EQ(rewritten["rewritten"], true);
    EXPECT_EQ(rewritten["edits"], json::parse(R"([{"outcome":"processed","replacements":1}])"));
    EXPECT_EQ(rewritten["bytes_before"], 28);
    EXPECT_EQ(rewritten["bytes_after"], ReadBytes(m_dir / "index.html").size());
    EXPECT_EQ(rewritten["sha256_after"].get<std::string>().size(), 64u);
    EXPECT_NE(rewritten["sha256_after"], rewritten["sha256_before"]);
    EXPECT_FALSE(records[1].contains("sha256_after"));
    EXPECT_FALSE(records[2].contains("bytes_before"));  // a page never opened

    const json& summary = records.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["end"], "completed");
    EXPECT_EQ(summary["listed"], 4);
    EXPECT_EQ(summary["rewritten"], 1);
    EXPECT_EQ(summary["replacements"], 1);
    EXPECT_EQ(summary["outcomes"], json::parse(R"({"processed":1,"no_replacement_needed":1,
        "text_not_found":1,"not_opened":1,"occurrences_differ":0,"left_as_is":0})"));
    EXPECT_FALSE(summary.contains("error"));
}

// A run without its list has no page records, and its summary says the list was not found.
TEST_F(BatchJsonToolTest, TheSummaryTellsOfAMissingList) {
    std::filesystem::remove(m_dir / "List.txt");
    const ProcessResult result = Run({"--json", "--find", "Old", "--replace", "New"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<json> records = Records(result.out);
    ASSERT_EQ(records.size(), 1u) << result.out;
    EXPECT_EQ(records[0]["list_found"], false);
    EXPECT_EQ(records[0]["listed"], 0);
    EXPECT_EQ(records[0]["end"], "completed");
}

// A name that is not UTF-8 keeps a readable "path" and its exact bytes beside it.
TEST_F(BatchJsonToolTest, APathThatIsNotUtf8RoundTrips) {
    const std::string name = "old\xFF\xFEpage.html";
    WriteBytes(m_dir / name, "Old");
    WriteBytes(m_dir / "List.txt", ">" + name + "\r\n>index.html\r\n>\r\n");
    const ProcessResult result = Run({"--json", "--find", "Old", "--replace", "New"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<json> records = Records(result.out);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["path"], "old\xEF\xBF\xBD\xEF\xBF\xBDpage.html");
    EXPECT_EQ(records[0]["path_base64"], "b2xk//5wYWdlLmh0bWw=");
    EXPECT_EQ(records[0]["outcome"], "processed");
    EXPECT_EQ(records[1]["path"], "index.html");
    EXPECT_FALSE(records[1].contains("path_base64"));
    EXPECT_EQ(ReadBytes(m_dir / name), "New");
}

// With --json the diff stays on standard error, and a guard's page has a record of its own.
TEST_F(BatchJsonToolTest, KeepsTheDiffOnStandardErrorAndTellsOfAGuard) {
    const ProcessResult result =
        Run({"--json", "--diff", "--all", "--expect", "1", "--find", "Old", "--replace", "New"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");  // index.html holds the text twice and is left alone
    const std::vector<json> records = Records(result.out);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["outcome"], "occurrences_differ");
    EXPECT_EQ(records[0]["guard"],
              json::parse(R"({"edit":1,"found":2,"expected":1,"at_least":false})"));
    EXPECT_EQ(records.back()["outcomes"]["occurrences_differ"], 3);

    WriteBytes(m_dir / "index.html", "<title>Old</title>");
    const ProcessResult diff = Run({"--json", "--diff", "--find", "Old", "--replace", "New"});
    EXPECT_EQ(diff.err.rfind("--- index.html\n+++ index.html\n", 0), 0u) << diff.err;
    EXPECT_EQ(Records(diff.out).front()["outcome"], "processed");
}

// A run stopped by an error ends with a summary that says so and why: here a page larger than
// the memory the tool may take.
TEST_F(BatchJsonToolTest, TheSummaryOfAStoppedRunCarriesTheError) {
#if VANTREL_ADDRESS_SANITIZER || VANTREL_THREAD_SANITIZER
    GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
    if (!std::filesystem::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    // Within the most a run holds whole, its blocks taken on disk (no page of holes, which is left
    // unread), and larger than the memory the tool may take.
    if (!WritePreallocated(m_dir / "huge.html", off_t{120} << 20)) {
        GTEST_SKIP() << "the file system cannot take 120 MB for the page";
    }
    WriteBytes(m_dir / "List.txt", ">index.html\r\n>huge.html\r\n>plain.html\r\n>\r\n");
    // Two edits, so that the large page is read whole and the run runs out of memory on it.
    const ProcessResult result =
        RunProcess({"/usr/bin/prlimit", "--as=100000000", kTool, "--json", "--find", "Old",
                    "--replace", "New", "--find", "{{never}}", "--replace", "q"},
                   m_dir.Path().string());
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::vector<json> records = Records(result.out);
    ASSERT_EQ(records.size(), 2u) << result.out;
    EXPECT_EQ(records[0]["path"], "index.html");
    EXPECT_EQ(records[1]["end"], "stopped");
    EXPECT_EQ(records[1]["listed"], 1);
    const std::string error = records[1]["error"];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(result.err, error + "\n");
#endif
}

}  // namespace
