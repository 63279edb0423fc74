#pragma once

#include <fontconfig/fontconfig.h>

// Fontconfig's configuration as the library's own start makes it (the same files, rules and
// fonts) without the templates of its conf.avail folder, which that start parses only to be
// able to describe them and which take a third of its time. Null where a step fails or no
// cache folder is configured. The caller owns the result.
FcConfig *LoadFontConfiguration();

// Makes that configuration fontconfig's current one, or starts fontconfig its own way where it
// cannot be loaded.
void StartFontConfiguration();
