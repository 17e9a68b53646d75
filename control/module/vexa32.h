/*
 * vexa32.h: the module's entry points, for hosts that load libvexa32 by the
 * ProgID recorded at registration rather than link against it. Plain C.
 *
 * A host finds the module through the per-user registry
 * ($XDG_DATA_HOME/vexa/registry.ini, see `vexa register`): key
 * "VEXA32.VEXACtrl.1\CLSID" names the class id, key
 * "CLSID\{...}\InprocServer32" the module's path. It loads that module with
 * dlopen, takes DllGetClassObject with dlsym, asks it for the class factory of
 * the class id, and has the factory create the control. The control answers
 * through VexaDispatch: methods by dispatch id (GetIDOfName finds the id of a
 * name), and events to a sink given to Advise.
 *
 * Threads: create the control on one thread and make every call on it. That
 * thread runs the control's timers while it is inside ProcessEvents; events are
 * delivered there, synchronously. When the host has no Qt application of its
 * own, the module makes one on the first creation.
 *
 * Reference counts follow the usual rules: every pointer handed out carries
 * one reference, which the host gives back with Release. DllCanUnloadNow says
 * S_OK only once every object is released and no LockServer lock is held.
 * Releasing a tracking control returns at once: its stop (the worker's end,
 * its 500 ms wait, the position's save) goes on beside the others', so
 * releasing many takes about as long as one; a new Start, and unloading the
 * module, wait for those stops to end.
 */
#ifndef VEXA_VEXA32_H
#define VEXA_VEXA32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VexaResult;

#define VEXA_S_OK ((VexaResult)0)
#define VEXA_S_FALSE ((VexaResult)1)
#define VEXA_E_NOTIMPL ((VexaResult)0x80004001)
#define VEXA_E_NOINTERFACE ((VexaResult)0x80004002)
#define VEXA_E_POINTER ((VexaResult)0x80004003)
#define VEXA_E_FAIL ((VexaResult)0x80004005)
#define VEXA_E_OUTOFMEMORY ((VexaResult)0x8007000E)
#define VEXA_E_INVALIDARG ((VexaResult)0x80070057)
#define VEXA_E_MODULE_NOT_FOUND ((VexaResult)0x8007007E)
#define VEXA_CLASS_E_NOAGGREGATION ((VexaResult)0x80040110)
#define VEXA_CLASS_E_CLASSNOTAVAILABLE ((VexaResult)0x80040111)
#define VEXA_REGDB_E_CLASSNOTREG ((VexaResult)0x80040154)
#define VEXA_SELFREG_E_TYPELIB ((VexaResult)0x80040200)
#define VEXA_SELFREG_E_CLASS ((VexaResult)0x80040201)
#define VEXA_DISP_E_MEMBERNOTFOUND ((VexaResult)0x80020003)
#define VEXA_DISP_E_TYPEMISMATCH ((VexaResult)0x80020005)
#define VEXA_DISP_E_UNKNOWNNAME ((VexaResult)0x80020006)
#define VEXA_DISP_E_EXCEPTION ((VexaResult)0x80020009)
#define VEXA_DISP_E_BADPARAMCOUNT ((VexaResult)0x8002000E)

#define VEXA_SUCCEEDED(r) ((VexaResult)(r) >= 0)
#define VEXA_FAILED(r) ((VexaResult)(r) < 0)

typedef struct VexaGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} VexaGuid;

/* The fixed identifiers, as texts in registry form. */
#define VEXA_CLSID_VEXACTRL_TEXT "{1BBF7856-A8EF-45D2-9444-442A8814A49C}"
#define VEXA_CLSID_VEXAPROPPAGE_TEXT "{B5856005-E438-4CBD-A7AF-881AD2FF8E94}"
#define VEXA_LIBID_VEXALIB_TEXT "{22C61001-5478-45CF-92F9-956B41BC55F4}"
#define VEXA_IID_DVEXA_TEXT "{30AECC98-F6A9-440D-B003-A4E186177DD6}"
#define VEXA_IID_DVEXAEVENTS_TEXT "{932A8856-5369-449D-96ED-1EBF10473DCD}"
/* The interfaces every object and every factory answer to. */
#define VEXA_IID_IUNKNOWN_TEXT "{00000000-0000-0000-C000-000000000046}"
#define VEXA_IID_ICLASSFACTORY_TEXT "{00000001-0000-0000-C000-000000000046}"
#define VEXA_IID_IDISPATCH_TEXT "{00020400-0000-0000-C000-000000000046}"
#define VEXA_IID_IPROPERTYPAGE_TEXT "{B196B28D-BAB4-101A-B69C-00AA00341D07}"

