/*
 * Turns the argument vector into one BatchOptions, or into nothing plus an error text for the
 * user. The first argument picks one of three parsers: list, restore, or otherwise a replacement
 * run. Each walks the arguments once, left to right, and the Take helpers move the shared index
 * past a value that stands in an argument of its own. Checks that involve several options, and the
 * settings that go to the edits, wait until the walk has ended, so the order of the options does
 * not matter to them. Help, and version in a replacement run, end the walk at once.
 */
#include "BatchOptions.h"

#include "EditTexts.h"

#include <charconv>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Takes the value of an option given as "--name VALUE" or "--name=VALUE".
bool TakeValue(std::string_view name, int argc, const char* const* argv, int& index, CString& value,
               CString& error) {
    // The caller has already matched this argument with Names, or with an exact comparison of its
    // own. Only the character after the name is looked at here, not the name itself.
    const std::string_view argument = argv[index];
    // With "--output=a=b" the character at index 8 is the first "=", so the value is "a=b".
    // "--output=" gives an empty value and still succeeds; callers that need text check for that
    // themselves.
    if (argument.size() > name.size() && argument[name.size()] == '=') {
        value = CString(argument.substr(name.size() + 1));
        return true;
    }
    if (index + 1 >= argc) {
        error = "параметру " + CString(name) + " нужно значение";
        return false;
    }
    // The next argument is taken whatever it looks like, so "--find --all" looks for the text
    // "--all". Moving the caller's index keeps its loop from reading the value again as an option.
    value = argv[++index];
    return true;
}

// True for the bare name or the name followed by "=". A longer name with the same beginning does
// not match: "--expect-at-least=2" is not "--expect", because a "-" stands where "=" would have to
// be. This lets the callers test such names in any order.
bool Names(std::string_view argument, std::string_view name) {
    return argument == name || (argument.starts_with(name) && argument.size() > name.size() &&
                                argument[name.size()] == '=');
}

// Whether the option was given is told by the optional being engaged, not by its text, so an empty
// value counts as given and a second one is refused.
bool SetOnce(std::optional<CString>& option, CString value, std::string_view name, CString& error) {
    if (option) {
        error = "параметр " + CString(name) + " задан больше одного раза";
        return false;
    }
    option = std::move(value);
    return true;
}

// Takes the value of an option that may be given once.
bool TakeOnce(std::string_view name, int argc, const char* const* argv, int& index,
              std::optional<CString>& option, CString& error) {
    CString value;
    // The value is read before the repeat is looked for, so a repeated option with no value is
    // reported as lacking one.
    return TakeValue(name, argc, argv, index, value, error) &&
           SetOnce(option, std::move(value), name, error);
}

// Takes --list FILE or --files0-from FILE: one list for a run, read from FILE or, for "-",
// from standard input.
bool TakeListInput(std::string_view argument, int argc, const char* const* argv, int& index,
                   std::optional<ListInput>& input, CString& error) {
    // A prefix test is enough to tell the two apart, since the caller lets in only these two
    // names, bare or with "=". TakeGuard chooses the same way.
    const bool nulSeparated = argument.starts_with("--files0-from");
    const std::string_view name = nulSeparated ? "--files0-from" : "--list";
    CString path;
    if (!TakeValue(name, argc, argv, index, path, error)) {
        return false;
    }
    // Both options fill the same optional, so one of each is refused just as the same one twice
    // is.
    if (input) {
        error = "список файлов задан больше одного раза (--list, --files0-from)";
        return false;
    }
    if (path.empty()) {
        error = "параметру " + CString(name) + " нужно имя файла или «-»";
        return false;
    }
    input = ListInput{std::move(path),
                      nulSeparated ? ListInput::Format::NulSeparated : ListInput::Format::Entries};
    return true;
}

// Takes --expect N or --expect-at-least N, N a whole number from 1 up, given once.
bool TakeGuard(std::string_view argument, int argc, const char* const* argv, int& index,
               std::optional<OccurrenceGuard>& guard, CString& error) {
    const bool atLeast = argument.starts_with("--expect-at-least");
    const std::string_view name = atLeast ? "--expect-at-least" : "--expect";
    CString value;
    if (!TakeValue(name, argc, argv, index, value, error)) {
        return false;
    }
    if (guard) {
        error = "число вхождений задано больше одного раза (--expect, --expect-at-least)";
        return false;
    }
    std::size_t count = 0;
    const char* const end = value.data() + value.size();
    // Parsing into an unsigned type accepts no sign and no leading space, so "-1" and "+5" fail. A
    // number too large for size_t comes back as an error in failure.
    const auto [stop, failure] = std::from_chars(value.data(), end, count);
    // stop must reach the end, or "12x" would pass as 12. Zero parses well and is turned away by
    // its own test.
    if (value.empty() || failure != std::errc() || stop != end || count == 0) {
        error =
            "параметру " + CString(name) + " нужно целое число больше нуля, а не «" + value + "»";
        return false;
    }
    guard = OccurrenceGuard{
        count, atLeast ? OccurrenceGuard::Kind::AtLeast : OccurrenceGuard::Kind::Exactly};
    return true;
}

