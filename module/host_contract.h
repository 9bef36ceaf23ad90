// The contract between the module and Layout: every table of functions and every record that
// crosses the boundary, laid out by position and byte offset.
//
// Types: where the host documents no explicit type, ints and bit masks are int32_t, values and
// times are double (seconds; rotations in radians), and handles and ItemId are pointer-sized.
// Positions the module does not use are kept as placeholders so that every used entry sits at
// the host's position. All records are little-endian with 8-byte pointers (64-bit hosts only).
//
// This header is plain C so that a host written in C can share it; the module and the
// substitute host both include it.
#ifndef FENNRAKE_HOST_CONTRACT_H
#define FENNRAKE_HOST_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Identifiers and opaque handles ---------------------------------------------------- */

/* The host's identifier of an item. Its kind is bits 28 to 31 of the low 32 bits. */
typedef uintptr_t ItemId;

enum ItemKind {
    ItemKindObject = 1,
    ItemKindLight = 2,
    ItemKindNoScale = 3, /* keyed on six channels only: no scale channels */
    ItemKindBone = 4
};

/* A bone's owner object is this base combined with the bone's low 16 bits. */
#define FENNRAKE_OBJECT_ID_BASE 0x10000000u

typedef struct EnvelopeObject* EnvelopeHandle;
typedef struct KeyObject* KeyHandle;
typedef struct ChannelObject* ChannelHandle;
typedef struct ChannelGroupObject* ChannelGroupHandle;
typedef struct PanelObject* PanelHandle;
typedef struct MenuObject* MenuHandle;

/* Fills an unused position of a function table. Never called. */
typedef void (*ReservedFunction)(void);

/* ---- Codes ---------------------------------------------------------------------------- */

/* Which triple of transform channels a limits, lock or initial-vector query is about. */
enum TransformCode { TransformPosition = 1, TransformRotation = 5, TransformScale = 6 };

/* Key attributes for readKeyParam/writeKeyParam. All are doubles except KeyParamShape (int32). */
enum KeyParam {
    KeyParamValue = 0,
    KeyParamTime = 1,
    KeyParamShape = 2,
    KeyParamTension = 3,
    KeyParamContinuity = 4,
    KeyParamBias = 5,
    KeyParamCurve0 = 6,
    KeyParamCurve1 = 7,
    KeyParamCurve2 = 8,
    KeyParamCurve3 = 9
};

/* Key shapes as the host reports them. */
enum KeyShape {
    KeyShapeTcb = 0,
    KeyShapeHermite = 1,
    KeyShapeLinear = 3,
    KeyShapeStepped = 4,
    KeyShapeBezier = 5
};

/* readEnvelopeProperty code: 0 means the channel is to be skipped by value edits. */
#define FENNRAKE_ENVELOPE_PROPERTY_KEYABLE 3

/* ---- Service lookup, activation, commands ---------------------------------------------- */

/* Returns the named service's table or record, or null. "Product Info" returns an integer. */
typedef void* (*GlobalLookup)(const char* serviceName, int32_t useType);

/* The record handed to every activation of a "LayoutGeneric" command. */
typedef struct CommandRecord {
    void* reserved0;  /* 0 */
    void* reserved8;  /* 8 */
    void* hostData;   /* 16: first argument of runCommand */
    void* reserved24; /* 24 */
    void* reserved32; /* 32 */
    /* 40: runs one Layout command given as text; the result is not used by the module. */
    int32_t (*runCommand)(void* hostData, const char* command);
} CommandRecord;

/* The activation function of one command: returns 0 (ran) or 2 (a service is missing). */
typedef int32_t (*ActivateFunction)(int32_t version, GlobalLookup globalLookup, void* commandRecord,
                                    void* serverData);

/* ---- Module descriptor and server table ------------------------------------------------ */

typedef struct ServerTag {
    const char* text; /* 0 */
    uint32_t code;    /* 8 */
    uint32_t padding; /* 12 */
} ServerTag;

typedef struct ServerRecord {
    const char* serverClass;   /* 0 */
    const char* serverName;    /* 8 */
    ActivateFunction activate; /* 16 */
    const ServerTag* tags;     /* 24 */
} ServerRecord;

