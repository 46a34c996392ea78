/*
 * Lists USB devices through libusb and moves data over interface 0 of an opened one with
 * asynchronous transfers. GetUsbBackend hands out one process-wide backend, whose Open yields a
 * device with its own handle. A transfer goes through Begin, which submits it, Wait, which pumps
 * libusb events until OnDone marks it finished or time runs out, and Finish, which cancels it if
 * it is still pending. Devices borrow the backend's context, so they must be destroyed before the
 * backend.
 */
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/usb.h"

namespace qn_platform {

struct UsbTransfer {
  libusb_transfer* xfer = nullptr;
  bool done = false;
  int status = LIBUSB_TRANSFER_ERROR;
  int actual = 0;
  size_t length = 0;
};

namespace {

// libusb runs this from its event handling, here inside the Wait loop.
void LIBUSB_CALL OnDone(libusb_transfer* x) {
  auto* t = static_cast<UsbTransfer*>(x->user_data);
  t->done = true;
  t->status = x->status;
  t->actual = x->actual_length;
}

class LibusbDevice : public UsbDevice {
 public:
  LibusbDevice(libusb_context* ctx, libusb_device_handle* h, libusb_device* dev) : ctx_(ctx), h_(h) {
    libusb_device_descriptor dd{};
    libusb_get_device_descriptor(dev, &dd);
    vid_ = dd.idVendor;
    pid_ = dd.idProduct;
    // The read is offered 255 bytes, so the last byte stays zero and the text is terminated at any
    // length.
    unsigned char text[256] = {0};
    if (dd.iProduct && libusb_get_string_descriptor_ascii(h, dd.iProduct, text, sizeof text - 1) > 0)
      product_ = reinterpret_cast<char*>(text);
    libusb_config_descriptor* cfg = nullptr;
    if (libusb_get_active_config_descriptor(dev, &cfg) == 0 && cfg) {
      if (cfg->bNumInterfaces > 0 && cfg->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& id = cfg->interface[0].altsetting[0];
        for (int i = 0; i < id.bNumEndpoints; ++i) {
          endpoints_.push_back(id.endpoint[i].bEndpointAddress);
          // The low two bits are the transfer type (2 bulk, 3 interrupt), kept at the same index
          // as the address in endpoints_.
          types_.push_back(id.endpoint[i].bmAttributes & 3);
        }
      }
      libusb_free_config_descriptor(cfg);
    }
    // Must precede the claim, which then detaches a bound kernel driver; the release gives the
    // interface back to it.
    libusb_set_auto_detach_kernel_driver(h_, 1);
    claimed_ = libusb_claim_interface(h_, 0) == 0;
  }
  ~LibusbDevice() override {
    if (claimed_) libusb_release_interface(h_, 0);
    libusb_close(h_);
  }
  uint16_t VendorId() const override { return vid_; }
  uint16_t ProductId() const override { return pid_; }
  std::string ProductName() const override { return product_; }
  int EndpointCount() const override { return static_cast<int>(endpoints_.size()); }

  UsbTransfer* Begin(int place, uint8_t* buf, size_t len, bool in) override {
    if (!claimed_ || place < 1 || place > EndpointCount()) return nullptr;
    // Places count from 1 in descriptor order. Bit 7 of the address already holds the direction
    // (0x81 reads, 0x01 writes), so `in` is not needed.
    unsigned char ep = endpoints_[place - 1];
    auto* t = new UsbTransfer();
    t->xfer = libusb_alloc_transfer(0);
    t->length = len;
    // A timeout of 0 sets no limit in libusb; the deadline in Wait bounds the time instead.
    if (types_[place - 1] == LIBUSB_TRANSFER_TYPE_INTERRUPT)
      libusb_fill_interrupt_transfer(t->xfer, h_, ep, buf, static_cast<int>(len), OnDone, t, 0);
    else
      libusb_fill_bulk_transfer(t->xfer, h_, ep, buf, static_cast<int>(len), OnDone, t, 0);
    (void)in;
    if (libusb_submit_transfer(t->xfer) != 0) {
      libusb_free_transfer(t->xfer);
      delete t;
      return nullptr;
    }
    return t;
  }

