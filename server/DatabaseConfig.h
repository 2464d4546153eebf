#pragma once

#include <QString>

class QSqlDatabase;

// Where the boards are kept, read from --database.
struct DatabaseConfig
{
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString name;
    // How long an entry may take from its arrival to its commit, and a read
    // of the boards at most; past it the call is cut off and answered with
    // an error.
    int deadlineMs = 5000;

    QString driverName() const;
    // Points a connection made with driverName() at this database.
    void applyTo(QSqlDatabase &db) const;
    // For messages and logs: never the password.
    QString displayName() const;
};

struct ParsedDatabase
{
    bool ok = false;
    DatabaseConfig config;
    QString error;
};

// "postgresql://user:password@host:port/name", with percent-encoded parts
// (without a password libpq reads PGPASSWORD or the file PGPASSFILE names),
// or "sqlite:PATH"; nothing else, so that a mistyped URL never starts on a
// new SQLite file named after it.
ParsedDatabase parseDatabaseUrl(const QString &url);

// Overwrites the password in a command-line argument holding a database URL
// with '*', so that it is gone from /proc/PID/cmdline once the server runs.
void hideDatabasePassword(char *argument);
