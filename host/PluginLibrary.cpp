// The plug-in library libkestraneplayer.so: the player's static library
// behind the three exports of host/PluginEntryPoints.h. The link asks for
// the three by name (so their object is taken from the static library) and
// keeps every other symbol local to the library.
#include "host/PluginEntryPoints.h"
