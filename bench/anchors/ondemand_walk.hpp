// Bare on-demand iteration of a JSON document, for the board mapping's benchmark.
#pragma once

#include <cstddef>

namespace simdjson {
struct padded_string;
}

/// Reads every value of `text` (a JSON object) with the on-demand parser; returns a count of
/// what it read, so that nothing is optimised away.
std::size_t WalkOnDemand(const simdjson::padded_string& text);
/// The kernel the walk was built for ("icelake", "haswell", ...).
const char* OnDemandKernel();
