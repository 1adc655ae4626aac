#pragma once

#include <pulse/pulseaudio.h>

namespace kivo {

// libpulse, loaded the first time a feature wants the music rather than when the program
// starts: the client library brings libsndfile and its codecs (FLAC, Vorbis, Opus, MP3) and
// more, some 2 MB resident, which a program that never captures should not carry. Loaded once
// and kept.
struct PulseLibrary {
    decltype(&::pa_mainloop_new) mainloop_new;
    decltype(&::pa_mainloop_free) mainloop_free;
    decltype(&::pa_mainloop_get_api) mainloop_get_api;
    decltype(&::pa_mainloop_iterate) mainloop_iterate;
    decltype(&::pa_context_new) context_new;
    decltype(&::pa_context_unref) context_unref;
    decltype(&::pa_context_connect) context_connect;
    decltype(&::pa_context_disconnect) context_disconnect;
    decltype(&::pa_context_get_state) context_get_state;
    decltype(&::pa_context_errno) context_errno;
    decltype(&::pa_context_set_state_callback) context_set_state_callback;
    decltype(&::pa_context_set_subscribe_callback) context_set_subscribe_callback;
    decltype(&::pa_context_subscribe) context_subscribe;
    decltype(&::pa_context_get_server_info) context_get_server_info;
    decltype(&::pa_context_get_sink_info_by_name) context_get_sink_info_by_name;
    decltype(&::pa_context_get_sink_info_list) context_get_sink_info_list;
    decltype(&::pa_operation_unref) operation_unref;
    decltype(&::pa_stream_new) stream_new;
    decltype(&::pa_stream_unref) stream_unref;
    decltype(&::pa_stream_connect_record) stream_connect_record;
    decltype(&::pa_stream_disconnect) stream_disconnect;
    decltype(&::pa_stream_get_state) stream_get_state;
    decltype(&::pa_stream_set_state_callback) stream_set_state_callback;
    decltype(&::pa_stream_peek) stream_peek;
    decltype(&::pa_stream_drop) stream_drop;
    decltype(&::pa_strerror) strerror;
    decltype(&::pa_usec_to_bytes) usec_to_bytes;
    decltype(&::pa_sample_spec_valid) sample_spec_valid;
};

// The loaded library; nullptr when libpulse cannot be loaded or lacks a function this program
// uses (one debug line says which). Any thread.
const PulseLibrary* PulseApi();

} // namespace kivo
