/* The WinTab 1.x tablet interface: its records, constants and the
   signatures of its 37 entry points, as a driver library exports them and
   as a program calls them. Written from the interface's public definition;
   all records are packed 32-bit fields in the standard order. */
#ifndef VORLIX_WINTAB_H
#define VORLIX_WINTAB_H

#include "WinApi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t HMGR;
typedef uint32_t HWTHOOK;
typedef uint32_t WTPKT;
/* The high half is the whole part and the low half the fraction: 0x00010000 is 1 and 0x00018000 is
   1.5. */
typedef uint32_t FIX32; /* 16.16 fixed point */

/* Information categories (WTInfoA) */
#define WTI_INTERFACE 1
#define WTI_STATUS 2
/* Asked for with index 0, this category fills a complete LOGCONTEXTA; TQorxWinTab starts from that
   record and then changes the fields it needs. */
#define WTI_DEFCONTEXT 3
#define WTI_DEFSYSCTX 4
#define WTI_DDCTXS 400
#define WTI_DSCTXS 500
/* A base to which a device number is added: 100 is the first device, 101 the second. TQorxWinTab
   passes the bare base here and for cursors and extensions, so it asks about number 0 of each. */
#define WTI_DEVICES 100
#define WTI_CURSORS 200
#define WTI_EXTENSIONS 300

/* WTI_INTERFACE */
#define IFC_WINTABID 1
#define IFC_SPECVERSION 2
#define IFC_IMPLVERSION 3
#define IFC_NDEVICES 4
#define IFC_NCURSORS 5
#define IFC_NCONTEXTS 6
#define IFC_CTXOPTIONS 7
#define IFC_CTXSAVESIZE 8
#define IFC_NEXTENSIONS 9
#define IFC_NMANAGERS 10

/* WTI_STATUS */
#define STA_CONTEXTS 1
#define STA_SYSCTXS 2
#define STA_PKTRATE 3
#define STA_PKTDATA 4
#define STA_MANAGERS 5
#define STA_SYSTEM 6
#define STA_BUTTONUSE 7
#define STA_SYSBTNUSE 8

/* WTI_DEVICES + n */
#define DVC_NAME 1
#define DVC_HARDWARE 2
#define DVC_NCSRTYPES 3
#define DVC_FIRSTCSR 4
#define DVC_PKTRATE 5
#define DVC_PKTDATA 6
#define DVC_PKTMODE 7
#define DVC_CSRDATA 8
#define DVC_XMARGIN 9
#define DVC_YMARGIN 10
#define DVC_ZMARGIN 11
#define DVC_X 12
#define DVC_Y 13
#define DVC_Z 14
/* Answered with an AXIS record rather than a number, so the caller needs a 16-byte buffer, as
   GetPressureAxis arranges. */
#define DVC_NPRESSURE 15
#define DVC_TPRESSURE 16
#define DVC_ORIENTATION 17
#define DVC_ROTATION 18
#define DVC_PNPID 19

/* WTI_CURSORS + n */
#define CSR_NAME 1
#define CSR_ACTIVE 2
#define CSR_PKTDATA 3
#define CSR_BUTTONS 4
#define CSR_BUTTONBITS 5
#define CSR_BTNNAMES 6
#define CSR_BUTTONMAP 7
#define CSR_SYSBTNMAP 8
#define CSR_NPBUTTON 9
#define CSR_NPBTNMARKS 10
#define CSR_NPRESPONSE 11
#define CSR_TPBUTTON 12
#define CSR_TPBTNMARKS 13
#define CSR_TPRESPONSE 14
#define CSR_PHYSID 15
#define CSR_MODE 16
#define CSR_MINPKTDATA 17
#define CSR_MINBUTTONS 18
#define CSR_CAPABILITIES 19
#define CSR_TYPE 20

/* WTI_EXTENSIONS + n */
#define EXT_NAME 1
#define EXT_TAG 2
#define EXT_MASK 3
#define EXT_SIZE 4
#define EXT_AXES 5
#define EXT_DEFAULT 6
#define EXT_DEFCONTEXT 7
#define EXT_DEFSYSCTX 8
#define EXT_CURSORS 9

/* Context options (lcOptions) */
#define CXO_SYSTEM 0x0001
#define CXO_PEN 0x0002
/* Packet messages are posted to the window when this option is set; without it a program has to
   poll the queue. */
#define CXO_MESSAGES 0x0004
#define CXO_CSRMESSAGES 0x0008
#define CXO_MGNINSIDE 0x4000
#define CXO_MARGIN 0x8000

/* Context status (lcStatus) */
#define CXS_DISABLED 0x0001
#define CXS_OBSCURED 0x0002
#define CXS_ONTOP 0x0004

