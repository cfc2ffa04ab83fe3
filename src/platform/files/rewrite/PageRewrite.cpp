/*
 * Carries one page's rewrite between the pass that prepared it and the code that writes it. The
 * old and new contents are variants, and each method picks its way by the form held, so callers
 * need not know whether bytes are in memory, already written ahead, made during the write or still
 * in the page's own file. The two free functions serve a page rewritten on its own: copies of the
 * old content and records are flushed first, and only then is the page overwritten where it
 * stands.
 */
#include "PageRewrite.h"

#include "CFileException.h"
#include "CommitBatch.h"
#include "FileLocation.h"
#include "FolderFlush.h"
#include "InPlaceRewrite.h"
#include "KernelCopy.h"
#include "NewVersion.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace rewriting {

namespace {

using Step = CFileException::Step;

// One way of handling each form of a content, for std::visit.
template <typename... Ways>
struct Handled : Ways... {
    using Ways::operator()...;
};
// Deduces the base types from the lambdas given, so that a visitor can be written as a plain
// braced list.
template <typename... Ways>
Handled(Ways...) -> Handled<Ways...>;

}  // namespace

bool PageRewrite::WriteNewVersion(NewVersion& version, bool mayAdopt) {
    return std::visit(
        Handled{
            [&](const NewContentInMemory& content) { return version.Write(content.bytes); },
            [&](NewContentWrittenAhead& content) {
                // Adopting moves the descriptor out but leaves `bytes`, so the size and the whole
                // content can still be asked for afterwards.
                if (content.version && mayAdopt) {
                    version.Adopt(std::move(content.version));
                    return true;
                }
                return version.Write(content.bytes);
            },
            [&](NewContentStreamed& content) { return version.Write(*content.maker); },
        },
        newContent);
}

std::uint64_t PageRewrite::NewContentSize() const {
    // The lambda naming the streamed form is preferred to the generic one, which takes both forms
    // that have `bytes`. Every branch must return the same type for std::visit, hence the
    // spelled-out std::uint64_t.
    return std::visit(Handled{
                          [](const NewContentStreamed& content) { return content.maker->Size(); },
                          [](const auto& content) -> std::uint64_t { return content.bytes.size(); },
                      },
                      newContent);
}

std::optional<std::string_view> PageRewrite::WholeNewContent() const {
    return std::visit(Handled{
                          [](const NewContentStreamed&) -> std::optional<std::string_view> {
                              return std::nullopt;
                          },
                          [](const auto& content) -> std::optional<std::string_view> {
                              // The view borrows from this page, so it must not outlive the page
                              // or a change of `newContent`.
                              return std::string_view(content.bytes);
                          },
                      },
                      newContent);
}

std::optional<std::uint64_t> PageRewrite::WriteOldContent(NewVersion& copy, FileIo& io) const {
    return std::visit(Handled{
                          [&](const OldContentInPage&) -> std::optional<std::uint64_t> {
                              CopyOfPage fromPage(io, replaced.file.Get(), listedPath);
                              if (!copy.Write(fromPage)) {
                                  return std::nullopt;
                              }
                              // Asked only after the write has gone through; a refused copy has
                              // returned none by then.
                              return fromPage.Size();
                          },
                          [&](const auto& content) -> std::optional<std::uint64_t> {
                              if (!copy.Write(content.bytes)) {
                                  return std::nullopt;
                              }
                              return content.bytes.size();
                          },
                      },
                      oldContent);
}

std::optional<std::string_view> PageRewrite::WholeOldContent() const {
    return std::visit(
        Handled{
            [](const OldContentInPage&) -> std::optional<std::string_view> { return std::nullopt; },
            [](const auto& content) -> std::optional<std::string_view> {
                return std::string_view(content.bytes);
            },
        },
        oldContent);
}

void PageRewrite::KeepOldContent() {
    if (const auto* asRead = std::get_if<OldContentAsRead>(&oldContent)) {
        // The copy is built before the assignment ends the borrowed view. Content already held or
        // left in the page's file stays as it is, so a second call does nothing.
        oldContent = OldContentHeld{CString(asRead->bytes)};
    }
}

void MakePrerequisitesLast(const PageRewrite& page, FileIo& io) {
    CopyPlaces places(io);
    for (const CString& path : page.prerequisites.copiesOfOldContent) {
        const Location where = places.Of(path);
        // Opened before the copy is written, so a folder that cannot be opened raises before any
        // copy is named in it.
        const UniqueFd folder = OpenFolder(io, where, path);
        NewVersion copy(io, where, path);
        // A file made anew takes only its mode, and a mode not set raises.
        if (!page.WriteOldContent(copy, io)) {
            throw CFileException(Step::Write, ENOTSUP, path);
        }
        if (io.Fsync(copy.Fd()) != 0) {
            throw CFileException(Step::Flush, errno, path);
        }
        // The name comes after the flush, so that it never leads to a partly written copy after a
        // crash; the folder flush below then makes the name itself last.
        copy.PutInPlaceOfNone();
        if (FlushFolder(io, folder.Get()) == FolderFlush::Failed) {
            throw CFileException(Step::FlushFolder, errno, path);
        }
    }
    for (const RecordToFlush& record : page.prerequisites.records) {
        if (io.Fdatasync(record.fd) != 0) {
            throw CFileException(Step::Flush, errno, record.name);
        }
    }
}

void RewriteInPlaceAfterPrerequisites(const PageRewrite& page, FileIo& io) {
    const std::optional<std::string_view> newContent = page.WholeNewContent();
    const std::optional<std::string_view> oldContent = page.WholeOldContent();
    // Checked before the prerequisites, so that a misuse raises with no copy made and no record
    // flushed.
    if (!newContent || !oldContent) {
        throw std::logic_error("a page rewritten in place holds its contents in memory");
    }
    // If this raises, the page has not been touched.
    MakePrerequisitesLast(page, io);
    RewriteInPlace(LocateOpened(page.replaced), *newContent, *oldContent, page.listedPath, io);
}

}  // namespace rewriting
