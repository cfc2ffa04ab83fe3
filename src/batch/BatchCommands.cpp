#include "BatchCommands.h"

#include "BackupRestore.h"
#include "BackupStore.h"
#include "CFileException.h"
#include "ConsoleSink.h"
#include "FileErrorText.h"
#include "FileIdentity.h"
#include "FileList.h"
#include "FolderFlushWarnings.h"
#include "JsonSink.h"
#include "ListInput.h"
#include "MakeMatcher.h"
#include "NewFileAtName.h"
#include "PathNames.h"
#include "PreviewPages.h"
#include "ReplacementRun.h"
#include "RunExtras.h"
#include "StopSignals.h"
#include "TerminalText.h"
#include "TextEncoding.h"
#include "UniqueFd.h"
#include "Walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr std::string_view kDryRunNote = "Пробный запуск: ни один файл не изменён.\n";

void Complain(const Console& console, const CString& text) {
    std::fprintf(console.err, "vantrel-batch: %s\n", text.c_str());
}

// Brings every text into the pages' encoding; false, with the user told why, when it cannot.
bool EncodeTexts(const CString& name, std::vector<Edit>& edits, const Console& console) {
    CString error;
    const auto encoding = TextEncoding::Open(name, error);
    if (!encoding) {
        Complain(console, "--encoding: " + error);
        return false;
    }
    for (Edit& edit : edits) {
        for (auto [text, what] :
             {std::pair{&edit.find, "текст поиска"}, {&edit.replace, "текст замены"}}) {
            const auto converted = encoding->Convert(*text, error);
            if (!converted) {
                Complain(console,
                         CString(what) + " нельзя перевести в кодировку «" + name + "»: " + error);
                return false;
            }
            *text = *converted;
        }
    }
    return true;
}

// Makes every pair's matcher once before the run, as the run will, so that a pattern that does
// not compile, or a choice the matchers cannot make, stops the tool before any page, naming the
// pair and the place of the fault in its text as the user gave it. False when one is refused.
bool CheckMatchers(const std::vector<Edit>& edits, const BatchOptions& options,
                   const MatchBudget& budget, const Console& console) {
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Edit& edit = edits[i];
        const auto made = MakeMatcher(edit.find, edit.replace, edit.options, budget);
        const auto* refusal = std::get_if<MatcherError>(&made);
        if (refusal == nullptr) {
            continue;
        }
        // With --encoding the matcher was given the converted text; the place is told in the
        // text as typed.
        std::size_t offset = refusal->offset;
        if (options.encoding) {
            CString ignored;
            if (const auto encoding = TextEncoding::Open(*options.encoding, ignored)) {
                offset =
                    encoding->TypedLength(refusal->inReplacement ? edit.replace : edit.find, offset)
                        .value_or(offset);
            }
        }
        const EditPlace place = i < options.editPlaces.size()
                                    ? options.editPlaces[i]
                                    : EditPlace{"текст поиска", "текст замены", {}, {}};
        Complain(console, EditRefusalText(place, *refusal, offset));
        return false;
    }
    return true;
}

// Writes the list at `path` by a new file renamed over the name, so that a link standing there
// is replaced, never written through into the file it names. A list written over an earlier
// file keeps its permission bits; a new one gets what any new file gets in its folder. A folder
// whose file system cannot flush it is told of on standard error.
void WriteListFile(const CString& path, const CString& list, FileIo& io, const Console& console) {
    const CString name = NameOf(path);
    auto walked = Walk(io, FolderOf(path), {Links::WhereSafe, WalkEnd::Folder});
    if (const auto* failure = std::get_if<WalkFailure>(&walked)) {
        throw CFileException(CFileException::Step::CreateTemporary, failure->cause, path);
    }
    const UniqueFd& folder = std::get<CheckedFile>(walked).file;
    struct stat earlier {};
    const bool exists = io.FstatAt(folder.Get(), name.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) == 0;
    if (name.empty() || name == "." || name == ".." || (exists && S_ISDIR(earlier.st_mode))) {
        throw CFileException(CFileException::Step::Replace, EISDIR, path);
    }
    const auto keepMode = [&](int fd) {
        if (exists && S_ISREG(earlier.st_mode) && io.Fchmod(fd, earlier.st_mode & 0777) != 0) {
            throw CFileException(CFileException::Step::Write, errno, path);
        }
        return true;
    };
    const auto flushed = PutNewFileAtName(
        io, folder.Get(), name, list, 0666, keepMode, [] {}, path);
    TerminalText shown(console.err);
    FolderFlushWarnings warnings([&](std::string_view warning) {
        const std::string_view text = shown.Shown(warning);
        std::fwrite(text.data(), 1, text.size(), console.err);
    });
    warnings.Took(*flushed, io, folder.Get(), FolderOf(path));
}

