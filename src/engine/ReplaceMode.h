#pragma once

// Whether a pass replaces the first occurrence in each file or every one it reaches.
enum class ReplaceMode { FirstFound, AllFound };

// The window keeps the mode as an integer flag: 0 is first-found, any other value all-found.
constexpr ReplaceMode ModeFromFlag(int replaceAll) {
    return replaceAll == 0 ? ReplaceMode::FirstFound : ReplaceMode::AllFound;
}
