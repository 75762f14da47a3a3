#pragma once

// Points the application's settings at a running test double of the AI service.

#include "entities/SettingsKeys.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/tst_ai_service_host_double.h"

#include <qcoro/qcorotask.h>

namespace ai_double {

// The interpreter, service folder and address the program takes the service from.
inline QCoro::Task<void> pointSettingsAt(LocalDbServices& store, const Double& service, QString python) {
    const QString folder = service.folder();
    const QString address = service.address().toString();
    co_await store.addSetting(Settings{std::nullopt, QString(SettingsKeys::pythonCommand), python});
    co_await store.addSetting(Settings{std::nullopt, QString(AIServiceSettings::folderKey), folder});
    co_await store.addSetting(Settings{std::nullopt, QString(AIServiceSettings::addressKey), address});
}

} // namespace ai_double
