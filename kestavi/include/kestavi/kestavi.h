/*
 * Kestavi: the reader link library.
 *
 * One link per process: every export works on the serial port or TCP data socket that the last
 * successful connect opened; there is no handle argument. Records are allocated by the caller; the
 * library fills their output fields during the call and keeps no pointer afterwards (the notify
 * callback is the one exception).
 *
 * Threads: the caller serialises the exports, with one exception: while one thread is inside an
 * inventory export, another thread may call the matching stop export to end it. The notify callback
 * runs on one of these threads (see as3992Tcp_SetNotifyCallBack):
 *   - the library's accept thread: a reader connected to the service;
 *   - the library's heartbeat thread: the heartbeat found the link lost;
 *   - the thread inside a TCP export (a command, or as3992Tcp_connect when it fails): that export
 *     found the link lost or could not connect.
 */
#ifndef KESTAVI_KESTAVI_H
#define KESTAVI_KESTAVI_H

#include <stdint.h>

#if defined(__GNUC__)
#define KESTAVI_API __attribute__((visibility("default")))
#else
#define KESTAVI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Connection parameters in, reader identity out. The library copies answer bytes without adding a
 * terminator: clear the record before a connect. */
typedef struct ReaderInfo {
    uint8_t portNumber; /* n of the n-th serial port, 1-based */
    uint32_t baudRate;
    char hardwareVersion[40];
    char softwareVersion[40];
    uint16_t serialNumber[20]; /* UTF-16LE, Indy readers only */
} ReaderInfo;

/* Dotted IPv4 text and port (low 16 bits used). */
typedef struct TcpEndpoint {
    const char* address;
    uint32_t port;
} TcpEndpoint;

/* Gen2 select; mask holds the tag's PC (2 bytes) followed by its EPC. */
typedef struct SelectParams {
    int32_t bank;
    int32_t bitPointer;
    int32_t maskLength; /* bits, PC included */
    uint8_t mask[64];
    int32_t target;
    int32_t action;
    int32_t truncate;
} SelectParams;

/* Reader settings for as3992_config / as3992Tcp_config. Config types: 0 frequency list,
 * 6 sensitivity, 7 RF power, 8 Gen2 settings, 9 reader mode. */
typedef struct ReaderConfig {
    uint8_t mode;
    uint32_t startFreq; /* kHz */
    uint32_t endFreq;   /* kHz */
    uint8_t rssiThreshold;
    uint32_t increment; /* kHz */
    uint8_t linkFreq;
    uint8_t coding;
    uint8_t session;
    uint8_t gen2Value4;
    uint8_t qBegin;
    uint8_t sensitivity;
    uint8_t rfPower;
    uint8_t errorCode; /* out, types 0 and 8: 1..5, see as3992_config */
} ReaderConfig;

/* One tag seen by an inventory, or the words of a read. Zero in every byte the library does not
 * fill; row and readCount belong to the caller. */
typedef struct TagReport {
    int32_t row;
    int32_t signal;    /* low byte used; 0 = none */
    int32_t frequency; /* AS3992 inventories: 24-bit value of the report */
    int16_t rssi;      /* Indy inventories: tenths of dB */
    uint8_t data[512]; /* PC word then EPC, or the words read, most significant byte first */
    uint8_t length;
    int32_t readCount;
} TagReport;

/* Called on the thread that runs the inventory export. The array is valid only during the call;
 * count is in the low 16 bits. The result is ignored. */
typedef int32_t (*InventoryCallback)(TagReport* reports, int32_t count);

typedef struct BankReport {
    uint8_t epcLength;
    uint8_t epc[515];
    int32_t bankLength;
    uint8_t bank[512];
} BankReport;

typedef struct TagRecordEntry {
    uint8_t data[20];
    uint8_t length; /* as the reader reported it; data holds at most 20 bytes */
} TagRecordEntry;

typedef struct TagRecordList {
    uint8_t count;
    TagRecordEntry entries[255];
} TagRecordList;