/* Context locks (lcLocks) */
#define CXL_INSIZE 0x0001
#define CXL_INASPECT 0x0002
#define CXL_SENSITIVITY 0x0004
#define CXL_MARGIN 0x0008
#define CXL_SYSOUT 0x0010

/* Packet data items (lcPktData, lcPktMode, lcMoveMask), in packet order */
#define PK_CONTEXT 0x0001
/* The bits fix the layout: chosen items follow one another from the lowest bit up, and an item
   left out takes no room. The fields of TTabletPacket correspond to 0x3DE3, which skips time,
   changed, serial number and Z, so the cursor comes straight after the status, at offset 8. */
#define PK_STATUS 0x0002
#define PK_TIME 0x0004
#define PK_CHANGED 0x0008
#define PK_SERIAL_NUMBER 0x0010
#define PK_CURSOR 0x0020
#define PK_BUTTONS 0x0040
#define PK_X 0x0080
#define PK_Y 0x0100
#define PK_Z 0x0200
#define PK_NORMAL_PRESSURE 0x0400
#define PK_TANGENT_PRESSURE 0x0800
/* Takes three 32-bit words in a packet instead of one, as does the rotation: eight single words
   make 32 bytes, and two records of 12 bring TTabletPacket to 56. */
#define PK_ORIENTATION 0x1000
#define PK_ROTATION 0x2000

/* Packet status (pkStatus) */
#define TPS_PROXIMITY 0x0001
#define TPS_QUEUE_ERR 0x0002
#define TPS_MARGIN 0x0004
#define TPS_GRAB 0x0008
#define TPS_INVERT 0x0010

/* Relative button changes (pkButtons high word) */
#define TBN_NONE 0
#define TBN_UP 1
#define TBN_DOWN 2

/* Axis units */
#define TU_NONE 0
#define TU_INCHES 1
#define TU_CENTIMETERS 2
#define TU_CIRCLE 3

/* Messages, numbered from a context's lcMsgBase */
#define WT_DEFBASE 0x7FF0
/* Sixteen numbers are set aside from the base: with WT_DEFBASE they run from 0x7FF0 to 0x7FFF,
   just below WM_APP at 0x8000. */
#define WT_MAXOFFSET 0xF
#define WT_PACKET(b) ((b) + 0)
#define WT_CTXOPEN(b) ((b) + 1)
#define WT_CTXCLOSE(b) ((b) + 2)
#define WT_CTXUPDATE(b) ((b) + 3)
#define WT_CTXOVERLAP(b) ((b) + 4)
#define WT_PROXIMITY(b) ((b) + 5)
#define WT_INFOCHANGE(b) ((b) + 6)
#define WT_CSRCHANGE(b) ((b) + 7)

#define LCNAMELEN 40

typedef struct tagAXIS {
  LONG axMin;
  LONG axMax;
  UINT axUnits;
  FIX32 axResolution;
} AXIS;

typedef struct tagORIENTATION {
  int32_t orAzimuth;
  int32_t orAltitude;
  int32_t orTwist;
} ORIENTATION;

typedef struct tagROTATION {
  int32_t roPitch;
  int32_t roRoll;
  int32_t roYaw;
} ROTATION;

/* A driver fills or reads this record through a bare pointer with no length, so the order and
   widths must stay as they are. The 40-byte name and 33 fields of 4 bytes give 172. */
typedef struct tagLOGCONTEXTA {
  char lcName[LCNAMELEN];
  UINT lcOptions;
  UINT lcStatus;
  UINT lcLocks;
  /* Added to the WT_ offsets to number the context's messages; the receiving window procedure has
     to subtract the same base. */
  UINT lcMsgBase;
  UINT lcDevice;
  UINT lcPktRate;
  WTPKT lcPktData;
  WTPKT lcPktMode;
  WTPKT lcMoveMask;
  DWORD lcBtnDnMask;
  DWORD lcBtnUpMask;
  LONG lcInOrgX;
  LONG lcInOrgY;
  LONG lcInOrgZ;
  LONG lcInExtX;
  LONG lcInExtY;
  LONG lcInExtZ;
  LONG lcOutOrgX;
  LONG lcOutOrgY;
  LONG lcOutOrgZ;
  LONG lcOutExtX;
  LONG lcOutExtY;
  LONG lcOutExtZ;
  FIX32 lcSensX;
  FIX32 lcSensY;
  FIX32 lcSensZ;
  BOOL lcSysMode;
  int32_t lcSysOrgX;
  int32_t lcSysOrgY;
  int32_t lcSysExtX;
  int32_t lcSysExtY;
  FIX32 lcSysSensX;
  FIX32 lcSysSensY;
} LOGCONTEXTA;

