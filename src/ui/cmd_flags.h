// Process-wide switches set by commands and read by lower layers.
#pragma once

// The download-debug switch: on while the GUI parameter "download_debug" is
// "1" (set_gui_param); the JTAG engine's program log and the download
// window's debug actions follow it.  Off at start.
bool IsDownloadDebugEnabled();
void SetDownloadDebugEnabled(bool on);