#define VEXA_PROGID_VEXACTRL "VEXA32.VEXACtrl.1"
#define VEXA_PROGID_VEXAPROPPAGE "VEXA.VEXAPropPage.1"

/* Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); 1 on
 * success, 0 when the text is no class id. */
static inline int vexa_guid_parse(const char* text, VexaGuid* out) {
    static const int groups[] = {8, 4, 4, 4, 12};
    uint8_t bytes[16];
    int n = 0, g, i, value;
    if (!text || !out) return 0;
    if (*text == '{') ++text;
    for (g = 0; g < 5; ++g) {
        if (g > 0 && *text++ != '-') return 0;
        for (i = 0; i < groups[g]; i += 2) {
            int k;
            value = 0;
            for (k = 0; k < 2; ++k) {
                char c = *text++;
                int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
                if (digit < 0) return 0;
                value = value * 16 + digit;
            }
            bytes[n++] = (uint8_t)value;
        }
    }
    if (*text == '}') ++text;
    if (*text != '\0') return 0;
    out->data1 = ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
    out->data2 = (uint16_t)((bytes[4] << 8) | bytes[5]);
    out->data3 = (uint16_t)((bytes[6] << 8) | bytes[7]);
    for (i = 0; i < 8; ++i) out->data4[i] = bytes[8 + i];
    return 1;
}

/* Variant types, numbered as automation numbers them. */
#define VEXA_VT_EMPTY 0
#define VEXA_VT_I4 3       /* long */
#define VEXA_VT_R8 5       /* double */
#define VEXA_VT_BSTR 8     /* text */
#define VEXA_VT_BOOL 11    /* BOOL: 0 FALSE, anything else TRUE */
#define VEXA_VT_BYREF 0x4000
#define VEXA_VT_BYREF_R8 (VEXA_VT_BYREF | VEXA_VT_R8)

typedef struct VexaVariant {
    uint16_t vt;
    union {
        int32_t lVal;
        int32_t boolVal;
        double dblVal;
        char* strVal;    /* UTF-8; a text result is malloc'ed and the caller frees it */
        double* pdblVal; /* may be null for an absent by-reference argument */
    } u;
} VexaVariant;

typedef struct VexaClassFactory VexaClassFactory;
typedef struct VexaDispatch VexaDispatch;
typedef struct VexaPropertyPage VexaPropertyPage;

typedef struct VexaClassFactoryVtbl {
    VexaResult (*QueryInterface)(VexaClassFactory* self, const VexaGuid* iid, void** object);
    uint32_t (*AddRef)(VexaClassFactory* self);
    uint32_t (*Release)(VexaClassFactory* self);
    /* `outer` must be null: the objects cannot be aggregated. */
    VexaResult (*CreateInstance)(VexaClassFactory* self, void* outer, const VexaGuid* iid, void** object);
    VexaResult (*LockServer)(VexaClassFactory* self, int32_t lock);
} VexaClassFactoryVtbl;
struct VexaClassFactory {
    const VexaClassFactoryVtbl* vtbl;
};

/* Called on the control's thread for every event: 1 Tick, 2 EndOfLog,
 * 3 EndOfTransfer (one VEXA_VT_BOOL argument), and beyond the event interface
 * of the type library VEXA_EVENT_LINKENDED: the link of a Start ended by
 * itself (a port that would not open, settings the port refused) and no
 * receiver is read until the next Start. Its one VEXA_VT_BSTR argument says
 * why, e.g. "Can't open specified COM port. COM1 (/dev/ttyUSB0): no such
 * device"; the text belongs to the module and lasts for the call only.
 * VEXA_EVENT_RECORDCHANGED, no arguments: the receiver's values changed
 * (a new fix, status, time), delivered from ProcessEvents as soon as the
 * worker has decoded them rather than on the next Tick. */
