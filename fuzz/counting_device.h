// The fuzz targets' console device: it keeps no record of what happens,
// only counts, so that a draw of two thousand cells costs no more than the
// drawing itself. Tones and delays are counted; output is counted in bytes;
// a key wait or an end of the process aborts, since drawing does neither.
// Link counting_device.cpp instead of another device to use it.
#pragma once

#include <cstddef>

struct DeviceCounts {
    int toneOns;
    int toneOffs;
    int delays;
    std::size_t outputBytes;
};

// Zero counts and the console state of a new process.
void ResetCountingDevice();

const DeviceCounts &CountedSoFar();