/* Entry points, by their exported names */
typedef BOOL (*WTENUMPROC)(HCTX ctx, LPARAM param);
/* Returns the number of bytes the item takes. With a null output it writes nothing, which lets a
   caller size a buffer first and fetch the item in a second call. */
typedef UINT (*WTInfoA_t)(UINT category, UINT index, LPVOID output);
typedef HCTX (*WTOpenA_t)(HWND hwnd, LOGCONTEXTA* context, BOOL enable);
typedef BOOL (*WTClose_t)(HCTX ctx);
typedef int (*WTPacketsGet_t)(HCTX ctx, int maxPackets, LPVOID packets);
/* Fetching a packet by serial number also drops it and the older ones from the context's queue;
   the call fails when the serial is no longer there. */
typedef BOOL (*WTPacket_t)(HCTX ctx, UINT serial, LPVOID packet);
typedef BOOL (*WTEnable_t)(HCTX ctx, BOOL enable);
typedef BOOL (*WTOverlap_t)(HCTX ctx, BOOL toTop);
typedef BOOL (*WTConfig_t)(HCTX ctx, HWND hwnd);
typedef BOOL (*WTGetA_t)(HCTX ctx, LOGCONTEXTA* context);
typedef BOOL (*WTSetA_t)(HCTX ctx, LOGCONTEXTA* context);
typedef BOOL (*WTExtGet_t)(HCTX ctx, UINT ext, LPVOID data);
typedef BOOL (*WTExtSet_t)(HCTX ctx, UINT ext, LPVOID data);
typedef BOOL (*WTSave_t)(HCTX ctx, LPVOID saveInfo);
typedef HCTX (*WTRestore_t)(HWND hwnd, LPVOID saveInfo, BOOL enable);
/* Like WTPacketsGet, but the packets stay in the queue. */
typedef int (*WTPacketsPeek_t)(HCTX ctx, int maxPackets, LPVOID packets);
typedef int (*WTDataGet_t)(HCTX ctx, UINT begin, UINT end, int maxPackets, LPVOID packets, int* count);
typedef int (*WTDataPeek_t)(HCTX ctx, UINT begin, UINT end, int maxPackets, LPVOID packets, int* count);
typedef BOOL (*WTQueuePacketsEx_t)(HCTX ctx, UINT* oldest, UINT* newest);
typedef int (*WTQueueSizeGet_t)(HCTX ctx);
typedef BOOL (*WTQueueSizeSet_t)(HCTX ctx, int packets);
typedef HMGR (*WTMgrOpen_t)(HWND hwnd, UINT msgBase);
typedef BOOL (*WTMgrClose_t)(HMGR mgr);
typedef BOOL (*WTMgrContextEnum_t)(HMGR mgr, WTENUMPROC proc, LPARAM param);
typedef HWND (*WTMgrContextOwner_t)(HMGR mgr, HCTX ctx);
typedef HCTX (*WTMgrDefContext_t)(HMGR mgr, BOOL system);
typedef HCTX (*WTMgrDefContextEx_t)(HMGR mgr, UINT device, BOOL system);
typedef UINT (*WTMgrDeviceConfig_t)(HMGR mgr, UINT device, HWND hwnd);
typedef BOOL (*WTMgrConfigReplaceExA_t)(HMGR mgr, BOOL install, char* module, char* proc);
typedef HWTHOOK (*WTMgrPacketHookExA_t)(HMGR mgr, int type, char* module, char* proc);
typedef BOOL (*WTMgrPacketUnHook_t)(HWTHOOK hook);
typedef LRESULT (*WTMgrPacketHookNext_t)(HWTHOOK hook, int code, WPARAM wParam, LPARAM lParam);
typedef BOOL (*WTMgrExt_t)(HMGR mgr, UINT ext, LPVOID data);
typedef BOOL (*WTMgrCsrEnable_t)(HMGR mgr, UINT cursor, BOOL enable);
typedef BOOL (*WTMgrCsrButtonMap_t)(HMGR mgr, UINT cursor, unsigned char* logical, unsigned char* system);
typedef BOOL (*WTMgrCsrPressureBtnMarksEx_t)(HMGR mgr, UINT cursor, UINT* normal, UINT* tangent);
typedef BOOL (*WTMgrCsrPressureResponse_t)(HMGR mgr, UINT cursor, UINT* normal, UINT* tangent);
typedef BOOL (*WTMgrCsrExt_t)(HMGR mgr, UINT cursor, UINT ext, LPVOID data);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(AXIS) == 16, "AXIS is 16 bytes");
static_assert(sizeof(LOGCONTEXTA) == 172, "LOGCONTEXTA is 172 bytes");
#endif

#endif
