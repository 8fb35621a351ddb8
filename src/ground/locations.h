#pragma once
// Location numbers of the error report: one per place where a run can fail.
// A file's operations share its tens digit: base + operation.

namespace tarnvel::loc {

// Operations on a file, added to the file's base number.
inline constexpr int kOpen = 0;
inline constexpr int kRead = 1;
inline constexpr int kWrite = 2;
inline constexpr int kSeek = 3;
inline constexpr int kLength = 4;
inline constexpr int kClose = 5;
inline constexpr int kDelete = 6;
inline constexpr int kRename = 7;
inline constexpr int kCutBack = 8;
inline constexpr int kLine = 9;  // a line read past the end of the file

// Syncs of a file, added to its base number like the operations above but in
// a hundred of their own (every digit of a file's tens is taken): 340 is the
// inbound packet's data, 342 its directory.
inline constexpr int kSync = 300;           // the file's data to the disk
inline constexpr int kOpenDirectory = 301;  // its directory, to sync its entry
inline constexpr int kSyncDirectory = 302;  // the directory's entries to the disk
inline constexpr int kCloseDirectory = 303;
inline constexpr int kLock = 304;  // a lock taken on the file (flock, or fcntl's record lock)

// Files, by base number.
inline constexpr int kCounterFile = 10;
inline constexpr int kControlFile = 20;
inline constexpr int kActivityLog = 30;
inline constexpr int kInboundPacket = 40;
inline constexpr int kExportFile = 50;
inline constexpr int kUserList = 60;
inline constexpr int kRouteList = 70;
inline constexpr int kRejectFile = 80;
inline constexpr int kHoldPacket = 90;
inline constexpr int kImportFile = 100;
inline constexpr int kBulletinList = 110;
inline constexpr int kHoldFlowFile = 120;
inline constexpr int kListedPacket = 130;  // a packet or bundle the hold flow file names
inline constexpr int kJournal = 140;
inline constexpr int kMsgidKey = 150;
inline constexpr int kRunLock = 160;
inline constexpr int kBusyFlag = 170;    // the point's busy flag in the outbound, and its new copy
inline constexpr int kExportLock = 180;  // fbb's lock on its export file, and its new copy

// Failures that are not file operations.
inline constexpr int kTooManySettingLines = 200;
inline constexpr int kPacketSetupAddress = 210;  // + 0..3: point net, point node, BBS net, BBS node
inline constexpr int kRouteAddress = 220;        // + 2..3: a route-list entry's net and node
// Kept free: an earlier version stopped here at a hold-packet field over
// 32767 characters; such a message now stays on the FidoNet side.
inline constexpr int kFieldTooLong = 230;
inline constexpr int kTextOperation = 240;
inline constexpr int kPasswordTooLong = 250;

// Where a run meets each place, first to last: a file by its base number, the
// other steps by their own. tarnvel-check ranks what it finds by this, so that
// it names the failure the gateway would stop with first.
inline constexpr int kRunOrder[] = {
    kRunLock,       kControlFile,  kTooManySettingLines, kPasswordTooLong,
    kCounterFile,   kActivityLog,  kPacketSetupAddress,  kExportLock,
    kExportFile,    kJournal,      kRejectFile,          kInboundPacket,
    kUserList,      kMsgidKey,     kRouteList,           kRouteAddress,
    kTextOperation, kBusyFlag,     kHoldPacket,          kHoldFlowFile,
    kListedPacket,  kBulletinList, kImportFile};

}  // namespace tarnvel::loc
