// The window modes live in a module of their own (lib/qn_gui.so beside the
// program's bin folder), opened only when a window mode starts, so that the
// console program does not load the window libraries at all.
#pragma once

extern "C" {
// Runs the launcher of `start_mode` with its control channel `channel` and
// the probe file of "-download -gatescope_file"; returns the event loop's
// exit code.
int QnRunGuiModule(int argc, char** argv, int start_mode, const char* channel, const char* gatescope_file);
}

// The name the program looks up in the module.
inline constexpr const char* kGuiModuleEntry = "QnRunGuiModule";
// The module's file name under the installation tree's lib folder.
inline constexpr const char* kGuiModuleFile = "qn_gui.so";
