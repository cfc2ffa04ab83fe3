"""What the sweep checks after a run that a stop signal (SIGINT, SIGTERM) reached at one call.

The tool catches the signal from the start of its run on, stops at the next point between pages
where every page is old or new and has its line or record, says so, and then ends by the same
signal. Before the run starts the signal ends it at once, with no page touched. A signal that
comes after the last page was passed over lets the run finish, with its end line or summary,
and the tool still ends by the signal. Where the injected signal reached two threads at the same
point, the second one ends the tool at once, and only what a kill leaves is checked.
"""

import json
import re
import signal

from checks import (END_LINE, check_leftovers, last_line, outcome_lines, page_state,
                    processed_line, site_entries)


def interrupted_line(done, listed):
    return f"Замена прервана: {done} из {listed} файлов обработаны."


def injected_signals(trace_text, name):
    """How many times strace put the signal in: those it sends come from the kernel, while the
    tool's own raise of it comes from the tool."""
    return len(re.findall(rf"--- SIG{name} \{{si_signo=SIG{name}, si_code=SI_KERNEL\}}",
                          trace_text))


def status_text(status):
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"exit {status}"


# What the run reported: for each page with a line or a record, whether it says rewritten, and
# how the run ended (completed, interrupted, or None when it did not say).
def plain_report(site, outcome):
    pages = {}
    for page in site.pages:
        if any(line in outcome.lines for line in outcome_lines(page.listed)):
            pages[page.listed] = processed_line(page.listed) in outcome.lines
    return pages, ("completed" if END_LINE in outcome.lines else None), []


def json_report(site, outcome, whole):
    """The records read back; with `whole`, every line of standard output must be a JSON object
    and the output must end with a line break."""
    pages, end, found = {}, None, []
    text = outcome.out
    if whole and text and not text.endswith("\n"):
        found.append(("json", f"output ends inside a record: {last_line(text)!r}"))
    lines = text.split("\n")
    if not whole and not text.endswith("\n"):
        lines = lines[:-1]  # the tool may have ended inside a record
    for line in filter(None, lines):
        try:
            record = json.loads(line)
        except ValueError as error:
            found.append(("json", f"not JSON ({error}): {line[:80]!r}"))
            continue
        if not isinstance(record, dict):
            found.append(("json", f"not a JSON object: {line[:80]!r}"))
        elif record.get("type") == "file":
            pages[record.get("path")] = record.get("rewritten") is True
        elif record.get("type") == "summary":
            end = record.get("end")
    listed = [page.listed for page in site.pages]
    if list(pages) != listed[:len(pages)]:
        found.append(("json", f"records {list(pages)} not in list order"))
    return pages, end, found


def check_stop(root, site, mode, outcome, case, signals_sent):
    name = case.fault
    if outcome.timed_out:
        return [("stop", "still running after 60 s")]
    found = []
    # A call made fewer times in this run than in the reference run gets no signal: the run
    # must then simply complete.
    expected = -signal.Signals[f"SIG{name}"] if signals_sent else 0
    if outcome.status != expected:
        found.append(("stop", f"{status_text(outcome.status)}, not {status_text(expected)}: "
                      f"{last_line(outcome.err)}"))
    at_once = signals_sent > 1
    if case.json:
        pages, end, found_json = json_report(site, outcome, whole=not at_once)
        found += found_json
    else:
        pages, end, _ = plain_report(site, outcome)
    states = {page.listed: page_state(root, page, mode) for page in site.pages if page.exists}
    for listed, rewritten in pages.items():
        if rewritten and states.get(listed) != "new":
            found.append(("stop", f"{listed}: reported rewritten, but not rewritten"))
    if at_once:
        return found + check_leftovers(root, site, mode)

    # A clean stop, like a clean end, leaves nothing beside the pages.
    found += [("leftovers", f"left {entry}") for entry in sorted(site_entries(root) - site.names)]
    if not outcome.out and not outcome.err:
        # Ended before its run began: nothing may have changed.
        found += [("stop", f"{listed}: rewritten, though the tool ended before its run")
                  for listed, state in states.items() if state != "old"]
        return found
    found += [("stop", f"{listed}: rewritten, but not reported") for listed, state
              in states.items() if state == "new" and not pages.get(listed)]
    message = interrupted_line(len(pages), len(site.pages))
    if end == "completed" or not signals_sent:
        if end != "completed":
            found.append(("stop", "no signal came, yet the run did not say it completed"))
        if len(pages) != len(site.pages):
            found.append(("stop", f"completed with {len(pages)} of {len(site.pages)} pages "
                          "reported"))
        if message in outcome.err:
            found.append(("stop", "completed, yet said it was interrupted"))
    elif last_line(outcome.err) != message:
        found.append(("stop", f"last message is not \"{message}\": {last_line(outcome.err)}"))
    elif case.json and end != "interrupted":
        found.append(("stop", f"the summary record's end is {end!r}, not 'interrupted'"))
    return found
