#pragma once

// Ctrl+C and its kin for a replacement run: SIGINT, SIGTERM and SIGHUP are caught and only
// noted, so that the run stops at its next point where every page is whole and has its line,
// tells what it did, and then ends by the same signal, as a calling script expects. A second
// signal ends the tool at once; the pages are still each old or new, a rewrite caught in place
// being put right by the next run. SIGPIPE is ignored, so that a reader that goes away makes
// the next write of the log fail with EPIPE, which stops the run like any log that cannot be
// written.
namespace stop_signals {

// Catches the signals from now on.
void Install();

// Whether a signal asked the run to stop.
bool Requested();

// Ends the process by the signal that was caught, with the default action restored; returns
// when none was caught, the default actions back, so that a signal from then on ends the tool.
void EndByCaughtSignal();

}  // namespace stop_signals
