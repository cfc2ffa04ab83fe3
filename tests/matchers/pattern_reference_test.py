#!/usr/bin/env python3
"""The matchers against independent references: patterns against Python's re.sub over patterns
both engines read alike, and the literal text with line breaks of any kind against a small
scanner written here from the rules alone.

    pattern_reference_test.py --driver PATH_OF_matcher_driver
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

DRIVER = None


def drive(flags, cases):
    """The driver's results for (find, replace, text) cases under its command-line flags."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        json.dump([{"find": c[0], "replace": c[1], "text": c[2]} for c in cases], f)
        path = f.name
    try:
        out = subprocess.run([DRIVER, *flags, path], check=True, capture_output=True, text=True,
                             encoding="utf-8").stdout
    finally:
        os.unlink(path)
    return json.loads(out)


def python_template(template):
    """Our replacement template ($1, ${name}, $$, \\1, \\\\) written for re.sub."""
    out = []
    i = 0
    while i < len(template):
        c = template[i]
        nxt = template[i + 1] if i + 1 < len(template) else ""
        if c == "$" and nxt == "$":
            out.append("$")
            i += 2
        elif c == "$" and nxt.isdigit():
            m = re.match(r"\d\d?", template[i + 1:])
            out.append(r"\g<" + m.group() + ">")
            i += 1 + len(m.group())
        elif c == "$" and nxt == "{":
            close = template.index("}", i)
            out.append(r"\g<" + template[i + 2:close] + ">")
            i = close + 1
        elif c == "\\" and nxt in "123456789" and nxt:
            out.append(r"\g<" + nxt + ">")
            i += 2
        elif c == "\\" and nxt == "\\":
            out.append(r"\\")
            i += 2
        elif c == "\\":
            out.append(r"\\")
            i += 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def whole_words(pattern):
    # The definition the matcher uses: neither edge of a match lies inside a word.
    edge = r"(?!(?<=\w)\w)"
    return edge + "(?:" + pattern + ")" + edge


# Patterns, templates and texts that PCRE2 (UTF, UCP) and Python's re read the same way.
PATTERNS = [
    # groups, alternation, classes
    (r"(\w+)@(\w+)\.com", "$2:$1", "mail bob@site.com and ann@host.com"),
    (r"cat|dog", "pet", "cat dog bird catdog"),
    (r"[A-Z][a-z]+", "W", "Hello World and Ünïcode Names"),
    (r"[^a-zа-я ]+", "_", "abc-DEF абв!ГДЕ"),
    (r"(\w)(\w)", "$2$1", "abcde"),
    (r"((a)(b)?)+", "[$1|$2|$3]", "abaab"),
    (r"(a)|b", "[$1]", "abc"),
    # quantifiers, greedy and lazy
    (r"\d{2,3}", "#", "1 22 333 4444 55555"),
    (r"a.*b", "X", "a1b2b3 ab"),
    (r"a.*?b", "X", "a1b2b3 ab"),
    (r"(?s)<b>(.*?)</b>", "**$1**", "<b>bold\ntext</b> and <b>x</b>"),
    (r"\s+", " ", "a \t b\n\nc"),
    (r"\d+(?!px)", "N", "10px 20em 3"),
    # anchors
    (r"(?m)^(\w+)", "<$1>", "one two\nthree four\nfive"),
    (r"^\s+|\s+$", "_", "  padded text  "),
    (r"$", "!", "line\n"),
    (r"(?m)$", "!", "a\nb\n"),
    # named groups, back references
    (r"(?P<year>\d{4})-(?P<month>\d\d)", "${month}/${year}", "2024-05 and 1999-12"),
    (r"(?P<q>['\"]).*?(?P=q)", "Q", "say 'hi' and \"yo\""),
    (r"(\w)\1", "<\\1>", "aabbcd"),
    # empty matches
    (r"x*", "-", "abxxd"),
    (r"a|", "-", "baac"),
    (r"(?=(\w+))", "<$1>", "ab cd"),
    (r"\b", "|", "one two, три"),
    # replacements: $$, \\ and references
    (r"(\d+)", "$$\\1", "cost 15 or 20"),
    (r"/", "\\\\", "a/b/c"),
    (r"(?<=\$)\d+", "${0}0", "$10 and $200 but 30"),
    # Cyrillic words
    (r"\bкот\b", "кошка", "кот котёнок кот, скот кот"),
    (r"[а-яё]+", "<$0>", "Ёлка и ёж"),
]

IGNORING_CASE = [
    (r"наша студия", "X", "Наша Студия и НАША СТУДИЯ и наша студия"),
    (r"ё", "е", "Ёлка ёж"),
    (r"[a-z]+\d", "_", "Ab1 CD2 ef"),
    (r"(?P<w>straße)", "[${w}]", "STRASSE Straße"),
]

WHOLE_WORDS = [
    (r"foo\d*", "W", "foo foo1 foo12x xfoo foo_ -foo"),
    (r"-\d+", "N", "a-1 -2 x-3y"),
    (r"кот|кошка", "зверь", "кот котёнок кошка скот"),
]


