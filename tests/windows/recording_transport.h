/* SPDX-License-Identifier: MIT */
// What the tests know of the recording stand-in for DervoUSB.dll
// (recording_transport.cpp): its one recorder and its extra exports.
#pragma once

#include <cstdint>

inline constexpr char kRecordingDeviceName[] = "rec:0";
inline constexpr uint32_t kRecordingHandle = 0x123;

// RecordingSetFaults flags.
inline constexpr uint32_t kFailTransfers = 1;
inline constexpr uint32_t kRefuseClose = 2;

// The extra exports, as the tests find them with GetProcAddress.
using RecordingLogFunction = uint32_t (*)(char* text, uint32_t size);
using RecordingSetFaultsFunction = void (*)(uint32_t faults);
using RecordingOnEnumerateFunction = void (*)(void (*hook)(void*), void* context);
