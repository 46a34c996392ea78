// Shared family objects, lookups from device names and private objects.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <typeinfo>
#include <vector>

#include "arch/chip_type.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;

// Checks how family register objects are handed out: shared ones, one per family, found by device
// name, and private ones that the caller owns. The fixture makes sure the shared objects exist and
// empties the captured messages, so a message check sees only what its own test caused. Shared
// objects outlive a test, so a test that changes one has to reset it. The lifetime tests do
// without the fixture because they destroy and create the shared objects themselves.
class SharedConfigRegs : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateConfigRegs();
    cfgtest::ClearMessages();
  }
};

TEST_F(SharedConfigRegs, DeviceNamesFindTheirFamilyObject) {
  // The pairs hold the accessor's pointer, so the lookup has to return that very object; another
  // object of the same class would fail.
  const std::pair<const char*, ConfigReg*> cases[] = {
      {"tr8_9", configRegTR8()},           {"tr7_10e", configRegKV4030()},   {"TR7LA0CG484BE", configRegKV4030EC()},
      {"tr7_4", configRegTR7()},           {"tr7_1", configRegTR6()},        {"varkel_20", configRegQV()},
      {"nw2_60c", configRegNW5()},         {"nw2_100", configRegNW2()},      {"nw2_35p", configRegNW2P35()},
      {"nw2_50p", configRegNW2P55()},      {"nw2_100p", configRegNW2A100P()}, {"mz6_1", configRegMZ6()},
      {"mz5_6", configRegMZ5()},           {"nw3_106", configRegKV7000()},   {"kd4_90", configRegKV9000()},
      {"kd4_300p", configRegKV9100()},     {"tr9l25", configRegKV4800()},    {"tr9l150", configRegKV4830()},
  };
  for (auto& [name, expected] : cases) {
    // A null accessor would equal the null of a failed lookup and let the row pass, so it is ruled
    // out first.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(GetSharedConfigReg(std::string(name)), expected) << name;
  }
  EXPECT_TRUE(cfgtest::Messages().empty());
}

TEST_F(SharedConfigRegs, UnknownOrEmptyNames) {
  EXPECT_EQ(GetSharedConfigReg(std::string("no_such_device")), nullptr);
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"), "PRG-8000 ERROR: Failed to get ConfigReg from no_such_device.");
  // Both failures use the key PRG-8000, so the first message must go before the second lookup is
  // checked.
  cfgtest::ClearMessages();
  EXPECT_EQ(GetSharedConfigReg(std::string()), nullptr);
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"),
            "PRG-8000 ERROR: Fail to get chip type in GetConfigRegFromChipType.");
}

TEST_F(SharedConfigRegs, OwnedObjectsArePrivateAndFresh) {
  // Moves the shared object off its default of 2.5MHz. A private object copied from the shared one
  // would then show 20MHz below.
  ASSERT_TRUE(configRegTR8()->SetFieldValue(REG_CTRL, "mclk_freq_div", "20MHz", false));
  std::unique_ptr<ConfigReg> owned = CreateOwnedConfigReg(ChipType("tr8_9"));
  ASSERT_TRUE(owned);
  EXPECT_NE(owned.get(), configRegTR8());
  EXPECT_NE(dynamic_cast<ConfigRegTR8*>(owned.get()), nullptr);
  std::string v;
  owned->GetFieldValue(REG_CTRL, "mclk_freq_div", v, false);
  EXPECT_EQ(v, "2.5MHz");
  // The shared object lives on into later tests, so the 20MHz setting is undone here.
  configRegTR8()->Reset();

  // KV4030 parts get the plain class here, the EC object from the shared lookup.
  std::unique_ptr<ConfigReg> kv = CreateOwnedConfigReg(ChipType("TR7LA0CG484BE"));
  EXPECT_NE(dynamic_cast<ConfigRegKV4030*>(kv.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ConfigRegKV4030EC*>(kv.get()), nullptr);

  // The private path uses the same message key as the shared lookup, but its text does not name
  // the device.
  EXPECT_EQ(CreateOwnedConfigReg(ChipType("no_such_device")), nullptr);
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"), "PRG-8000 ERROR: Failed to get ConfigReg in GetConfigRegFromChipType.");
}

TEST_F(SharedConfigRegs, GeneratorFactoryKnowsTenFamilies) {
  EXPECT_NE(dynamic_cast<ConfigRegTR8*>(CreateConfigReg(ChipType("tr8_9")).get()), nullptr);
  EXPECT_NE(dynamic_cast<ConfigRegNW2P35*>(CreateConfigReg(ChipType("nw2_35p")).get()), nullptr);
  // CreateOwnedConfigReg makes an object for each of these seven devices, but this factory returns
  // null and reports them as unsupported. The two functions are therefore not interchangeable.
  for (const char* name : {"nw2_100", "nw2_400", "mz6_1", "nw3_106", "kd4_90", "kd4_300p", "nw2_100p"}) {
    cfgtest::ClearMessages();
    EXPECT_EQ(CreateConfigReg(ChipType(name)), nullptr) << name;
    EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"),
              "PRG-8000 ERROR: Current device not support, please contact developer to support.")
        << name;
  }
}

