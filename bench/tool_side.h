#pragma once
// The tool side of the benchmark, run in a process of its own so that its peak resident
// memory is the tool's alone: the real window (offscreen) with the Qt serial port, the
// system clock and message boxes that only record.
//
// Protocol on standard input and output, one line each way:
//   (start)      -> "ready"
//   "run LINK"   -> "ok FIRMWARE CONFIGURATION" | "fail WHY", each job as Serialize() writes it
//   "quit"       -> "rss KILOBYTES" (ru_maxrss), then the process ends
#include <cstdint>
#include <string>

namespace orvel::bench {

// `folder`: an empty folder that stands for the executable's (the start-up tidies it).
// `firmwareBlocks` and `configurationBlocks`: the block counts each job must show.
int ToolSideMain(const char* program, const std::string& folder, uint32_t firmwareBlocks,
                 uint32_t configurationBlocks);

}  // namespace orvel::bench
