/*
 * Holds one pointer it never deletes; asking for dialogs before installation throws.
 */
#include "platform/dialogs.h"

#include <stdexcept>

namespace {
Dialogs* current = nullptr;
}

Dialogs& dialogs() {
    if (!current) throw std::logic_error("no dialogs installed");
    return *current;
}

void setDialogs(Dialogs* implementation) {
    current = implementation;
}