TEST_F(SharedConfigRegs, Kv4030ObjectByDeviceCode) {
  EXPECT_EQ(GetKv4030ConfigReg(ChipType("TR7LA0CG484BE")), configRegKV4030EC());
  EXPECT_EQ(GetKv4030ConfigReg(ChipType("tr7_10e")), configRegKV4030());
  // The match on the part number is case sensitive: in lower case the chip still counts as KV4030,
  // without a message, but gets the plain object.
  EXPECT_EQ(GetKv4030ConfigReg(ChipType("tr7la0cg484be")), configRegKV4030());
  EXPECT_TRUE(cfgtest::Messages().empty());
  // A chip outside the KV4030 line also gets the plain object, not null, so only the message tells
  // the caller about the mismatch.
  EXPECT_EQ(GetKv4030ConfigReg(ChipType("nw2_400")), configRegKV4030());
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"),
            "PRG-8000 ERROR: Get config register failed. current device is: nw2_400");
}

// Every option table of every family keeps its keys in a consistent order
// (mixed number-and-unit and plain texts can form cycles that break the
// lookups) and finds each of its own keys again.
TEST(ConfigRegOptionTables, KeysAreOrderedAndFoundInEveryFamily) {
  for (int i = 0; i < kConfigRegFamilyCount; ++i) {
    std::unique_ptr<ConfigReg> reg = MakeConfigReg(static_cast<ConfigRegFamily>(i));
    ASSERT_TRUE(reg) << i;
    // Collects the keys in the table's own iteration order, then tests lookup and ordering on
    // them.
    auto check = [i](const OptionTextMap& table, const std::string& where) {
      const ValueUnitLess less;
      std::vector<std::string> keys;
      for (const auto& entry : table) keys.push_back(entry.first);
      for (size_t a = 0; a < keys.size(); ++a) {
        EXPECT_NE(table.find(keys[a]), table.end()) << "family " << i << " " << where << ": " << keys[a];
        // Compares every pair, not just neighbours. In a cycle a < b, b < c, c < a the neighbours
        // look right, and only the pair a, c shows the error.
        for (size_t b = a + 1; b < keys.size(); ++b) {
          // Both directions are needed: a comparison that answers true both ways is no strict
          // order, and map lookups rely on one.
          EXPECT_TRUE(less(keys[a], keys[b]) && !less(keys[b], keys[a]))
              << "family " << i << " " << where << ": " << keys[a] << " / " << keys[b];
        }
      }
    };
    for (const auto& [type, table] : reg->option_alias) check(table, "alias " + ConfigReg::RegTypeName(type));
    for (const auto* side : {&reg->option_encode, &reg->option_decode}) {
      for (const auto& [type, fields] : *side)
        for (const auto& [field, table] : fields) check(table, ConfigReg::RegTypeName(type) + " " + field);
    }
  }
}

TEST(ConfigRegsLifetime, DestroyTwiceDeletesOnce) {
  CreateConfigRegs();
  ConfigReg* before = configRegNW5();
  CreateConfigRegs();  // keeps the objects
  EXPECT_EQ(configRegNW5(), before);
  DestroyConfigRegs();
  // After destruction the accessors give null; they do not make the object again until
  // CreateConfigRegs is called.
  EXPECT_EQ(configRegNW5(), nullptr);
  EXPECT_EQ(configRegKV4830(), nullptr);
  // The second call finds the objects already gone and must not delete them again.
  DestroyConfigRegs();
  EXPECT_EQ(SharedConfigReg(ConfigRegFamily::QV), nullptr);
  CreateConfigRegs();
  EXPECT_NE(configRegQV(), nullptr);
}

