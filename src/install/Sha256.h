// SHA-256 digests (libcrypto) as lower-case hex, for telling a pack's files apart from
// what a player or another pack put in their place.
#pragma once

#include <memory>
#include <string>

class TStream;

// A digest fed piece by piece.
class TSha256 {
  public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;
    void Add(const void* data, size_t size);
    // Ends the digest.
    std::string Hex();

  private:
    struct TState;
    std::unique_ptr<TState> state_;
};

std::string Sha256OfText(const std::string& bytes);
// The digest of a host file's content; raises EInOutError when it cannot be read.
std::string Sha256OfFile(const std::string& hostPath);
// The digest of what is left to read of stream.
std::string Sha256OfStream(TStream& stream);
