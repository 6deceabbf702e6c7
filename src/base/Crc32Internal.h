// The two ways Crc32Update computes, exposed so tests can hold them against each other.
#pragma once

#include <cstddef>
#include <cstdint>

// Slicing-by-8 over the table; runs everywhere and is the reference for the fast path.
uint32_t Crc32UpdateTable(uint32_t crc, const uint8_t* p, size_t count);
// True when Crc32Update folds with carry-less multiplication on this machine.
bool Crc32FastPathAvailable();
// Makes Crc32Update use the table only (tests); false returns to the choice by CPU.
void Crc32ForceTablePath(bool force);
