#pragma once

// libpulse, opened on first use: the program does not link it, so its start
// maps none of the dozen libraries it brings (sndfile and its codecs among
// them). The declarations come from its headers; the table holds the
// functions this layer calls, resolved from the loaded library.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <QString>

namespace platform::capture {

#define VANTREL_PULSE_FUNCTIONS(X) \
  X(pa_context_connect) \
  X(pa_context_disconnect) \
  X(pa_context_errno) \
  X(pa_context_get_server_info) \
  X(pa_context_get_sink_info_by_name) \
  X(pa_context_get_source_info_by_name) \
  X(pa_context_get_source_info_list) \
  X(pa_context_get_source_output_info_list) \
  X(pa_context_get_state) \
  X(pa_context_new_with_proplist) \
  X(pa_context_rttime_new) \
  X(pa_context_set_state_callback) \
  X(pa_context_set_subscribe_callback) \
  X(pa_context_subscribe) \
  X(pa_context_unref) \
  X(pa_operation_cancel) \
  X(pa_operation_get_state) \
  X(pa_operation_unref) \
  X(pa_proplist_free) \
  X(pa_proplist_gets) \
  X(pa_proplist_new) \
  X(pa_proplist_sets) \
  X(pa_rtclock_now) \
  X(pa_sample_spec_valid) \
  X(pa_stream_connect_record) \
  X(pa_stream_disconnect) \
  X(pa_stream_drop) \
  X(pa_stream_get_latency) \
  X(pa_stream_get_state) \
  X(pa_stream_new) \
  X(pa_stream_peek) \
  X(pa_stream_readable_size) \
  X(pa_stream_set_overflow_callback) \
  X(pa_stream_set_read_callback) \
  X(pa_stream_set_state_callback) \
  X(pa_stream_unref) \
  X(pa_strerror) \
  X(pa_threaded_mainloop_free) \
  X(pa_threaded_mainloop_get_api) \
  X(pa_threaded_mainloop_lock) \
  X(pa_threaded_mainloop_new) \
  X(pa_threaded_mainloop_signal) \
  X(pa_threaded_mainloop_start) \
  X(pa_threaded_mainloop_stop) \
  X(pa_threaded_mainloop_unlock) \
  X(pa_threaded_mainloop_wait) \
  X(pa_usec_to_bytes) 

struct PulseLibrary {
#define VANTREL_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  VANTREL_PULSE_FUNCTIONS(VANTREL_PULSE_MEMBER)
#undef VANTREL_PULSE_MEMBER
};

// Loads the library and its table once (thread-safe); null when it cannot be
// loaded or lacks a function, with *error saying which.
const PulseLibrary* loadPulseLibrary(QString* error);
// The loaded table: only after a loadPulseLibrary() that succeeded (every
// call of this layer comes after PulseConnection::ensureConnected).
const PulseLibrary& pulse();

}  // namespace platform::capture
