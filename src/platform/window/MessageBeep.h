#pragma once

// Sounds the system's simple beep; the value chooses the sound, and -1 (all bits set) is the
// simple beep itself.
void MessageBeep(unsigned type);