#define VEXA_EVENT_TICK 1
#define VEXA_EVENT_ENDOFLOG 2
#define VEXA_EVENT_ENDOFTRANSFER 3
#define VEXA_EVENT_LINKENDED 4
#define VEXA_EVENT_RECORDCHANGED 5
typedef void (*VexaEventSink)(void* context, int32_t eventId, const VexaVariant* args,
                              int32_t argCount);

/* A waypoint with what a receiver keeps beside its position, for the named
 * methods beyond the dispatch table. Texts are zero-terminated printable
 * ASCII; on the way in a longer text is cut and any other byte becomes a
 * space. An empty name is an unnamed point (uploads name it VK001 and on by
 * its place in the list). */
#define VEXA_WAYPOINT_NAME_SIZE 16
#define VEXA_WAYPOINT_COMMENT_SIZE 40
#define VEXA_ROUTE_NAME_SIZE 20
typedef struct VexaWaypoint {
    double latitude;  /* degrees, north positive */
    double longitude; /* degrees, east positive */
    char name[VEXA_WAYPOINT_NAME_SIZE + 1];
    char comment[VEXA_WAYPOINT_COMMENT_SIZE + 1];
    int32_t symbol;      /* the receiver's symbol number, -1 none */
    int32_t hasAltitude; /* 0: no altitude */
    double altitude;     /* feet */
} VexaWaypoint;

typedef struct VexaDispatchVtbl {
    VexaResult (*QueryInterface)(VexaDispatch* self, const VexaGuid* iid, void** object);
    uint32_t (*AddRef)(VexaDispatch* self);
    uint32_t (*Release)(VexaDispatch* self);
    /* The dispatch id of method `name` (case-insensitive), or
     * VEXA_DISP_E_UNKNOWNNAME. */
    VexaResult (*GetIDOfName)(VexaDispatch* self, const char* name, int32_t* dispid);
    /* Calls method `dispid` with `argCount` arguments in declaration order.
     * `result` (may be null) receives the method's result, VEXA_VT_EMPTY for
     * none. Wrong counts and types fail with VEXA_DISP_E_BADPARAMCOUNT and
     * VEXA_DISP_E_TYPEMISMATCH; an unknown id with VEXA_DISP_E_MEMBERNOTFOUND.
     * Integer and boolean arguments convert into each other and into doubles. */
    VexaResult (*Invoke)(VexaDispatch* self, int32_t dispid, const VexaVariant* args,
                         int32_t argCount, VexaVariant* result);
    /* Connects `sink`; `cookie` receives the number Unadvise takes. */
    VexaResult (*Advise)(VexaDispatch* self, VexaEventSink sink, void* context, uint32_t* cookie);
    VexaResult (*Unadvise)(VexaDispatch* self, uint32_t cookie);
    /* Runs the control's timers and delivers its events for about
     * `milliseconds` (0: what is due now), then returns. */
    VexaResult (*ProcessEvents)(VexaDispatch* self, int32_t milliseconds);
    /* Beyond the dispatch table, the waypoint list with names (the list and
     * cursor of AddWaypoint and GetNextWaypoint). AddNamedWaypoint: VEXA_S_OK,
     * or VEXA_S_FALSE when 1024 are held. GetNextNamedWaypoint: VEXA_S_OK with
     * the next entry, or VEXA_S_FALSE past the end, which empties the list as
     * GetNextWaypoint does. The route name goes in the header of a route
     * upload (empty: the fixed comment) and is the received route's after a
     * route download; GetRouteName cuts it to `size` - 1 bytes. */
    VexaResult (*AddNamedWaypoint)(VexaDispatch* self, const VexaWaypoint* point);
    VexaResult (*GetNextNamedWaypoint)(VexaDispatch* self, VexaWaypoint* point);
    VexaResult (*SetRouteName)(VexaDispatch* self, const char* name);
    VexaResult (*GetRouteName)(VexaDispatch* self, char* buffer, int32_t size);
} VexaDispatchVtbl;
struct VexaDispatch {
    const VexaDispatchVtbl* vtbl;
};

