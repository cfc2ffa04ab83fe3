#!/usr/bin/env python3
"""System-call fault sweep of vantrel-batch.

Runs the batch tool over a small site, again and again, each time with one system call made to
fail (strace's fault injection: the call returns an error) or the process killed at one call
(SIGKILL on entering it), at every point of the run where that call is made, in both replace
modes; with SIGINT and SIGTERM put in at each of those points in place of the kill, the log
written as text or as JSON, so that the tool catches the signal and stops cleanly; with each
write of the log to standard output failing, at every commit; and with malloc failing from the
Nth call on, through a small LD_PRELOAD shim. Each case runs three ways: as root over the
administrator's site, the same with `--backup`, and with `--backup` as a member of the team's
group who is not root, over pages of the team's that are rewritten in place (site_pages.py).
After every run it checks what a user relies on:

  contents   every page holds exactly its old or its new content, with its owner, mode, ACL and
             extended attributes, its symbolic link and its second name
  exit       a run that did not end exits 1 with a message naming the file and the cause, and
             the log then has no end line; one that ended exits 0 with the end line
  log        a page has its "обработан" line exactly when it holds the new content; a page
             rewritten without it, the log having failed, is named in the message
  leftovers  after the process exits, nothing is beside the pages but what the next run clears
  clean run  one run without faults afterwards leaves every page with the new content, once,
             with its attributes, and nothing beside it
  restore    with a backup, `restore` after both runs puts every page back as it was before the
             first, with its attributes, and leaves nothing beside it
  stop       a run a stop signal reached ends by that signal, every page it reports rewritten
             holds the new content and every page rewritten is reported, in the log or in JSON
             records that each parse; a run it stopped says last how many of its pages it did,
             one it stopped before any page changed nothing, and a clean stop leaves nothing
             beside the pages (stop_checks.py)

The calls swept, and their errors, are in fault_table.py; a call of that table that no case
managed to fail is reported as an error of the table, and the sweep fails.

By default the points of a call with many of them are sampled, deterministically, so that the
sweep takes a minute or two; --full (or VANTREL_SWEEP_FULL=1) runs every point. --case runs the
named cases alone, and --keep leaves their folders for a look. Needs root (a page belongs to
another user; the team's group and member are made when missing), strace, setfacl and a file
system with ACLs and user attributes.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

sys.dont_write_bytecode = True  # the modules beside this one are imported from the source tree
from checks import (Outcome, check_clean_run, check_contents, check_exit, check_leftovers,
                    check_log, check_restore, clean_run_log, snapshot)
from fault_table import ERRORS, KILL, LOG, LOG_ERRORS, MALLOC, SIGNALS
from site_pages import (ADMIN_SITE, FIND, MODES, TEAM_MEMBER, TEAM_SITE, build_site,
                        make_acl_blob, team_ids)
from stop_checks import check_stop, injected_signals

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test


@dataclass(frozen=True)
class Variant:
    """Who runs the tool over which site, and whether with a backup."""
    name: str
    site: object
    backup: bool
    member: bool  # run as the team's member, not as root


VARIANTS = {variant.name: variant for variant in (
    Variant("plain", ADMIN_SITE, backup=False, member=False),
    Variant("backup", ADMIN_SITE, backup=True, member=False),
    Variant("member", TEAM_SITE, backup=True, member=True),
)}


# One case and what it gave.
@dataclass(frozen=True)
class Case:
    mode: str
    variant: str
    call: str
    fault: str  # an errno name, KILL, a stop signal's name, or "fail" for malloc
    point: int
    json: bool = False  # the log written as JSON records (--json)

    def __str__(self):
        variant = f"{self.variant}+json" if self.json else self.variant
        return f"{self.mode}:{variant}:{self.call}:{self.fault}:{self.point}"


@dataclass
class Finding:
    case: Case
    check: str
    detail: str


@dataclass
class Settings:
    batch: str
    shim: str
    work: str
    acl_blobs: dict  # the ACL of each site's page, by the site's name
    team: tuple  # the member's uid and own gid, and the team's gid
    keep: bool = False

    def process(self, variant):
        """How a variant's commands are started: as root, or as the team's member."""
        if not variant.member:
            return {}
        uid, gid, team_gid = self.team
        return {"user": uid, "group": gid, "extra_groups": [team_gid]}


# The files of a case's folder that a run writes besides the site: strace's account of the
# calls it failed, and the tool's standard output.
TRACE = "trace"
STDOUT = "stdout"


def tool_command(settings, site, mode, backup_folder, json=False):
    backup = ["--backup", backup_folder] if backup_folder else []
    output = ["--json"] if json else []
    return [settings.batch, *mode.options, *backup, *output, *site.list_options, "--find", FIND,
            "--replace", mode.replacement]


def command(settings, case, mode, folder, backup_folder):
    """The command line of a case's run, and the environment it needs beyond the usual."""
    tool = tool_command(settings, VARIANTS[case.variant].site, mode, backup_folder, case.json)
    if case.call == MALLOC:
        return tool, {"LD_PRELOAD": settings.shim, "VANTREL_MALLOC_FAIL_FROM": str(case.point)}
    # A signal is put in on entering the call, which is then made.
    signalled = case.fault == KILL or case.fault in SIGNALS
    fault = f"signal={case.fault}" if signalled else f"error={case.fault}"
    trace = ["strace", "-f", "-qq", "-o", os.path.join(folder, TRACE)]
    if case.call == LOG:
        # Only the writes to standard output, which goes to a file strace can follow it by.
        return [*trace, "-P", os.path.join(folder, STDOUT), "-e", "trace=write",
                "-e", f"inject=write:{fault}:when={case.point}", *tool], {}
    return [*trace, "-e", f"trace={case.call}",
            "-e", f"inject={case.call}:{fault}:when={case.point}", *tool], {}


def run(argv, cwd, folder, process, extra_env=None):
    """Runs a command with its standard output to a file in `folder`."""
    env = dict(os.environ, **(extra_env or {}))
    with open(os.path.join(folder, STDOUT), "w+b") as out:
        try:
            done = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, timeout=60, **process)
            status, err, timed_out = done.returncode, done.stderr, False
        except subprocess.TimeoutExpired as expired:
            status, err, timed_out = -9, expired.stderr, True
        out.seek(0)
        text = out.read()
    return Outcome(status, text.decode(errors="replace"), (err or b"").decode(errors="replace"),
                   timed_out)


def read_trace(folder):
    with open(os.path.join(folder, TRACE), encoding="utf-8", errors="replace") as trace:
        return trace.read()


def injected(case, outcome, folder):
    """Whether the case's fault took effect; nothing for malloc, which strace does not see."""
    if case.call == MALLOC:
        return None
    if case.fault == KILL:
        return outcome.killed
    if case.fault in SIGNALS:
        return injected_signals(read_trace(folder), case.fault) > 0
    return "(INJECTED)" in read_trace(folder)


def run_case(settings, case):
    """The case's findings, and whether its fault took effect."""
    try:
        return checked_case(settings, case)
    except Exception as error:  # a case the checks did not foresee is a finding too
        return [Finding(case, "driver", f"{type(error).__name__}: {error}")], None


def case_folder(settings, prefix, variant):
    """A folder for one run and its backup; the member's, when the member runs the tool."""
    folder = tempfile.mkdtemp(prefix=prefix, dir=settings.work)
    if variant.member:
        uid, gid, _ = settings.team
        os.chown(folder, uid, gid)
    return folder


def checked_case(settings, case):
    mode = MODES[case.mode]
    variant = VARIANTS[case.variant]
    site = variant.site
    process = settings.process(variant)
    folder = case_folder(settings, f"{case}-".replace(":", "-"), variant)
    root = os.path.join(folder, "site")
    backup_folder = os.path.join(folder, "undo") if variant.backup else ""
    try:
        build_site(root, site, settings.acl_blobs[site.name], settings.team[2])
        before = snapshot(root, site)
        argv, extra_env = command(settings, case, mode, folder, backup_folder)
        outcome = run(argv, root, folder, process, extra_env)
        took_effect = injected(case, outcome, folder)
        found = check_contents(root, site, mode, before)
        if case.fault in SIGNALS:
            sent = injected_signals(read_trace(folder), case.fault)
            found += check_stop(root, site, mode, outcome, case, sent)
        else:
            found += (check_exit(outcome, case, site, backup_folder)
                      + check_log(root, site, mode, outcome) + check_leftovers(root, site, mode))

        expected = clean_run_log(root, site, mode)
        before_clean = snapshot(root, site)
        clean = run(tool_command(settings, site, mode, backup_folder), root, folder, process)
        found += check_clean_run(root, site, mode, before_clean, expected, clean)
        if backup_folder:
            restored = run([settings.batch, "restore", backup_folder], root, folder, process)
            found += check_restore(root, site, mode, before, restored)
        if settings.keep:
            print(f"{case}: kept in {root}\n  {' '.join(shell_quote(a) for a in argv)}"
                  f"{''.join(f' {k}={v}' for k, v in extra_env.items())}\n"
                  f"  exit {outcome.status}\n  stdout: {outcome.out!r}\n  stderr: {outcome.err!r}")
        return [Finding(case, check, detail) for check, detail in found], took_effect
    finally:
        if not settings.keep:
            shutil.rmtree(folder, ignore_errors=True)


