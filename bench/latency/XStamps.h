// The stamps a traced program leaves for vorlix-pen-latency (see Trace.h),
// from a library loaded into it ahead of the X library: it takes over the X
// library's calls that read events and put the window's pixels, and the
// Wayland library's that read events, hand a tablet tool's frame on and
// send requests (WaylandStamps.cpp), stamps them and passes them on. Loaded
// with LD_PRELOAD into any program, so that the display-level stages of a
// peer can be set beside Vorlix's; vorlix-traced also stamps its own stages
// through it.
#pragma once

#include <cstdint>

extern "C" {
// Whether the program writes stamps (VORLIX_LATENCY_TRACE named a file when
// it started).
bool vorlix_latency_tracing();
// A stamp of CLOCK_MONOTONIC now for `stage` (a latency::TraceStage).
void vorlix_latency_stamp(std::int32_t stage, std::int32_t detail);
// The XInput extension's major opcode on the program's X server (DISPLAY),
// asked as the library loads; 0 where there is none.
std::uint8_t vorlix_latency_xinput_opcode();
}

// Asks the server on a connection of its own.
std::uint8_t vorlix_latency_query_xinput_opcode();
