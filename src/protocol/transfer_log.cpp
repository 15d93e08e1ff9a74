// tavlin.log: one line per transfer, appended, the file opened and closed for
// every line so that it is complete on disk between transfers.
#include "protocol/transfer_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "dos_client/dos_client.h"
#include "settings/settings.h"

void log_time_text(const struct tm& when, char out[25]) {
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int wday = (when.tm_wday >= 0 && when.tm_wday < 7) ? when.tm_wday : 0;
    int mon = (when.tm_mon >= 0 && when.tm_mon < 12) ? when.tm_mon : 0;
    // Fixed width whatever the clock says, so every line has the same shape.
    auto two = [](int v) { return (v >= 0 && v <= 99) ? v : 0; };
    int year = when.tm_year + 1900;
    if (year < 0 || year > 9999) year = 0;
    std::memcpy(out, days + 3 * wday, 3);
    out[3] = ' ';
    std::memcpy(out + 4, months + 3 * mon, 3);
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, " %02d %02d:%02d:%02d %04d", two(when.tm_mday), two(when.tm_hour),
                  two(when.tm_min), two(when.tm_sec), year);
    std::memcpy(out + 7, numbers, 17);
    out[24] = '\0';
}

void log_transfer(const char* name, int8_t status, int8_t direction) {
    if (!settings.bbs_mode && !log_on) return;
    const char* direction_text = direction ? "TX" : "RX";
    const char* status_text = status == -1 ? "BAD" : "GOOD";
    std::time_t now = std::time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local)) return;
    char when[25];
    log_time_text(local, when);
    std::FILE* log = dos_fopen("tavlin.log", "ab");
    if (!log) return;  // the line is lost; the transfer is not affected
    // DOS line ends, as the file has always had them.
    std::fprintf(log, "%s %s %s on %s\r\n", direction_text, name ? name : "", status_text, when);
    std::fclose(log);
}
