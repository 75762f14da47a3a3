#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement; every engine failure throws DatabaseError with the engine's message.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1. An invalid QVariant binds NULL.
    void bind(int index, const QVariant& value);
    void bindInt64(int index, qint64 value);
    // The bytes must stay alive until the statement has run.
    void bindBlobNoCopy(int index, const QByteArray& value);

    // True while a row is available.
    bool step();
    void reset();

    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    QByteArray columnBlob(int column) const;
    bool columnIsNull(int column) const;
    // The value as the engine keeps it: qint64, double, QString, QByteArray, or an invalid QVariant for NULL.
    QVariant columnValue(int column) const;

private:
    [[noreturn]] void fail(int rc) const;

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};
