// What the last chain scan found besides the devices: the processor TAPs
// that change the bypass entry of a device.  Written by every successful
// scan, read by the generators and diagnostics.
#pragma once

// The KD4 processor TAP is on the chain (true until a scan says otherwise).
bool Kd4McuOnChain();
void SetKd4McuOnChain(bool on);
// The NW2P processor TAP is on the chain (false until a scan finds it).
bool Nw2pMcuOnChain();
void SetNw2pMcuOnChain(bool on);
