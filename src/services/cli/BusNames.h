#pragma once

// Where the running program is found on the session bus. Stable: scripts and the installed
// activation and introspection files use them.

namespace kivo::cli {

inline constexpr const char* kBusName = "com.example.KivoHub";
inline constexpr const char* kObjectPath = "/com/example/KivoHub";
inline constexpr const char* kInterface = "com.example.KivoHub";

// Error names of the interface; the command line turns each into its exit code.
inline constexpr const char* kErrorNoKeyboard = "com.example.KivoHub.Error.NoKeyboard";
inline constexpr const char* kErrorUnknownName = "com.example.KivoHub.Error.UnknownName";
inline constexpr const char* kErrorOutOfRange = "com.example.KivoHub.Error.OutOfRange";
inline constexpr const char* kErrorInvalidArgument = "com.example.KivoHub.Error.InvalidArgument";
inline constexpr const char* kErrorFailed = "com.example.KivoHub.Error.Failed";
inline constexpr const char* kErrorAccessDenied = "com.example.KivoHub.Error.AccessDenied";

// Link names in the Keyboards property and the command line's output.
inline const char* LinkName(int link) {
    switch (link) {
    case 0:
        return "cable";
    case 1:
        return "receiver";
    case 2:
        return "bluetooth";
    default:
        return "none";
    }
}

} // namespace kivo::cli
