/*
 * Opens and closes one SQLite connection and runs simple statements on it. An engine error becomes
 * a DatabaseError that carries the engine's code and message. Queries for a single value go
 * through a short-lived SqliteStatement and fall back to zero or an empty text when there is no
 * row.
 */
#include "services/SqliteConnection.h"

#include "services/DatabaseError.h"
#include "services/SqliteStatement.h"

#include <sqlite3.h>

SqliteConnection::SqliteConnection(const QString& filePath, Mode mode) {
    const int access =
        mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc =
        sqlite3_open_v2(filePath.toUtf8().constData(), &m_db, access | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails. It is closed here because a
        // destructor does not run after its constructor throws, and the message is copied first
        // because it belongs to the handle.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(rc, message);
    }
    // Error codes now carry detail in their upper bits; the low byte is still the primary code.
    sqlite3_extended_result_codes(m_db, 1);
    // Another process may hold the write lock for a moment.
    sqlite3_busy_timeout(m_db, 10000);
}

SqliteConnection::~SqliteConnection() {
    // Accepts statements that are not finalized yet: the connection is then released with the last
    // of them.
    sqlite3_close_v2(m_db);
}

// Must be called right after the failing call, as the next call on the connection may replace its
// code and message. rc is used when the connection reports no code.
void SqliteConnection::fail(int rc) const {
    throw DatabaseError(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : rc,
                        QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void SqliteConnection::exec(const QString& sql) {
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

qint64 SqliteConnection::queryInt64(const QString& sql) {
    SqliteStatement statement(m_db, sql);
    return statement.step() ? statement.columnInt64(0) : 0;
}

QString SqliteConnection::queryText(const QString& sql) {
    SqliteStatement statement(m_db, sql);
    return statement.step() ? statement.columnText(0) : QString();
}

void SqliteConnection::deleteWhereIn(const QString& table, const QString& column, const QString& select,
                                     const QVariant& filterValue) {
    if (select.isEmpty()) {
        exec(QStringLiteral("DELETE FROM %1").arg(table));
        return;
    }
    SqliteStatement remove(m_db,
                           QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)").arg(table, column, select));
    // The select has a parameter only when there is a filter value; binding one that does not
    // exist would fail.
    if (filterValue.isValid()) {
        remove.bind(1, filterValue);
    }
    remove.step();
}
