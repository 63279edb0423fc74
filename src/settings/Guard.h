#pragma once

// Failure guards of the settings code: a failure is logged with a where-text and goes no
// further, so that nothing throws into Qt's event loop.

#include "CommonUnit.h"

#include <QString>

#include <exception>

inline QString ErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

template <typename Body> void Guarded(const QString &where, Body &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        LogError(where, ErrorText(e));
    }
}
