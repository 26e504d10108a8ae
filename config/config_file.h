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

}  // namespace orvel
