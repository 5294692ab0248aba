/* How one remote call is bound: the record that CMCALL takes from the program or fills
 * from a linkage table, and hands to the protocol driver and the conversion driver.
 * Fields follow each other directly (333 bytes); driver modules outside this system read
 * it in exactly this layout. Character fields are NUL-terminated when shorter than their
 * width. */
#ifndef QEL40API_LINKAGE_H
#define QEL40API_LINKAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Communication types (LinkageEntry.Protocol). */
enum {
    QEL_COMTYPE_NONE = 0,
    QEL_COMTYPE_KW = 1,
    QEL_COMTYPE_APPC = 4,
    QEL_COMTYPE_ZOLT = 8,
    QEL_COMTYPE_CAMIDR = 9,
    QEL_COMTYPE_NEX = 10,
    QEL_COMTYPE_APPCYRD = 11,
    QEL_COMTYPE_DCE = 13,
    QEL_COMTYPE_DCESECURE = 14,
    QEL_COMTYPE_DRAVLEN = 15,
    QEL_COMTYPE_DCEYRD = 16,
    QEL_COMTYPE_DCEZOLT = 17,
    QEL_COMTYPE_DCEOQ = 18,
    QEL_COMTYPE_TCPIP = 19,
    QEL_COMTYPE_LU2 = 20,
    QEL_COMTYPE_NPIPE = 21,
    QEL_COMTYPE_IPC = 22,
    QEL_COMTYPE_DIRECT = 23,
    QEL_COMTYPE_WUPT = 24
};

/* Remote application types (LinkageEntry.AppType). */
enum { QEL_APPTYPE_GENERATED = 0, QEL_APPTYPE_OTHER = 1, QEL_APPTYPE_TEST_FACILITY = 2 };

/* Unit-of-work control (LinkageEntry.LuwType). */
enum { QEL_LUW_CLIENT = 0, QEL_LUW_SERVER = 1 };

/* Parameter forms (LinkageEntry.Parmform). */
enum { QEL_PARMFORM_POINTERS = 0, QEL_PARMFORM_DATA = 1, QEL_PARMFORM_MONITOR = 3 };

#pragma pack(push, 1)
typedef struct LinkageEntry {
    char recordTag[4];         /* "COD" when filled from a linkage table */
    int32_t version;           /* layout version 1, 2 or 3, set by the caller */
    int32_t Protocol;          /* communication type; 0 none */
    int32_t LuwType;           /* 0 client, 1 server */
    int32_t AppType;           /* 0 generated, 1 other, 2 test facility */
    int32_t Parmform;          /* 0 pointers, 1 data, 3 transaction monitor */
    char ConversionTable[9];   /* at most 8 characters */
    char Location[20];         /* where the server runs */
    char ServerId[20];         /* transaction, service or program on the server */
    char LinkageTableName[80]; /* generation linkage table file, set by the caller */
    char Library[20];          /* library or module of the called program */
    char ExtName[40];          /* external name of the called program */
    char driverData1[20];      /* version 2 and higher: passed to the driver unread */
    char driverData2[20];      /* version 2 and higher: passed to the driver unread */
    char providerURL[80];      /* version 3: provider address */
} LinkageEntry;
#pragma pack(pop)

#ifdef __cplusplus
}
#include <cstddef>
static_assert(sizeof(LinkageEntry) == 333);
static_assert(offsetof(LinkageEntry, version) == 4);
static_assert(offsetof(LinkageEntry, Protocol) == 8);
static_assert(offsetof(LinkageEntry, LuwType) == 12);
static_assert(offsetof(LinkageEntry, AppType) == 16);
static_assert(offsetof(LinkageEntry, Parmform) == 20);
static_assert(offsetof(LinkageEntry, ConversionTable) == 24);
static_assert(offsetof(LinkageEntry, Location) == 33);
static_assert(offsetof(LinkageEntry, ServerId) == 53);
static_assert(offsetof(LinkageEntry, LinkageTableName) == 73);
static_assert(offsetof(LinkageEntry, Library) == 153);
static_assert(offsetof(LinkageEntry, ExtName) == 173);
static_assert(offsetof(LinkageEntry, driverData1) == 213);
static_assert(offsetof(LinkageEntry, driverData2) == 233);
static_assert(offsetof(LinkageEntry, providerURL) == 253);
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#include <stddef.h>
_Static_assert(sizeof(LinkageEntry) == 333, "LinkageEntry is 333 bytes");
_Static_assert(offsetof(LinkageEntry, providerURL) == 253, "LinkageEntry layout");
#endif

#endif
