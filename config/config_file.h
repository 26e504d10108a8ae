#pragma once
// Configuration files: the 2032 bytes of an image exactly as the write sends them, so a
// file saved from the editor can be loaded into it again on any machine.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/config_image.h"

namespace orvel {

constexpr const char* kConfigFileSuffix = "orvcfg";

// Why `bytes` (a whole file of `fileSize` bytes) is not a configuration a unit would
// accept, worded for the technician; nullopt when it is one.
std::optional<std::string> ConfigFileFault(std::span<const uint8_t> bytes, uint64_t fileSize);

// "Arquivo de configuração inválido: <why>"
std::string InvalidConfigFileMessage(const std::string& why);

// Why the editor would not send `image` back byte for byte once shown in it (a list value
// outside its table, an option digit over its limit, a number the editor refuses, bytes past
// the fields other than the ones the editor writes); nullopt when it would. Worded for the
// technician, on one line.
std::optional<std::string> EditorRoundTripFault(std::span<const uint8_t, kConfigImageSize> image);

}  // namespace orvel
