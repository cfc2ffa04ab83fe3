/*
 * Turns a list of replaced spans into unified diff text: the old content is cut into lines, the
 * spans are grouped into blocks of whole changed lines, and blocks lying close together are
 * written as one hunk. Line numbers are counted from 0 throughout, with both bounds of a block
 * inclusive; only the hunk header counts from 1. The spans have to ascend without overlap, since
 * grouping and copying only go forward through them.
 */
#include "UnifiedDiff.h"

#include <algorithm>

namespace {

constexpr std::size_t kContext = 3;
constexpr std::string_view kNoNewline = "\\ No newline at end of file\n";

// The old content cut into lines, each with its line break.
class Lines {
  public:
    explicit Lines(std::string_view text) : m_text(text) {
        m_starts.push_back(0);
        // A break that is the last byte starts no further line: "a\nb\n" has the starts 0 and 2,
        // just as "a\nb" has.
        for (std::size_t at = text.find('\n'); at != std::string_view::npos && at + 1 < text.size();
             at = text.find('\n', at + 1)) {
            m_starts.push_back(at + 1);
        }
    }

    std::size_t Count() const { return m_starts.size(); }
    std::size_t Start(std::size_t line) const { return m_starts[line]; }
    std::size_t End(std::size_t line) const {
        return line + 1 < m_starts.size() ? m_starts[line + 1] : m_text.size();
    }
    std::size_t LineOf(std::size_t position) const {
        return static_cast<std::size_t>(
                   std::upper_bound(m_starts.begin(), m_starts.end(), position) -
                   m_starts.begin()) -
               1;
    }
    std::string_view Text(std::size_t first, std::size_t last) const {
        return m_text.substr(Start(first), End(last) - Start(first));
    }

  private:
    // Only a view: the text has to outlive this object.
    std::string_view m_text;
    std::vector<std::size_t> m_starts;
};

// Old lines first..last, all changed, and the text that stands for them afterwards.
struct Block {
    std::size_t first;
    std::size_t last;
    CString newText;
};

// The blocks come out ascending and share no old line, which the gap arithmetic in UnifiedDiff
// relies on.
std::vector<Block> ChangedBlocks(const Lines& lines, std::string_view oldContent,
                                 const std::vector<ReplacedSpan>& spans) {
    std::vector<Block> blocks;
    const auto lastLineOf = [&lines](const ReplacedSpan& span) {
        // Looks up the span's last byte, not the one after it, so a span that takes in its line's
        // break stays on that line.
        return lines.LineOf(span.position + span.length - 1);
    };
    std::size_t next = 0;
    while (next < spans.size()) {
        Block block{lines.LineOf(spans[next].position), lastLineOf(spans[next]), {}};
        std::size_t end = next;
        // Each round takes in the spans that start on the block's lines, then builds the new text
        // from scratch, as one more old line may have joined. `end` is kept between rounds, so no
        // span is taken twice.
        for (;;) {
            while (end < spans.size() && lines.LineOf(spans[end].position) <= block.last) {
                block.last = std::max(block.last, lastLineOf(spans[end]));
                ++end;
            }
            // The block's new text, from the old lines with their replacements made.
            block.newText.clear();
            std::size_t copied = lines.Start(block.first);
            for (std::size_t k = next; k < end; ++k) {
                block.newText.append(oldContent.substr(copied, spans[k].position - copied));
                block.newText.append(spans[k].replacement);
                copied = spans[k].position + spans[k].length;
            }
            block.newText.append(oldContent.substr(copied, lines.End(block.last) - copied));
            // A replaced line break joins the next old line to the block.
            if (block.newText.ends_with('\n') || block.last + 1 == lines.Count()) {
                break;
            }
            ++block.last;
        }
        blocks.push_back(std::move(block));
        next = end;
    }
    return blocks;
}

// Has to agree with AppendLines on what a line is, since the header states this count for the
// lines the body shows: "a\nb" is 2, an empty text 0.
std::size_t CountLines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
           (text.empty() || text.ends_with('\n') ? 0 : 1);
}

// Writes every line of `text` with `mark` before it.
void AppendLines(CString& diff, char mark, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        diff += mark;
        if (end == std::string_view::npos) {
            diff.append(text).append("\n").append(kNoNewline);
            return;
        }
        diff.append(text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
}

// `first` counts from 0: (4, 3) gives "5,3", and (0, 0), for content deleted altogether, gives
// "0,0".
CString Range(std::size_t first, std::size_t count) {
    // A side with no lines names the line before it, as diff does.
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

// The name as diff writes it: as it is, or in double quotes with C escapes when it holds a blank,
// a control byte, a quote or a backslash, which patch reads back.
CString QuotedName(const CString& path) {
    const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up, such as those of UTF-8 letters, would be
        // negative and pass for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '"' || c == '\\';
    });
    if (plain) {
        return path;
    }
    CString quoted = "\"";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Always three octal digits, so that a digit following in the name is not read into
            // the escape: 0x1B becomes \033.
            quoted += '\\';
            quoted += static_cast<char>('0' + (byte >> 6));
            quoted += static_cast<char>('0' + ((byte >> 3) & 7));
            quoted += static_cast<char>('0' + (byte & 7));
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

CString UnifiedDiff(const CString& path, std::string_view oldContent,
                    const std::vector<ReplacedSpan>& spans) {
    if (spans.empty()) {
        return {};
    }
    const Lines lines(oldContent);
    const std::vector<Block> blocks = ChangedBlocks(lines, oldContent, spans);
    const CString name = QuotedName(path);
    CString diff = "--- " + name + "\n+++ " + name + "\n";
    std::ptrdiff_t shift = 0;  // how many lines the hunks so far added to the new side
    std::size_t first = 0;
    while (first < blocks.size()) {
        std::size_t last = first;
        while (last + 1 < blocks.size() &&
               blocks[last + 1].first - blocks[last].last - 1 <= 2 * kContext) {
            ++last;
        }
        const std::size_t oldFirst = blocks[first].first - std::min(kContext, blocks[first].first);
        const std::size_t oldLast = std::min(lines.Count() - 1, blocks[last].last + kContext);
        CString body;
        std::size_t newCount = 0;
        std::size_t shown = oldFirst;  // the next old line to show
        for (std::size_t b = first; b <= last; ++b) {
            const Block& block = blocks[b];
            if (shown < block.first) {
                AppendLines(body, ' ', lines.Text(shown, block.first - 1));
                newCount += block.first - shown;
            }
            AppendLines(body, '-', lines.Text(block.first, block.last));
            AppendLines(body, '+', block.newText);
            newCount += CountLines(block.newText);
            shown = block.last + 1;
        }
        if (shown <= oldLast) {
            AppendLines(body, ' ', lines.Text(shown, oldLast));
            newCount += oldLast + 1 - shown;
        }
        const std::size_t oldCount = oldLast + 1 - oldFirst;
        const std::size_t newFirst =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldFirst) + shift);
        // The header follows the body's making because newCount is known only then.
        diff += "@@ -" + Range(oldFirst, oldCount) + " +" + Range(newFirst, newCount) + " @@\n";
        diff += body;
        shift += static_cast<std::ptrdiff_t>(newCount) - static_cast<std::ptrdiff_t>(oldCount);
        first = last + 1;
    }
    return diff;
}
