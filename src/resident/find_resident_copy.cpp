// Finding a copy of the program that stayed resident below this one, by the
// signature at the same place in its data.
#include <cstring>

#include "dos_client/dos_client.h"
#include "platform/dos/dos.h"
#include "resident/resident.h"

namespace {

// More blocks than fit below 640 KiB: the chain loops.
constexpr int kMaxBlocks = 0xA000;

}  // namespace

int16_t find_resident_copy(const char* signature) {
    // A program with no image in DOS memory has no place to compare.
    if (program_psp == 0) return 0;
    return find_resident_copy_of(signature, program_psp, program_ss);
}

int16_t find_resident_copy_of(const char* signature, uint16_t own_psp, uint16_t own_data) {
    const uint16_t d = uint16_t(own_data - own_psp);
    pc::FarPtr lol = dos_list_of_lists();
    uint16_t mcb = peek_word(lol.seg, uint16_t(lol.off - 2));
    const size_t length = std::strlen(signature);
    for (int i = 0; i < kMaxBlocks && pc::peek8(mcb, 0) == kMcbMiddle; ++i) {
        uint16_t owner = peek_word(mcb, kMcbOwnerOff);
        if (peek_word(owner, 0) == 0x20CD) {
            if (owner == own_psp) return 0;
            uint16_t data = uint16_t(owner + d);
            bool same = true;
            for (size_t k = 0; k < length && same; ++k)
                same = pc::peek8(data, uint16_t(kSignatureOff + k)) == uint8_t(signature[k]);
            if (same) {
                if (peek_word(data, kRemovalFailedOff) == 0) return 1;
                poke_word(data, kRemovalFailedOff, 0);
                return 2;
            }
        }
        mcb = uint16_t(mcb + peek_word(mcb, kMcbSizeOff) + 1);
    }
    return 0;
}
