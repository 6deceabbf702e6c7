// Numbered byte pieces of one file (name.001, name.002, ...) read as the one file they
// were cut from. Read-only.
#pragma once

#include "platform/Stream.h"

#include <memory>
#include <string>
#include <vector>

class TVolumeStream : public TStream {
  public:
    // firstPiece is the name of piece 001 (engine path dialect); the pieces that follow
    // it without a gap are taken.
    explicit TVolumeStream(const std::string& firstPiece);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return size_; }

    // Whether name is piece 001 of such a set with at least a piece 002 beside it.
    static bool IsFirstPiece(const std::string& name);

  private:
    std::vector<std::unique_ptr<TStream>> pieces_;
    std::vector<int64_t> starts_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
