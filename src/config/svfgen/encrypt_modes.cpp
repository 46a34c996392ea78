#include "config/svfgen/encrypt_modes.h"

#include "arch/chip_type.h"
#include "config/cfgreg/device_caps.h"

bool GetSupportedEncryptModes(const std::string& device, std::vector<std::string>& modes) {
  modes.clear();
  if (!IsEncryptSupportedDevice(device)) return false;
  const ChipType c(device);
  if (c.is_tr6 || c.is_tr7 || c.is_tr8 || c.is_mz5 || c.is_tr9)
    modes = {"AES128"};
  else if (c.is_mz6)
    modes = {"AES256"};
  else if (c.is_nw2_group || c.is_kv7000)
    modes = {"AES256", "SM4"};
  return true;
}
