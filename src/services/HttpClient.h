#pragma once

#include "services/HttpRequest.h"
#include "services/HttpResponse.h"

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// The one way out to HTTP peers: the AI service, the map tiles and the cloud services all send here.
// Each thread has its own network manager; a request is awaited on the thread that sends it, which
// must run an event loop (the UI thread, or a worker QThread).
class HttpClient {
public:
    // The whole answer. Throws HttpError for an answer of status 400 or above (unless the request
    // accepts any status), a body longer than the request's limit, a failed transport, or no whole
    // answer within the request's time limit; AppError(Io) when the body file cannot be opened,
    // AppError(Network) for a redirect the request's check refuses (no use trying that again).
    static QCoro::Task<HttpResponse> send(HttpRequest request);

    // The calling thread's manager, made at its first use and freed with its thread.
    static QNetworkAccessManager& threadManager();
};