/* A TCP link event, cleared before it is filled. */
typedef struct NotifyInfo {
    int32_t linkMode;        /* 0 service, 1 client */
    int32_t serverConnected; /* 1 a reader connected to the service, 0 it was lost */
    int32_t clientConnected; /* 0 the client link was lost */
    char peerAddress[20];    /* dotted IPv4 text of the accepted reader */
    uint16_t peerPort;       /* host order */
} NotifyInfo;

typedef void (*NotifyCallback)(NotifyInfo info);

/* ---------------------------------------------------------------------------------------------
 * Serial AS3992 family.
 *
 * Read and write return an access result in the low 8 bits (both links). A read of more than 127
 * words or a write of more than 121 words cannot be framed: nothing is sent and the result is 0xFF.
 *   read:  0 ok, 0xFF no answer, 0xFE checksum, or an answer not laid out as a read answer
 *          (start byte 0x02, command byte 0x0A, length byte counting the bytes received, word
 *          count filling the frame), 0xFD status 0x0A, 0xFC status 0xFF,
 *          0xFB status 0x84 (locked), 0xFA status 0x09 (select)
 *   write: 0 ok (status 0x00, 0x04, 0x83), 0xFF no words / short answer / other status,
 *          0xFE checksum, 0xFD status 0xFF, 0xFC status 0x09, 0xFB status 0x01 (password)
 * Lock: 0 ok, -1 answer not 6 bytes, -2 checksum, -3 other status, -4 status 0x84, -5 status 0x02.
 * Kill: 0 ok, -1 answer not 6 bytes, -2 checksum, -3 non-zero status.
 * ------------------------------------------------------------------------------------------- */

/* Opens serial port `port` (KESTAVI_COM<port> when set, else the port-th serial device) raw 8N1 at
 * `baud`, stores the descriptor in *handleOut and makes it the library's port. 1 open, 0 failure
 * ("CreateFile feiled" on standard output when the device cannot be opened). */
KESTAVI_API int32_t RFID_RadioOpen(int32_t port, int32_t baud, intptr_t* handleOut,
                                   int32_t ignored);
/* Opens the port, sends the stop-inventory frame and drops what the reader sends until a report
 * header read finds the line silent (about 90 ms; at most about 1 s), so that a reader an earlier
 * session left streaming answers the handshake; then reads both version texts. 1 connected; 0
 * with the port closed again when the reader does not answer the handshake. */
KESTAVI_API int32_t as3992_connect(ReaderInfo* info);
/* Closes the port. 1 closed, 0 no port was open. Every serial export fails without I/O after it. */
KESTAVI_API int32_t as3992_disConnect(void);
KESTAVI_API int32_t as3992_Reset(void);  /* 1 acknowledged, else 0 */
KESTAVI_API int32_t as3992_Reboot(void); /* 1 acknowledged, else 0 */
/* Applies one group of settings. 1 success, 0 failure; null record or unknown type sends nothing.
 */
KESTAVI_API int32_t as3992_config(ReaderConfig* config, int32_t type);
/* One inventory round: 0 when nothing arrived, else the parser's result. */
KESTAVI_API int32_t as3992_inventoryOnce(TagReport* scratch, InventoryCallback callback);
/* Continuous inventory: delivers reports until the reader falls silent, then returns 0. */
KESTAVI_API int32_t as3992_inventory(TagReport* scratch, InventoryCallback callback);
/* Sends the stop frame; may be called while another thread is inside as3992_inventory. Always 1,
 * whether or not the frame went out. */
KESTAVI_API int32_t as3992_stop_inventory(void);
/* Inventory returning one bank of one tag. 1 filled, 0 failure. The answer is collected until it
 * holds the length it announces, the reader falls silent, or 5 s have passed; it fails unless it
 * starts with 0x02, carries command byte 0x26, a length byte counting the bytes received, and
 * EPC and bank-data lengths that fill the frame exactly. */