typedef struct ModuleDescriptor {
    uint32_t syncValue;          /* 0: 0x04121994 */
    uint32_t descriptorVersion;  /* 4: 3 */
    uint32_t machineCode;        /* 8: 0x300 */
    uint32_t padding;            /* 12 */
    uintptr_t (*startup)(void);  /* 16 */
    void (*shutdown)(uintptr_t); /* 24 */
    const ServerRecord* servers; /* 32: ended by an all-zero record */
} ModuleDescriptor;

/* ---- "Info Messages 2" ---------------------------------------------------------------- */

typedef void (*MessageFunction)(const char* text, const char* secondText);

typedef struct HostMessages {
    MessageFunction showNotice;  /* 0 */
    MessageFunction showError;   /* 1 */
    MessageFunction showWarning; /* 2 */
} HostMessages;

/* ---- "LW Interface Info 3" and "LW Scene Info 3" --------------------------------------- */

typedef struct HostInterfaceState {
    double currentTime;          /* 0: seconds */
    const ItemId* selectedItems; /* 8: ended by 0; empty when the first entry is 0 */
    const void* reserved16;      /* 16 */
    int32_t previewFirstFrame;   /* 24 */
    int32_t previewLastFrame;    /* 28 */
    int32_t reserved32;          /* 32 */
    int32_t dynamicUpdate;       /* 36 */
} HostInterfaceState;

typedef struct HostSceneState {
    unsigned char reserved0[48]; /* 0 */
    double frameRate;            /* 48: frames per second */
} HostSceneState;

/* ---- "LW Item Info 3" ----------------------------------------------------------------- */

typedef struct HostItems {
    /* 0: kind code is the ItemId kind minus 1; owner is 0 or an object (for its bones). */
    ItemId (*firstItemOfKind)(int32_t kindCode, ItemId owner);
    ItemId (*itemAfter)(ItemId item);     /* 1: next item of the same kind, or 0 */
    ReservedFunction reserved2[6];        /* 2-7 */
    const char* (*itemName)(ItemId item); /* 8 */
    ReservedFunction reserved9;           /* 9 */
    /* 10: fills min[3] and max[3]; returns the mask of axes whose limit is on. */
    int32_t (*readItemLimits)(ItemId item, int32_t transformCode, double* min, double* max);
    ReservedFunction reserved11[2];                                /* 11-12 */
    ChannelGroupHandle (*itemChannelGroup)(ItemId item);           /* 13 */
    ReservedFunction reserved14[7];                                /* 14-20 */
    int32_t (*itemLockedAxes)(ItemId item, int32_t transformCode); /* 21: mask, 7 = all */
} HostItems;

/* ---- "Channel Info 2" ----------------------------------------------------------------- */

typedef struct HostChannels {
    ReservedFunction reserved0; /* 0 */
    /* 1: the channel after the given one in slot order; the first for null; null at the end. */
    ChannelHandle (*channelAfter)(ChannelGroupHandle group, ChannelHandle channel);
    ReservedFunction reserved2[5];                                /* 2-6 */
    double (*channelValueAt)(ChannelHandle channel, double time); /* 7 */
    EnvelopeHandle (*envelopeOfChannel)(ChannelHandle channel);   /* 8 */
} HostChannels;

/* ---- "Animation Envelopes" ------------------------------------------------------------ */

typedef struct HostEnvelopes {
    ReservedFunction reserved0[7];                                           /* 0-6 */
    double (*envelopeValueAt)(EnvelopeHandle envelope, double time);         /* 7 */
    ReservedFunction reserved8[2];                                           /* 8-9 */
    KeyHandle (*addKey)(EnvelopeHandle envelope, double time, double value); /* 10 */
    int32_t (*removeKey)(EnvelopeHandle envelope, KeyHandle key);            /* 11 */
    KeyHandle (*keyAtTime)(EnvelopeHandle envelope, double time);            /* 12 */
    KeyHandle (*keyAfter)(EnvelopeHandle envelope, KeyHandle key);  /* 13: first for null */
    KeyHandle (*keyBefore)(EnvelopeHandle envelope, KeyHandle key); /* 14 */
    int32_t (*writeKeyParam)(EnvelopeHandle envelope, KeyHandle key, int32_t param,
                             const void* value); /* 15 */
    int32_t (*readKeyParam)(EnvelopeHandle envelope, KeyHandle key, int32_t param,
                            void* value); /* 16 */
    ReservedFunction reserved17[2];       /* 17-18 */
    int32_t (*readEnvelopeProperty)(EnvelopeHandle envelope, ChannelGroupHandle group,
                                    int32_t property, int32_t* value); /* 19 */
} HostEnvelopes;

