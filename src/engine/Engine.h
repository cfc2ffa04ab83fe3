#pragma once

// The replacement engine.
//
// A run (ReplacementRun.h) is the program's one piece of work. It takes the two texts and the
// mode from its window (RunWindow.h), reads the file list (FileList.h) and hands every listed
// path to the pass (ReplacementPass.h). The pass reads the file, lets the pure transform
// (TextTransform.h) compute the new content with the search of ReplacementSearch.h, and has
// the platform's rewriter put it in place. The run turns each PassOutcome into a log line and a
// progress position and pushes them to its window; nothing here knows what kind of window that
// is.

#include "FileList.h"
#include "PassOutcome.h"
#include "ReplaceMode.h"
#include "ReplacementPass.h"
#include "ReplacementRun.h"
#include "RunWindow.h"
#include "TextTransform.h"
