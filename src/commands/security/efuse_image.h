// Offline eFuse images (the cells to blow for a key, then the scrambled key)
// and the key-loading SVF files made from them.
//
//   image: 0xCC55, one 16-bit big-endian cell address per cell to blow,
//          0xAA33, the scrambled key (16 bytes TR, 32 bytes NW)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The image bytes of a key text (bit text, most significant first); false
// with the writers' message when the key is refused.
bool BuildTrEfuseImage(const std::string& key, std::vector<uint8_t>& image);
bool BuildNwEfuseImage(const std::string& key, const std::string& device, std::vector<uint8_t>& image);

// The image files (the name must end with ".bin"; written owner-only).
bool TrGenEfuseBinFile(const std::string& file, const std::string& key);
bool NWGenEfuseBinFile(const std::string& file, const std::string& key, const std::string& device);
// By the device's group; false without a message for another device.
bool GenEfuseBinFile(const std::string& device, const std::string& file, const std::string& key);

// Key-loading SVF files from an image file (owner-only).
bool GenTrAesKeySvfFile(const std::string& image, const std::string& svf, bool lock, std::string& message);
bool GenNWAesKeySvfFile(const std::string& image, const std::string& svf, bool lock, std::string& message,
                        const std::string& device);
// The same from image bytes held in memory (`image_name` only names them).
bool GenTrAesKeySvfBytes(const std::vector<uint8_t>& image, const std::string& image_name, const std::string& svf,
                         bool lock, std::string& message);
bool GenNWAesKeySvfBytes(const std::vector<uint8_t>& image, const std::string& image_name, const std::string& svf,
                         bool lock, std::string& message, const std::string& device);
