#pragma once

#include "services/http_headers.h"

#include <QByteArray>
#include <QString>

// An HTTP answer: status, reason phrase, headers in the order received, and the whole body.
class HttpResponse {
public:
    HttpResponse() = default;
    HttpResponse(int status, QString reasonPhrase, HttpHeaders headers, QByteArray body);

    int status() const { return m_status; }
    QString reasonPhrase() const { return m_reasonPhrase; }
    HttpHeaders headers() const { return m_headers; }
    // The first header of that name, compared without case; empty when there is none.
    QByteArray header(const QByteArray& name) const;
    QByteArray body() const { return m_body; }

    bool isSuccess() const { return m_status >= 200 && m_status < 300; }

private:
    int m_status = 0;
    QString m_reasonPhrase;
    HttpHeaders m_headers;
    QByteArray m_body;
};
