// The column lists of the twelve device classes (data in maps/*.inc).
#include <iterator>

#include "config/frame/frames2data.h"

namespace cfg {

// Each class loads its table in its own constructor body, since the base constructor can't reach
// the derived InitFrameMap through a virtual call. Every data file is included in a namespace of
// its own, so the macro can use the same name `kUses` for all of them. std::size needs `kUses` to
// be a real array, not a pointer.
#define QN_FRAME_CLASS_BODY(Name, Ns, Rows, Secs, Layout) \
  Name::Name() : Frames2Data(Rows, Secs, Layout) { InitFrameMap(); } \
  void Name::InitFrameMap() { Fill(Ns::kUses, std::size(Ns::kUses)); }

namespace nw2_map {
#include "config/frame/maps/nw2.inc"
}
namespace nw2a60_map {
#include "config/frame/maps/nw2a60.inc"
}
namespace nw2a90_map {
#include "config/frame/maps/nw2a90.inc"
}
namespace nw2a180_map {
#include "config/frame/maps/nw2a180.inc"
}
namespace nw2a400_map {
#include "config/frame/maps/nw2a400.inc"
}
namespace nw2a100p_map {
#include "config/frame/maps/nw2a100p.inc"
}
namespace nw2p35_map {
#include "config/frame/maps/nw2p35.inc"
}
namespace nw2p55_map {
#include "config/frame/maps/nw2p55.inc"
}
namespace kv9000_map {
#include "config/frame/maps/kv9000.inc"
}
namespace kv9100_map {
#include "config/frame/maps/kv9100.inc"
}
namespace mz6_map {
#include "config/frame/maps/mz6.inc"
}
namespace kv7000_map {
#include "config/frame/maps/kv7000.inc"
}

// The numbers are rows, sectors and layout. They must cover the data of the included table,
// because Fill silently skips entries outside them. KV7000 alone uses layout 1, with a single
// sector.
QN_FRAME_CLASS_BODY(Nw2FrameData, nw2_map, 4, 2, 0)
QN_FRAME_CLASS_BODY(NW2A60FrameData, nw2a60_map, 3, 2, 0)
QN_FRAME_CLASS_BODY(NW2A90FrameData, nw2a90_map, 4, 2, 0)
QN_FRAME_CLASS_BODY(NW2A180FrameData, nw2a180_map, 5, 2, 0)
QN_FRAME_CLASS_BODY(NW2A400FrameData, nw2a400_map, 7, 2, 0)
QN_FRAME_CLASS_BODY(NW2A100PFrameData, nw2a100p_map, 4, 2, 0)
QN_FRAME_CLASS_BODY(NW2P35FrameData, nw2p35_map, 2, 1, 0)
QN_FRAME_CLASS_BODY(NW2P55FrameData, nw2p55_map, 3, 2, 0)
QN_FRAME_CLASS_BODY(KV9000FrameData, kv9000_map, 3, 2, 0)
QN_FRAME_CLASS_BODY(KV9100FrameData, kv9100_map, 7, 2, 0)
QN_FRAME_CLASS_BODY(MZ6FrameData, mz6_map, 1, 1, 0)
QN_FRAME_CLASS_BODY(KV7000FrameData, kv7000_map, 5, 1, 1)

}  // namespace cfg
