// Leak-checker suppressions compiled into every test binary. Only the Mesa
// driver is named, so a leak of our own is always reported.
//
// llvmpipe (swrast_dri.so) loses the memory of its selection stage when a
// context that used GL_SELECT is destroyed; nothing of ours can free it.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }
