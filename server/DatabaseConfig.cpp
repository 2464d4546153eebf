#include "server/DatabaseConfig.h"

#include <QSqlDatabase>

#include <QUrl>

QString DatabaseConfig::driverName() const
{
    return kind == Kind::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QString DatabaseConfig::displayName() const
{
    if (kind == Kind::Sqlite)
        return QStringLiteral("sqlite:") + sqlitePath;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(name);
}

ParsedDatabase parseDatabaseUrl(const QString &url)
{
    ParsedDatabase parsed;
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"))) {
        const QUrl parsedUrl(url, QUrl::StrictMode);
        DatabaseConfig &config = parsed.config;
        config.kind = DatabaseConfig::Kind::Postgres;
        config.host = parsedUrl.host();
        config.port = parsedUrl.port(5432);
        config.user = parsedUrl.userName();
        config.password = parsedUrl.password();
        config.name = parsedUrl.path().mid(1);
        if (!parsedUrl.isValid() || config.host.isEmpty() || config.name.isEmpty()
            || config.name.contains(u'/') || parsedUrl.hasQuery() || parsedUrl.hasFragment()) {
            parsed.error = QStringLiteral("--database: expected postgresql://user:password@host:port/name");
            return parsed;
        }
        parsed.ok = true;
        return parsed;
    }
    QString path = url;
    if (path.startsWith(QLatin1String("sqlite://")))
        path = path.mid(9);
    else if (path.startsWith(QLatin1String("sqlite:")))
        path = path.mid(7);
    if (path.isEmpty() || path.contains(QLatin1String("://"))) {
        parsed.error = QStringLiteral("--database: expected an SQLite path or a postgresql:// URL: %1").arg(url);
        return parsed;
    }
    parsed.config.sqlitePath = path;
    parsed.ok = true;
    return parsed;
}

void DatabaseConfig::applyTo(QSqlDatabase &db) const
{
    if (kind == Kind::Postgres) {
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(name);
    } else {
        db.setDatabaseName(sqlitePath);
    }
}
