// program_svf: plays an SVF file through "program -mode svf", cutting very
// large files into segments and carrying out the read-back statement RSDR.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

using SvfSegment = std::vector<std::string>;

// Cuts the file at its RSDR statements: each RSDR becomes a capturing SDR
// that ends a segment, and the next segment begins with the header lines
// and an all-ones SDR of the same length (the write-back scan).  0 on
// success, 1 after PRG-8000.
int SplitSvfAtRsdr(const std::string& path, std::vector<SvfSegment>& segments, bool& rsdr_found);
// The same on an open, seekable stream.
int SplitSvfAtRsdr(std::istream& in, std::vector<SvfSegment>& segments, bool& rsdr_found);
// Cuts the file after RUNTEST lines into segments of a little more than
// 300000000 counted TCKs; `tck_count` grows by the counts of the cut
// segments.  False (after PRG-8002) when the file cannot be opened.
bool SeparateSvfFile(const std::string& path, std::vector<SvfSegment>& segments, uint64_t& tck_count);
// The same on an open stream.
bool SeparateSvfFile(std::istream& in, std::vector<SvfSegment>& segments, uint64_t& tck_count);

// TCK count after which SeparateSvfFile cuts a segment.
inline constexpr uint64_t kSvfSegmentTcks = 300000000;
// Name of the record of an RSDR play, in the current folder.
inline constexpr const char* kRsdrTempFile = "rsdr_temp.svf";
