#pragma once
// The yardstick: the least a program must do to upload the same frames. No window, no
// event loop: plain POSIX I/O on the link, one frame written, its acknowledgement awaited,
// the next frame written.
#include <optional>
#include <string>

#include "bench/job_times.h"

namespace orvel::bench {

// Against a fresh simulated unit with firmware 2.42 on `link`: waits for its information
// record, uploads the tool's firmware image (command 1), waits for the restarted unit's
// record and writes the default configuration (command 6). nullopt, with `error` set,
// when the unit does not answer as expected.
std::optional<UploadTimes> RunMinimalClient(const std::string& link, std::string& error);

}  // namespace orvel::bench
