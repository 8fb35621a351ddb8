' Tarnvel example station: a club gateway, point 3:3/105 of the Phone BBS 3:3/100.
' Comment lines begin with an apostrophe and do not count toward the 20 setting lines.
' Every value is upper-cased when read; nothing is trimmed, so write KEY=value.
'
' The Phone BBS: destination of every packet the gateway writes.
BBSNET=3
BBSNODE=100
' The gateway's own FidoNet address (it is a point of the Phone BBS).
POINTNET=3
POINTNODE=105
' Echomail area of the messages from packet radio; leave it empty for none.
AREA=PACKET
' The origin line: " * Origin: <ORIGIN> (<FIDONODE>)".
ORIGIN=Club gateway
FIDONODE=3:3/105
' The packet BBS's export file (read, then deleted) and import file (appended to).
DIRIN=EXPORT.TXT
DIROUT=MAIL.IN
' Put in front of the packet names as they stand: end a directory with "\".
INBOUND=FIDO\IN\
OUTBOUND=FIDO\OUT\
' The gateway's call sign and hierarchical address, for the R: line and the BIDs.
MYCALL=XX0GW
HIER=#TST.XX.EU
' Any LOG= line turns the activity log qrelay.log on.
LOG=YES
