#include "RunExtras.h"

#include "ChangedSpans.h"
#include "FileErrorText.h"
#include "FileListBuilder.h"
#include "UnifiedDiff.h"

#include <cerrno>

void RunExtras::OnListRead(const FileList& entries) {
    m_listedFiles = entries.size();
    if (m_settings.dryRun && m_settings.preview != nullptr) {
        // The preview must know the repeated files before the first page is stored, or it would
        // not keep that page's content for the second pass.
        m_settings.preview->Expect(entries);
    }
    if (m_settings.listRead) {
        m_settings.listRead(entries);
    }
}

void RunExtras::OnEdited(const CString&, std::string_view oldContent, std::string_view newContent,
                         const EditsResult& result) {
    m_editOutcomes = result.edits;
    if (m_settings.pageEdited) {
        m_settings.pageEdited(oldContent, newContent, result);
    }
}

void RunExtras::OnStreamedEdited(const CString&, const StreamedFacts& facts,
                                 const EditsResult& result) {
    m_editOutcomes = result.edits;
    if (m_settings.pageStreamed) {
        m_settings.pageStreamed(facts, result);
    }
}

void RunExtras::OnReplacement(const ReplacementMade& made) {
    ++m_replacements;
    if (m_settings.showDiff) {
        m_made.push_back(made);
    }
}

bool RunExtras::BeforeRewrite(const CString& path, const CheckedFile& page,
                              std::string_view oldContent, std::string_view newContent,
                              rewriting::Prerequisites* prerequisites) {
    if (m_settings.showDiff) {
        m_pendingDiffs.push_back(DiffOfEdits(path, oldContent, newContent));
        m_made.clear();
    }
    if (m_settings.dryRun) {
        // The new content goes to the preview's pages, if any, and its diff is shown after; with
        // no pages it goes no further.
        if (m_settings.preview == nullptr) {
            ++m_rewrittenFiles;  // would have been; with pages, counted once they take it
            ShowNextDiff();
        }
        return m_settings.preview != nullptr;
    }
    if (m_settings.backup != nullptr) {
        m_settings.backup->Keep(path, page, oldContent, newContent, prerequisites);
    }
    return true;
}

bool RunExtras::BeforeStreamedRewrite(const CString& path, const CheckedFile& page,
                                      const PageDigests& digests,
                                      rewriting::Prerequisites& prerequisites) {
    if (m_settings.backup != nullptr) {
        m_settings.backup->KeepStreamed(path, page, digests.oldHash, digests.newHash,
                                        prerequisites);
    }
    return true;
}

void RunExtras::AfterRewrite(std::string_view) {
    ++m_rewrittenFiles;
    ShowNextDiff();
}

// The diff of the page's edits: the spans each one replaced, followed back to the old content.
CString RunExtras::DiffOfEdits(const CString& path, std::string_view oldContent,
                               std::string_view newContent) const {
    ChangedSpans changes(oldContent.size());
    std::size_t next = 0;  // the first position of the edit at hand
    for (std::size_t edit = 0; edit < m_editOutcomes.size(); ++edit) {
        const std::size_t count = m_editOutcomes[edit].replacements;
        if (count == 0) {
            continue;
        }
        changes.Replace(
            std::vector<ReplacementMade>(m_made.begin() + next, m_made.begin() + next + count));
        next += count;
    }
    std::vector<ReplacedSpan> spans;
    for (const ChangedSpans::Span& span : changes.Spans()) {
        spans.push_back({span.oldPosition, span.oldLength,
                         newContent.substr(span.newPosition, span.newLength)});
    }
    return UnifiedDiff(path, oldContent, spans);
}

void RunExtras::ShowNextDiff() {
    // Diffs are queued only when showDiff is set, so an empty queue also keeps an unset function
    // from being called.
    if (!m_pendingDiffs.empty()) {
        m_settings.showDiff(m_pendingDiffs.front());
        m_pendingDiffs.pop_front();
    }
}

void RunExtras::OnFileNotOpened(const CString& path, int cause) {
    // A path through something that is not a folder names no file either.
    if (!m_settings.showNote || cause == ENOENT || cause == ENOTDIR) {
        return;
    }
    // A file that opens but is not a regular one is refused as EISDIR or EINVAL.
    const CString why = cause == EISDIR   ? CString("это папка")
                        : cause == EINVAL ? CString("это не обычный файл")
                                          : CauseText(cause);
    m_settings.showNote("* Файл " + PrintablePath(path) + " пропущен: " + why + ".\n");
}

void RunExtras::OnSizeRefused(const CString& path, const SizeRefusal& refusal) {
    if (m_settings.showNote) {
        m_settings.showNote("* Файл " + PrintablePath(path) +
                            " пропущен: " + SizeRefusalText(refusal) + ".\n");
    }
}
