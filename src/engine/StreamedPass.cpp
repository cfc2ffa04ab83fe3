// The pass of a large page bound for a committer that writes new versions as it stages: searched
// in chunks, its new version written as it is made, never held whole.

#include "CFileException.h"
#include "FileBytes.h"
#include "ReplacementPass.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace {

EditsResult OfOneEdit(const TransformResult& result) {
    EditsResult edits;
    edits.outcome = result.outcome;
    if (result.refusal) {
        edits.matchMiss = MatchMiss{0, *result.refusal};
        return edits;
    }
    edits.replacements = result.replacements;
    edits.edits = {{result.outcome, result.replacements}};
    return edits;
}

// The sizes are the page's as it was opened, and as the pass's replacements changed it.
void TellEdited(PassObserver* observer, const CString& path, const CFile& file,
                std::int64_t sizeChange, const std::optional<PageDigests>& digests,
                const EditsResult& result) {
    if (observer == nullptr) {
        return;
    }
    StreamedFacts facts;
    facts.bytesBefore = static_cast<std::uint64_t>(file.Status().st_size);
    facts.bytesAfter =
        result.replacements > 0
            ? static_cast<std::uint64_t>(static_cast<std::int64_t>(facts.bytesBefore) + sizeChange)
            : facts.bytesBefore;
    if (result.replacements > 0) {
        facts.digests = digests;
    }
    observer->OnStreamedEdited(path, facts, result);
}

// The result of a page the guard leaves alone, as EditSequence gives it; none when it lets the
// edit through.
std::optional<EditsResult> RefusedByGuard(const std::optional<OccurrenceGuard>& guard,
                                          StreamedPage& streamed) {
    if (!guard) {
        return std::nullopt;
    }
    const TransformResult found = streamed.CountAllFound();
    if (found.refusal) {
        return OfOneEdit(found);
    }
    if (guard->Allows(found.replacements)) {
        return std::nullopt;
    }
    EditsResult refused;
    refused.outcome = PassOutcome::OccurrencesDiffer;
    refused.guardMiss = GuardMiss{0, found.replacements};
    return refused;
}

}  // namespace

