#pragma once

#include <cstddef>

// How many descriptors the process may hold open at once: its soft limit, or 1,024 where it sets
// none or it cannot be read. Every part of a run that holds descriptors for long budgets them
// against this one figure.
std::size_t DescriptorLimit();

// Raises the soft limit to the hard one, as far as `most`: a desktop session starts programs
// with 1,024, which caps how many pages one commit can hold. Only for a process that starts no
// other program, which would inherit the raised limit.
void RaiseDescriptorLimit(std::size_t most);
