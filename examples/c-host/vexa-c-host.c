/*
 * A plain C host: finds the VEXA control by its ProgID in the per-user
 * registry, loads the module that registered it, creates the control through
 * the module's class factory, starts tracking with the saved settings and
 * prints every Tick. It links nothing of VEXA; it only includes vexa32.h.
 *
 *   vexa-c-host [--seconds N] [--tick S] [--progid PROGID]
 *
 * Exit status: 0 after the run, 1 when the control cannot be found, loaded or
 * started or its link ends by itself (a port that cannot be opened), 2 for bad
 * arguments.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vexa/vexa32.h>

/* An empty variable counts as unset. With XDG_DATA_HOME set to /data the result is
   /data/vexa/registry.ini; without it, HOME set to /home/u gives
   /home/u/.local/share/vexa/registry.ini, and without either the path starts at the current
   directory. */
static const char* registry_path(char* buffer, size_t size) {
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (xdg && *xdg)
        snprintf(buffer, size, "%s/vexa/registry.ini", xdg);
    else
        snprintf(buffer, size, "%s/.local/share/vexa/registry.ini", home && *home ? home : ".");
    return buffer;
}

/* Works in place on both ends: "  a b \n" becomes "a b", with the inner blank kept. A text of
   blanks alone is emptied by the first loop, and the second then stops at the null. */
static void trim(char* text) {
    size_t n = strlen(text);
    char* start = text;
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
    while (*start == ' ' || *start == '\t') ++start;
    /* Source and target overlap, which memmove allows and strcpy does not; the 1 takes the null
       along. */
    memmove(text, start, strlen(start) + 1);
}

/* The default value ("@") of registry key `key`; 1 when found. */
static int read_default(const char* file, const char* key, char* value, size_t size) {
    char line[4096];
    int inside = 0;
    FILE* in = fopen(file, "r");
    if (!in) return 0;
    while (fgets(line, sizeof line, in)) {
        trim(line);
        if (line[0] == '[') {
            char* close = strchr(line, ']');
            /* The next section header ends the wanted one. Only the first section of that name is
               searched, and an entry further down is not taken for its value. */
            if (inside) break;
            if (close) {
                *close = '\0';
                /* The closing bracket was overwritten with a null, so line + 1 is the bare key
                   name. Case does not matter in the comparison. */
                inside = strcasecmp(line + 1, key) == 0;
            }
        } else if (inside && line[0] == '@') {
            /* The first equals sign splits the line, so a value may hold more of them: "@ =
               /opt/a=b.so" gives "/opt/a=b.so". A line without one is passed over and the search
               goes on. */
            char* equals = strchr(line, '=');
            if (equals) {
                snprintf(value, size, "%s", equals + 1);
                trim(value);
                fclose(in);
                return 1;
            }
        }
    }
    fclose(in);
    return 0;
}

/* Shared because on_event is registered without a context: main fills g_control, and the two
   getters use it when an event calls them. */
static VexaDispatch* g_control;
static int g_link_ended;

/* Reads a property by invoking its id without arguments. Whole numbers and doubles both come back
   as a double, which holds any 32-bit integer exactly, so the casts to int in on_event lose
   nothing. A failed call gives 0, the same as a real zero. */
static double get_double(const char* name) {
    int32_t id = 0;
    VexaVariant result;
    if (VEXA_FAILED(g_control->vtbl->GetIDOfName(g_control, name, &id))) return 0;
    if (VEXA_FAILED(g_control->vtbl->Invoke(g_control, id, NULL, 0, &result))) return 0;
    return result.vt == VEXA_VT_R8 ? result.u.dblVal : result.vt == VEXA_VT_I4 ? result.u.lVal : 0;
}

