' The gateway's control file on the worked Debian station: point 3:3/105 of
' crashmail's 3:3/100 and forward partner XX0GW of fbb's XX1BBS. The peers
' tests of the project run the gateway with exactly this file, each
' placeholder replaced (Debian's value, then the tests'):
'   @CRASHMAIL@ crashmail's directory: /var/lib/crashmail (a scratch one)
'   @EXPORT@    the file fbb forwards XX0GW's mail into (C in forward.sys):
'               /var/ax25/fbb/export/xx0gw.txt
'   @IMPORT@    fbb's import file (import = in fbb.conf):
'               /var/ax25/fbb/mail/MAIL.IN
' crashmail packs the point's echomail into packets listed in its hold flow
' file: HOLDFLOW=YES reads them.
BBSNET=3
BBSNODE=100
POINTNET=3
POINTNODE=105
AREA=PACKET
ORIGIN=Club gateway
FIDONODE=3:3/105
DIRIN=@EXPORT@
DIROUT=@IMPORT@
INBOUND=@CRASHMAIL@/inbound/
OUTBOUND=@CRASHMAIL@/outbound/
MYCALL=XX0GW
HIER=#TST.XX.EU
LOG=YES
HOLDFLOW=YES