// Takes --line-breaks any|exact, given once.
bool TakeLineBreaks(int argc, const char* const* argv, int& index,
                    std::optional<MatchOptions::LineBreaks>& lineBreaks, CString& error) {
    CString value;
    if (!TakeValue("--line-breaks", argc, argv, index, value, error)) {
        return false;
    }
    if (lineBreaks) {
        error = "параметр --line-breaks задан больше одного раза";
        return false;
    }
    if (value != "any" && value != "exact") {
        error = "параметру --line-breaks нужно any или exact, а не «" + value + "»";
        return false;
    }
    lineBreaks = value == "any" ? MatchOptions::LineBreaks::Any : MatchOptions::LineBreaks::Exact;
    return true;
}

// Whether an encoding's name is UTF-8's, however it is spelt ("UTF-8", "utf8", "Utf-8"): its
// letters and digits, case aside, read "utf8".
bool NamesUtf8(std::string_view name) {
    // For "UTF-8" the hyphen is dropped and the capitals are lowered, leaving "utf8"; "UTF-16"
    // leaves "utf16" and does not match. The ranges are compared by hand, so the locale has no
    // say.
    CString letters;
    for (const char c : name) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            letters += c;
        } else if (c >= 'A' && c <= 'Z') {
            letters += static_cast<char>(c - 'A' + 'a');
        }
    }
    return letters == "utf8";
}

// A lone "-" and an empty argument are not options; the list and restore parsers take them as
// folder names.
bool IsOption(std::string_view argument) {
    return argument.size() > 1 && argument[0] == '-';
}

// vantrel-batch list [--output FILE] [--include GLOB]... [--exclude GLOB]... [--binary]
//                    [--hidden] [--no-ignore] [--verbose] DIR...
std::optional<BatchOptions> ParseListOptions(int argc, const char* const* argv, CString& error) {
    BatchOptions options;
    options.action = BatchOptions::Action::List;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        CString value;
        // This test comes first so that after "--" even "--help" or "--binary" is a folder name.
        if (optionsEnded || !IsOption(argument)) {
            options.list.folders.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            // Returning here skips the checks below, so help needs no folder. A wrong argument
            // before it is still reported as an error.
            options.action = BatchOptions::Action::Help;
            return options;
        } else if (argument == "--binary") {
            options.list.takeBinary = true;
        } else if (argument == "--hidden") {
            options.list.takeHidden = true;
        } else if (argument == "--no-ignore") {
            options.list.takeIgnored = true;
        } else if (argument == "--verbose") {
            options.list.verbose = true;
        } else if (Names(argument, "--output")) {
            if (!TakeOnce("--output", argc, argv, i, options.listOutput, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--include") || Names(argument, "--exclude")) {
            // Unlike --output, these may be repeated; each value is appended to its own list in
            // the order given.
            const bool include = argument.starts_with("--include");
            if (!TakeValue(include ? "--include" : "--exclude", argc, argv, i, value, error)) {
                return std::nullopt;
            }
            (include ? options.list.includes : options.list.excludes).push_back(std::move(value));
        } else {
            error = "неизвестный параметр " + CString(argument) + " команды list";
            return std::nullopt;
        }
    }
    if (options.list.folders.empty()) {
        error = "команде list нужна хотя бы одна папка";
        return std::nullopt;
    }
    if (options.listOutput && options.listOutput->empty()) {
        error = "параметру --output нужно имя файла";
        return std::nullopt;
    }
    return options;
}

// vantrel-batch restore DIR
std::optional<BatchOptions> ParseRestoreOptions(int argc, const char* const* argv, CString& error) {
    BatchOptions options;
    options.action = BatchOptions::Action::Restore;
    std::vector<CString> folders;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Folders are gathered rather than refused on the spot, so that the count can be judged
        // after the whole line is read.
        if (optionsEnded || !IsOption(argument)) {
            folders.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.action = BatchOptions::Action::Help;
            return options;
        } else {
            error = "неизвестный параметр " + CString(argument) + " команды restore";
            return std::nullopt;
        }
    }
    if (folders.size() != 1 || folders.front().empty()) {
        error = "команде restore нужна одна папка резервной копии";
        return std::nullopt;
    }
    options.restoreFolder = folders.front();
    return options;
}

}  // namespace

