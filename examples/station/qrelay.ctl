' Tarnvel example station: a club gateway, point 3:3/105 of the Phone BBS 3:3/100.
' Comments begin with an apostrophe (not among the 20 setting lines); values are
' upper-cased, nothing is trimmed (write KEY=value). Below: the Phone BBS, every packet's destination.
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
' LOG= turns the log qrelay.log on; without the quote, MSGID= (dupe check) and CHRS= (code page).
LOG=YES
'MSGID=YES
'CHRS=YES