typedef struct VexaPropertyPageVtbl {
    VexaResult (*QueryInterface)(VexaPropertyPage* self, const VexaGuid* iid, void** object);
    uint32_t (*AddRef)(VexaPropertyPage* self);
    uint32_t (*Release)(VexaPropertyPage* self);
    /* The page's caption ("General") into `buffer`, cut to `size` - 1 bytes. */
    VexaResult (*GetTitle)(VexaPropertyPage* self, char* buffer, int32_t size);
    /* Shows the page in a dialog of its own and returns when it is closed;
     * needs a display. */
    VexaResult (*Show)(VexaPropertyPage* self);
} VexaPropertyPageVtbl;
struct VexaPropertyPage {
    const VexaPropertyPageVtbl* vtbl;
};

/* The four entry points, with C linkage. On Windows they are COM's own, as
 * <objbase.h> declares them, and this header lends only its identifiers. */
#ifndef _WIN32
VexaResult DllRegisterServer(void);
VexaResult DllUnregisterServer(void);
VexaResult DllGetClassObject(const VexaGuid* clsid, const VexaGuid* iid, void** object);
VexaResult DllCanUnloadNow(void);
#endif

typedef VexaResult (*VexaDllGetClassObjectFn)(const VexaGuid*, const VexaGuid*, void**);
typedef VexaResult (*VexaDllRegisterServerFn)(void);
typedef VexaResult (*VexaDllCanUnloadNowFn)(void);

/* Why this thread's last DllRegisterServer or DllUnregisterServer failed, as
 * "cannot read FILE: REASON", into `buffer` cut to `size` - 1 bytes; empty
 * after a success. Beside the four entry points, for installers that say why. */
VexaResult VexaRegistrationError(char* buffer, int32_t size);
typedef VexaResult (*VexaRegistrationErrorFn)(char* buffer, int32_t size);

/* Beyond the dispatch interface: every value the getters return and what
 * else the receiver reported, copied at one moment (CVEXACtrl::CurrentFix).
 * Units as the getters': degrees, feet, miles per hour; NaN where a double
 * is marked so and the receiver has not said. */
#define VEXA_MAX_SATELLITES 64
typedef struct VexaSatellite {
    uint16_t prn;
    uint8_t system;    /* 1 GPS, 2 GLONASS, 3 Galileo, 4 BeiDou, 5 QZSS, 6 NavIC; 0 unknown */
    uint8_t used;      /* in the solution */
    int16_t elevation; /* degrees; -1 unknown */
    int16_t azimuth;   /* degrees true; -1 unknown */
    int16_t snr;       /* dB-Hz; -1 unknown */
} VexaSatellite;
typedef struct VexaFix {
    int32_t status;    /* as Status */
    double latitude, longitude, elevation, speed, heading;
    char date[11];     /* as Date, zero-terminated */
    char time[11];     /* as Time, zero-terminated */
    double timeFraction; /* seconds after time, [0, 1) */
    int32_t totalBytes;
    double hdop, vdop, pdop;      /* 0 unknown */
    int32_t satellitesInUse;
    int32_t fixQuality;           /* GGA's quality; -1 unknown */
    double geoidSeparation;       /* metres; NaN unknown */
    double magneticVariation;     /* degrees east; NaN unknown */
    int32_t channelsReported;     /* the three counts below are the receiver's */
    int32_t channelsValid, channelsEphemeris, channelsUsed;
    int32_t satelliteCount;       /* entries of satellites */
    VexaSatellite satellites[VEXA_MAX_SATELLITES];
} VexaFix;

/* Fills `fix` from a control made by this module's factory. */
VexaResult VexaCurrentFix(VexaDispatch* control, VexaFix* fix);
typedef VexaResult (*VexaCurrentFixFn)(VexaDispatch* control, VexaFix* fix);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VEXA32_H */