// A command's name counts only as the first argument. Anywhere else "list" is refused as an
// unknown parameter, unless it is the value of an option before it.
std::optional<BatchOptions> ParseBatchOptions(int argc, const char* const* argv, CString& error) {
    if (argc > 1 && std::string_view(argv[1]) == "list") {
        return ParseListOptions(argc, argv, error);
    }
    if (argc > 1 && std::string_view(argv[1]) == "restore") {
        return ParseRestoreOptions(argc, argv, error);
    }
    BatchOptions options;
    EditTexts texts;
    MatchOptions choices;  // every pair's, unless its line of the --edits file says otherwise
    std::optional<MatchOptions::LineBreaks> lineBreaks;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Declared inside the loop, so each argument starts with an empty value although earlier
        // ones were moved from.
        CString value;
        if (argument == "--help" || argument == "-h") {
            options.action = BatchOptions::Action::Help;
            return options;
        }
        if (argument == "--version") {
            options.action = BatchOptions::Action::Version;
            return options;
        }
        if (argument == "--all") {
            options.replaceAll = true;
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--diff") {
            options.diff = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--regex") {
            choices.kind = MatchOptions::Kind::Pattern;
        } else if (argument == "--ignore-case") {
            choices.ignoreCase = true;
        } else if (argument == "--word") {
            choices.wholeWord = true;
        } else if (Names(argument, "--line-breaks")) {
            if (!TakeLineBreaks(argc, argv, i, lineBreaks, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--backup")) {
            if (!TakeOnce("--backup", argc, argv, i, options.backupFolder, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--encoding")) {
            if (!TakeOnce("--encoding", argc, argv, i, options.encoding, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--expect") || Names(argument, "--expect-at-least")) {
            if (!TakeGuard(argument, argc, argv, i, options.guard, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--list") || Names(argument, "--files0-from")) {
            if (!TakeListInput(argument, argc, argv, i, options.listInput, error)) {
                return std::nullopt;
            }
        } else if (Names(argument, "--find") || Names(argument, "--find-file") ||
                   Names(argument, "--replace") || Names(argument, "--replace-file")) {
            // The two tests give four cases: "--replace-file=x" is not a find, starts with
            // "--replace-file", and so is named in full for TakeValue. The shorter name would
            // leave "-" where "=" is looked for, and the next argument would be taken instead.
            const bool isFind = argument.starts_with("--find");
            const bool fromFile = argument.starts_with(isFind ? "--find-file" : "--replace-file");
            const std::string_view name = isFind ? (fromFile ? "--find-file" : "--find")
                                                 : (fromFile ? "--replace-file" : "--replace");
            if (!TakeValue(name, argc, argv, i, value, error)) {
                return std::nullopt;
            }
            // Texts are handed over in command-line order and become pairs only in Resolve, after
            // the loop.
            texts.Add(isFind, fromFile, std::move(value));
        } else if (Names(argument, "--edits")) {
            if (!TakeValue("--edits", argc, argv, i, value, error) ||
                !texts.SetEditsFile(std::move(value), error)) {
                return std::nullopt;
            }
        } else {
            error = "неизвестный параметр " + CString(argument);
            return std::nullopt;
        }
    }
    if (options.backupFolder && options.backupFolder->empty()) {
        error = "параметру --backup нужно имя папки";
        return std::nullopt;
    }
    if (options.backupFolder && options.dryRun) {
        // A dry run writes nothing, so there is nothing to keep; a backup folder made all the
        // same would be a write.
        error = "--backup и --dry-run вместе не задаются: пробный запуск ничего не меняет";
        return std::nullopt;
    }
    // Kept apart from choices until now because only an optional can tell a repeated --line-breaks
    // from the default, which is Exact.
    choices.lineBreaks = lineBreaks.value_or(MatchOptions::LineBreaks::Exact);
    auto given = texts.Resolve(choices, error);
    if (!given) {
        return std::nullopt;
    }
    // Case and words are judged by the letters of the pages' code page; UTF-8 pages by Unicode.
    if (options.encoding && !NamesUtf8(*options.encoding)) {
        // Done after Resolve so that it reaches each pair, including those whose own options
        // differ from choices.
        for (Edit& edit : given->edits) {
            edit.options.codePage = *options.encoding;
        }
    }
    // The code below needs at least one pair: front() and begin() + 1 are undefined on an empty
    // vector.
    std::vector<Edit>& edits = given->edits;
    options.find = std::move(edits.front().find);
    options.replace = std::move(edits.front().replace);
    options.match = std::move(edits.front().options);
    // The first pair has its own fields in BatchOptions, so only the second onwards go here, in
    // order. With a single pair the range is empty and so is moreEdits.
    options.moreEdits.assign(std::make_move_iterator(edits.begin() + 1),
                             std::make_move_iterator(edits.end()));
    // The places are moved whole, the first pair's included, so place i + 1 belongs to
    // moreEdits[i].
    options.editPlaces = std::move(given->places);
    return options;
}
