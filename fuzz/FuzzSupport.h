// What the archive fuzz targets share: reading every entry of a loaded archive, and a file
// system that holds the volumes of one archive in memory, through which the engine opens,
// checks and switches volumes as it would on disk.
#pragma once

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Loads the catalogue, then extracts into memory and tests each of the first 64 entries;
// every failure the engine raises is an answer, not a finding.
inline void ReadEveryEntry(TAbZipArchive& archive) {
    archive.Password = "password";
    archive.LoadItems();
    for (int32_t i = 0; i < archive.Count() && i < 64; ++i) {
        TAbZipItem* item = archive.ZipItem(i);
        (void)item->NameMatches("*.txt");
        try {
            TMemoryStream out;
            ExtractEntryToStream(&archive, item, &out);
        } catch (const std::exception&) {}
        try {
            TestEntry(&archive, item);
        } catch (const std::exception&) {}
    }
}

class TMemoryVolumes : public TFileSystem {
  public:
    static constexpr const char* kFolder = "Z:\\fuzz\\";

    void Add(const std::string& name, std::vector<uint8_t> bytes) {
        files_[name] = std::move(bytes);
    }

    bool FileExists(const std::string& path) override { return files_.count(path) != 0; }
    int64_t GetAttributes(const std::string& path) override {
        if (files_.count(path)) return faArchive;
        return path + "\\" == kFolder || path == kFolder ? faDirectory : -1;
    }
    std::unique_ptr<TStream> OpenFile(const std::string& path, uint16_t) override {
        auto found = files_.find(path);
        if (found == files_.end()) throw EFOpenError("Cannot open file \"" + path + "\"");
        auto stream = std::make_unique<TMemoryStream>();
        stream->Data() = found->second;
        return stream;
    }
    int CreateDirectory(const std::string&) override { return 1; }
    bool DeleteFile(const std::string&) override { return false; }

  private:
    std::map<std::string, std::vector<uint8_t>> files_;
};

// Splits data at every occurrence of the separator, into at most `most` parts.
inline std::vector<std::vector<uint8_t>> SplitAt(const uint8_t* data, size_t size,
                                                 const std::string& separator, size_t most) {
    std::vector<std::vector<uint8_t>> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (parts.size() < most && i + separator.size() <= size &&
            std::equal(separator.begin(), separator.end(), data + i)) {
            parts.emplace_back();
            i += separator.size() - 1;
            continue;
        }
        parts.back().push_back(data[i]);
    }
    return parts;
}
