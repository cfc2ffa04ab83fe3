#pragma once

#include <cstddef>

// How many descriptors the process may hold open at once: its soft limit, or 1,024 where it sets
// none or it cannot be read. Every part of a run that holds descriptors for long budgets them
// against this one figure.
std::size_t DescriptorLimit();
