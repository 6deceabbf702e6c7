// A stream that passes what is written on to another and takes its SHA-256 on the way.
// Decoders that read their own output back (the legacy methods' history) move in the
// file: the digest is then taken from the file once it is whole.
#pragma once

#include "install/Sha256.h"
#include "platform/Stream.h"

#include <string>

class THashingStream : public TStream {
  public:
    explicit THashingStream(TStream& out) : out_(out) {}
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return out_.Size(); }
    void SetSize(int64_t size) override;
    void Flush() override { out_.Flush(); }
    bool UnseenUntilDone() const override { return true; }
    // The digest of what the file holds.
    std::string Hex();

  private:
    TStream& out_;
    TSha256 digest_;
    bool rehash_ = false;
};
