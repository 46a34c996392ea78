/*
 * Turns a device name into its list of encryption mode names: a support check comes first, then
 * the family row picks the list, and kNone gives true with none.
 */
#include "config/svfgen/encrypt_modes.h"

#include "arch/chip_type.h"
#include "config/cfgreg/device_caps.h"

bool GetSupportedEncryptModes(const std::string& device, std::vector<std::string>& modes) {
  modes.clear();
  if (!IsEncryptSupportedDevice(device)) return false;
  switch (FamilyRowOf(ChipType(device)).encrypt_modes) {
    case EncryptModes::kAes128:
      modes = {"AES128"};
      break;
    case EncryptModes::kAes256:
      modes = {"AES256"};
      break;
    case EncryptModes::kAes256Sm4:
      modes = {"AES256", "SM4"};
      break;
    case EncryptModes::kNone:
      break;
  }
  return true;
}
