// Fixed console texts of program entry.
#include "control/entry.h"

// Line ends are spelled out as CR and LF. "\r\n\n" returns once and feeds two lines, which leaves
// one blank line.
const char usage_text_1[] =
    "\r\nMOLVANE v4.40\r\n\nOPTIONS (no spaces!): molvane [options] [filepathname]\r\n\n"
    "/p=1/b=300/tx/rx/off/bbs/tsr/quit/pause/n=5/s=q/d=1/log/bios/multi/old/l=0\r\n/dcd/cts\r\n";

// The words in parentheses are the defaults, written by hand, so a changed default has to be
// changed here as well.
const char usage_text_2[] =
    "\r\np=1 ... port 1-4 (com1-4)               b=300 . baud rate (auto)\r\n"
    "tx rx . txmit or rxve (rx)              multi . extern tx_files on (off)\r\n"
    "off ... recovery off (on)               tsr ... stay resident (no)\r\n"
    "dcd ... disable carrier check (enabled) cts ... enable cts check (off)\r\n";

const char usage_text_3[] =
    "d=3 ... delays + 3 secs (0)             pause.. pause on (off)\r\n"
    "log ... tavlin.log (off)                bios .. video off (on)\r\n"
    "bbs ... no ctrl-brk (yes)               old ... old v/3.x (off)\r\n"
    "l=x ... msg line 0=off (1=on)\r\n"
    "s=c s=q block size calculated or quick (default c)\r\n"
    "n=x ... noise expected, x = 0-low to 10-high (0)\r\n";

// The prompts end without a line break so that the answer appears beside them.
const char port_prompt[] = "\r\nPORT ?\r[1] com1  [2] com2  [3] com3  [4] com4  [?]->";
const char direction_prompt[] = "\r\n\nRX or TX ?\r\n[1] auto tx\r\n[2] rx\r\n[3] tx file\r\n[?] ";
const char name_prompt[] = "\r\n\nInput pathfilename: ";

// The three keys named here must stay in step with the send, receive and command codes that
// dispatch_hot_key() tells apart.
const char resident_banner[] =
    "\r\nORBEN-BBS MOLVANE 4.40 ... on\r\nHots:\r\nctrl-up ... upload\r\nctrl-down . download\r\n"
    "ctrl-ins .. comands\r\n";
