#pragma once
// The private PostgreSQL server of the record's tests: CTest starts it before them and stops
// it after them, even when they fail (tools/test_postgres.sh, run as the fixture
// "orvel_postgres"). A test takes a fresh database of its own on it, so tests may run at once.
// Where the server's programs are not installed the tests that need it are skipped, unless
// ORVEL_TEST_POSTGRES=required (./test.sh), where they fail.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "sim/child_process.h"

namespace orvel::testing {

class PgTestServer {
public:
    // The server in `dir` (default: the one CTest started); Running() false when it is not up.
    explicit PgTestServer(std::string dir = ORVEL_TEST_PG_DIR) : dir_(std::move(dir)) {}

    const std::string& Dir() const { return dir_; }
    bool Running() const { return !sim::ReadText(dir_ + "/url").empty(); }
    static bool Required() {
        const char* required = std::getenv("ORVEL_TEST_POSTGRES");
        return required && std::string(required) == "required";
    }
    std::string PassFile() const { return dir_ + "/pgpass"; }
    std::string Socket() const { return dir_ + "/socket"; }
    // The URL of database `name` (the password comes from PassFile()).
    std::string Url(const std::string& name) const {
        return "postgresql:///" + name + "?host=" + Socket() + "&user=orvel";
    }

    // A fresh, empty database; its URL, or empty (and the test failed) when it cannot be made.
    std::string NewDatabase(const std::string& prefix) {
        static std::atomic<int> counter{0};
        const std::string name = prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        std::string message = Run(Url("postgres"), "DROP DATABASE IF EXISTS " + name);
        message += Run(Url("postgres"), "CREATE DATABASE " + name);
        EXPECT_EQ(message, "") << "database " << name;
        return message.empty() ? Url(name) : std::string();
    }

    // Runs `sql` on the database of `url`; libpq's message, empty on success.
    std::string Run(const std::string& url, const std::string& sql) const {
        PGconn* conn = Connect(url);
        std::string message;
        if (PQstatus(conn) != CONNECTION_OK) {
            message = PQerrorMessage(conn);
        } else {
            PGresult* result = PQexec(conn, sql.c_str());
            const auto status = PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) message = PQresultErrorMessage(result);
            PQclear(result);
        }
        PQfinish(conn);
        return message;
    }
    // The first column of the first row of `sql`, or "ERROR: ..." when it fails.
    std::string Value(const std::string& url, const std::string& sql) const {
        PGconn* conn = Connect(url);
        std::string value;
        if (PQstatus(conn) != CONNECTION_OK) {
            value = std::string("ERROR: ") + PQerrorMessage(conn);
        } else {
            PGresult* result = PQexec(conn, sql.c_str());
            if (PQresultStatus(result) != PGRES_TUPLES_OK) value = std::string("ERROR: ") + PQresultErrorMessage(result);
            else if (PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
            PQclear(result);
        }
        PQfinish(conn);
        return value;
    }

    // tools/test_postgres.sh start|stop on this server's folder; its exit status.
    int Script(const std::string& action) const {
        const std::string command =
            "'" ORVEL_SOURCE_DIR "/tools/test_postgres.sh' " + action + " '" + dir_ + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    PGconn* Connect(const std::string& url) const {
        const char* keywords[] = {"passfile", "connect_timeout", "dbname", nullptr};
        const std::string passfile = PassFile();
        const char* values[] = {passfile.c_str(), "10", url.c_str(), nullptr};
        PGconn* conn = PQconnectdbParams(keywords, values, 1);
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        return conn;
    }

    std::string dir_;
};

// In a test: the shared server, or skip (fail under ORVEL_TEST_POSTGRES=required).
#define ORVEL_NEED_POSTGRES(server)                                                              \
    do {                                                                                         \
        if (!(server).Running()) {                                                               \
            if (PgTestServer::Required()) FAIL() << "the test server is not running in " << (server).Dir(); \
            GTEST_SKIP() << "no PostgreSQL test server (Debian's postgresql is not installed)";  \
        }                                                                                        \
    } while (0)

}  // namespace orvel::testing
