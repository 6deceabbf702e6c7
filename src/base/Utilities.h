// The archive engine's shared utilities: CRC-32, wildcard masks, path and file-name
// operations in the engine's path dialect (backslash separator, colon after a drive),
// folder creation, temporary names, drive queries, progress and bit reversal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// --- CRC-32 (reflected 0xEDB88320), no start value and no final complement ---
void Crc32Update(uint32_t& crc, const void* buffer, uint32_t count);
uint32_t Crc32Step(uint8_t byte, uint32_t crc);
extern const std::array<uint32_t, 256> kCrc32Table;

// --- Masks ---
// positions start at 1; callers pass 1 and 1.
bool WildcardMatch(const std::string& text, size_t i, const std::string& pattern, size_t j);
bool NameFitsMask(const std::string& name, const std::string& mask);
std::string UpperCaseAscii(std::string text);
// The pieces of text between separators, empty ones included ("a//b": a, "", b).
std::vector<std::string> SplitAt(const std::string& text, char separator);

// --- Paths ---
enum TAbPathForm { pfBareName = 0, pfRelative = 1, pfRooted = 2 };
TAbPathForm ClassifyPath(const std::string& text);
// Everything up to and including the last backslash or colon; the rest is the file part.
std::string DirectoryPart(const std::string& path);
std::string FilePart(const std::string& path);
void SplitFileSpec(const std::string& spec, std::string& drive, std::string& directory,
                   std::string& name);
void SplitPathParts(const std::string& directory, std::vector<std::string>& parts);
void DropDriveFromPath(std::string& path);
void StripLeadingParentRefs(std::string& path);
void SlashesToBackslashes(std::string& text);
int32_t NthBackslashOffset(const std::string& text, int32_t n);
void SpanImageName(std::string& fileName, uint16_t imageNumber);
std::string ToShortPathName(const std::string& path);

// --- File system ---
bool IsExistingDirectory(const std::string& name);
void MakeDirectoryPath(const std::string& path);
// Creates folder and every missing parent (engine path dialect). A trailing backslash is
// ignored; an existing folder or a path shorter than three characters is success. An
// empty path, a bare name without a parent, or a folder that cannot be made raises
// EInOutError.
void ForceDirectories(const std::string& folder);
std::string MakeTempFileName(const std::string& folder, bool create);
bool IsRemovableDrive(const std::string& path);
int32_t DriveFreeBytes(const std::string& path);
int SetDriveVolumeLabel(const std::string& label, char drive);
class TFileStream;
void TruncateFileStream(TFileStream& stream, int64_t size);
// Folder search of the engine's adding of disk files: fills list with the matches of
// spec, then (recursing) those of its subfolders.
void CollectFiles(const std::string& spec, uint32_t attributeMask, std::vector<std::string>& list,
                  bool recurse);

// --- Numbers ---
uint8_t PercentDone(int64_t done, int64_t total);
void ReverseLow16Bits(uint32_t& value);
extern const std::array<uint8_t, 256> kBitReverseTable;
uint32_t SmallerOf(uint32_t a, uint32_t b);
