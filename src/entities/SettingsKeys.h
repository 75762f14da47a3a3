#pragma once

#include <QLatin1String>

// The keys of the Settings collection; values are texts.
namespace SettingsKeys {
// "false" until setup has completed, then "true".
inline constexpr QLatin1String setUpComplete{"setUpComplete"};
// The Python interpreter the AI service and the library installation use.
inline constexpr QLatin1String pythonCommand{"pythonCommand"};
} // namespace SettingsKeys