PassResult ReplacementPass::PassStreamed(const CString& path, CFile& file, ReplaceMode mode,
                                         PassObserver* observer, EditSequence::OneEdit edit) {
    ReplacementObserver onReplacement;
    if (observer != nullptr) {
        onReplacement = [observer](const ReplacementMade& span) { observer->OnReplacement(span); };
    }
    // The page owns what makes its new content once it is handed on; the pass asks it what the
    // writing did after.
    auto maker = std::make_unique<StreamedPage>(m_io, file.Fd(), path, std::move(edit), mode,
                                                m_streaming, onReplacement);
    StreamedPage& streamed = *maker;
    if (std::optional<EditsResult> refused = RefusedByGuard(m_edits.Guard(), streamed)) {
        m_lastResult = std::move(*refused);
        TellEdited(observer, path, file, 0, std::nullopt, m_lastResult);
        file.Close();
        return {m_lastResult.outcome};
    }
    const TransformResult scanned = streamed.Scan();
    rewriting::Prerequisites prerequisites;
    std::optional<PageDigests> digests;
    const auto mayRewrite = [&] {
        if (observer == nullptr) {
            return true;
        }
        if (observer->WantsDigests()) {
            digests = streamed.Digests();
            return observer->BeforeStreamedRewrite(path, file.Checked(), *digests, prerequisites);
        }
        return observer->BeforeRewrite(path, file.Checked(), {}, {}, &prerequisites);
    };
    if (scanned.replacements == 0 || !mayRewrite()) {
        const TransformResult finished = scanned.replacements == 0 ? scanned : streamed.Finish();
        m_lastResult = OfOneEdit(finished);
        TellEdited(observer, path, file, finished.sizeChange, digests, m_lastResult);
        file.Close();
        return {m_lastResult.outcome};
    }
    const FileIdentity id = IdentityOf(file.Status());
    rewriting::PageRewrite page{path, rewriting::NewContentStreamed{std::move(maker)},
                                rewriting::OldContentInPage{}, file.Release(),
                                std::move(prerequisites)};
    PassResult result{PassOutcome::FileProcessed, PassResult::Next::AwaitsCommit};
    result.route = m_committer.Stage(page, /*lastTry=*/false);
    if (result.route == PageCommitter::Route::Joined) {
        try {
            m_lastResult = OfOneEdit(streamed.Written());
            TellEdited(observer, path, file, streamed.Written().sizeChange, digests, m_lastResult);
        } catch (...) {
            // The page has no line yet: it must not change with the pages before it.
            m_committer.DropLast();
            throw;
        }
        m_changes.Staged(id);
        result.outcome = m_lastResult.outcome;
        return result;
    }
    // Another route takes the page's contents whole, as they are, unless they are more than the
    // pass may hold: the page is then left as it is. What was to last before it changed lasts
    // all the same, so that whoever asked for it (a backup) finds what it was told is there.
    const SizeRefusal tooLarge{SizeRefusal::Kind::TooLargeToHold,
                               static_cast<std::uint64_t>(page.replaced.status.st_size),
                               m_streaming.mostHeldWhole};
    const auto refuse = [&] {
        rewriting::MakePrerequisitesLast(page, m_io);
        return RefusedForSize(path, tooLarge, observer);
    };
    if (tooLarge.size > tooLarge.bound) {
        return refuse();
    }
    CString oldContent;
    if (const int error =
            ReadAtMost(m_io, page.replaced.file.Get(), oldContent, tooLarge.size, tooLarge.bound);
        error == EFBIG) {
        return refuse();
    } else if (error != 0) {
        throw CFileException(CFileException::Step::Read, error, path);
    }
    CString newContent;
    std::size_t made = 0;
    std::int64_t sizeChange = 0;
    m_lastResult = m_edits.Apply(oldContent, mode, newContent, [&](const ReplacementMade& span) {
        sizeChange +=
            static_cast<std::int64_t>(span.newLength) - static_cast<std::int64_t>(span.length);
        if (++made > streamed.Told() && observer != nullptr) {
            observer->OnReplacement(span);
        }
    });
    // The page holds both contents whole from now on; what streamed the new one goes.
    page.newContent = rewriting::NewContentInMemory{std::move(newContent)};
    page.oldContent = rewriting::OldContentHeld{std::move(oldContent)};
    TellEdited(observer, path, file, sizeChange, digests, m_lastResult);
    result.outcome = m_lastResult.outcome;
    result.next = PassResult::Next::StoreAfterCommit;
    result.page.emplace(std::move(page));
    return result;
}

PassResult ReplacementPass::PreviewStreamed(const CString& path, CFile& file, ReplaceMode mode,
                                            PassObserver& observer, EditSequence::OneEdit edit) {
    StreamedPage streamed(
        m_io, file.Fd(), path, std::move(edit), mode, m_streaming,
        [&observer](const ReplacementMade& span) { observer.OnReplacement(span); });
    if (std::optional<EditsResult> refused = RefusedByGuard(m_edits.Guard(), streamed)) {
        m_lastResult = std::move(*refused);
        TellEdited(&observer, path, file, 0, std::nullopt, m_lastResult);
        file.Close();
        return {m_lastResult.outcome};
    }
    const TransformResult finished = streamed.Finish();
    m_lastResult = OfOneEdit(finished);
    std::optional<PageDigests> digests;
    if (m_lastResult.replacements > 0 && observer.WantsDigests()) {
        digests = streamed.Digests();
    }
    TellEdited(&observer, path, file, finished.sizeChange, digests, m_lastResult);
    const bool stored = m_lastResult.replacements > 0 &&
                        observer.BeforeRewrite(path, file.Checked(), {}, {}, nullptr);
    file.Close();
    if (stored) {
        observer.AfterRewrite(path);
    }
    return {m_lastResult.outcome};
}
