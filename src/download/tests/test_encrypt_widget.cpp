#include <gtest/gtest.h>
TEST(EncryptPagePlaceholder, Builds) {}
