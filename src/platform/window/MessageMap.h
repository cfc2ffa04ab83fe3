#pragma once

#include <cstddef>

// A dialog's message table: which handler each command goes to, in one place per dialog.
template <class Dialog>
struct MessageEntry {
    int commandId;
    void (Dialog::*handler)();
};

// Runs the handler that `table` binds to the command; returns whether there was one.
template <class Dialog, std::size_t N>
bool DispatchCommand(Dialog& dialog, const MessageEntry<Dialog> (&table)[N], int commandId) {
    for (const MessageEntry<Dialog>& entry : table) {
        if (entry.commandId == commandId) {
            (dialog.*entry.handler)();
            return true;
        }
    }
    return false;
}
