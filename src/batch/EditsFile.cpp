/*
 * Parses the bytes of an edits file line by line into pairs of texts, and maps a length in an
 * unescaped text back to its written form. The parser carries two pieces of state from line to
 * line, a find without its replacement and a match without its find, and each line is accepted or
 * refused by them. The first fault ends the parse and no pairs are returned. The length mapping
 * relies on the same escape forms as Unescape, so a new escape has to be taught to both.
 */
#include "EditsFile.h"

#include "HexDigits.h"

#include <array>
#include <string>

namespace {

constexpr std::string_view kChoiceWords =
    "literal, regex, ignore-case, word, line-breaks=any, line-breaks=exact";

// How many bytes of a written text the escape or byte at its start takes.
std::size_t WrittenByteLength(std::string_view written) {
    // Counts on a text that Unescape has accepted: there `\x` is followed by two digits, which
    // makes four bytes, and the other escapes take two.
    if (written.size() < 2 || written[0] != '\\') {
        return 1;
    }
    return written[1] == 'x' ? 4 : 2;
}

// The text of a line with its escapes undone; nothing, with `error` set, for a bad escape.
std::optional<CString> Unescape(std::string_view text, CString& error) {
    CString bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash that ends the line gives a zero byte here, which is not the character '0',
        // and so falls to the default case as an unknown escape.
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
                // `i` stands on the `x`, and both digits are checked before it moves. A digit cut
                // off by the end of the line counts as a bad one; `\x41` gives 4 * 16 + 1 = 65.
                const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    error = "после \\x нужны две шестнадцатеричные цифры";
                    return std::nullopt;
                }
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

// The choices of a "match" line's words; nothing, with `error` set, for no word, a word it does
// not know or a choice made twice.
std::optional<MatchOptions> ReadChoices(std::string_view words, CString& error) {
    MatchOptions options;
    // The word that made each choice: the kind, the line breaks, case and whole words.
    std::array<std::string_view, 4> madeBy{};
    while (!words.empty()) {
        const std::size_t start = words.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            break;
        }
        // Cuts off one word a turn: from " regex word" it takes "regex" and leaves " word". The
        // last word has no blank after it, and substr then takes all that remains.
        words.remove_prefix(start);
        const std::string_view word = words.substr(0, words.find_first_of(" \t"));
        words.remove_prefix(word.size());
        std::size_t choice = 0;
        if (word == "literal" || word == "regex") {
            options.kind =
                word == "regex" ? MatchOptions::Kind::Pattern : MatchOptions::Kind::Literal;
        } else if (word == "line-breaks=any" || word == "line-breaks=exact") {
            choice = 1;
            options.lineBreaks = word == "line-breaks=any" ? MatchOptions::LineBreaks::Any
                                                           : MatchOptions::LineBreaks::Exact;
        } else if (word == "ignore-case") {
            choice = 2;
            options.ignoreCase = true;
        } else if (word == "word") {
            choice = 3;
            options.wholeWord = true;
        } else {
            error = "неизвестный выбор «" + CString(word) + "»; в строке «match» бывают " +
                    CString(kChoiceWords);
            return std::nullopt;
        }
        // An empty slot means the choice is still open. `literal` and `regex` share slot 0, so
        // they clash just as `word` given twice does; the options changed above are dropped with
        // the return.
        if (!madeBy[choice].empty()) {
            error = "«" + CString(word) + "» после «" + CString(madeBy[choice]) +
                    "»: каждый выбор задаётся один раз";
            return std::nullopt;
        }
        madeBy[choice] = word;
    }
    if (madeBy == std::array<std::string_view, 4>{}) {
        error = "после «match» нужен хотя бы один выбор: " + CString(kChoiceWords);
        return std::nullopt;
    }
    return options;
}

}  // namespace

std::optional<std::vector<EditsFilePair>> ParseEditsFile(std::string_view bytes,
                                                         const MatchOptions& defaults,
                                                         CString& error) {
    std::vector<EditsFilePair> pairs;
    bool findPending = false;                    // a "find" waits for its "replace"
    std::optional<MatchOptions> choicesPending;  // a "match" waits for its "find"
    std::size_t choicesLine = 0;
    std::size_t lineNumber = 0;
    // Reads `lineNumber` at the time of the call, so the message names the line being parsed, or
    // the one set just before.
    const auto fail = [&](const CString& what) {
        error = "строка " + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (!bytes.empty()) {
        ++lineNumber;
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // A last line with no line feed takes all that is left; a line feed at the very end starts
        // no further line.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Skipped lines are still counted, and may stand between a find and its replacement. A
        // line of blanks alone is not empty and is refused below.
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line == "match" || line.starts_with("match ")) {
            if (findPending) {
                return fail("у предыдущего «find» нет своего «replace»");
            }
            if (choicesPending) {
                return fail("у предыдущего «match» нет своего «find»");
            }
            CString choicesError;
            choicesPending =
                ReadChoices(line.substr(std::string_view("match").size()), choicesError);
            if (!choicesPending) {
                return fail(choicesError);
            }
            choicesLine = lineNumber;
            continue;
        }
        const bool isFind = line.starts_with("find ");
        const bool isReplace = line.starts_with("replace ");
        if (!isFind && !isReplace) {
            return fail("нужно «find ТЕКСТ» или «replace ТЕКСТ»");
        }
        // One comparison catches two faults: a find while another waits, and a replacement with
        // none waiting, even straight after a match line. Past it, a replacement is sure to have
        // its pair at the back of `pairs`.
        if (isFind == findPending) {
            return fail(isFind ? "у предыдущего «find» нет своего «replace»"
                               : "перед «replace» нет своего «find»");
        }
        const std::string_view written = line.substr(isFind ? std::string_view("find ").size()
                                                            : std::string_view("replace ").size());
        CString escapeError;
        const auto text = Unescape(written, escapeError);
        if (!text) {
            return fail(escapeError);
        }
        if (text->empty()) {
            return fail(isFind ? "пустой текст поиска" : "пустой текст замены");
        }
        if (isFind) {
            EditsFilePair pair;
            pair.edit = {*text, {}, choicesPending.value_or(defaults)};
            pair.findLine = lineNumber;
            pair.findWritten = CString(written);
            pairs.push_back(std::move(pair));
            // The choices serve one pair; if they stayed, the next pair would take them too and a
            // further match line would be refused.
            choicesPending.reset();
        } else {
            pairs.back().edit.replace = *text;
            pairs.back().replaceLine = lineNumber;
            pairs.back().replaceWritten = CString(written);
        }
        findPending = isFind;
    }
    if (findPending) {
        return fail("у последнего «find» нет своего «replace»");
    }
    if (choicesPending) {
        // Comments and empty lines may follow the match line, so the number goes back to it before
        // the message is made.
        lineNumber = choicesLine;
        return fail("у последнего «match» нет своего «find»");
    }
    if (pairs.empty()) {
        error = "в файле нет ни одной пары «find» и «replace»";
        return std::nullopt;
    }
    return pairs;
}

std::size_t WrittenLength(std::string_view written, std::size_t length) {
    std::size_t taken = 0;
    // Each turn steps over one byte of the text: in `a\x41b`, a length of 2 takes 1 + 4 = 5
    // written bytes. A length beyond the text stops at the end of `written`.
    for (std::size_t byte = 0; byte < length && taken < written.size(); ++byte) {
        taken += WrittenByteLength(written.substr(taken));
    }
    return taken;
}
