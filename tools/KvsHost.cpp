// kvs-host: the stand-in browser. It plays the browser for one embedded
// element: loads the plug-in library with dlopen, calls its three exports,
// creates the instance with the element's parameters, gives it a windowless
// pixel surface (or an X11 window), delivers the element's stream in the
// pieces the plug-in asks for, serves the plug-in's URL requests for local
// paths and file: URLs, runs the plug-in's timers on its event loop, runs
// page-script lines and writes PNG snapshots. The command line:
//
//   kvs-host [options] STREAM
//     --param NAME=VALUE   element parameter (repeatable)
//     --size WxH           element size (640x480)
//     --windowless | --window
//     --page-url URL       the page's URL (default: the stream's folder)
//     --virtual-time       the clock advances one timer period per tick
//     --chunk BYTES        at most BYTES a write
//     --frames N | --seconds S
//     --script FILE|-      page-script lines, run once the stream has loaded
//     --snapshot FILE.png  the view as PNG at the end
//     --answer yes|no      the answer to question boxes
//
// Output lines on standard output: "result NAME = TEXT", "set NAME -> TEXT",
// "eval: TEXT", "open: URL TARGET", "message: KIND TITLE: TEXT", "loaded",
// "error: TEXT". Exit status 0, or 1 when the stream could not be loaded.
#include "tools/KvsHostBrowser.h"

#include <cstdio>

int main(int argc, char** argv) {
  kestrane::tools::HostOptions options;
  std::string problem;
  if (!kestrane::tools::ParseHostOptions(argc, argv, &options, &problem)) {
    std::printf("error: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: kvs-host [--param NAME=VALUE] [--size WxH] [--windowless|--window]\n"
                 "                [--page-url URL] [--virtual-time] [--chunk BYTES]\n"
                 "                [--frames N|--seconds S] [--script FILE|-]\n"
                 "                [--snapshot FILE.png] [--answer yes|no] STREAM\n");
    return 2;
  }
  kestrane::tools::StandInBrowser browser(options);
  return browser.Run();
}