/* ---- "LW Object Info 4" and "LW Bone Info 3" ------------------------------------------ */

typedef struct HostObjects {
    const char* (*objectAltName)(ItemId object);  /* 0 */
    int32_t (*objectNameSelector)(ItemId object); /* 1: 0 means compare alternate names */
} HostObjects;

typedef struct HostBones {
    ReservedFunction reserved0; /* 0 */
    /* 1: the bone's initial position (code 1) or rotation (code 5) into v[3]. */
    void (*boneInitialVector)(ItemId bone, int32_t transformCode, double* v);
} HostBones;

/* ---- "LWPanelServices" ---------------------------------------------------------------- */

/* The typed value passed to a control's get and set. */
enum ValueType {
    ValueTypePointer = 0, /* functions and user-data pointers, at byte 8 */
    ValueTypeText = 1,
    ValueTypeInteger = 2,
    ValueTypeFloat = 3
};

typedef struct ValueRecord {
    int32_t type;      /* 0 */
    int32_t integer;   /* 4: type 2 */
    union {            /* 8 */
        double number; /* type 3 */
        char* text;    /* type 1: the text buffer */
        void* pointer; /* type 0: a function or user-data pointer */
    } at8;
    int32_t bufferSize; /* 16: type 1, size of the text buffer in bytes */
    int32_t reserved20; /* 20 */
} ValueRecord;

typedef struct ControlRecord ControlRecord;
struct ControlRecord {
    void (*draw)(ControlRecord* control, int32_t mode);                   /* 0 */
    void (*get)(ControlRecord* control, int32_t tag, ValueRecord* value); /* 1 */
    void (*set)(ControlRecord* control, int32_t tag, ValueRecord* value); /* 2 */
};

/* What the module hands to addControl: the control type and its type-specific fields.
 * Edit fields use width (characters); popups width and items; buttons and borders width and
 * height (pixels); text labels items (an empty list). */
typedef struct ControlDescriptor {
    int32_t type;             /* 0 */
    int32_t width;            /* 4 */
    int32_t height;           /* 8 */
    int32_t reserved12;       /* 12 */
    const char* const* items; /* 16: null-terminated list, or null */
} ControlDescriptor;

enum ControlType {
    ControlTypeEdit = 1,
    ControlTypeAngle = 3,
    ControlTypeDistance = 4,
    ControlTypeBool = 8,
    ControlTypePopup = 9,
    ControlTypeText = 12,
    ControlTypeArea = 19
};

enum DrawMode { DrawNormal = 1, DrawGhosted = 2 };

enum ControlTag {
    ControlTagLeft = 0,
    ControlTagTop = 1,
    ControlTagWidth = 2,
    ControlTagValue = 4,
    ControlTagFlags = 12,
    ControlTagEventFunction = 14,
    ControlTagEventData = 16,
    ControlTagFocus = 21
};

/* Bit of ControlTagFlags set while the control is ghosted (drawn disabled). */
#define FENNRAKE_CONTROL_GHOSTED 0x100

enum PanelTag {
    PanelTagLeft = 0,
    PanelTagTop = 1,
    PanelTagWidth = 2,
    PanelTagHeight = 3,
    PanelTagOpenFunction = 9,
    PanelTagUserData = 12,
    PanelTagKeyFunction = 13,
    PanelTagMouseFunction = 15,
    PanelTagModifiers = 22
};

/* Modifier-state bit of PanelTagModifiers that enlarges frame steps. */
#define FENNRAKE_MODIFIER_STEP 2
/* Flags of the modal run. */
#define FENNRAKE_PANEL_RUN_FLAGS 11
/* Mouse event code of the button that opens context menus. */
#define FENNRAKE_MOUSE_MENU_EVENT 224