def shell_quote(text):
    return text if re.fullmatch(r"[\w./=:,+-]+", text) else "'" + text.replace("'", "'\\''") + "'"


# Where each call is made: a reference run, traced, gives how often the tool itself makes each
# call. Strace counts the invocations of a call in each thread apart, so that a fault at point N
# falls on the Nth call of every thread that makes that many; the main thread's count includes
# the calls of the dynamic loader before the tool starts, and a point among those would fail the
# loader: another thread's first calls, at those points, are not swept.
STARTED_AT = "set_tid_address"


@dataclass
class Reference:
    points: dict  # the points where the tool makes each call, by the call's name
    log_writes: int  # writes to standard output
    mallocs: int


def call_points(trace):
    """The points of each call in a trace of `strace -f`, over all its threads."""
    before, during = {}, {}  # by thread, then by call
    main, started = None, False
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = re.match(r"(\d+) +([a-z_0-9]+)\(", line)
            if not match:
                continue
            thread, name = match.groups()
            main = main or thread
            counts = during if started or thread != main else before
            counts.setdefault(thread, {}).setdefault(name, 0)
            counts[thread][name] += 1
            started = started or name == STARTED_AT
    points = {}
    loader = before.get(main, {})
    for thread, calls in during.items():
        for name, count in calls.items():
            skipped = loader.get(name, 0)
            last = skipped + count if thread == main else count
            points.setdefault(name, set()).update(range(skipped + 1, last + 1))
    return {name: sorted(chosen) for name, chosen in points.items()}