static void get_text(const char* name, char* buffer, size_t size) {
    int32_t id = 0;
    VexaVariant result;
    /* Emptied first, so that each early return leaves a string that can be printed. */
    buffer[0] = '\0';
    if (VEXA_FAILED(g_control->vtbl->GetIDOfName(g_control, name, &id))) return;
    if (VEXA_FAILED(g_control->vtbl->Invoke(g_control, id, NULL, 0, &result))) return;
    if (result.vt == VEXA_VT_BSTR && result.u.strVal) {
        snprintf(buffer, size, "%s", result.u.strVal);
        /* A returned string is the caller's to free, once its text has been copied into the
           buffer. */
        free(result.u.strVal);
    }
}

/* Handles two events and ignores the rest. A tick is only a signal: the values are read back from
   the control by name. The strings in args are read but not freed, unlike the result in get_text. */
static void on_event(void* context, int32_t event_id, const VexaVariant* args, int32_t count) {
    char date[32], time_text[32];
    (void)context;
    if (event_id == VEXA_EVENT_LINKENDED) {
        fprintf(stderr, "vexa-c-host: the link ended: %s\n",
                count == 1 && args[0].vt == VEXA_VT_BSTR && args[0].u.strVal ? args[0].u.strVal : "no reason given");
        /* Only a flag is set here. The loop in main sees it after ProcessEvents returns, so the
           control is stopped and released outside its own callback. */
        g_link_ended = 1;
        return;
    }
    if (event_id != VEXA_EVENT_TICK) return;
    get_text("Date", date, sizeof date);
    get_text("Time", time_text, sizeof time_text);
    printf("tick status %d lat %.6f lon %.6f elevation %.1f ft speed %.1f mph heading %.1f date '%s' time '%s' bytes %d\n",
           (int)get_double("Status"), get_double("Latitude"), get_double("Longitude"),
           get_double("Elevation"), get_double("Speed"), get_double("Heading"), date, time_text,
           (int)get_double("TotalBytes"));
    /* Output to a pipe or file is buffered in blocks; flushing shows each tick at once. */
    fflush(stdout);
}