// A family object is made when first asked for, on whatever thread asks:
// threads that ask together all get the one object, of the family's class.
TEST(ConfigRegsLifetime, ThreadsAskingFirstShareOneObject) {
  // Drops objects left by earlier tests, so that the threads below really are the first to ask.
  DestroyConfigRegs();
  CreateConfigRegs();
  constexpr int kThreads = 8;
  // Each thread writes only its own row, so the table needs no lock; it is read after the joins.
  std::array<std::array<ConfigReg*, kConfigRegFamilyCount>, kThreads> seen{};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds every thread until all eight are running, so that their first requests overlap as
      // far as possible.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread walks the families from another start.
      for (int k = 0; k < kConfigRegFamilyCount; ++k) {
        // With 18 families the eight threads start at 0, 5, 10, 15, 2, 7, 12 and 17, so different
        // families are first requested at the same time.
        const int f = (k + 5 * t) % kConfigRegFamilyCount;
        seen[t][f] = SharedConfigReg(static_cast<ConfigRegFamily>(f));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f = 0; f < kConfigRegFamilyCount; ++f) {
    ConfigReg* one = SharedConfigReg(static_cast<ConfigRegFamily>(f));
    ASSERT_NE(one, nullptr) << f;
    // Dereferencing makes typeid give the dynamic class, which is compared with that of a freshly
    // made object of the same family.
    EXPECT_EQ(typeid(*one), typeid(*MakeConfigReg(static_cast<ConfigRegFamily>(f)))) << f;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t][f], one) << "family " << f << " thread " << t;
  }
}

}  // namespace

namespace {

using namespace cfg;

// Every row of the family choice, the first matching family deciding (TR8
// and KV4030 parts also carry the TR7 die flag).
TEST(OwnedConfigRegByFamily, EveryFamilyGetsItsOwnClass) {
  // The lambdas in the rows capture nothing, so they convert to this plain function pointer.
  struct Row {
    const char* device;
    bool (*is)(ConfigReg*);
  };
  const Row rows[] = {
      {"varkel_15", [](ConfigReg* r) { return dynamic_cast<ConfigRegQV*>(r) != nullptr; }},
      {"tr6_1", [](ConfigReg* r) { return dynamic_cast<ConfigRegTR6*>(r) != nullptr; }},
      {"tr7_5", [](ConfigReg* r) { return dynamic_cast<ConfigRegKV4030*>(r) != nullptr; }},
      {"tr9l25", [](ConfigReg* r) { return dynamic_cast<ConfigRegKV4800*>(r) != nullptr; }},
      {"tr9l150", [](ConfigReg* r) { return dynamic_cast<ConfigRegKV4830*>(r) != nullptr; }},
      {"tr8_9", [](ConfigReg* r) { return dynamic_cast<ConfigRegTR8*>(r) != nullptr; }},
      {"mz5_6", [](ConfigReg* r) { return dynamic_cast<ConfigRegMZ5*>(r) != nullptr; }},
      {"mz6_1", [](ConfigReg* r) { return dynamic_cast<ConfigRegMZ6*>(r) != nullptr; }},
      {"tr7_4", [](ConfigReg* r) { return dynamic_cast<ConfigRegTR7*>(r) != nullptr; }},
      {"nw2_400", [](ConfigReg* r) { return dynamic_cast<ConfigRegNW5*>(r) != nullptr; }},
      {"nw2_60", [](ConfigReg* r) { return dynamic_cast<ConfigRegNW5*>(r) != nullptr; }},
      {"nw2_100", [](ConfigReg* r) { return dynamic_cast<ConfigRegNW2*>(r) != nullptr; }},
      {"nw3_106", [](ConfigReg* r) { return dynamic_cast<ConfigRegKV7000*>(r) != nullptr; }},
      {"kd4_90", [](ConfigReg* r) { return dynamic_cast<ConfigRegKV9000*>(r) != nullptr; }},
      {"kd4_300p", [](ConfigReg* r) { return dynamic_cast<ConfigRegKV9100*>(r) != nullptr; }},
      {"nw2_100p", [](ConfigReg* r) { return dynamic_cast<ConfigRegNW2A100P*>(r) != nullptr; }},
      {"nw2_35p", [](ConfigReg* r) { return dynamic_cast<ConfigRegNW2P35*>(r) != nullptr; }},
      {"nw2_50p", [](ConfigReg* r) { return dynamic_cast<ConfigRegNW2P55*>(r) != nullptr; }},
  };
  for (const Row& row : rows) {
    // Both objects stay alive together; if the first were freed, the second could reuse its
    // address and the pointer comparison would mean nothing.
    std::unique_ptr<ConfigReg> a = CreateOwnedConfigReg(ChipType(row.device));
    std::unique_ptr<ConfigReg> b = CreateOwnedConfigReg(ChipType(row.device));
    ASSERT_TRUE(a && b) << row.device;
    EXPECT_TRUE(row.is(a.get())) << row.device;
    EXPECT_NE(a.get(), b.get()) << row.device;
  }
}

}  // namespace
