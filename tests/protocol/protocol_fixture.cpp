/*
 * Gathers console output in one string, which capture_console empties before it sets the sink that
 * appends to it.
 */
#include "protocol_fixture.h"

namespace protocol_test {

std::string& console_text() {
    static std::string text;
    return text;
}

namespace {
void append_console(const uint8_t* bytes, size_t n) { console_text().append(reinterpret_cast<const char*>(bytes), n); }
}  // namespace

void capture_console() {
    console_text().clear();
    pc::set_console_sink(append_console);
}

}  // namespace protocol_test