class PatternsAgainstPython(unittest.TestCase):
    def check(self, flags, cases, re_flags=0, wrap=lambda p: p):
        results = drive(["--regex", *flags], cases)
        for (pattern, template, text), got in zip(cases, results):
            with self.subTest(pattern=pattern, template=template, text=text):
                self.assertNotIn("error", got)
                compiled = re.compile(wrap(pattern), re_flags)
                repl = python_template(template)
                self.assertEqual(got["first"], compiled.sub(repl, text, count=1), "first found")
                self.assertEqual(got["all"], compiled.sub(repl, text), "all found")

    def test_patterns(self):
        self.check([], PATTERNS)

    def test_ignoring_case(self):
        self.check(["--ignore-case"], IGNORING_CASE, re.IGNORECASE)

    def test_whole_words(self):
        self.check(["--word"], WHOLE_WORDS, wrap=whole_words)
        self.check(["--word", "--ignore-case"], WHOLE_WORDS, re.IGNORECASE, wrap=whole_words)


# The literal text with line breaks of any kind, as the rules say it, by plain scanning.
def line_break_at(text, i):
    """The line break starting at i, if one does: CR LF as one, never half of one."""
    if text.startswith("\r\n", i):
        return "\r\n"
    if text.startswith("\n", i) and not (i > 0 and text[i - 1] == "\r"):
        return "\n"
    if text.startswith("\r", i):
        return "\r"
    return None


def split_lines(text):
    return re.split(r"\r\n|\n|\r", text)


def lines_at(lines, text, i):
    """(end, kinds of the breaks) when `lines` with any breaks between them stand at i."""
    kinds = []
    for n, line in enumerate(lines):
        if n > 0:
            kind = line_break_at(text, i)
            if kind is None:
                return None
            kinds.append(kind)
            i += len(kind)
        if not text.startswith(line, i):
            return None
        i += len(line)
    return i, kinds


def any_breaks_reference(find, replace, text, all_found):
    """The text after the pass, or None when the page is left as it is (mixed breaks)."""
    find_lines, replace_lines = split_lines(find), split_lines(replace)
    out, copied, pos, replaced = [], 0, 0, 0
    while True:
        occurrence = next(((i, *lines_at(find_lines, text, i)) for i in range(pos, len(text))
                           if lines_at(find_lines, text, i)), None)
        limit = occurrence[0] if occurrence else len(text)
        met = next((lines_at(replace_lines, text, q) for q in range(pos, limit + 1)
                    if lines_at(replace_lines, text, q)
                    and len(set(lines_at(replace_lines, text, q)[1])) <= 1), None)
        if met:
            if not all_found:
                return text
            pos = met[0]
            continue
        if occurrence is None:
            break
        start, end, kinds = occurrence
        if len(set(kinds)) > 1:
            return None
        if kinds:
            kind = kinds[0]
        else:
            before = [line_break_at(text, i) for i in range(start)]
            kind = next((k for k in before if k), "\n")
        out.append(text[copied:start] + kind.join(replace_lines))
        copied = pos = end
        replaced += 1
        if not all_found:
            break
    return "".join(out) + text[copied:] if replaced else text


LINE_BREAKS = [
    ("<p>one</p>\n<p>two</p>", "<p>1</p>\n<p>2</p>",
     "<html>\r\n<p>one</p>\r\n<p>two</p>\r\n<p>one</p>\r\n<p>two</p>\r\n</html>\r\n"),
    ("<p>one</p>\n<p>two</p>", "<p>1</p>\n<p>2</p>",
     "<html>\n<p>one</p>\n<p>two</p>\n</html>\n"),
    ("<p>one</p>\r\n<p>two</p>", "<p>1</p>\r\n<p>2</p>", "<html>\r<p>one</p>\r<p>two</p>\r"),
    ("a\nb\nc", "x\ny", "a\nb\nc a\r\nb\nc"),
    ("a\nb\nc", "x\ny", "a\r\nb\nc a\nb\nc"),
    ("x", "1\n2", "x a\r\nx\nx"),
    ("x", "1\r\n2", "x\ny x"),
    ("a\nb", "c\nd", "c\r\nd a\r\nb a\nb"),
    ("a\nb", "c\nd", "a\rb c\nd a\nb"),
    ("a\n\nb", "z", "a\r\nb a\r\rb a\n\r\nb"),
    ("\nb", "\nc", "a\r\nb b"),
]


class LineBreaksAgainstAReference(unittest.TestCase):
    def test_any_line_break(self):
        results = drive(["--line-breaks", "any"], LINE_BREAKS)
        for (find, replace, text), got in zip(LINE_BREAKS, results):
            with self.subTest(find=find, replace=replace, text=text):
                self.assertNotIn("error", got)
                for mode, all_found in (("first", False), ("all", True)):
                    expected = any_breaks_reference(find, replace, text, all_found)
                    self.assertEqual(got[mode], expected, mode)
                    if expected is None:
                        self.assertEqual(got.get("refusal"), "MixedLineBreaks")


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--driver":
        DRIVER = args[1]
        args = args[2:]
    if DRIVER is None:
        sys.exit("usage: pattern_reference_test.py --driver PATH")
    unittest.main(argv=[sys.argv[0], *args])
