// The console texts a user sees at start-up, written out independently of the
// program's own copies so that a changed byte shows.
#pragma once

namespace mvtest {

// Tests compare stdout with this text from its first byte, so each CR, LF and space counts. Some
// breaks are uneven: "\r\n\n" is a CR LF followed by a bare LF.
inline constexpr char kUsage[] =
    "\r\nMOLVANE v4.40\r\n\nOPTIONS (no spaces!): molvane [options] [filepathname]\r\n\n"
    "/p=1/b=300/tx/rx/off/bbs/tsr/quit/pause/n=5/s=q/d=1/log/bios/multi/old/l=0\r\n/dcd/cts\r\n"
    "\r\np=1 ... port 1-4 (com1-4)               b=300 . baud rate (auto)\r\n"
    "tx rx . txmit or rxve (rx)              multi . extern tx_files on (off)\r\n"
    "off ... recovery off (on)               tsr ... stay resident (no)\r\n"
    "dcd ... disable carrier check (enabled) cts ... enable cts check (off)\r\n"
    "d=3 ... delays + 3 secs (0)             pause.. pause on (off)\r\n"
    "log ... tavlin.log (off)                bios .. video off (on)\r\n"
    "bbs ... no ctrl-brk (yes)               old ... old v/3.x (off)\r\n"
    "l=x ... msg line 0=off (1=on)\r\n"
    "s=c s=q block size calculated or quick (default c)\r\n"
    "n=x ... noise expected, x = 0-low to 10-high (0)\r\n";
// A lone CR follows the heading, so on a screen the choices are written over it, while the byte
// stream still holds both.
inline constexpr char kPortPrompt[] = "\r\nPORT ?\r[1] com1  [2] com2  [3] com3  [4] com4  [?]->";
inline constexpr char kDirectionPrompt[] = "\r\n\nRX or TX ?\r\n[1] auto tx\r\n[2] rx\r\n[3] tx file\r\n[?] ";
inline constexpr char kNamePrompt[] = "\r\n\nInput pathfilename: ";
// In a resident session stdout begins with this text, and the output of the user's program comes
// after it.
inline constexpr char kBanner[] =
    "\r\nORBEN-BBS MOLVANE 4.40 ... on\r\nHots:\r\nctrl-up ... upload\r\nctrl-down . download\r\n"
    "ctrl-ins .. comands\r\n";

}  // namespace mvtest
