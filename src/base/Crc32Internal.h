// The two ways Crc32Update computes, exposed so tests can hold each against an oracle.
#pragma once

#include <cstddef>
#include <cstdint>

// Slicing-by-8 over the table; runs everywhere.
uint32_t Crc32UpdateTable(uint32_t crc, const uint8_t* p, size_t count);
// True when this machine can fold with carry-less multiplication.
bool Crc32FastPathAvailable();
// The folding path (the table for pieces too short to fold); only where available.
uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t* p, size_t count);
// The widest registers this machine folds in beyond 128 bits.
enum class TWideFolding { None, Bits256, Bits512 };
TWideFolding Crc32WidestFolding();
// The folding in registers of the given width (narrower ones for shorter pieces); only
// for a width the machine has.
uint32_t Crc32UpdateWideFolding(TWideFolding width, uint32_t crc, const uint8_t* p, size_t count);
