#pragma once

#include "entities/History.h"
#include "entities/User.h"

#include <QList>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

// What the home screen needs of the shared state and of the local store.
class HomeLayoutBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<QList<History>> getAllHistory() = 0;
    virtual QCoro::Task<std::optional<User>> getUser() = 0;

    virtual int sideMenuStackIndex() const = 0;
    virtual std::optional<qint64> totalDiagnosis() const = 0;
    virtual qint64 totalCropStress() const = 0;

    virtual void updateTotalCropStress(const QList<History>& list) = 0;
    virtual void updateTotalDiagnosis(const QList<History>& list) = 0;
    virtual void setDefaultHome(const QList<History>& list) = 0;
    virtual void updateHistoryStackIndex(int index) = 0;
    virtual void updateSideMenuStackIndex(int index) = 0;

Q_SIGNALS:
    // The shared state changed; bound screens rebuild.
    void applicationStateUpdated();
};
