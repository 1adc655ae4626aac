#include "update/UpdateSource.h"

#include "catalog/Catalogue.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "update/UrlRules.h"

namespace kivo::update {

namespace {

// Release keys; the secret halves never leave the release machine.
constexpr const char* kReleaseKeys[] = {
    "6Cb1rc7cZArIV09YYwbEZOl+qptQ6D16ywtg9zujEkY=",
};

} // namespace

const std::vector<PublicKey>& BuiltInKeys() {
    // Initialised on the first call, once even with several threads; a text that does not parse is
    // left out.
    static const std::vector<PublicKey> keys = [] {
        std::vector<PublicKey> parsed;
        for (const char* text : kReleaseKeys)
            if (auto key = ParsePublicKey(text))
                parsed.push_back(*key);
        return parsed;
    }();
    return keys;
}

UpdateSource LoadUpdateSource(const SoftwareInfo& software) {
    UpdateSource source;
    source.baseUrl = ReadSettingText(kUpdateUrlSetting);
    if (source.baseUrl.empty())
        source.baseUrl = software.upgrade;
    if (source.baseUrl.empty())
        source.baseUrl = kDefaultUpdateUrl;
    source.keys = BuiltInKeys();
    // A key of one's own signs a test server's archives on this machine; a real server's
    // updates are signed with the release keys only, whatever a settings file says.
    if (const std::string extra = ReadSettingText(kUpdateKeySetting); !extra.empty()) {
        if (!IsLoopbackUrl(source.baseUrl))
            DebugTrace("The setting %s is only used with an update server on this machine; ignored\n",
                       kUpdateKeySetting);
        else if (auto key = ParsePublicKey(extra))
            source.keys.push_back(*key);
        else
            DebugTrace("The setting %s is not a base64 Ed25519 public key; ignored\n", kUpdateKeySetting);
    }
    source.installedVersion = software.version;
    source.tempFolder = DataFolder() / "temp";

    source.versionLimits.maxBytes = 1024;
    source.versionLimits.totalTimeoutMs = 30'000;
    source.signatureLimits = source.versionLimits;
    source.archiveLimits.maxBytes = std::int64_t{512} << 20;
    // A slow line may take long for a big archive, but not at a crawl.
    source.archiveLimits.lowSpeedBytes = 256;
    source.archiveLimits.lowSpeedSeconds = 30;
    return source;
}

std::string ArchiveName(const std::string& version) {
    return "KIVO-HUB-" + version + ".zip";
}

std::string InstallerName(const std::string& version) {
    return "KIVO-HUB-" + version + ".run";
}

} // namespace kivo::update
