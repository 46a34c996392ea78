// The former players and the one player, side by side: the same streams
// give the same cable bytes, mode packets, .out logs, read-back bits and
// results on the fake cable.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "arch/open_constants.h"
#include "config/svf/cable_session.h"
#include "config/svf/host_settings.h"
#include "config/svf/legacy_cable_session.h"
#include "config/svf/legacy_player.h"
#include "config/svf/tests/play_pins.h"
#include "config/svf/usb_cable.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/usb_fake.h"
#include "ui/message.h"

namespace {

// Everything one play leaves behind, copied out of the shared engine and the fake cable so that
// two plays can be compared after both are over.
struct Outcome {
  int rc = 0;
  uint32_t errors = 0;
  std::vector<std::pair<uint8_t, uint8_t>> modes;
  std::vector<std::vector<uint8_t>> writes;
  std::string log;
  std::vector<std::pair<int32_t, bool>> readback;
  std::string chars;
  std::vector<std::string> messages;
};

// Points into the Outcome of the play in progress and is null between plays, when CaptureLine
// drops what it gets.
std::vector<std::string>* g_lines = nullptr;
void CaptureLine(const char* text, int, const char* tag) {
  if (g_lines) g_lines->push_back(std::string(tag) + text);
}

// Takes over the file and closes it, so a player must leave it open. The rewind is also what
// allows reading on a stream that was just written.
std::string ReadAll(FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Runs `play` on a fresh fake cable with `product`, the chain stuck at `stuck` (-1 none).
template <typename F>
Outcome RunOnCable(const std::string& product, int stuck, const std::function<void()>& queue, F play) {
  // Every run starts from the same state: new chain, new backend, USB mode reset, no server host,
  // empty engine. That makes any difference between two outcomes come from the player alone.
  RegisterMessageCatalogue();
  probehost::JtagChain chain;
  if (stuck >= 0) chain.SetTdoStuck(stuck);
  qn_platform::FakeJtagTarget t;
  // The callbacks refer to the local chain, so the backend that holds them is removed before this
  // function returns.
  t.set_pins = [&](bool tck, bool tms, bool tdi) { chain.SetPins(tck, tms, tdi); };
  t.tdo = [&] { return chain.Tdo(); };
  qn_platform::FakeCableConfig c;
  c.vendor_id = arch_const::kUsbVendorSecond;
  c.product_id = 0x1002;
  c.product = product;
  auto b = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{c}, t);
  // Fetched before the backend is moved away, and read after it has been removed.
  auto log = b->log();
  qn_platform::SetUsbBackend(std::move(b));
  UsbResetMode();
  ClearServerHost();
  cfg::Svf2Vec::Instance()->ClearState();
  // Must come after ClearState, which would otherwise empty the engine of the vectors just queued.
  queue();
  ResetMessageRepeat();
  Outcome o;
  g_lines = &o.messages;
  SetLogHook(CaptureLine);
  FILE* f = std::tmpfile();
  o.rc = play(f, o.errors);
  SetLogHook(nullptr);
  g_lines = nullptr;
  o.log = ReadAll(f);
  // The cable is closed while its backend is still installed.
  UsbCloseCable();
  qn_platform::SetUsbBackend(nullptr);
  UsbResetMode();
  o.modes = log->mode_packets;
  o.writes = log->writes;
  // The engine is a single shared instance and the next run clears it, so the bits are copied now.
  for (const auto& e : cfg::Svf2Vec::Instance()->Readback()) o.readback.push_back(e);
  auto& chars = cfg::Svf2Vec::Instance()->ReadbackChars();
  o.chars.assign(chars.begin(), chars.end());
  return o;
}

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& name) {
  // Only success against failure has to agree; the two players may return different nonzero codes.
  EXPECT_EQ(a.rc != 0, b.rc != 0) << name;
  EXPECT_EQ(a.errors, b.errors) << name;
  EXPECT_EQ(a.modes, b.modes) << name;
  EXPECT_EQ(a.writes, b.writes) << name;
  EXPECT_EQ(a.log, b.log) << name;
  EXPECT_EQ(a.readback, b.readback) << name;
  EXPECT_EQ(a.chars, b.chars) << name;
  EXPECT_EQ(a.messages, b.messages) << name;
}

// Queues a reset, an instruction, a 32-bit read-back and a long scan. A zero for before or after
// leaves out that RUNTEST, and compare_fail adds a 16-bit scan with an expected value of its own.
void Idcode(uint32_t before, uint32_t after, bool compare_fail) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("idcode");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->Comment("read it");
  if (before) e->RunTest(before);
  e->SirValue(8, 0x06);
  e->SdrReadback(32, "ffffffff");
  if (compare_fail) e->Sdr(16, "0000", "ffff", "ffff", "");
  // 500 hex digits of four bits each fill the 2000-bit scan.
  e->Sdr(2000, std::string(500, '5'), std::string(500, '0'), "", "", true);
  e->State(TAP_IDLE);
  if (after) e->RunTest(after);
}

