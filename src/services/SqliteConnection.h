#pragma once

#include <QString>
#include <QVariant>

struct sqlite3;

// Owns one SQLite connection; used only from the thread that opened it.
class SqliteConnection {
public:
    // ReadOnly never writes the file and undoes no unfinished transaction in it.
    enum class Mode { ReadWriteCreate, ReadOnly };

    explicit SqliteConnection(const QString& filePath, Mode mode = Mode::ReadWriteCreate);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }
    void exec(const QString& sql);
    qint64 queryInt64(const QString& sql);
    QString queryText(const QString& sql);
    // Deletes the rows of table whose column holds one of the ids that select picks (with filterValue as
    // its one parameter when valid); an empty select deletes every row. Table, column and select are the
    // store's own texts, never outside input.
    void deleteWhereIn(const QString& table, const QString& column, const QString& select,
                       const QVariant& filterValue);
    [[noreturn]] void fail(int rc) const;

private:
    sqlite3* m_db = nullptr;
};
