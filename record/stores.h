#pragma once
// The three stores' makers (store.cpp picks one by the source's kind).
#include <memory>
#include <string>

#include "record/store.h"

namespace orvel::record {

std::unique_ptr<Store> MakeCsvStore(const std::string& path);
std::unique_ptr<Store> MakeSqliteStore(const std::string& path, int version);
std::unique_ptr<Store> MakePostgresStore(const std::string& url, const std::string& label, int version);

}  // namespace orvel::record
