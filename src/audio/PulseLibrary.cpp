/*
 * Opens libpulse at run time and fills one table with the addresses of its functions, all or
 * nothing. PulseApi triggers the load on its first call and gives later callers the same answer.
 * The load opens the library, looks up each name and closes the library again when one is absent.
 */
#include "audio/PulseLibrary.h"

#include "platform/DebugOutput.h"

#include <dlfcn.h>

namespace kivo {

namespace {

// The cast takes its signature from the field, so name and field must belong together: the
// compiler cannot check the pair.
template <typename Function> bool Resolve(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    if (!out)
        DebugTrace("libpulse has no %s\n", name);
    return out != nullptr;
}

const PulseLibrary* Load() {
    void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        DebugTrace("libpulse cannot be loaded (%s); music capture is off\n", why ? why : "?");
        return nullptr;
    }
    static PulseLibrary pa{};
    const auto resolve = [library](const char* name, auto& out) {
        return Resolve(library, name, out);
    };
    // The && chain stops at the first missing name, hence a single debug line. A field added to
    // the struct needs a lookup here too, or it stays null while the table counts as complete.
    const bool complete =
        resolve("pa_mainloop_new", pa.mainloop_new) && resolve("pa_mainloop_free", pa.mainloop_free) &&
        resolve("pa_mainloop_get_api", pa.mainloop_get_api) &&
        resolve("pa_mainloop_iterate", pa.mainloop_iterate) && resolve("pa_context_new", pa.context_new) &&
        resolve("pa_context_unref", pa.context_unref) && resolve("pa_context_connect", pa.context_connect) &&
        resolve("pa_context_disconnect", pa.context_disconnect) &&
        resolve("pa_context_get_state", pa.context_get_state) &&
        resolve("pa_context_errno", pa.context_errno) &&
        resolve("pa_context_set_state_callback", pa.context_set_state_callback) &&
        resolve("pa_context_set_subscribe_callback", pa.context_set_subscribe_callback) &&
        resolve("pa_context_subscribe", pa.context_subscribe) &&
        resolve("pa_context_get_server_info", pa.context_get_server_info) &&
        resolve("pa_context_get_sink_info_by_name", pa.context_get_sink_info_by_name) &&
        resolve("pa_context_get_sink_info_list", pa.context_get_sink_info_list) &&
        resolve("pa_operation_unref", pa.operation_unref) && resolve("pa_stream_new", pa.stream_new) &&
        resolve("pa_stream_unref", pa.stream_unref) &&
        resolve("pa_stream_connect_record", pa.stream_connect_record) &&
        resolve("pa_stream_disconnect", pa.stream_disconnect) &&
        resolve("pa_stream_get_state", pa.stream_get_state) &&
        resolve("pa_stream_set_state_callback", pa.stream_set_state_callback) &&
        resolve("pa_stream_peek", pa.stream_peek) && resolve("pa_stream_drop", pa.stream_drop) &&
        resolve("pa_strerror", pa.strerror) && resolve("pa_usec_to_bytes", pa.usec_to_bytes) &&
        resolve("pa_sample_spec_valid", pa.sample_spec_valid);
    if (!complete) {
        dlclose(library);
        return nullptr;
    }
    // The handle is not kept, so nothing unloads the library later and the pointers stay valid.
    return &pa;
}

} // namespace

const PulseLibrary* PulseApi() {
    // Failure is remembered too: a nullptr is not retried. Concurrent first callers wait for the
    // one load.
    static const PulseLibrary* const loaded = Load();
    return loaded;
}

} // namespace kivo
