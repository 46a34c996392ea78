// The encryption predicates of a device name, family by family.
#include <gtest/gtest.h>

#include "config/cfgreg/device_caps.h"

namespace {

// Runs both encryption predicates over one table of part names. In these rows the extra key
// controls appear only where encryption is supported, and an empty or unknown name gives false for
// both.
TEST(DeviceCaps, EncryptSupportAndExtraKeyControls) {
  struct Case {
    const char* device;
    bool supported;
    bool extra;
  };
  const Case cases[] = {
      {"TR6L45BG256B", true, false},  {"TR7L40BG256B", true, false},  {"TR7L50CG256B", true, false},
      {"MZ6L10CG256", true, false},   {"NW2A400FBG900", true, true},  {"NW2A100BG256", true, true},
      {"NW3A106FG676", true, true},   {"QV3A20BG256", false, false}, {"", false, false},
      {"no such part", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEncryptSupportedDevice(c.device), c.supported) << c.device;
    EXPECT_EQ(IsEncryptExtraShown(c.device), c.extra) << c.device;
  }
}

}  // namespace