KESTAVI_API int32_t as3992_callInventoryBank(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                                             BankReport* report);
/* Selects the tag whose EPC is in the mask. 1 accepted, 0 after the retries. */
KESTAVI_API int32_t as3992_select(SelectParams params);
/* The password is not sent: the reader reads in the state the select left. The answer is
 * collected until it holds the length it announces, the reader falls silent, or 3 s have passed,
 * however long the reader goes on sending. */
KESTAVI_API int32_t as3992_read(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                                uint32_t accessPassword, TagReport* out);
KESTAVI_API int32_t as3992_write(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                                 const uint16_t* words, uint32_t accessPassword);
/* action: 0 accessible, 1 always accessible, 2 secured accessible, 3 always not accessible.
 * area: 0 kill password, 1 access password, 2 EPC, 3 TID, 4 user memory. */
KESTAVI_API int32_t as3992_lock(int32_t action, int32_t area, uint32_t accessPassword);
KESTAVI_API int32_t as3992_kill(uint32_t killPassword);
/* -1 short answer, 0 no entries, else the length byte of the first entry. */
KESTAVI_API int32_t as3992_ReadTagRecord(TagRecordList* list);
/* The reader's status byte, or -1 when the answer is not 6 bytes. length at most 58. */
KESTAVI_API int32_t as3992_AddTagRecord(const uint8_t* data, uint8_t length);
KESTAVI_API int32_t as3992_DelTagRecord(const uint8_t* data, uint8_t length);
KESTAVI_API int32_t as3992_DelAllTagRecord(int32_t ignored1, int32_t ignored2);

/* ---------------------------------------------------------------------------------------------
 * TCP AS3992 family: the same frames over the data socket. While the link is down nothing is
 * sent and each export returns its link-down code: read 0xF9, write 0xFA, lock -6, kill -4,
 * inventories 0 after 100 ms, everything else 0.
 * ------------------------------------------------------------------------------------------- */

/* Connects as a client within 1.5 s and starts the 5 s heartbeat (one byte 0xA1). A running
 * service ends first. Then sends the stop-inventory frame and drops what the reader sends until no
 * report header arrives for 50 ms (at most about 1 s), so that a reader an earlier session left
 * streaming answers the commands that follow. 1 linked; 0 failure, after the notify callback heard
 * client connected 0 and an 800 ms pause. A link whose sent bytes stay unacknowledged for 15 s
 * (reader powered off, cable pulled) is lost: the next heartbeat or command finds it so and
 * notifies. */
KESTAVI_API int32_t as3992Tcp_connect(const TcpEndpoint* endpoint);
/* Ends whichever role runs: stops a service from accepting, closes the data socket, stops the
 * heartbeat, pauses 800 ms. Always 1; notifies nothing. */
KESTAVI_API int32_t as3992Tcp_disConnect(void);
/* Listens on a local address (backlog 5). Each reader that connects becomes the link, replacing
 * and closing an earlier one, and is notified with its address and port. An earlier service stops
 * first; a client link ends once listening has begun. 1 listening; 0 failure, which leaves a
 * client link as it was. While descriptors or memory run short, accepting pauses and goes on. */
KESTAVI_API int32_t as3992Tcp_StartService(const TcpEndpoint* endpoint);
/* Stops accepting (the port refuses connections once it returns), closes the data socket whatever
 * opened it, pauses 800 ms. 1 when a service was running, else 0 (a client session is no
 * service); notifies nothing. */
KESTAVI_API int32_t as3992Tcp_StopService(void);
/* Returns the callback just set; null switches notification off. The callback runs on the
 * library's accept or heartbeat thread, or on the thread whose export found the link lost or could
 * not connect (see the top of this file). Events arrive one at a time in the order the link
 * changed: a change waits until the callback has returned from the event before it. The callback
 * must not call the connect, disconnect or service exports and should not block: hand the event
 * to another thread. */
