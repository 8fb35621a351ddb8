#pragma once
// The settings of the control file, upper case as read, and the texts
// derived from them once after reading.

#include <string>

namespace tarnvel {

struct GatewayConfig {
  std::string BBSNET;     // destination net of the packets
  std::string BBSNODE;    // destination node
  std::string POINTNET;   // the gateway's own net
  std::string POINTNODE;  // the gateway's own node
  std::string AREA;       // echomail area tag
  std::string FIDONODE;   // address shown in the origin line
  std::string ORIGIN;     // origin line text
  std::string DIRIN;      // the packet BBS's export file
  std::string DIROUT;     // the packet BBS's import file
  std::string INBOUND;    // put directly in front of the inbound packet name
  std::string OUTBOUND;   // put directly in front of the hold packet name
  std::string MYCALL;     // the gateway's call sign; empty means none
  std::string HIER;       // hierarchical address after MYCALL in the R: line
  bool LogEnabled = false;
  bool MsgidEnabled = false;     // MSGID=: every packed message gets a MSGID kludge
  std::string PASSWORD;          // packet password of the link; empty means none
  bool HoldFlowEnabled = false;  // also read what the hold flow file lists
  bool ChrsEnabled = false;      // CHRS=: every packed message names its character set

  std::string OwnSeenBy;     // BBSNET/BBSNODE
  std::string SecondSeenBy;  // POINTNODE, or POINTNET/POINTNODE on another net
  std::string AreaLine;      // "AREA:" + AREA, or empty when AREA= is empty
};

}  // namespace tarnvel
