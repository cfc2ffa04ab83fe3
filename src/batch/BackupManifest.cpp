/*
 * Turns backup records into lines of text and back. Writing escapes the two paths so that a blank
 * can only separate fields; reading can therefore split at blanks first and unescape each path
 * afterwards, and that order matters. A line that breaks the format is counted and skipped, so one
 * damaged record does not hide the others. The functions keep no state and touch no files: callers
 * pass in the whole manifest and append the formatted lines themselves.
 */
#include "BackupManifest.h"

#include "HexDigits.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

CString EscapePath(std::string_view path) {
    CString escaped;
    for (const char c : path) {
        // Unsigned, because where char is signed the bytes of Cyrillic letters would be negative
        // and pass the test for 0x20 and below.
        const auto byte = static_cast<unsigned char>(c);
        // Escaping "%" itself keeps the form reversible: "a b%" becomes "a%20b%25".
        if (byte <= 0x20 || byte == 0x7F || c == '%') {
            escaped += '%';
            escaped += kHexDigits[byte >> 4];
            escaped += kHexDigits[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::optional<CString> UnescapePath(std::string_view field) {
    CString path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            path += field[i];
            continue;
        }
        // Both digits must lie inside the field: "%4" at its end is refused.
        if (i + 2 >= field.size()) {
            return std::nullopt;
        }
        const int high = HexDigitValue(field[i + 1]);
        const int low = HexDigitValue(field[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

// Two blanks in a row give an empty field, and an empty line gives one, so the caller's count of
// five catches stray blanks.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t blank = line.find(' '); blank != std::string_view::npos;
         blank = line.find(' ', start)) {
        fields.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::optional<BackupRecord> ParseRecord(std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != 5 || !IsContentName(fields[3]) || !IsContentName(fields[4])) {
        return std::nullopt;
    }
    BackupRecord record;
    const auto listed = UnescapePath(fields[0]);
    const auto written = UnescapePath(fields[1]);
    unsigned int permissions = 0;
    const auto [end, error] =
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), permissions, 8);
    // The number must fill its field: "0644" is taken as octal, "0648" stops at the 8 and is
    // refused.
    if (!listed || !written || listed->empty() || written->empty() || error != std::errc() ||
        end != fields[2].data() + fields[2].size() || permissions > 07777) {
        return std::nullopt;
    }
    record.listedPath = *listed;
    record.writtenPath = *written;
    record.permissions = static_cast<mode_t>(permissions);
    record.oldHash = CString(fields[3]);
    record.newHash = CString(fields[4]);
    return record;
}

}  // namespace

bool IsContentName(std::string_view name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

CString FormatBackupRecord(const BackupRecord& record) {
    char permissions[8] = {};
    // The mask leaves at most four octal digits, which fit the buffer with their terminator.
    std::snprintf(permissions, sizeof permissions, "%04o",
                  static_cast<unsigned int>(record.permissions & 07777));
    return EscapePath(record.listedPath) + " " + EscapePath(record.writtenPath) + " " +
           permissions + " " + record.oldHash + " " + record.newHash + "\n";
}

std::optional<std::vector<BackupRecord>> ParseBackupManifest(std::string_view manifest,
                                                             std::size_t& badLines) {
    badLines = 0;
    if (!manifest.starts_with(kBackupManifestHeader)) {
        return std::nullopt;
    }
    manifest.remove_prefix(kBackupManifestHeader.size());
    std::vector<BackupRecord> records;
    // Text after the last line break is neither parsed nor counted in `badLines`.
    for (std::size_t end = manifest.find('\n'); end != std::string_view::npos;
         end = manifest.find('\n')) {
        if (auto record = ParseRecord(manifest.substr(0, end))) {
            records.push_back(std::move(*record));
        } else {
            ++badLines;
        }
        manifest.remove_prefix(end + 1);
    }
    return records;
}