KESTAVI_API NotifyCallback as3992Tcp_SetNotifyCallBack(NotifyCallback callback);
/* Reads both version texts into 40-byte buffers. 1 both read, else 0. */
KESTAVI_API int32_t as3992Tcp_Getversion(char* hardwareVersion, char* softwareVersion);
KESTAVI_API int32_t as3992Tcp_Reset(void);
KESTAVI_API int32_t as3992Tcp_Reboot(void);
KESTAVI_API int32_t as3992Tcp_config(ReaderConfig* config, int32_t type);
/* Report entries are fixed: the PC and a 12-byte EPC, 14 bytes each. Both return 0 when no report
 * header arrives within 50 ms, -1 when the link broke; a round that got a report returns the
 * number of tags delivered. The continuous inventory runs until the reader falls silent. */
KESTAVI_API int32_t as3992Tcp_inventoryOnce(TagReport* scratch, InventoryCallback callback);
KESTAVI_API int32_t as3992Tcp_inventory(TagReport* scratch, InventoryCallback callback);
/* 1 sent; 0 when the link is down or the frame found no room to go out within 2 s. */
KESTAVI_API int32_t as3992Tcp_stop_inventory(void);
KESTAVI_API int32_t as3992Tcp_select(SelectParams params);
KESTAVI_API int32_t as3992Tcp_read(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                                   uint32_t accessPassword, TagReport* out);
KESTAVI_API int32_t as3992Tcp_write(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                                    const uint16_t* words, uint32_t accessPassword);
KESTAVI_API int32_t as3992Tcp_lock(int32_t action, int32_t area, uint32_t accessPassword);
KESTAVI_API int32_t as3992Tcp_kill(uint32_t killPassword);

/* ---------------------------------------------------------------------------------------------
 * Indy R2000 family, serial link only. Each command writes its registers and then handles the
 * packets the reader streams (tracing them on standard output) until a header read finds the line
 * silent, so every command export returns only once the reader has gone quiet. Read, write, lock
 * and kill return the last packet result in the low byte: 0 nothing delivered, 1 inventory
 * record, 2 tag access completed; a run that ends with its command-end packet returns 0 (what the
 * tag did is kept for indy_lastAccessResult). Records carry at most 255 data bytes; the rest of a
 * longer body is read and dropped. An inventory packet announcing 1023 or more tag bytes makes no
 * record and its body is not read.
 * ------------------------------------------------------------------------------------------- */

/* Opens the port, sends the abort packet and drops what the reader sends until a header read finds
 * the line silent (about 130 ms; at most about 1 s), so that a reader an earlier session left
 * running answers; then reads the serial number. 1 both, else 0 (the port then stays open). */
KESTAVI_API int32_t indy_connect(ReaderInfo* info);
KESTAVI_API int32_t indy_disConnnect(void); /* 1 if closed */
/* Aborts whatever the reader does and sets the select criterion from the bank, bit pointer, mask
 * length, the first 12 mask bytes, target, action and truncate. Always 1. */
KESTAVI_API int32_t indy_select(SelectParams params);
/* Delivers one record per inventory packet (count 1) on the calling thread; returns 0. */
KESTAVI_API int32_t indy_inventory(TagReport* scratch, InventoryCallback callback);
/* Fills out's data and length with the words read. */
KESTAVI_API int32_t indy_read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                              uint32_t accessPassword, TagReport* out);
/* words null with a non-zero count sends nothing and returns 0. */
KESTAVI_API int32_t indy_write(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                               const uint16_t* words, uint32_t accessPassword);
/* The lock register gets actionBits plus the low 24 maskBits shifted left by 10. */
KESTAVI_API int32_t indy_lock(uint32_t actionBits, uint32_t maskBits, uint32_t accessPassword);
KESTAVI_API int32_t indy_kill(uint32_t killPassword);
/* Fills a 40-byte buffer with the UTF-16LE serial number; the descriptor length, or 0. */
KESTAVI_API int32_t getSerialNumber(uint16_t* serialNumber);
/* Each 1 when all 8 bytes of its packet were handed to the serial port (they may still wait in its
 * output queue), 0 when none or only part of them were. indy_abort also ends an inventory another
 * thread runs. */
