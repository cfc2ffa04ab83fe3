#pragma once

// Handles the events waiting for the program, paint requests among them, and throws away every
// mouse and key input among them. A long command calls it now and then, so that its window is
// seen to move while it takes no input, and once more at its end, so that nothing typed or
// clicked meanwhile is replayed afterwards: a replayed click on a start button would do a
// non-idempotent edit twice. A close asked for meanwhile is no input and still arrives.
void HandleEventsDiscardingInput();
