// libFuzzer target of the settings readers: the JSON reader with its depth
// guard, the member look-ups that keep names whole, and the number
// conversions, walked over every member the way the flash and download
// readers walk them.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "config/flash/json_tree.h"
#include "config/flash/settings_text.h"
#include "ui/message.h"

// Reports go nowhere here.
void ReportMessage(MsgModule, int32_t, ...) {}

namespace {

void Walk(const cfg::JsonTree& node, int depth) {
  if (depth > 300) __builtin_trap();  // the reader must have refused this
  uint32_t u;
  int32_t i;
  float f;
  std::string error, text;
  cfg::ParseUnsignedText(node.data(), u, error);
  cfg::ParseIntText(node.data(), i, error);
  cfg::ParseFloatText(node.data(), f, error);
  for (const char* key : {"SupportList", "Data", "Mapping", "EnableQE", "PEDelay", "Device"}) {
    cfg::HasJsonNode(key, node);
    cfg::CountMembers(node, key);
  }
  cfg::ReadJsonText(node, "Flash_Type", text);
  for (const auto& [key, child] : node) {
    if (cfg::FindMember(node, key) == nullptr && !key.empty()) __builtin_trap();
    cfg::IsJsonObject(child);
    Walk(child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "fuzz_settings_" + std::to_string(getpid()) + ".json";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  cfg::JsonTree tree;
  if (cfg::ReadJsonFile(path, tree)) {
    Walk(tree, 0);
    cfg::JsonTree copy;
    cfg::PutMember(copy, "a.b", tree);
    std::string out;
    cfg::JsonText(copy, out);
  }
  return 0;
}
