/* Runs JUCE's LV2 manifest helper with HOME and the XDG folders pointed into the build tree,
   so that building never writes into a real user's bank or settings. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static void makeDir (const char* path)
{
    mkdir (path, 0755);
}

int main (int argc, char** argv)
{
    char data[4096], config[4096], cache[4096];
    snprintf (data, sizeof data, "%s/data", Z47_SANDBOX_DIR);
    snprintf (config, sizeof config, "%s/config", Z47_SANDBOX_DIR);
    snprintf (cache, sizeof cache, "%s/cache", Z47_SANDBOX_DIR);
    makeDir (Z47_SANDBOX_DIR);
    makeDir (data);
    makeDir (config);
    makeDir (cache);

    setenv ("HOME", Z47_SANDBOX_DIR, 1);
    setenv ("XDG_DATA_HOME", data, 1);
    setenv ("XDG_CONFIG_HOME", config, 1);
    setenv ("XDG_CACHE_HOME", cache, 1);

    argv[0] = (char*) Z47_REAL_LV2_HELPER;
    execv (Z47_REAL_LV2_HELPER, argv);
    perror ("cannot run the LV2 manifest helper");
    (void) argc;
    return 1;
}
