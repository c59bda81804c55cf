// The shared sound-server connection: connect, wait for operations through their callbacks, device-list events.
#include "engine/media/sound/pulse_connection.h"

#include <cstdio>

namespace media {
namespace {

// Guards shared_connection and failure_reported. shared() keeps it for the whole connection
// attempt, so a second caller waits for the outcome instead of starting a second connection.
std::mutex shared_mutex;
std::shared_ptr<PulseConnection> shared_connection;
bool failure_reported = false;

// Runs only from connect(), with shared_mutex held by shared(). The flag stays set through
// repeated failures, so retries without a server print one line; shared() clears it once a
// connection succeeds.
void report_failure_once(const char* reason) {
  if (!failure_reported) {
    std::fprintf(stderr, "sound: no sound server (%s); going on without audio\n", reason);
    failure_reported = true;
  }
}

void wake_on_operation_state(pa_operation*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); }

// The event packs facility and kind into one value, so each is masked out before comparing. A
// source that was removed passes; a sink whose volume changed has the right facility but the wrong
// kind and is ignored.
bool is_device_list_change(pa_subscription_event_type_t type) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  const bool device = facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE;
  return device && (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE);
}

}  // namespace

const char* pulse_error(pa_context* context) {
  return pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN);
}

std::shared_ptr<PulseConnection> PulseConnection::shared() {
  std::lock_guard guard(shared_mutex);
  if (shared_connection && shared_connection->ready()) {
    return shared_connection;
  }
  // Gives up only this reference. Holders of the old connection keep it alive until they let go of
  // it.
  shared_connection.reset();
  auto connection = std::make_shared<PulseConnection>(Token{});
  if (!connection->connect()) {
    return nullptr;
  }
  failure_reported = false;
  shared_connection = connection;
  return connection;
}

PulseConnection::PulseConnection(Token) {}

PulseConnection::~PulseConnection() {
  if (!loop_) {
    return;
  }
  // The thread must end before the context is touched: after this no callback can run, so the rest
  // needs no lock. The caller must not hold the lock, because stopping waits for the thread.
  pa_threaded_mainloop_stop(loop_);
  if (context_) {
    // Callbacks go first because disconnecting changes the context's state, which would call back
    // into an object being destroyed.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::connect() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    report_failure_once("no main loop");
    return false;
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavrinolex");
  if (!context_) {
    report_failure_once("no context");
    return false;
  }
  pa_context_set_state_callback(context_, on_context_state, this);
  pa_context_set_subscribe_callback(context_, on_subscription, this);
  // The connection is begun before the loop's thread starts, so no lock is needed up to here.
  // NOAUTOSPAWN keeps libpulse from launching a server when none is running.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0) {
    report_failure_once(pulse_error(context_));
    return false;
  }
  Lock lock(*this);
  // Ends on success and on failure alike: a failed or terminated context is no longer "good". The
  // state is checked under the lock, so a change cannot slip in between the check and the sleep.
  wait_until([this] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) == 0 || ready(); });
  if (!ready()) {
    report_failure_once(pulse_error(context_));
    return false;
  }
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
  wait(pa_context_subscribe(context_, mask, nullptr, nullptr));
  return true;
}

PulseConnection::Lock::Lock(PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

bool PulseConnection::wait(pa_operation* operation) {
  if (!operation) {
    return false;
  }
  pa_operation_set_state_callback(operation, wake_on_operation_state, this);
  // Waiting releases the lock while asleep and takes it again on waking. Every waiter shares one
  // signal, so a wake-up may belong to something else and the state is read again.
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    pa_threaded_mainloop_wait(loop_);
  }
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
  return done;
}

void PulseConnection::wait_until(const std::function<bool()>& done) {
  while (!done()) {
    pa_threaded_mainloop_wait(loop_);
  }
}

// The 0 means the signalling thread does not pause until a waiter has taken note.
void PulseConnection::signal() { pa_threaded_mainloop_signal(loop_, 0); }

bool PulseConnection::ready() { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

PulseConnection::ListenerId PulseConnection::add_device_listener(std::function<void()> listener) {
  // List iterators stay valid while other entries come and go, which is what lets one serve as the
  // id.
  return device_listeners_.insert(device_listeners_.end(), std::move(listener));
}

void PulseConnection::remove_device_listener(ListenerId id) { device_listeners_.erase(id); }

void PulseConnection::on_context_state(pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }

void PulseConnection::on_subscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
  if (!is_device_list_change(type)) {
    return;
  }
  // Runs with the lock held, so a listener must not take it, wait for an operation or remove its
  // own entry during this walk.
  for (const auto& listener : static_cast<PulseConnection*>(self)->device_listeners_) {
    listener();
  }
}

}  // namespace media
