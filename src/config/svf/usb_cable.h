// The local USB download cable: one process-wide open device with its
// data-in (place 1), data-out (place 2) and mode (place 3) endpoints, the
// two-byte mode packet and the write-and-read round trip of the players.
#pragma once

#include <cstdint>

// Stand-in of an overlapped I/O record: the cable session keeps one for
// writes and one for reads; `event` is set while the session holds them.
struct UsbIoRecord {
  bool event = false;
};

bool UsbOpenCable(uint8_t index);
void UsbCloseCable();
bool UsbCableIsOpen();
// 0x1001 accepted, 0x1000 known vendor with another product, 0x3400 unknown vendor.
uint16_t UsbClassifyCable(uint16_t vendor_id, uint16_t product_id);
// The open device's product string is exactly "USB-JTAG-Cable" (within 50 bytes).
bool UsbIsJtagCable();
bool UsbSetMode(uint32_t mode, uint32_t speed_byte, UsbIoRecord* write_record);
// Forgets the last mode packet (both halves, or only the speed half).
void UsbResetMode();
void UsbResetModeSpeed();
bool UsbTransfer(UsbIoRecord* write_record, UsbIoRecord* read_record, uint32_t read_length, uint32_t write_length,
                 uint8_t* write_buffer, uint8_t* read_buffer);
// New-protocol packet: write `write_length` bytes, then read `read_length`.
bool UsbWriteRead(uint8_t* write_buffer, uint32_t write_length, uint8_t* read_buffer, uint32_t read_length);
uint8_t UsbSpeedByteNew(uint32_t speed_setting);
uint8_t UsbSpeedByteOld(uint32_t speed_setting);
