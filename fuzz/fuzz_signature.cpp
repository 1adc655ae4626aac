// The public-key text and the detached signature that come with an update: the key is parsed
// from base64, the signature (the server's bytes) checked against a file.
#include "FuzzSupport.h"
#include "update/Signature.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = kivo::fuzz::AsText(data, size);
    // Up to the first blank line: a key text; after it: the signature file's bytes.
    const size_t split = input.find("\n\n");
    const std::string_view keyText = input.substr(0, split);
    const std::string_view signature = split == std::string_view::npos ? input : input.substr(split + 2);
    std::vector<kivo::update::PublicKey> keys;
    if (const auto key = kivo::update::ParsePublicKey(keyText))
        keys.push_back(*key);
    keys.push_back({}); // an all-zero key is a point libsodium refuses: never a crash
    const auto archive = kivo::fuzz::WriteScratchFile("archive.zip", keyText);
    const auto result = kivo::update::VerifyFileSignature(archive, signature, keys);
    // Only a 64-byte signature can be anything but Malformed.
    if (signature.size() != kivo::update::kSignatureBytes &&
        result != kivo::update::SignatureCheck::Malformed)
        __builtin_trap();
    return 0;
}
