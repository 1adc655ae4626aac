/*
 * Turns base64 text into public keys and checks a detached signature over a file's bytes.
 * VerifyFileSignature maps the file through MappedFile, whose mapping lasts until the function
 * returns, and tries the keys in order until one accepts. Both public functions go through
 * SodiumReady before they use libsodium, so callers need no setup of their own.
 */
#include "update/Signature.h"

#include <algorithm>
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::update {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool SodiumReady() {
    // Safe to call again and from several threads.
    return sodium_init() >= 0;
}

// The whole file mapped read-only for as long as the object lives (archives can be large; the
// signature covers every byte, so they are read in one piece).
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info = {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            size_ = static_cast<std::size_t>(info.st_size);
            // mmap refuses a length of 0, so an empty file counts as read without a mapping.
            if (size_ == 0) {
                ok_ = true;
            } else {
                void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
                if (data != MAP_FAILED) {
                    data_ = static_cast<const unsigned char*>(data);
                    ok_ = true;
                }
            }
        }
        // The mapping stays valid after its descriptor is closed.
        close(fd);
    }
    ~MappedFile() {
        if (data_)
            munmap(const_cast<unsigned char*>(data_), size_);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    // An empty file has no mapping, so this gives a non-null pointer to go with size 0.
    const unsigned char* data() const { return data_ ? data_ : reinterpret_cast<const unsigned char*>(""); }
    std::size_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

} // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view base64) {
    while (!base64.empty() && IsBlank(base64.front()))
        base64.remove_prefix(1);
    while (!base64.empty() && IsBlank(base64.back()))
        base64.remove_suffix(1);
    if (base64.empty() || !SodiumReady())
        return std::nullopt;
    const std::string text(base64);
    PublicKey key{};
    std::size_t length = 0;
    const char* end = nullptr;
    // Room for one byte more than a key, so a longer text is seen as such.
    unsigned char decoded[crypto_sign_PUBLICKEYBYTES + 1];
    // The variant must match the text: 32 bytes make 44 characters with the closing "=", or 43
    // without it.
    const int variant =
        text.back() == '=' ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    // Because `end` is passed, libsodium does not fail on trailing characters but reports where it
    // stopped, hence the comparison with the end of the text. The length test catches keys that
    // are too short or one byte too long.
    if (sodium_base642bin(decoded, sizeof decoded, text.c_str(), text.size(), nullptr, &length, &end,
                          variant) != 0 ||
        end != text.c_str() + text.size() || length != key.size())
        return std::nullopt;
    std::copy(decoded, decoded + key.size(), key.begin());
    return key;
}

SignatureCheck VerifyFileSignature(const std::filesystem::path& path, std::string_view signature,
                                   const std::vector<PublicKey>& keys) {
    static_assert(kSignatureBytes == crypto_sign_BYTES && sizeof(PublicKey) == crypto_sign_PUBLICKEYBYTES);
    // The verify call reads 64 bytes through a bare pointer, so the size has to be settled first.
    if (signature.size() != kSignatureBytes)
        return SignatureCheck::Malformed;
    if (!SodiumReady())
        return SignatureCheck::Unreadable;
    const MappedFile file(path);
    if (!file.ok())
        return SignatureCheck::Unreadable;
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
    // One accepting key is enough; with an empty list the result is Rejected.
    for (const PublicKey& key : keys)
        if (crypto_sign_verify_detached(bytes, file.data(), file.size(), key.data()) == 0)
            return SignatureCheck::Valid;
    return SignatureCheck::Rejected;
}

} // namespace kivo::update