typedef void (*PanelOpenFunction)(PanelHandle panel, void* userData);
typedef int32_t (*PanelKeyFunction)(PanelHandle panel, void* userData, int32_t key, int32_t unused);
typedef void (*PanelMouseFunction)(PanelHandle panel, void* userData, int32_t event, int32_t x,
                                   int32_t y);
typedef void (*ControlEventFunction)(ControlRecord* control, void* userData);

typedef struct PanelServices {
    PanelHandle (*createPanel)(const char* title, void* reserved); /* 0 */
    void (*destroyPanel)(PanelHandle panel);                       /* 1 */
    /* 2: returns 0 when the user cancelled, non-zero when confirmed. */
    int32_t (*runModal)(PanelHandle panel, int32_t flags);
    ReservedFunction reserved3[2];                                          /* 3-4 */
    void (*closePanel)(PanelHandle panel);                                  /* 5 */
    void (*getPanelAttribute)(PanelHandle panel, int32_t tag, void* value); /* 6 */
    void (*setPanelAttribute)(PanelHandle panel, int32_t tag, void* value); /* 7 */
    ControlRecord* (*addControl)(PanelHandle panel, const char* kind,
                                 const ControlDescriptor* descriptor, const char* label); /* 8 */
    ReservedFunction reserved9[2];                                                        /* 9-10 */
    void* userData;            /* 88: set by the module before adding controls */
    GlobalLookup globalLookup; /* 96 */
} PanelServices;

/* ---- "ContextMenuServices" ------------------------------------------------------------ */

typedef struct MenuDescriptor {
    int32_t style;                                      /* 0: 18 */
    int32_t width;                                      /* 4: 145 */
    int32_t (*count)(void* userData);                   /* 8 */
    const char* (*name)(void* userData, int32_t index); /* 16: null past the end */
} MenuDescriptor;

typedef struct ContextMenuServices {
    MenuHandle (*createMenu)(const MenuDescriptor* descriptor, void* userData); /* 0 */
    /* 1: shows the menu over the panel; the chosen index, or -1 when none was chosen. */
    int32_t (*deployMenu)(MenuHandle menu, PanelHandle panel, int32_t item);
    void (*destroyMenu)(MenuHandle menu); /* 2 */
} ContextMenuServices;

/* ---- Service names ------------------------------------------------------------------- */

#define FENNRAKE_SERVICE_MESSAGES "Info Messages 2"
#define FENNRAKE_SERVICE_ENVELOPES "Animation Envelopes"
#define FENNRAKE_SERVICE_CHANNELS "Channel Info 2"
#define FENNRAKE_SERVICE_ITEMS "LW Item Info 3"
#define FENNRAKE_SERVICE_INTERFACE "LW Interface Info 3"
#define FENNRAKE_SERVICE_OBJECTS "LW Object Info 4"
#define FENNRAKE_SERVICE_SCENE "LW Scene Info 3"
#define FENNRAKE_SERVICE_BONES "LW Bone Info 3"
#define FENNRAKE_SERVICE_PRODUCT "Product Info"
#define FENNRAKE_SERVICE_PANELS "LWPanelServices"
#define FENNRAKE_SERVICE_MENUS "ContextMenuServices"

#ifdef __cplusplus
} /* extern "C" */

/* ---- Layout checks -------------------------------------------------------------------- */

static_assert(sizeof(void*) == 8, "the host contract is defined for 64-bit hosts only");
static_assert(sizeof(double) == 8, "doubles must be IEEE binary64");

static_assert(sizeof(ServerTag) == 16 && offsetof(ServerTag, code) == 8);
static_assert(sizeof(ServerRecord) == 32 && offsetof(ServerRecord, serverName) == 8 &&
              offsetof(ServerRecord, activate) == 16 && offsetof(ServerRecord, tags) == 24);
static_assert(sizeof(ModuleDescriptor) == 40 &&
              offsetof(ModuleDescriptor, descriptorVersion) == 4 &&
              offsetof(ModuleDescriptor, machineCode) == 8 &&
              offsetof(ModuleDescriptor, startup) == 16 &&
              offsetof(ModuleDescriptor, shutdown) == 24 &&
              offsetof(ModuleDescriptor, servers) == 32);

