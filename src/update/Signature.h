#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::update {

// Detached Ed25519 signatures (libsodium) over whole update archives: the release is signed
// with the project's secret key, and the program only unpacks an archive whose signature one
// of its public keys accepts. Any thread.

using PublicKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kSignatureBytes = 64;

// A key written as base64 (standard alphabet, padding optional, surrounding white space
// ignored) of the raw 32-byte public key; nullopt for anything else.
std::optional<PublicKey> ParsePublicKey(std::string_view base64);

enum class SignatureCheck {
    Valid,
    Malformed,  // the signature is not 64 bytes
    Unreadable, // the file cannot be read
    Rejected,   // no key accepts it: another key, or a changed file
};

// Checks the 64-byte detached signature `signature` of the whole file at `path` against each
// of `keys`.
SignatureCheck VerifyFileSignature(const std::filesystem::path& path, std::string_view signature,
                                   const std::vector<PublicKey>& keys);

} // namespace kivo::update
