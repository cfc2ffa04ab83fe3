/*
 * Checks the closing summary of a run in two steps: the text that FormatRunSummary makes from
 * given counts, and the stream on which ConsoleSink shows it. The first test compares whole lines
 * for hand-made counts. The second makes a real replacement over a small list, with two temporary
 * files standing as output and error, and reads both back once the sink is gone.
 */
#include "ConsoleSink.h"
#include "ReplacementRun.h"
#include "RunSummary.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <cstdio>

namespace {

// In each row the listed files equal the rewritten ones plus those skipped, as 6 = 1 + 2 + 1 + 2
// in the second. A reason whose count is zero is left out of the line, and a dry run changes the
// wording to the conditional. Seconds come with a decimal comma and two digits, so 12.345 reads
// 12,35.
TEST(RunSummary, SaysWhatTheRunDidAndWhatItLeftByReason) {
    struct Case {
        RunCounts counts;
        const char* line;
    };
    const Case cases[] = {
        {{.listed = 3, .rewritten = 3, .replacements = 7, .seconds = 0.4},
         "Итог — файлов в списке: 3, переписано: 3, замен: 7; пропущенных нет; время: 0,40 с."},
        {{.listed = 6,
          .notOpened = 1,
          .notNeeded = 2,
          .textNotFound = 1,
          .rewritten = 2,
          .replacements = 2,
          .seconds = 12.345},
         "Итог — файлов в списке: 6, переписано: 2, замен: 2; пропущены: не открылись — 1, не "
         "нуждались в замене — 2, без заданной строки — 1; время: 12,35 с."},
        {{.listed = 4, .textNotFound = 1, .guarded = 2, .rewritten = 1, .replacements = 1},
         "Итог — файлов в списке: 4, переписано: 1, замен: 1; пропущены: без заданной строки — "
         "1, с другим числом вхождений — 2; время: 0,00 с."},
        {{.listed = 1, .textNotFound = 1, .dryRun = true},
         "Итог — файлов в списке: 1, было бы переписано: 0, замен было бы: 0; пропущены: без "
         "заданной строки — 1; время: 0,00 с."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRunSummary(c.counts), c.line);
    }
}

// On a terminal the summary ends standard error after the bar; standard output keeps exactly
// the log, and where nobody watches there is no summary at all.
TEST(RunSummary, EndsStandardErrorOnATerminalOnly) {
    for (const bool terminal : {true, false}) {
        TempDir dir;
        CurrentDirectory here(dir.Path());
        WriteBytes("a.html", "old old");
        WriteBytes("b.html", "nothing");
        WriteBytes("List.txt", ">a.html\n>b.html\n>c.html\n>\n");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        {
            // The sink lives in a scope of its own, so it is finished with both streams before
            // they are rewound and closed below.
            ConsoleSink sink(out, err, terminal);
            FileIo io;
            RunReplacement({"old", "new", ReplaceMode::AllFound}, io, sink);
            sink.ShowSummary(1, 2, false);
        }
        // Rewinding is needed between writing a stream and reading it. The stream is closed at the
        // end, so it can be read this way just once.
        const auto read = [](std::FILE* file) {
            std::rewind(file);
            std::string bytes;
            for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
                bytes += static_cast<char>(c);
            }
            std::fclose(file);
            return bytes;
        };
        EXPECT_EQ(read(out),
                  "Начало работы программы.\n\nФайл a.html обработан.\n* В файле b.html "
                  "заданной строки нет!\n* Файл c.html не найден!\n\nКонец работы программы.");
        const std::string shown = read(err);
        // The expected text stops before the seconds, which differ from run to run; the check of
        // the ending covers what follows them.
        const std::string summary =
            "Итог — файлов в списке: 3, переписано: 1, замен: 2; "
            "пропущены: не открылись — 1, без заданной строки — 1; время: ";
        // Comparing with the flag tests both ways: the summary must be there on a terminal and
        // must be absent otherwise.
        EXPECT_EQ(shown.find(summary) != std::string::npos, terminal) << shown;
        EXPECT_EQ(shown.ends_with(" с.\n"), terminal);
    }
}

}  // namespace