def count_calls(settings, mode, variant, json=False):
    output = "json" if json else "log"
    folder = case_folder(settings, f"reference-{mode.name}-{variant.name}-{output}-", variant)
    process = settings.process(variant)
    trace = os.path.join(folder, TRACE)
    count_file = os.path.join(folder, "mallocs")
    roots = {name: os.path.join(folder, name) for name in ("traced", "counted")}
    try:
        for name, root in roots.items():
            build_site(root, variant.site, settings.acl_blobs[variant.site.name],
                       settings.team[2])
        backup = os.path.join(folder, "undo-traced") if variant.backup else ""
        outcome = run(["strace", "-f", "-qq", "-o", trace,
                       *tool_command(settings, variant.site, mode, backup, json)],
                      roots["traced"], folder, process)
        if outcome.status != 0:
            sys.exit(f"sweep: the reference run {mode.name}:{variant.name}:{output} failed: "
                     f"{outcome.err}")
        with open(trace, encoding="utf-8", errors="replace") as lines:
            log_writes = sum(1 for line in lines if re.match(r"\d+ +write\(1,", line))
        backup = os.path.join(folder, "undo-counted") if variant.backup else ""
        run(tool_command(settings, variant.site, mode, backup, json), roots["counted"], folder,
            process, {"LD_PRELOAD": settings.shim, "VANTREL_MALLOC_COUNT_FILE": count_file})
        with open(count_file) as counted:
            mallocs = int(counted.read())
        return Reference(call_points(trace), log_writes, mallocs)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def sample(points, key, full, keep=12):
    """Every point, or for a call made more often than `keep` times: the first and the last,
    and every stride-th one from an offset that differs from fault to fault, so that the
    faults of one call cover its points between them."""
    if full or len(points) <= keep:
        return points
    stride = -(-len(points) // keep)
    offset = sum(key.encode()) % stride
    chosen = {points[0], points[-1]} | set(points[offset::stride])
    return sorted(chosen)


@dataclass
class Plan:
    cases: list
    sizes: list  # (mode, variant, call, fault, points chosen, points in all)
    unmade: list  # calls of the table that no reference run made


def plan(settings, full, only_mode=None, only_variant=None):
    result = Plan([], [], [])
    made = set()
    for mode in MODES.values():
        if only_mode and mode.name != only_mode:
            continue
        for variant in VARIANTS.values():
            if only_variant and variant.name != only_variant:
                continue
            reference = count_calls(settings, mode, variant)
            made |= set(reference.points)
            unswept = sorted(set(reference.points) - set(ERRORS))
            print(f"sweep: {mode.name}:{variant.name}: calls made but not swept: "
                  f"{', '.join(unswept)}")
            add_cases(result, mode, variant, reference, full)
            references = {False: reference, True: count_calls(settings, mode, variant, json=True)}
            add_signal_cases(result, mode, variant, references, full)
    result.unmade = sorted(set(ERRORS) - made)
    return result


def add_cases(result, mode, variant, reference, full):
    def add(call, fault, points, chosen):
        result.cases += [Case(mode.name, variant.name, call, fault, point) for point in chosen]
        result.sizes.append((mode.name, variant.name, call, fault, len(chosen), len(points)))

    for call, points in sorted(reference.points.items()):
        if call not in ERRORS:
            continue
        for fault in (*ERRORS[call], KILL):
            add(call, fault, points, sample(points, f"{variant.name}:{call}:{fault}", full))
    # Each commit writes the log once: every one of them fails, in the sample too.
    points = list(range(1, reference.log_writes + 1))
    for fault in (*LOG_ERRORS, KILL):
        add(LOG, fault, points, points)
    points = list(range(1, reference.mallocs + 1))
    add(MALLOC, "fail", points, sample(points, f"{variant.name}:malloc", full, keep=24))


# In the sample, each call of each run gets one of these at one point, in turn.
SIGNAL_SAMPLE = [(name, json) for json in (False, True) for name in SIGNALS]


def add_signal_cases(result, mode, variant, references, full):
    """Every point where a kill case falls, with each stop signal in its place and the log
    written both ways; in the sample, one signal and one way at one point for each call."""
    def calls(reference):
        made = {call: points for call, points in reference.points.items() if call in ERRORS}
        made[LOG] = list(range(1, reference.log_writes + 1))
        return sorted(made.items())

    for json, reference in references.items():
        for call, points in calls(reference):
            key = sum(f"{mode.name}:{variant.name}:{call}".encode())
            for name in SIGNALS:
                if full:
                    chosen = points
                elif SIGNAL_SAMPLE[key % len(SIGNAL_SAMPLE)] == (name, json):
                    chosen = [points[key // len(SIGNAL_SAMPLE) % len(points)]]
                else:
                    continue
                result.cases += [Case(mode.name, variant.name, call, name, point, json)
                                 for point in chosen]
                shown = f"{variant.name}+json" if json else variant.name
                result.sizes.append((mode.name, shown, call, name, len(chosen), len(points)))


def table_errors(cases, took_effect, unmade):
    """The calls of the table that the sweep never made fail, each a line to report."""
    errors = [f"{call}: the tool never makes it" for call in unmade]
    planned = {case.call for case in cases if case.call != MALLOC}
    failed = {case.call for case, effect in zip(cases, took_effect) if effect}
    errors += [f"{call}: no case's fault took effect" for call in sorted(planned - failed)]
    return errors


def parse_case(text):
    try:
        mode, variant, call, fault, point = text.split(":")
        variant, json = variant.removesuffix("+json"), variant.endswith("+json")
        if mode not in MODES or variant not in VARIANTS or (json and fault not in SIGNALS):
            raise ValueError
        return Case(mode, variant, call, fault, int(point), json)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not MODE:VARIANT:CALL:FAULT:N: {text}")


def check_prerequisites():
    if os.geteuid() != 0:
        print("sweep: skipped: needs root, to give a page to another user")
        sys.exit(SKIPPED)
    for tool in ("strace", "setfacl", "getfacl", "useradd", "groupadd"):
        if shutil.which(tool) is None:
            sys.exit(f"sweep: {tool} is missing (scripts/setup.sh --with-test-tools installs it)")


def prepare(args, work):
    """The settings of the cases: the tool and the shim copied where the member may run them,
    the sites' ACLs, and the team's ids."""
    os.chmod(work, 0o755)
    programs = os.path.join(work, "bin")
    os.mkdir(programs)
    batch = shutil.copy(args.batch, programs)
    shim = shutil.copy(args.shim, programs)
    team = team_ids()
    reach = subprocess.run(["test", "-x", batch], user=team[0], group=team[1])
    if reach.returncode != 0:
        sys.exit(f"sweep: the team's member {TEAM_MEMBER} cannot reach {work}; set "
                 "VANTREL_SWEEP_DIR to a folder every user may enter")
    blobs = {site.name: make_acl_blob(work, site) for site in (ADMIN_SITE, TEAM_SITE)}
    return Settings(batch, shim, work, blobs, team, args.keep)


def summarise(findings, args, settings):
    print(f"\n== {len(findings)} findings in {len({f.case for f in findings})} cases")
    groups = {}
    for finding in findings:
        # One cause shows the same detail at many points: group by it, point and quoted
        # contents aside.
        detail = re.sub(r"\(\d+ bytes: .*\)$", "(...)", finding.detail)
        detail = re.sub(re.escape(settings.work) + r"/[^/ ]+", "CASE", detail)
        detail = re.sub(r"vantrel-[a-z0-9]{8}\b", "vantrel-XXXXXXXX", detail)
        detail = re.sub(r"/content/[0-9a-f]{64}", "/content/SHA", detail)
        key = (finding.check, detail)
        groups.setdefault(key, {})[finding.case] = None
    for (check, detail), cases in sorted(groups.items(), key=lambda item: -len(item[1])):
        cases = list(cases)
        calls = sorted({f"{c.mode}:{c.variant}:{c.call}:{c.fault}" for c in cases})
        shown = ", ".join(calls[:6]) + (f" and {len(calls) - 6} more" if len(calls) > 6 else "")
        print(f"{check}: {detail}\n    {len(cases)} cases: {shown}\n"
              f"    e.g. {sys.argv[0]} --batch {args.batch} --shim {args.shim} "
              f"--case {cases[0]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--batch", required=True, help="the vantrel-batch program")
    parser.add_argument("--shim", required=True, help="the malloc shim (a shared library)")
    parser.add_argument("--full", action="store_true",
                        default=os.environ.get("VANTREL_SWEEP_FULL") == "1",
                        help="every point of every call, not a sample")
    parser.add_argument("--mode", choices=sorted(MODES), help="one replace mode only")
    parser.add_argument("--variant", choices=sorted(VARIANTS), help="one way of running only")
    parser.add_argument("--case", type=parse_case, action="append",
                        help="run this case alone, MODE:VARIANT:CALL:FAULT:N (as the report "
                        "names it; VARIANT+json for a stop signal's case with --json)")
    parser.add_argument("--keep", action="store_true", help="keep the cases' folders")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    check_prerequisites()

    work = tempfile.mkdtemp(prefix="vantrel-sweep-", dir=os.environ.get("VANTREL_SWEEP_DIR"))
    try:
        settings = prepare(args, work)
        whole = not (args.case or args.mode or args.variant)
        if args.case:
            cases, unmade = args.case, []
        else:
            planned = plan(settings, args.full, args.mode, args.variant)
            for mode_name, variant, call, fault, chosen, points in planned.sizes:
                print(f"sweep: {mode_name:5} {variant:11} {call:15} {fault:6} "
                      f"{chosen:3} of {points:3} points")
            cases, unmade = planned.cases, planned.unmade
            print(f"sweep: {len(cases)} cases{'' if args.full else ' (a sample; --full for all)'}")
        started = time.monotonic()
        findings, took_effect = [], []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for found, effect in pool.map(lambda case: run_case(settings, case), cases):
                if found:
                    print(f"FAIL {found[0].case}: " + "; ".join(
                        f"{finding.check}: {finding.detail}" for finding in found), flush=True)
                findings += found
                took_effect.append(effect)
        print(f"sweep: {len(cases)} cases in {time.monotonic() - started:.0f} s")
        missed = sum(1 for effect in took_effect if effect is False)
        if missed:
            print(f"sweep: in {missed} cases the fault never took effect (the call was made "
                  "fewer times than counted): " + ", ".join(
                      str(case) for case, effect in zip(cases, took_effect) if effect is False))
        # Over a part of the sweep a call may rightly go unmade.
        errors = table_errors(cases, took_effect, unmade) if whole else []
        for error in errors:
            print(f"sweep: table error (fault_table.py): {error}")
        if findings:
            summarise(findings, args, settings)
        if findings or errors:
            return 1
        print("sweep: every case passed")
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
