// The stack's own requests that the fuzzed answers can meet: an outgoing call, a registration and a MESSAGE, each
// in a client transaction of its own.
#pragma once

namespace fuzz {

// Opens the stack's UDP transport on 127.0.0.1 without its worker thread (the fuzzer runs the worker's steps
// itself), sending to a socket that nobody reads. Aborts when it cannot.
void open_transport_without_worker();

// Starts the three requests, with the branches "z9hG4bKfuzzinvite", "z9hG4bKfuzzregister" and
// "z9hG4bKfuzzmessage", Call-ID "fuzz-own@127.0.0.1" and From tag "fuzz-own"; the registration's period is 3600,
// or 0 (an un-REGISTER) when `unregistering`. Takes the stack's lock.
void start_own_requests(bool unregistering);

// The callee of the own call rings (180 with To tag "early"), so that the call has an early dialog when the input
// arrives. The caller runs the worker step that hands the answer to the call.
void ring_own_call();

// Frees every call, registration and waiting transaction, so that the next input starts from an empty stack and
// whatever an input leaves allocated shows as a leak. Takes the stack's lock.
void release_everything();

}  // namespace fuzz
