/*
 * Turns a record source into its store by kind, not yet opened. MakeStore always asks for this
 * program's newest schema version.
 */
#include "record/store.h"

#include "record/stores.h"

namespace orvel::record {

std::unique_ptr<Store> MakeStore(const RecordSource& source) { return MakeStoreAtVersion(source, kSchemaVersion); }

std::unique_ptr<Store> MakeStoreAtVersion(const RecordSource& source, int version) {
    switch (source.kind) {
    case StoreKind::Csv:
        return MakeCsvStore(source.location);
    case StoreKind::Sqlite:
        return MakeSqliteStore(source.location, version);
    case StoreKind::Postgres:
        return MakePostgresStore(source.location, source.label, version);
    }
    // A kind value that none of the cases names gives no store.
    return nullptr;
}

}  // namespace orvel::record
