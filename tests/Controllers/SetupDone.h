#pragma once

// Tests that start the program on a store of their own start it on a machine whose first-run setup has
// completed, as a user's machine is after its first start; the setup's own tests start without it.

#include "entities/SettingsKeys.h"
#include "services/LocalDbServices.h"
#include "support/Await.h"

namespace setup_done {

// Records the completed setup in the store of VERDALIS_DATA_DIR (also over a "false" left by an
// earlier run in the same folder).
inline void record() {
    LocalDbServices store;
    support::await(store.updateSettingValue(QString(SettingsKeys::setUpComplete), QStringLiteral("true")));
}

} // namespace setup_done