int main(int argc, char** argv) {
    const char* progid = VEXA_PROGID_VEXACTRL;
    long seconds = 5, tick = 1;
    char file[4096], clsid_text[128], key[256], module[4096];
    VexaGuid clsid, iid_factory, iid_dispatch;
    void* library;
    VexaDllGetClassObjectFn get_class_object;
    VexaDllCanUnloadNowFn can_unload;
    VexaClassFactory* factory = NULL;
    VexaResult hr;
    VexaVariant arg, result;
    uint32_t cookie = 0;
    int32_t start_id = 0, stop_id = 0;
    time_t until;
    int i;

    for (i = 1; i < argc; ++i) {
        /* An option counts only when a value follows it, so a final "--seconds" falls through to
           the usage text and status 2. */
        if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = strtol(argv[++i], NULL, 10);
        else if (!strcmp(argv[i], "--tick") && i + 1 < argc) tick = strtol(argv[++i], NULL, 10);
        else if (!strcmp(argv[i], "--progid") && i + 1 < argc) progid = argv[++i];
        else {
            fprintf(stderr, "usage: vexa-c-host [--seconds N] [--tick S] [--progid PROGID]\n");
            return 2;
        }
    }

    registry_path(file, sizeof file);
    /* Two lookups lead to the module: the key PROGID\CLSID gives the class id as text, and
       CLSID\id\InprocServer32 gives the path to load. The text is parsed for the class factory
       call and also goes unchanged into the second key. */
    snprintf(key, sizeof key, "%s\\CLSID", progid);
    if (!read_default(file, key, clsid_text, sizeof clsid_text) || !vexa_guid_parse(clsid_text, &clsid)) {
        fprintf(stderr, "vexa-c-host: %s is not registered in %s (0x%08X); run 'vexa register'\n", progid,
                file, (unsigned)VEXA_REGDB_E_CLASSNOTREG);
        return 1;
    }
    snprintf(key, sizeof key, "CLSID\\%s\\InprocServer32", clsid_text);
    if (!read_default(file, key, module, sizeof module)) {
        fprintf(stderr, "vexa-c-host: class %s has no module in %s (0x%08X)\n", clsid_text, file,
                (unsigned)VEXA_REGDB_E_CLASSNOTREG);
        return 1;
    }
    /* RTLD_NOW resolves the functions at once, so one that is missing is reported here and not in
       the middle of the run. The module stays loaded until the process ends, since its code is
       still called in the last lines. */
    library = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "vexa-c-host: cannot load the registered module %s: %s (0x%08X)\n", module,
                dlerror(), (unsigned)VEXA_E_MODULE_NOT_FOUND);
        return 1;
    }
    get_class_object = (VexaDllGetClassObjectFn)dlsym(library, "DllGetClassObject");
    can_unload = (VexaDllCanUnloadNowFn)dlsym(library, "DllCanUnloadNow");
    if (!get_class_object || !can_unload) {
        fprintf(stderr, "vexa-c-host: %s exports no class objects\n", module);
        return 1;
    }

    vexa_guid_parse(VEXA_IID_ICLASSFACTORY_TEXT, &iid_factory);
    vexa_guid_parse(VEXA_IID_IDISPATCH_TEXT, &iid_dispatch);
    hr = get_class_object(&clsid, &iid_factory, (void**)&factory);
    if (VEXA_FAILED(hr)) {
        fprintf(stderr, "vexa-c-host: no class factory for %s (0x%08X)\n", clsid_text, (unsigned)hr);
        return 1;
    }
    hr = factory->vtbl->CreateInstance(factory, NULL, &iid_dispatch, (void**)&g_control);
    /* Released before the result is checked, so both outcomes let the factory go; the control
       holds a reference of its own. */
    factory->vtbl->Release(factory);
    if (VEXA_FAILED(hr)) {
        fprintf(stderr, "vexa-c-host: cannot create the control (0x%08X)\n", (unsigned)hr);
        return 1;
    }

    /* Subscribing comes before Start, so that events raised while starting also reach on_event. */
    g_control->vtbl->Advise(g_control, on_event, NULL, &cookie);
    g_control->vtbl->GetIDOfName(g_control, "Start", &start_id);
    g_control->vtbl->GetIDOfName(g_control, "Stop", &stop_id);
    arg.vt = VEXA_VT_I4;
    arg.u.lVal = (int32_t)-tick; /* negative: with the saved settings */
    hr = g_control->vtbl->Invoke(g_control, start_id, &arg, 1, &result);
    /* The call can succeed and still answer false, so both are tested. The result is looked at
       only after hr shows success, as a failed call may not have filled it. */
    if (VEXA_FAILED(hr) || result.vt != VEXA_VT_BOOL || !result.u.boolVal) {
        fprintf(stderr, "vexa-c-host: Start failed (0x%08X); check the settings with 'vexa init'\n",
                (unsigned)hr);
        g_control->vtbl->Release(g_control);
        return 1;
    }
    printf("started %s from %s\n", progid, module);
    fflush(stdout);

    /* time counts whole seconds, so the run can be up to a second short: started at 10.9 with 5
       seconds, it ends when the clock reaches 15, after 4.1. */
    until = time(NULL) + seconds;
    while (time(NULL) < until && !g_link_ended) g_control->vtbl->ProcessEvents(g_control, 100);

    /* The order matters: stop while the control is still held, then end the subscription with its
       cookie, then release. After the release g_control must not be used, and on_event would use
       it. */
    g_control->vtbl->Invoke(g_control, stop_id, NULL, 0, NULL);
    g_control->vtbl->Unadvise(g_control, cookie);
    g_control->vtbl->Release(g_control);
    /* Asked only after the release, because a living object normally keeps its module from being
       unloaded. */
    printf("stopped; module can unload: %s\n", can_unload() == VEXA_S_OK ? "yes" : "no");
    return g_link_ended ? 1 : 0;
}
