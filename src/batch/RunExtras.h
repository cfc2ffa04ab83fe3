#pragma once

#include "BackupStore.h"
#include "PreviewPages.h"
#include "ReplacementPass.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

// What a batch run does beside the window's run, by watching every pass: show each change as a
// unified diff, keep each file's old content in a backup before it is rewritten, or, in a dry
// run, write nothing at all. The run itself, its log and its outcomes, stay as they are.
class RunExtras : public PassObserver {
  public:
    struct Settings {
        bool dryRun = false;
        // In a dry run, where the content that would have been written goes instead; with none,
        // it goes nowhere.
        PreviewPages* preview = nullptr;
        // Where the diff of each change goes; none when no diff was asked for.
        std::function<void(std::string_view)> showDiff;
        BackupStore* backup = nullptr;
        // The edits after the first, for the diff of a page they changed too.
        std::vector<Edit> moreEdits = {};
        // Where a note of a file the run could not open, with its cause, goes; none for none.
        std::function<void(std::string_view)> showNote = {};
        // Who hears of the list read and of each page the edits were applied to, as a report
        // for scripts does; none for none.
        std::function<void(const FileList&)> listRead = {};
        std::function<void(std::string_view, std::string_view, const EditsResult&)> pageEdited = {};
        // The same for a page streamed, told its facts in place of its contents.
        std::function<void(const StreamedFacts&, const EditsResult&)> pageStreamed = {};
    };

    explicit RunExtras(Settings settings) : m_settings(std::move(settings)) {}

    void OnReplacement(const ReplacementMade& made) override;

    // What the run did to the files, for the summary: replacements made, and files rewritten
    // (in a dry run, the files that would have been).
    std::uint64_t Replacements() const { return m_replacements; }
    std::uint64_t RewrittenFiles() const { return m_rewrittenFiles; }
    // The files the run's list names; 0 until it is read.
    std::uint64_t ListedFiles() const { return m_listedFiles; }
    bool BeforeRewrite(const CString& path, const CheckedFile& page, std::string_view oldContent,
                       std::string_view newContent,
                       rewriting::Prerequisites* prerequisites) override;
    void AfterRewrite(std::string_view path) override;
    PageStore* Pages() override { return m_settings.dryRun ? m_settings.preview : nullptr; }
    // A diff reads the contents; counting does not, nor do a backup and a report for scripts
    // that takes a streamed page's facts: they take its digests, and a backup copies its old
    // content from the page.
    bool ReadsContents() const override {
        return m_settings.showDiff || !m_settings.moreEdits.empty() ||
               (m_settings.pageEdited && !m_settings.pageStreamed);
    }
    bool WantsDigests() const override {
        return m_settings.backup != nullptr || static_cast<bool>(m_settings.pageStreamed);
    }
    void OnStreamedEdited(const CString& path, const StreamedFacts& facts,
                          const EditsResult& result) override;
    bool BeforeStreamedRewrite(const CString& path, const CheckedFile& page,
                               const PageDigests& digests,
                               rewriting::Prerequisites& prerequisites) override;
    void OnListRead(const FileList& entries) override;
    void OnEdited(const CString& path, std::string_view oldContent, std::string_view newContent,
                  const EditsResult& result) override;
    // A file missing is what the log line says; any other cause is noted beside the log.
    void OnFileNotOpened(const CString& path, int cause) override;
    // A page left unread for its size is noted beside the log with the sizes that decided it.
    void OnSizeRefused(const CString& path, const SizeRefusal& refusal) override;

  private:
    void ShowNextDiff();
    CString DiffOfEdits(const CString& path, std::string_view oldContent,
                        std::string_view newContent) const;

    Settings m_settings;
    std::vector<ReplacementMade> m_made;      // the replacements in the file being processed
    std::vector<EditOutcome> m_editOutcomes;  // of the file being processed, edit by edit
    // The diffs of changes not yet made, in the order of the list: each is shown once its change
    // is, which for a page of a group is when the group commits.
    std::deque<CString> m_pendingDiffs;
    std::uint64_t m_replacements = 0;
    std::uint64_t m_rewrittenFiles = 0;
    std::uint64_t m_listedFiles = 0;
};