static_assert(offsetof(CommandRecord, hostData) == 16 && offsetof(CommandRecord, runCommand) == 40);

static_assert(offsetof(HostMessages, showNotice) == 0 && offsetof(HostMessages, showError) == 8 &&
              offsetof(HostMessages, showWarning) == 16);

static_assert(offsetof(HostInterfaceState, currentTime) == 0 &&
              offsetof(HostInterfaceState, selectedItems) == 8 &&
              offsetof(HostInterfaceState, previewFirstFrame) == 24 &&
              offsetof(HostInterfaceState, previewLastFrame) == 28 &&
              offsetof(HostInterfaceState, dynamicUpdate) == 36);
static_assert(offsetof(HostSceneState, frameRate) == 48);

static_assert(offsetof(HostItems, firstItemOfKind) == 0 * 8 &&
              offsetof(HostItems, itemAfter) == 1 * 8 && offsetof(HostItems, itemName) == 8 * 8 &&
              offsetof(HostItems, readItemLimits) == 10 * 8 &&
              offsetof(HostItems, itemChannelGroup) == 13 * 8 &&
              offsetof(HostItems, itemLockedAxes) == 21 * 8);
static_assert(offsetof(HostChannels, channelAfter) == 1 * 8 &&
              offsetof(HostChannels, channelValueAt) == 7 * 8 &&
              offsetof(HostChannels, envelopeOfChannel) == 8 * 8);
static_assert(offsetof(HostEnvelopes, envelopeValueAt) == 7 * 8 &&
              offsetof(HostEnvelopes, addKey) == 10 * 8 &&
              offsetof(HostEnvelopes, removeKey) == 11 * 8 &&
              offsetof(HostEnvelopes, keyAtTime) == 12 * 8 &&
              offsetof(HostEnvelopes, keyAfter) == 13 * 8 &&
              offsetof(HostEnvelopes, keyBefore) == 14 * 8 &&
              offsetof(HostEnvelopes, writeKeyParam) == 15 * 8 &&
              offsetof(HostEnvelopes, readKeyParam) == 16 * 8 &&
              offsetof(HostEnvelopes, readEnvelopeProperty) == 19 * 8);
static_assert(offsetof(HostObjects, objectAltName) == 0 &&
              offsetof(HostObjects, objectNameSelector) == 8);
static_assert(offsetof(HostBones, boneInitialVector) == 1 * 8);

static_assert(sizeof(ValueRecord) == 24 && offsetof(ValueRecord, integer) == 4 &&
              offsetof(ValueRecord, at8) == 8 && offsetof(ValueRecord, bufferSize) == 16);
static_assert(offsetof(ControlRecord, draw) == 0 && offsetof(ControlRecord, get) == 8 &&
              offsetof(ControlRecord, set) == 16);
static_assert(sizeof(ControlDescriptor) == 24 && offsetof(ControlDescriptor, width) == 4 &&
              offsetof(ControlDescriptor, height) == 8 && offsetof(ControlDescriptor, items) == 16);
static_assert(offsetof(PanelServices, createPanel) == 0 &&
              offsetof(PanelServices, destroyPanel) == 8 &&
              offsetof(PanelServices, runModal) == 16 &&
              offsetof(PanelServices, closePanel) == 5 * 8 &&
              offsetof(PanelServices, getPanelAttribute) == 6 * 8 &&
              offsetof(PanelServices, setPanelAttribute) == 7 * 8 &&
              offsetof(PanelServices, addControl) == 8 * 8 &&
              offsetof(PanelServices, userData) == 88 &&
              offsetof(PanelServices, globalLookup) == 96);
static_assert(sizeof(MenuDescriptor) == 24 && offsetof(MenuDescriptor, width) == 4 &&
              offsetof(MenuDescriptor, count) == 8 && offsetof(MenuDescriptor, name) == 16);
static_assert(offsetof(ContextMenuServices, createMenu) == 0 &&
              offsetof(ContextMenuServices, deployMenu) == 8 &&
              offsetof(ContextMenuServices, destroyMenu) == 16);
#endif /* __cplusplus */

#endif /* FENNRAKE_HOST_CONTRACT_H */