  bool Wait(UsbTransfer* t, int timeout_ms) override {
    if (!t) return false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!t->done) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // What is left is split into seconds and microseconds: 2500 ms gives 2 s and 500000 us. It
      // is recomputed each round, since unrelated events can end the call early.
      timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
      int done = 0;
      libusb_handle_events_timeout_completed(ctx_, &tv, &done);
    }
    return t->done;
  }

  bool Finish(UsbTransfer* t) override {
    if (!t) return false;
    if (!t->done) {
      // Cancelling only requests the end, so events must be pumped until OnDone reports it.
      libusb_cancel_transfer(t->xfer);
      Wait(t, 1000);
    }
    bool ok = t->done && t->status == LIBUSB_TRANSFER_COMPLETED;
    if (t->done) libusb_free_transfer(t->xfer);  // a transfer that never ended is left to libusb
    delete t;
    return ok;
  }

 private:
  libusb_context* ctx_;
  libusb_device_handle* h_;
  uint16_t vid_ = 0, pid_ = 0;
  std::string product_;
  std::vector<unsigned char> endpoints_;
  std::vector<int> types_;
  bool claimed_ = false;
};

class LibusbBackend : public UsbBackend {
 public:
  LibusbBackend() {
    if (libusb_init(&ctx_) != 0) ctx_ = nullptr;
  }
  ~LibusbBackend() override {
    if (ctx_) libusb_exit(ctx_);
  }
  size_t DeviceCount() override { return List().size(); }
  std::unique_ptr<UsbDevice> Open(size_t index) override {
    if (!ctx_) return nullptr;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(ctx_, &list);
    if (n < 0) return nullptr;
    std::vector<libusb_device*> devs(list, list + n);
    std::sort(devs.begin(), devs.end(), Before);
    std::unique_ptr<UsbDevice> result;
    if (index < devs.size()) {
      libusb_device_handle* h = nullptr;
      if (libusb_open(devs[index], &h) == 0) result = std::make_unique<LibusbDevice>(ctx_, h, devs[index]);
    }
    // Drops the list's device references; an opened handle keeps its own, so this has to follow
    // the open.
    libusb_free_device_list(list, 1);
    return result;
  }

 private:
  static bool Before(libusb_device* a, libusb_device* b) {
    // Bus first, then address: bus 1 address 9 sorts before bus 2 address 3.
    if (libusb_get_bus_number(a) != libusb_get_bus_number(b)) return libusb_get_bus_number(a) < libusb_get_bus_number(b);
    return libusb_get_device_address(a) < libusb_get_device_address(b);
  }
  std::vector<int> List() {
    std::vector<int> out;
    if (!ctx_) return out;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(ctx_, &list);
    for (ssize_t i = 0; i < n; ++i) out.push_back(static_cast<int>(i));
    if (n >= 0) libusb_free_device_list(list, 1);
    return out;
  }
  libusb_context* ctx_ = nullptr;
};

std::unique_ptr<UsbBackend>& Slot() {
  // The holder is never deleted, so program exit does not destroy the backend.
  static std::unique_ptr<UsbBackend>* slot = new std::unique_ptr<UsbBackend>();
  return *slot;
}

}  // namespace

std::unique_ptr<UsbBackend> MakeLibusbBackend() { return std::make_unique<LibusbBackend>(); }

UsbBackend& GetUsbBackend() {
  if (!Slot()) Slot() = MakeLibusbBackend();
  return *Slot();
}

// Destroys the previous backend, so references from GetUsbBackend end here; a null one makes the
// next GetUsbBackend build a libusb backend.
void SetUsbBackend(std::unique_ptr<UsbBackend> backend) { Slot() = std::move(backend); }

}  // namespace qn_platform
