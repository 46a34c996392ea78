// The tile grid of the KV7000 device for the GCAP capture commands: one
// kind letter per tile ("f", "m", "o" or empty) in the tile map, one per
// tile column and frame band ("f", "m" or "0") in the band map.  Both are
// built once and never written.
#pragma once

#include <string>
#include <vector>

using GcapMap = std::vector<std::vector<std::string>>;

// 148 tile columns (x) of 300 tile rows (y): entry [x][y].
const GcapMap& GcapTileMap();
// 148 tile columns of 5 bands (band b covers y = 60b .. 60b + 59): [x][b].
const GcapMap& GcapBandMap();

// "pfb", "pmb", "pib" or "eram/dsp/hpio/cgmac" for tile (x, y); outside
// the grid PRG-8000 "x is <x>, y is <y>" and an empty text.
std::string GcapTileKind(int x, int y);
// "pfb", "pmb" or "eram" for column x and band b (letter case ignored);
// an empty text outside the map.
std::string GcapBandKind(int x, int band);
