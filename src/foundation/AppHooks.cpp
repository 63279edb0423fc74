/*
 * Defines the one process-wide hook table; its hooks start empty.
 */
#include "AppHooks.h"

TAppHooks AppHooks;