KESTAVI_API int32_t indy_cancel(void);
KESTAVI_API int32_t indy_reset(void);
KESTAVI_API int32_t indy_abort(void);

/* ---------------------------------------------------------------------------------------------
 * Additions beside the 48.
 * ------------------------------------------------------------------------------------------- */

/* Writes into device the path of the device that serial port `port` (1-based, as the connect
 * exports take it) resolves to now: KESTAVI_COM<port> when set and non-empty, else the port-th of
 * /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS* (each group in numeric order). The text is NUL-terminated
 * and cut to size - 1 bytes. 1 when that device exists, else 0 with device set to "". A port below
 * 1, a null device or a size below 1 return 0 and write nothing. Any thread may call it. */
KESTAVI_API int kestavi_serialPortDevice(int port, char* device, int size);

/* 1 once the device of the serial port the last connect opened is gone: a read or write on it
 * failed with EIO, ENXIO or ENODEV, the terminal hung up (an adapter pulled, the other side of a
 * pseudo-terminal closed), or its device node was removed or names another device. The call
 * itself looks at the port (its descriptor's hang-up or error, its node), without sending or
 * taking a byte, so an idle line's loss is found too. 0 otherwise. The next successful open
 * (as3992_connect, indy_connect, RFID_RadioOpen) sets it back to 0; a disconnect leaves it as it
 * is. While it is 1 the serial AS3992 exports send nothing and fail as a silent reader would, and
 * the serial inventory exports (as3992_inventory, as3992_inventoryOnce, indy_inventory) return 0
 * after a 100 ms pause, so that a caller that calls them back to back does not spin. Any thread may
 * call it. */
KESTAVI_API int kestavi_serialLinkLost(void);

/* What the tag did in the last tag access of the last indy_read, indy_write, indy_lock or
 * indy_kill (the command-end packet that closes every run says nothing about the tag). */
#define INDY_ACCESS_COMPLETED 0 /* the tag carried out the access */
#define INDY_ACCESS_TAG_ERROR 1 /* the tag answered with an error code (*tagErrorCode) */
#define INDY_ACCESS_CRC_ERROR 2 /* the tag's reply failed its CRC check (or never came whole) */
#define INDY_ACCESS_NO_TAG 3    /* no tag-access packet arrived: no tag answered, or no reader */

/* Returns one of the INDY_ACCESS_ values for the last of those commands (INDY_ACCESS_NO_TAG before
 * any). When tagErrorCode is not null it receives the tag's error code for INDY_ACCESS_TAG_ERROR,
 * else 0. Call it on the thread that ran the command, after the command returned. */
KESTAVI_API int32_t indy_lastAccessResult(int32_t* tagErrorCode);

/* A frequency plan (what config type 0 sends) that tells how far it has come and can be stopped
 * between two frequencies. The progress callback runs on the calling thread: first after the list
 * was cleared (done 0), then after each frequency sent (done 1 .. total), total being the number of
 * frequencies of the plan. A zero return stops the plan before its next frequency: the frequencies
 * sent stay set in the reader. context is handed to the callback as it was given; a null callback
 * sends the whole plan. Records, frames, errorCode and failures are those of config type 0. */
typedef int32_t (*PlanProgressCallback)(void* context, int32_t done, int32_t total);
/* The result of a plan its progress callback stopped; otherwise 1 or 0 as from config type 0. A
 * zero return after the last frequency stops nothing: the result is then 1. */
#define KESTAVI_PLAN_CANCELLED (-1)
KESTAVI_API int32_t as3992_configPlan(ReaderConfig* config, PlanProgressCallback progress,
                                      void* context);
KESTAVI_API int32_t as3992Tcp_configPlan(ReaderConfig* config, PlanProgressCallback progress,
                                         void* context);

#ifdef __cplusplus
}
#endif

#endif /* KESTAVI_KESTAVI_H */
