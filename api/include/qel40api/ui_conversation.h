/* The user-interface conversation over TCP/IP: CMConverseUI sends a user-interface record
 * to the gateway on the connected socket the record names and, when the record asks for
 * it, waits for the gateway to connect back with the answered record. Include
 * <qel40api.h>, which includes this header. */
#ifndef QEL40API_UI_CONVERSATION_H
#define QEL40API_UI_CONVERSATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Offsets of the fields of a user-interface record the library reads or writes. The record
 * is sent as it lies in memory; integers are little-endian. */
enum {
    QEL_UI_HEADER_LENGTH = 0,  /* int32 H, counting these four bytes */
    QEL_UI_DATA_LENGTH = 12,   /* int32 D; the data follows the header, at offset H */
    QEL_UI_LISTEN_FLAG = 20,   /* 8 bits: non-zero when the gateway is to connect back */
    QEL_UI_PORT_TEXT = 30,     /* 8 characters: the listening port, "%8hu" */
    QEL_UI_LOCAL_ADDRESS = 68, /* 4 x int16: the local IPv4 address, in written order */
    QEL_UI_PORT = 76,          /* int16: the listening port */
    QEL_UI_SECURITY_KEY = 78,  /* 32 bits: the key the gateway must send back */
    QEL_UI_SOCKET = 92,        /* int32: the connection to the gateway */
    QEL_UI_MIN_RECORD = 96     /* the fields above fit in this many bytes */
};

/* What the gateway sends first when it connects back: the tag, then the 4 key bytes. */
#define QEL_UI_HEADER_TAG "QELTCPUI\x02"
enum { QEL_UI_HEADER_TAG_LENGTH = 9, QEL_UI_MAX_MESSAGE = 32767 };

/* One exchange with the gateway. `record` is heap storage from malloc (a short reply
 * releases it). Result: 0 success; 7830, 7845 or 7846 when the listening socket cannot be
 * set up; 4 for every other failure (the reason, if any, is in the trace). */
QEL_API int32_t CMConverseUI(void* record);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QEL40API_UI_CONVERSATION_H */
