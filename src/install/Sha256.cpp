/*
 * Computes SHA-256 digests as lowercase hex text, the form in which the pack store names its
 * backups. TDigest holds the OpenSSL state: its constructor starts a digest, Add feeds it in
 * pieces, and Hex ends it. TSha256 offers those steps to callers, while the free functions run
 * them all over a stream, a text or a file.
 */
#include "install/Sha256.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace {

class TDigest {
  public:
    TDigest() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        // When this raises, context_ is already built, so its deleter still frees the context.
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw EInOutError("SHA-256 is not available", 0);
    }
    void Add(const void* data, size_t size) {
        EVP_DigestUpdate(context_.get(), data, size);
    }
    // Finalises the context, which is not started again, so call it once and after the last Add.
    std::string Hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        EVP_DigestFinal_ex(context_.get(), digest.data(), &size);
        static const char* const kDigits = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < size; ++i) {
            // The high half comes first: byte 0xAF gives "af". The 32 bytes of a SHA-256 make 64
            // characters.
            hex += kDigits[digest[i] >> 4];
            hex += kDigits[digest[i] & 15];
        }
        return hex;
    }

  private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

} // namespace

struct TSha256::TState {
    TDigest digest;
};

TSha256::TSha256() : state_(std::make_unique<TState>()) {}
// Defined here because deleting the state needs TState to be a complete type.
TSha256::~TSha256() = default;

void TSha256::Add(const void* data, size_t size) {
    state_->digest.Add(data, size);
}

std::string TSha256::Hex() {
    return state_->digest.Hex();
}

// Hashes from the stream's current position to its end and does not rewind, so pass a freshly
// opened stream to cover a whole file.
std::string Sha256OfStream(TStream& stream) {
    TDigest digest;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        int32_t got = stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got <= 0) break;
        digest.Add(buffer.data(), static_cast<size_t>(got));
    }
    return digest.Hex();
}

// Zero bytes inside the text count too, and an empty text gives the digest of no bytes, not an
// empty string.
std::string Sha256OfText(const std::string& bytes) {
    TDigest digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Hex();
}

std::string Sha256OfFile(const std::string& hostPath) {
    auto stream = FileSystem().OpenFile(TFileSystem::FromHostPath(hostPath),
                                        fmOpenRead | fmShareDenyNone);
    TDigest digest;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        int32_t got = stream->Read(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got <= 0) break;
        digest.Add(buffer.data(), static_cast<size_t>(got));
    }
    return digest.Hex();
}
