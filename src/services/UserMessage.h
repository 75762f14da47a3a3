#pragma once

#include <QMetaType>

// How a screen colours a message the core asks it to show: the simple snackbar's default blue,
// green for a success, red for a failure.
enum class MessageTone { Default, Success, Failure };

Q_DECLARE_METATYPE(MessageTone)