TEST(LinkCompare, PinStreamOnTheFakeCable) {
  struct Case {
    const char* product;
    int speed;
    uint32_t before, after;
    bool fail;
    int stuck;
  } cases[] = {
      {"USB-JTAG-Cable", 4, 0, 0, false, -1},     {"USB-JTAG-Cable", 4, 9000, 20000, false, -1},
      {"USB-JTAG-Cable", 4, 9000, 20000, true, 0}, {"USB-JTAG-Cable", 5, 0, 0, false, -1},
      {"USB-JTAG-Cable", 6, 9000, 20000, false, -1}, {"USB-JTAG-Cable", 5, 4070, 5000, true, 0},
      {"USB-JTAG-Cable", 5, 8000, 100, true, 1},  {"Other", 7, 9000, 3, true, 0},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.product) + " " + std::to_string(c.speed) + " " + std::to_string(c.before);
    // Called once for each player, so both start from an identical stream.
    auto queue = [&] { Idcode(c.before, c.after, c.fail); };
    Outcome old = RunOnCable(c.product, c.stuck, queue, [&](FILE* f, uint32_t& errors) {
      // The former player expects its caller to have opened the cable; PlayPins below is called
      // without that step.
      UsbOpenCable(0);
      UsbIoRecord w, r;
      return legacy::PlaySvfUsb(static_cast<uint32_t>(c.speed), legacy::PlayIo{nullptr, f, &w, &r}, errors);
    });
    // The former dispatcher announced the newer protocol; the program road never did.
    if (!old.messages.empty() && old.messages.front().find("use new protocal") != std::string::npos)
      old.messages.erase(old.messages.begin());
    Outcome now = RunOnCable(c.product, c.stuck, queue, [&](FILE* f, uint32_t& errors) { return PlayPins(c.speed, errors, f); });
    // Compare errors in the last, short block: the former dispatcher gave a
    // total, the program road (and now every road) does not.
    auto total = [](const Outcome& o) { return !o.messages.empty() && o.messages.back().find("Total error") != std::string::npos; };
    // The former total is dropped only when the new play lacks one. If both report it, the two
    // texts are still compared.
    if (total(old) && !total(now)) old.messages.pop_back();
    ExpectSame(old, now, name);
  }
}

// Each set of rows is played four times: former and present player on the "Other" cable, then both
// again on the cable with the newer protocol.
TEST(LinkCompare, JtagRowsOnTheFakeCable) {
  struct Case {
    int pairs;
    const char* rows;
    int stuck;
  } cases[] = {{5, "001X101X", -1}, {9000, "001X101L", 1}, {5000, "000L110H", 0}, {300, "001r101X", -1}};
  for (const Case& c : cases) {
    auto queue = [&] {
      auto& v = cfg::Svf2Vec::Instance()->Vectors();
      // Eight characters make one pair of four-character rows, copied without the string's
      // terminator. Five pairs therefore give 40 characters, or 10 rows.
      for (int i = 0; i < c.pairs; ++i) v.insert(v.end(), c.rows, c.rows + 8);
    };
    Outcome old = RunOnCable("Other", c.stuck, queue, [&](FILE* f, uint32_t& errors) {
      UsbOpenCable(0);
      UsbIoRecord w, r;
      // The former call returns true for success, turned here into the zero that Outcome uses.
      return legacy::PlayVectorsUsb("jtag", &w, &r, 20, 0, nullptr, f, errors) ? 0 : 1;
    });
    Outcome now = RunOnCable("Other", c.stuck, queue, [&](FILE* f, uint32_t& errors) {
      CableSession s("jtag", nullptr, f, 0, 0, 20);
      // Play is not attempted when Open fails; either failure gives 1.
      const int rc = s.Open() == 0 && s.Play() ? 0 : 1;
      errors = s.errors;
      s.log = nullptr;  // the caller's file
      return rc;
    });
    // Compare errors: the former session stopped at the first block with
    // errors; the one player finishes the play and reports the total.
    if (c.stuck < 0) {
      ExpectSame(old, now, c.rows);
    } else {
      EXPECT_EQ(old.writes.front(), now.writes.front()) << c.rows;
      EXPECT_NE(now.rc, 0);
    }
    // The newer protocol on the same rows.
    Outcome old_new = RunOnCable("USB-JTAG-Cable", c.stuck, queue, [&](FILE* f, uint32_t& errors) {
      UsbOpenCable(0);
      legacy::PlayBuffers buf;
      // The row count is taken from the queued characters, four to a row.
      const uint32_t rows = static_cast<uint32_t>(cfg::Svf2Vec::Instance()->Vectors().size() / 4);
      return legacy::UsbPlayJtagNew(36, rows, false, legacy::PlayIo{nullptr, f, nullptr, nullptr}, buf, 4096, errors);
    });
    Outcome now_new = RunOnCable("USB-JTAG-Cable", c.stuck, queue,
                          [&](FILE* f, uint32_t& errors) { return static_cast<int>(PlayRows(RowKind::kJtag, 5, errors, nullptr, f)); });
    // Twice the pairs is the row count. The cases above give 10, 18000, 10000 and 600 rows, so all
    // of them are compared; a new case of 2049 to 4095 pairs would skip these checks.
    if (c.pairs * 2 <= 4096 || c.pairs * 2 >= 8192) {
      // (4097-8191 rows: the former player sent a mode packet 5 that no packet followed.)
      EXPECT_EQ(old_new.writes, now_new.writes) << c.rows;
      EXPECT_EQ(old_new.log, now_new.log) << c.rows;
      EXPECT_EQ(old_new.chars, now_new.chars) << c.rows;
      EXPECT_EQ(old_new.errors, now_new.errors) << c.rows;
    }
  }
}

}  // namespace
