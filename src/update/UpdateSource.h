#pragma once

#include "update/HttpTypes.h"
#include "update/SafeUnzip.h"
#include "update/Signature.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {
struct SoftwareInfo;
}

namespace kivo::update {

// Where updates come from and what they must pass, gathered afresh for every check and
// download so that a changed settings file counts at once.
struct UpdateSource {
    std::string baseUrl;          // the folder that holds "version" and the archives
    std::vector<PublicKey> keys;  // any of them may sign an archive
    std::string installedVersion; // this program's version
    std::filesystem::path tempFolder;
    HttpLimits versionLimits;   // the version text
    HttpLimits archiveLimits;   // the archive
    HttpLimits signatureLimits; // its signature
    UnpackLimits unpackLimits;
};

// The update server when neither the settings nor the catalogue name one.
inline constexpr const char* kDefaultUpdateUrl = "https://update.kivo.example.com/software-upgrade/";
// Settings: the server's address (replaces the catalogue's), and one more public key (base64 of
// the raw 32 bytes) for a test server on this machine that signs its own archives (honoured
// only when the address is a loopback one).
inline constexpr const char* kUpdateUrlSetting = "update_url";
inline constexpr const char* kUpdateKeySetting = "update_public_key";

// The project's release signing keys, built in (base64 of raw Ed25519 public keys).
const std::vector<PublicKey>& BuiltInKeys();

// The source for the installed program: the address from the "update_url" setting, else the
// catalogue's "upgrade" URL, else kDefaultUpdateUrl; the built-in keys and a valid
// "update_public_key"; the data folder's temp/ folder; the standard limits. Any thread.
UpdateSource LoadUpdateSource(const SoftwareInfo& software);

// "KIVO-HUB-<version>.zip" and the installer inside it, "KIVO-HUB-<version>.run".
std::string ArchiveName(const std::string& version);
std::string InstallerName(const std::string& version);

} // namespace kivo::update
