// Frame geometry of the SRAM-based device classes: rows, sectors, columns
// and minor frames per column, with stepping, listing and the conversion
// between frame bits and fuse word lines / bit lines.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/frame/frame_address.h"

class ChipType;

namespace cfg {

// One run of a column list: `columns` consecutive columns of `minors` minor frames.
struct FrameRun {
  int32_t minors;
  int32_t columns;
};
// The column list of one (row, sector).
struct FrameListUse {
  int32_t row;
  int32_t sector;
  const FrameRun* runs;
  size_t count;
};

class Frames2Data {
 public:
  virtual ~Frames2Data();
  Frames2Data(const Frames2Data&) = delete;
  Frames2Data& operator=(const Frames2Data&) = delete;

  // Frames of (row, sector); 0 outside the table.
  int32_t GetFrameCount(uint32_t row, uint32_t sector) const;
  // Minor frames of the address's column (sector 0 for layout 1); 0 outside.
  int32_t GetColumnMinorCount(const FrameAddress& a) const;
  // Steps to the next frame of the address's (row, sector); false when the
  // address has left it.  The address must lie inside the table.
  bool NextFrameAddr(FrameAddress& a) const;
  // Appends every frame address of the device in frame order.
  void GetAllFrameAddr(std::vector<FrameAddress>& list) const;

  // Frame address word + bit offset -> fuse word line and bit line.
  void FrameAddrToFuse(uint32_t word, uint32_t bit, uint32_t& wl, uint32_t& bl) const;
  // Fuse word line and bit line -> frame address and bit offset.
  FrameAddress FuseToFrameAddr(uint32_t wl, uint32_t bl, uint32_t& bit) const;

  uint32_t Rows() const { return c_row_; }
  uint32_t Sectors() const { return c_sec_; }
  int32_t Layout() const { return layout; }
  // Frame length in bits: 2592 (81 words) in layout 0, 2912 (91 words) else.
  uint32_t FrameBits() const { return layout == 0 ? 2592u : 2912u; }
  // Columns of (row, sector); 0 outside the table.
  uint32_t ColumnCount(uint32_t row, uint32_t sector) const;

 protected:
  Frames2Data(uint32_t rows, uint32_t sectors, int32_t layout);
  virtual void InitFrameMap() = 0;
  // Fills frame_map_ from a class's data rows.
  void Fill(const FrameListUse* uses, size_t count);

  std::vector<std::vector<std::vector<int32_t>>> frame_map_;
  uint32_t c_row_;
  uint32_t c_sec_;
  int32_t layout;
};

#define QN_FRAME_CLASS(Name)                   \
  class Name : public Frames2Data {            \
   public:                                     \
    Name();                                    \
                                               \
   protected:                                  \
    void InitFrameMap() override;              \
  };

QN_FRAME_CLASS(Nw2FrameData)
QN_FRAME_CLASS(NW2A60FrameData)
QN_FRAME_CLASS(NW2A90FrameData)
QN_FRAME_CLASS(NW2A180FrameData)
QN_FRAME_CLASS(NW2A400FrameData)
QN_FRAME_CLASS(NW2A100PFrameData)
QN_FRAME_CLASS(NW2P35FrameData)
QN_FRAME_CLASS(NW2P55FrameData)
QN_FRAME_CLASS(KV9000FrameData)
QN_FRAME_CLASS(KV9100FrameData)
QN_FRAME_CLASS(MZ6FrameData)
QN_FRAME_CLASS(KV7000FrameData)

#undef QN_FRAME_CLASS

// The geometry of a chip's class; null (PRG-8000 reported) for other chips.
std::unique_ptr<Frames2Data> CreateFrames2Data(const ChipType& chip);

}  // namespace cfg
