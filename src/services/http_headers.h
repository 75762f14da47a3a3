#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Header fields in the order they were set or received; names keep their case as written.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The first field of that name, compared without case; empty when there is none.
QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name);
