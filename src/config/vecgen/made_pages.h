// Flash pages made when they are played: a page list whose pages after the
// first hold no rows, only what makes them (VectorSlice::Made), so a long
// image costs its bits, not a stream of every page.  The page builders use
// it while a LeftVectorRows scope of the caller lives (vector_producer.h):
// a road that plays each page once.
#pragma once

#include <cstdint>
#include <functional>

#include "config/vecgen/gen_state.h"

namespace BIT2VEC {
// Appends pages [first, count) to `list`: page p is what `page(p)` appends
// to the vector stream, started from the generator's pins as they stand
// now (those the page before left).  Every page is as long as page
// `first`.  The generator's pins are left as the last page leaves them.
void AddMadePages(PageStreamList& list, uint64_t first, uint64_t count, std::function<void(uint64_t)> page);
}  // namespace BIT2VEC
