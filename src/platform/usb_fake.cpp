/*
 * Plays a download cable in memory. Begin does the work of a transfer at once: a mode packet sets
 * the mode in the log, and a write drives the simulated pins and queues the answer in reply_. A
 * read only takes its number in Begin; its bytes leave reply_ in Finish, so a read may be begun
 * before the write that answers it. Mode and read count live in the log, so devices that share a
 * log share both.
 */
#include "platform/usb_fake.h"

#include <cstring>

namespace qn_platform {

struct UsbTransfer {
  int place = 0;
  uint8_t* buf = nullptr;
  size_t len = 0;
  bool ok = false;
  bool stalled = false;
};

namespace {

class FakeUsbDevice : public UsbDevice {
 public:
  FakeUsbDevice(const FakeCableConfig& cfg, FakeJtagTarget target, std::shared_ptr<FakeCableLog> log)
      : cfg_(cfg), target_(std::move(target)), log_(std::move(log)) {}
  uint16_t VendorId() const override { return cfg_.vendor_id; }
  uint16_t ProductId() const override { return cfg_.product_id; }
  std::string ProductName() const override { return cfg_.product; }
  int EndpointCount() const override { return 3; }

  UsbTransfer* Begin(int place, uint8_t* buf, size_t len, bool in) override {
    if (place < 1 || place > 3) return nullptr;
    auto* t = new UsbTransfer{place, buf, len, false, false};
    if (place == 3) {
      // A refused or short mode packet still returns a transfer; the mode stays as it was and
      // Finish gives false.
      if (!cfg_.fail_mode && len >= 2) {
        log_->mode_packets.emplace_back(buf[0], buf[1]);
        log_->mode = buf[0];
        t->ok = true;
      }
    } else if (place == 2) {
      if (cfg_.keep_writes) log_->writes.emplace_back(buf, buf + len);
      Play(buf, len);
      t->ok = true;
    } else {
      // Reads are numbered when begun, from 0, and the number goes on across devices that share
      // the log.
      const int n = log_->reads++;
      if (n == cfg_.stall_read_at) t->stalled = true;
      else t->ok = n != cfg_.fail_read_at;
    }
    (void)in;
    return t;
  }
  bool Wait(UsbTransfer* t, int) override { return t && !t->stalled; }
  // Releases the transfer whatever its result, so t must not be used afterwards. A read that asks
  // for more than is queued fails and leaves reply_ untouched; a good one takes its bytes from the
  // front.
  bool Finish(UsbTransfer* t) override {
    if (!t) return false;
    bool ok = t->ok;
    if (ok && t->place == 1) {
      if (reply_.size() < t->len) ok = false;
      else {
        memcpy(t->buf, reply_.data(), t->len);
        reply_.erase(reply_.begin(), reply_.begin() + static_cast<long>(t->len));
      }
    }
    delete t;
    return ok;
  }

 private:
  // TDO is sampled before the new pins are applied, so the result belongs to the state before this
  // step. Without a tdo function it reads low.
  bool SampleAndApply(bool tck, bool tms, bool tdi) {
    bool tdo = target_.tdo ? target_.tdo() : false;
    if (target_.set_pins) target_.set_pins(tck, tms, tdi);
    return tdo;
  }
  void Play(const uint8_t* buf, size_t len) {
    if (log_->mode == 5) {
      // Only whole packets count: 3000 bytes give 2 packets, 8192 cycles and 1024 reply bytes.
      const size_t cycles = len / 1024 * 4096;
      std::vector<uint8_t> tdo(cycles / 8, 0);
      for (size_t k = 0; k < cycles; ++k) {
        const size_t byte = k / 8, group = byte / 32, off = byte % 32;
        const size_t packet = k / 4096;
        const uint8_t* p = buf + packet * 1024;
        // Place of the cycle inside its packet. Cycle 300 has pb 37, so group 1 and offset 5: TDI
        // is in byte 69, TMS in byte 101, both at bit 4, and TDO goes to bit 4 of tdo[37].
        const size_t pb = (k % 4096) / 8, pg = pb / 32, po = pb % 32;
        (void)group; (void)off;
        const bool tdi = (p[pg * 64 + po] >> (k % 8)) & 1;
        const bool tms = (p[pg * 64 + 32 + po] >> (k % 8)) & 1;
        // Each cycle is a low then a high clock state; only the sample taken just before TCK rises
        // is kept.
        SampleAndApply(false, tms, tdi);
        if (SampleAndApply(true, tms, tdi)) tdo[k / 8] |= uint8_t(1u << (k % 8));
      }
      reply_.insert(reply_.end(), tdo.begin(), tdo.end());
      return;
    }
    if (log_->mode == 2) {  // parallel test: the pins come back as written
      reply_.insert(reply_.end(), buf, buf + len);
      return;
    }
    // One byte can hold a whole clock cycle: 0x62 sets TDI with TCK low, then TDI with TCK high.
    // If TDO is high at both samples the answer is 0x11.
    for (size_t i = 0; i < len; ++i) {
      uint8_t r = 0;
      for (int phase = 0; phase < 2; ++phase) {
        const uint8_t nib = phase ? (buf[i] >> 4) : (buf[i] & 0x0F);
        if (SampleAndApply(nib & 4, nib & 1, nib & 2)) r |= phase ? 0x10 : 0x01;
      }
      reply_.push_back(r);
    }
  }

  FakeCableConfig cfg_;
  FakeJtagTarget target_;
  std::shared_ptr<FakeCableLog> log_;
  std::vector<uint8_t> reply_;
};

}  // namespace

FakeUsbBackend::FakeUsbBackend(std::vector<FakeCableConfig> cables, FakeJtagTarget target)
    : cables_(std::move(cables)), target_(std::move(target)), log_(std::make_shared<FakeCableLog>()) {}

std::unique_ptr<UsbDevice> FakeUsbBackend::Open(size_t index) {
  if (index >= cables_.size() || cables_[index].fail_open) return nullptr;
  const FakeCableConfig& c = cables_[index];
  return std::make_unique<FakeUsbDevice>(c, c.target ? *c.target : target_, log(index));
}

std::shared_ptr<FakeCableLog> FakeUsbBackend::log(size_t index) const {
  return index < cables_.size() && cables_[index].log ? cables_[index].log : log_;
}

}  // namespace qn_platform
