#include "USBfunDetail.h"

namespace usbfun {

int decodeStringDescriptor(const unsigned char* reply, int received, char* text)
{
    constexpr unsigned char kStringType = 3;
    text[0] = '\0';
    // Fewer than two bytes hold no code unit, and the type byte itself may
    // not have arrived.
    if (received < 2 || reply[1] != kStringType)
        return 0;
    int usable = reply[0] < received ? reply[0] : received;
    int units = usable / 2; // the first unit is the length and type header
    int length = 0;
    for (int i = 1; i < units; ++i) {
        unsigned char low = reply[2 * i];
        unsigned char high = reply[2 * i + 1];
        text[length++] = high != 0 ? '?' : static_cast<char>(low);
    }
    text[length] = '\0';
    return length;
}

} // namespace usbfun
