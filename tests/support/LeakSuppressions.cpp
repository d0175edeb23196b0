// Leak-checker suppressions compiled into every test binary. Only the Mesa
// driver and D-Bus are named, so a leak of our own is always reported.
//
// llvmpipe (swrast_dri.so) loses the memory of its selection stage when a
// context that used GL_SELECT is destroyed; nothing of ours can free it.
// SDL's audio start connects to D-Bus where a bus is there, and D-Bus keeps
// that connection's memory for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\nleak:libdbus-1.so\n";
}
