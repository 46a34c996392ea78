// Registers the message catalogue once for the frame tests.
#include <gtest/gtest.h>

#include "ui/message.h"

namespace {
class CatalogueEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { RegisterMessageCatalogue(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CatalogueEnvironment);
}  // namespace
