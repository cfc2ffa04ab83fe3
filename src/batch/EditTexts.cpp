/*
 * Collects the texts to find and to replace that a run was given and turns them into edits, each
 * with the place it came from. Recording only stores what was said; files are opened when Resolve
 * runs, which works from the edits file or from the recorded texts, never from both. The two lists
 * it returns grow together, so one index names an edit and its place. EditRefusalText takes such a
 * place to word a matcher's error in terms of what the user wrote.
 */
#include "EditTexts.h"

#include "CFile.h"
#include "CFileException.h"
#include "CMemoryException.h"
#include "EditsFile.h"
#include "FileErrorText.h"
#include "InputRefusalText.h"
#include "OwnInput.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr const char* kFindOptions = "--find или --find-file";
constexpr const char* kReplaceOptions = "--replace или --replace-file";

// The exact bytes of a file a text, or the edits, are taken from (`what` names it for the
// user): only a file of the user's own, that nobody else can have written, is read.
std::optional<CString> ReadTextFile(const CString& path, const char* what, CString& error) {
    FileIo io;
    OpenedInput opened = OpenOwnInput(io, path, false);
    if (const std::optional<CString> refusal = OthersRefusalText(opened, path)) {
        error = CString(what) + " " + path + " не принят: " + *refusal;
        return std::nullopt;
    }
    if (const auto* failure = std::get_if<WalkFailure>(&opened)) {
        error = "не удаётся открыть файл " + path + ": " + CauseText(failure->cause);
        return std::nullopt;
    }
    // Both failures have returned above, so a CheckedFile is what is left; std::get would throw
    // std::bad_variant_access for any other alternative, outside the try below.
    CFile file(io);
    file.Adopt(std::move(std::get<CheckedFile>(opened)), path);
    try {
        CString text = file.ReadAll();
        file.Close();
        return text;
    } catch (const CFileException& failure) {
        error = FileErrorText(failure.Error());
    } catch (const CMemoryException&) {
        // A text file larger than the memory at hand is an input the user must hear of, not a
        // crash.
        error = "файл " + path + " не помещается в памяти: " + CString(kMemoryErrorMessage);
    }
    return std::nullopt;
}

}  // namespace

void EditTexts::Add(bool isFind, bool fromFile, CString value) {
    // The order of the calls is kept, since Resolve pairs texts by their position; `value` is a
    // path when `fromFile` is set and the text itself otherwise.
    m_sources.push_back({isFind, fromFile, std::move(value)});
}

bool EditTexts::SetEditsFile(CString path, CString& error) {
    if (m_editsFile) {
        error = "параметр --edits задан больше одного раза";
        return false;
    }
    m_editsFile = std::move(path);
    return true;
}

std::optional<GivenEdits> EditTexts::Resolve(const MatchOptions& choices, CString& error) const {
    GivenEdits given;
    if (m_editsFile) {
        if (!m_sources.empty()) {
            error = "--edits не задаётся вместе с --find и --replace";
            return std::nullopt;
        }
        const auto bytes = ReadTextFile(*m_editsFile, "файл правок", error);
        if (!bytes) {
            return std::nullopt;
        }
        // The parser puts the line number in its message itself where one applies, so only the
        // file's name goes before it.
        CString parseError;
        auto pairs = ParseEditsFile(*bytes, choices, parseError);
        if (!pairs) {
            error = "файл правок " + *m_editsFile + ", " + parseError;
            return std::nullopt;
        }
        const CString file = "файл правок " + *m_editsFile + ", строка ";
        for (EditsFilePair& pair : *pairs) {
            given.edits.push_back(std::move(pair.edit));
            // The texts as written travel with the place so that EditRefusalText can turn an
            // offset into a count of written bytes.
            given.places.push_back({file + std::to_string(pair.findLine) + ": текст поиска",
                                    file + std::to_string(pair.replaceLine) + ": текст замены",
                                    std::move(pair.findWritten), std::move(pair.replaceWritten)});
        }
        return given;
    }
    const auto finds = static_cast<std::size_t>(std::count_if(
        m_sources.begin(), m_sources.end(), [](const Source& source) { return source.isFind; }));
    // With no sources both counts are zero, which would also meet the next check; testing for no
    // finds first makes the message name the search text.
    if (finds == 0) {
        error = "не задан текст поиска (" + CString(kFindOptions) + ")";
        return std::nullopt;
    }
    if (finds == m_sources.size()) {
        error = "не задан текст замены (" + CString(kReplaceOptions) + ")";
        return std::nullopt;
    }
    // Several pairs go as sed's scripts do: each text to find, then the text that replaces it.
    const bool lonePair = m_sources.size() == 2 && finds == 1;
    // Even positions must hold a find and odd ones a replacement: find, find, replace, replace
    // stops at i = 1. An odd count is refused at i = 0, so the halving below loses no text.
    for (std::size_t i = 0; i < m_sources.size() && !lonePair; ++i) {
        if (m_sources[i].isFind != (i % 2 == 0) || m_sources.size() % 2 != 0) {
            error = "при нескольких заменах за каждым текстом поиска (" + CString(kFindOptions) +
                    ") идёт свой текст замены (" + kReplaceOptions + ")";
            return std::nullopt;
        }
    }
    const std::size_t pairs = m_sources.size() / 2;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        Edit edit{{}, {}, choices};
        // Which field a text goes to depends on `isFind`, not on its position, so a lone pair
        // given replacement first still comes out right.
        for (const Source& source : {m_sources[2 * pair], m_sources[2 * pair + 1]}) {
            std::optional<CString> text = source.value;
            if (source.fromFile) {
                text = ReadTextFile(source.value, "файл", error);
            }
            if (!text) {
                return std::nullopt;
            }
            (source.isFind ? edit.find : edit.replace) = std::move(*text);
        }
        // Emptiness is judged once files are read, so an empty file counts too; index 1 is shown
        // as №2.
        if (pair > 0 && (edit.find.empty() || edit.replace.empty())) {
            error = "у замены №" + std::to_string(pair + 1) + " пустой текст " +
                    (edit.find.empty() ? "поиска" : "замены");
            return std::nullopt;
        }
        given.edits.push_back(std::move(edit));
        const CString number = pairs > 1 ? " пары №" + std::to_string(pair + 1) : CString();
        given.places.push_back({"текст поиска" + number, "текст замены" + number, {}, {}});
    }
    return given;
}

CString EditRefusalText(const EditPlace& place, const MatcherError& error, std::size_t offset) {
    const std::optional<CString>& written =
        error.inReplacement ? place.replaceWritten : place.findWritten;
    // For a text written `a\tb`, offset 2 is just past the tab and becomes 3, since the tab took
    // two bytes to write.
    const std::size_t shown = written ? WrittenLength(*written, offset) : offset;
    // "в 1 байте", "в 21 байте", but "в 11 байтах", "в 7 байтах".
    const bool oneLike = shown % 10 == 1 && shown % 100 != 11;
    const CString where =
        shown == 0 ? CString("в самом начале")
                   : "в " + std::to_string(shown) + (oneLike ? " байте" : " байтах") + " от начала";
    return (error.inReplacement ? place.replace : place.find) + " не принят (ошибка " + where +
           "): " + error.message;
}
