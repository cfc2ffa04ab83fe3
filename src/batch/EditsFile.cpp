/*
 * Parses a file of edits, one "find" or "replace" line at a time, into pairs. ParseEditsFile cuts
 * off a line, skips blanks and # comments, checks that the two kinds alternate and passes the rest
 * of the line to Unescape. The first bad line ends the parse with its number in `error`, and no
 * pairs are returned, not even the good ones before it.
 */
#include "EditsFile.h"

#include "HexDigits.h"

#include <string>

namespace {

// The text of a line with its escapes undone; nothing, with `error` set, for a bad escape.
std::optional<CString> Unescape(std::string_view text, CString& error) {
    CString bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash that ends the text yields a zero byte here, which matches no case and so
        // falls to the error in `default`. The escape \0 is the digit character, a different
        // value.
        const char kind = i + 1 < text.size() ? text[++i] : '\0';
        switch (kind) {
            case '\\':
                bytes += '\\';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case '0':
                bytes += '\0';
                break;
            case 'x': {
                // A digit past the end of the text counts as -1, so \x4 at the end of a line is
                // refused without reading beyond it.
                const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    error = "после \\x нужны две шестнадцатеричные цифры";
                    return std::nullopt;
                }
                // For \x41 this is 4 * 16 + 1 = 65, the letter A. The loop's own step then moves
                // past the second digit.
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                error =
                    "неизвестная последовательность после «\\»; обратная косая черта "
                    "пишется как \\\\";
                return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<Edit>> ParseEditsFile(std::string_view bytes, CString& error) {
    std::vector<Edit> edits;
    bool findPending = false;  // a "find" waits for its "replace"
    std::size_t lineNumber = 0;
    const auto fail = [&](const CString& what) {
        error = "строка " + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (!bytes.empty()) {
        ++lineNumber;
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // A last line without a newline is taken whole, and clearing `bytes` then ends the loop.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Only one carriage return is dropped, as part of a CRLF line end; a text that must end in
        // one writes it as \r.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        // The single space belongs to the keyword, and everything after it is text: "find  a" with
        // two spaces looks for " a", and trailing spaces count too.
        const bool isFind = line.starts_with("find ");
        const bool isReplace = line.starts_with("replace ");
        if (!isFind && !isReplace) {
            return fail("нужно «find ТЕКСТ» или «replace ТЕКСТ»");
        }
        // A find is wrong while another waits, and a replace is wrong while none does, so equal
        // flags mean a break in the order.
        if (isFind == findPending) {
            return fail(isFind ? "у предыдущего «find» нет своего «replace»"
                               : "перед «replace» нет своего «find»");
        }
        CString escapeError;
        const auto text = Unescape(line.substr(isFind ? std::string_view("find ").size()
                                                      : std::string_view("replace ").size()),
                                   escapeError);
        if (!text) {
            return fail(escapeError);
        }
        if (text->empty()) {
            return fail(isFind ? "пустой текст поиска" : "пустой текст замены");
        }
        if (isFind) {
            edits.push_back({*text, {}});
        } else {
            // The order check above guarantees that a find has already added the entry filled
            // here.
            edits.back().replace = *text;
        }
        findPending = isFind;
    }
    // The number reported is that of the file's last line, which may come after the unmatched find
    // if comments or blank lines follow it.
    if (findPending) {
        return fail("у последнего «find» нет своего «replace»");
    }
    // Reached by an empty file or one of comments and blank lines only; no single line is at
    // fault, so the message carries no number.
    if (edits.empty()) {
        error = "в файле нет ни одной пары «find» и «replace»";
        return std::nullopt;
    }
    return edits;
}
