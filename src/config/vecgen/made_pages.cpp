#include "config/vecgen/made_pages.h"

#include <memory>
#include <utility>

#include "config/svf/vector_stream.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/gen_state_writer.h"

namespace {

// The generator state a page's rows depend on.
struct PagePins {
  char tdi, tdo, tms, extra;
  int three_phase;
};

PagePins Now() {
  const cfg::GenFields& g = cfg::Gen();
  return {g.pinTdi, g.pinTdo, g.pinTms, g.pinExtra, g.threePhaseFlag};
}

void Set(const PagePins& p) {
  cfg::GenFields& g = cfg::Gen();
  g.pinTdi = p.tdi, g.pinTdo = p.tdo, g.pinTms = p.tms, g.pinExtra = p.extra;
  g.threePhaseFlag = p.three_phase;
}

using PageFn = std::function<void(uint64_t)>;

// Makes page `p` into `out` with the vector stream swapped out for the
// time (the row writers append to it); the generator's state stays.
// Returns the pins the page leaves.
PagePins MakePage(const PageFn& page, uint64_t p, const PagePins& start, VectorRowStream& out) {
  VectorRowStream& v = cfg::Svf2Vec::Instance()->Vectors();
  std::swap(v, out);
  const PagePins was = Now();
  Set(start);
  page(p);
  const PagePins after = Now();
  Set(was);
  std::swap(v, out);
  return after;
}

class PageMaker final : public SliceMaker {
 public:
  PageMaker(std::shared_ptr<const PageFn> page, uint64_t p, PagePins start) : page_(std::move(page)), p_(p), start_(start) {}
  void Make(VectorRowStream& out) const override { MakePage(*page_, p_, start_, out); }

 private:
  std::shared_ptr<const PageFn> page_;
  uint64_t p_;
  PagePins start_;
};

}  // namespace

namespace BIT2VEC {

void AddMadePages(PageStreamList& list, uint64_t first, uint64_t count, std::function<void(uint64_t)> page) {
  if (first >= count) return;
  const auto fn = std::make_shared<const PageFn>(std::move(page));
  const PagePins start = Now();
  VectorRowStream probe;
  const PagePins after = MakePage(*fn, first, start, probe);
  const size_t size = probe.size();
  for (uint64_t p = first; p < count; ++p)
    list.push_back(VectorSlice::Made(std::make_shared<const PageMaker>(fn, p, start), size));
  Set(after);
}

}  // namespace BIT2VEC
