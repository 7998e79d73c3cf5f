// Preloaded into the real program in desktop tests: PortAudio probes JACK at start-up, which with
// no server prints noise and, after a crash, can hang on a stale lock. This fails the probe at once.
extern "C" void* jack_client_open(const char*, int, int* durum, ...) {
  if (durum) *durum = 0x11;  // JackFailure | JackServerFailed
  return nullptr;
}
