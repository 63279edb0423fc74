#include "FontConfiguration.h"

FcConfig *LoadFontConfiguration()
{
    FcConfig *config = FcConfigCreate();
    if (config == nullptr)
        return nullptr;
    bool loaded = false;
    if (FcConfigParseAndLoad(config, nullptr, FcTrue)) {
        // The library's own start adds a default cache folder, with a warning, where none is
        // configured; that case is left to it.
        FcStrList *cacheDirs = FcConfigGetCacheDirs(config);
        const bool cached = cacheDirs != nullptr && FcStrListNext(cacheDirs) != nullptr;
        if (cacheDirs != nullptr)
            FcStrListDone(cacheDirs);
        loaded = cached && FcConfigBuildFonts(config);
    }
    if (!loaded) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

void StartFontConfiguration()
{
    FcConfig *config = LoadFontConfiguration();
    const bool started = config != nullptr && FcConfigSetCurrent(config);
    if (config != nullptr)
        FcConfigDestroy(config); // the current configuration holds its own reference
    if (!started)
        FcInit();
}