// The one line that counts, by reason, what `list` left out by choice, when it left anything out
// and did not name each path.
void TellLeftOut(const FoundFiles& found, const Console& console) {
    constexpr std::array<std::string_view, kLeftOutReasons> kWhat = {
        "двоичных файлов", "скрытых файлов и папок", "папок систем контроля версий",
        "исключённых правилами .gitignore и .ignore"};
    CString counts;
    for (std::size_t reason = 0; reason < kLeftOutReasons; ++reason) {
        if (found.leftOut[reason] != 0) {
            counts += (counts.empty() ? "" : ", ") + CString(kWhat[reason]) + " — " +
                      std::to_string(found.leftOut[reason]);
        }
    }
    if (!counts.empty()) {
        Complain(console, "не вошли в список: " + counts + "; --verbose назовёт каждый путь");
    }
}

}  // namespace

int RunReplaceCommand(const BatchOptions& options, const Console& console, FileIo& pageIo) {
    FileIo backupIo;
    return RunReplaceCommand(options, console, pageIo, backupIo);
}

int RunReplaceCommand(const BatchOptions& options, const Console& console, FileIo& pageIo,
                      FileIo& backupIo) {
    std::vector<Edit> edits{{options.find, options.replace, options.match}};
    edits.insert(edits.end(), options.moreEdits.begin(), options.moreEdits.end());
    if (options.encoding && !EncodeTexts(*options.encoding, edits, console)) {
        return kBadUsage;
    }
    const CString& find = edits.front().find;
    const CString& replace = edits.front().replace;
    const std::vector<Edit> moreEdits(edits.begin() + 1, edits.end());
    // With a text missing the run tells so and touches nothing; the list is not read and the
    // backup folder stays as it was too.
    const bool textsGiven = !find.empty() && !replace.empty();
    const MatchBudget budget;
    if (textsGiven && !CheckMatchers(edits, options, budget, console)) {
        return kBadUsage;
    }
    std::optional<FileList> entries;
    if (options.listInput && textsGiven) {
        CString error;
        entries = ReadListInput(*options.listInput, pageIo, error);
        if (!entries) {
            Complain(console, error);
            return kBadUsage;
        }
    }
    ConsoleSink sink(console.out, console.err, console.drawProgress);
    std::unique_ptr<BackupStore> backup;
    if (options.backupFolder && textsGiven) {
        CString error;
        backup = BackupStore::Open(*options.backupFolder, backupIo, error,
                                   [&sink](std::string_view warning) { sink.OnWarning(warning); });
        if (!backup) {
            Complain(console, "--backup: " + error);
            return kBadUsage;
        }
    }
    const RunRequest request{
        .find = find,
        .replace = replace,
        .mode = options.replaceAll ? ReplaceMode::AllFound : ReplaceMode::FirstFound,
        .entries = std::move(entries),
        .moreEdits = moreEdits,
        .guard = options.guard,
        .stopRequested = stop_signals::Requested,
        .options = edits.front().options,
        .budget = budget,
    };
    RunExtras::Settings settings;
    settings.dryRun = options.dryRun;
    if (options.diff) {
        settings.showDiff = [&sink](std::string_view diff) { sink.ShowNote(diff); };
    }
    settings.showNote = [&sink](std::string_view note) { sink.ShowNote(note); };
    // With --json the records take the log's place on standard output.
    std::optional<JsonSink> json;
    if (options.json) {
        json.emplace(console.out, sink, options.guard);
        settings.listRead = [&json](const FileList& entries) { json->OnListRead(entries); };
        settings.pageEdited = [&json](std::string_view oldContent, std::string_view newContent,
                                      const EditsResult& result) {
            json->OnPageEdited(oldContent, newContent, result);
        };
        settings.pageStreamed = [&json](const StreamedFacts& facts, const EditsResult& result) {
            json->OnPageStreamed(facts, result);
        };
    }
    settings.backup = backup.get();
    settings.moreEdits = moreEdits;

    // A dry run keeps in memory what it would have written to a file the run meets twice; the
    // run tells it its list.
    PreviewPages preview(pageIo);
    if (options.dryRun) {
        settings.preview = &preview;
    }
    RunExtras extras(std::move(settings));

    // From here a signal stops the run between pages, and main ends the tool by it after; until
    // here it ends the tool at once, before any page is touched.
    stop_signals::Install();
    const RunEnd end =
        RunReplacement(request, pageIo, json ? static_cast<RunSink&>(*json) : sink, &extras);
    if (options.dryRun && end != RunEnd::MissingText) {
        sink.ShowNote(kDryRunNote);
    }
    if (end != RunEnd::MissingText) {
        sink.ShowSummary(extras.RewrittenFiles(), extras.Replacements(), options.dryRun);
    }
    if (end == RunEnd::Interrupted) {
        sink.ShowNote("Замена прервана: " + std::to_string(sink.FilesDone()) + " из " +
                      std::to_string(extras.ListedFiles()) + " файлов обработаны.\n");
    }
    const JsonRunEnd jsonEnd = end == RunEnd::Completed     ? JsonRunEnd::Completed
                               : end == RunEnd::Interrupted ? JsonRunEnd::Interrupted
                                                            : JsonRunEnd::Stopped;
    if (json && end != RunEnd::MissingText &&
        !json->WriteSummary(jsonEnd, extras.RewrittenFiles(), extras.Replacements(),
                            options.dryRun)) {
        return kRunStopped;
    }
    switch (end) {
        case RunEnd::Completed:
            return kRunEnded;
        case RunEnd::MissingText:
            return kBadUsage;
        case RunEnd::Stopped:
        case RunEnd::Interrupted:  // main then ends the tool by the signal
            return kRunStopped;
    }
    return kRunStopped;
}

int RunListCommand(const BatchOptions& options, const Console& console, DirectoryReader& reader,
                   FileIo& io) {
    const bool verbose = options.list.verbose;
    FileListBuilder builder(
        reader, io, [&console](const CString& warning) { Complain(console, warning); },
        [&console, verbose](const LeftOut& leftOut) {
            if (verbose) {
                Complain(console, leftOut.text);
            }
        });
    // The list being written is no page to work on, should it lie in the walked tree.
    struct stat target {};
    const bool toFile = options.listOutput.has_value();
    // A link at the output's name is replaced by the list: the link is left out, and the file
    // it names stays a page.
    if (toFile ? io.Lstat(options.listOutput->c_str(), &target) == 0
               : io.Fstat(::fileno(console.out), &target) == 0 && S_ISREG(target.st_mode)) {
        builder.Skip(IdentityOf(target));
    }
    const FoundFiles found = builder.Build(options.list);
    const CString list = FormatFileList(found.paths);
    if (toFile) {
        try {
            WriteListFile(*options.listOutput, list, io, console);
        } catch (const CFileException& failure) {
            Complain(console, FileErrorText(failure.Error()));
            return kRunStopped;
        }
    } else if (std::fwrite(list.data(), 1, list.size(), console.out) != list.size() ||
               std::fflush(console.out) != 0) {
        Complain(console, "не удалось вывести список: " + CauseText(errno));
        return kRunStopped;
    }
    if (!verbose) {
        TellLeftOut(found, console);
    }
    return found.complete ? kRunEnded : kRunStopped;
}

int RunRestoreCommand(const BatchOptions& options, const Console& console, FileIo& io) {
    return RestoreBackup(options.restoreFolder, io, console.out, console.err) ? kRunEnded
                                                                              : kRunStopped;
}
